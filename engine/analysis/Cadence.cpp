// Display order and cadence of the first pictures of a sequence.
//
// Pictures arrive in decoding order; temporal_reference (ISO/IEC 13818-2,
// 6.3.9) gives their display order modulo 1024 within a group of pictures,
// and restarts at 0 after each group_of_pictures_header. The first
// CadenceWindow pictures are put into display order group by group, the
// groups one after the other in stream order, and the first
// CadencePositions of them are recorded bit by bit.
#include "Cadence.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>
#include <utility>

#include "analysis/DisplayModel.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {

namespace {

constexpr std::uint32_t Bit(std::uint32_t value, unsigned bit)
{
    return (value >> bit) & 1u;
}

// Records the picture at display position `position`.
void SetPosition(TCadence& cadence, unsigned position, const TPictureHeader& picture)
{
    cadence.CodingTypeBit0 |= Bit(picture.picture_coding_type, 0) << position;
    cadence.CodingTypeBit1 |= Bit(picture.picture_coding_type, 1) << position;
    cadence.StructureBit0 |= Bit(picture.picture_structure, 0) << position;
    cadence.StructureBit1 |= Bit(picture.picture_structure, 1) << position;
    cadence.ProgressiveFrame |= std::uint32_t{picture.progressive_frame} << position;
    cadence.RepeatFirstField |= std::uint32_t{picture.repeat_first_field} << position;
    cadence.TopFieldFirst |= std::uint32_t{picture.top_field_first} << position;
}

} // namespace

bool AnalyseCadence(TCadence& cadence, const TSequenceHeader& sequence)
{
    const std::span<const TPictureHeader> window(sequence.Pictures.data(),
                                                 std::min<std::size_t>(CadenceWindow, sequence.Pictures.size()));
    // No picture leaves every quarter empty: no order.
    if (window.empty())
        return false;

    // (display key, stream index) of the window, sorted group by group: a
    // stable sort on the key, since no two indices are equal. A group cut by
    // the window is ordered on the pictures inside it.
    std::array<std::pair<std::uint32_t, std::uint32_t>, CadenceWindow> order;
    std::array<std::uint32_t, CadenceWindow> keys;
    for (std::size_t begin = 0; begin < window.size();) {
        const std::size_t end = PictureGroupEnd(window, begin);
        const std::size_t count = end - begin;
        if (!QuarterDisplayKeys(window.subspan(begin, count), std::span(keys.data(), count)))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            order[begin + i] = {keys[i], static_cast<std::uint32_t>(begin + i)};
        std::sort(order.begin() + static_cast<std::ptrdiff_t>(begin), order.begin() + static_cast<std::ptrdiff_t>(end));
        begin = end;
    }

    const std::size_t positions = std::min<std::size_t>(CadencePositions, window.size());
    for (std::size_t position = 0; position < positions; ++position)
        SetPosition(cadence, static_cast<unsigned>(position), window[order[position].second]);

    cadence.ProgressiveSequence = sequence.progressive_sequence;
    return true;
}

} // namespace Telvarin
