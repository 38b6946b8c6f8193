// Display order and cadence of the first pictures of a sequence.
//
// Pictures arrive in decoding order; temporal_reference (ISO/IEC 13818-2,
// 6.3.9) gives their display order modulo 1024. The first CadenceWindow
// pictures are put into display order and the first CadencePositions of them
// are recorded bit by bit.
#include "Cadence.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <utility>

#include "syntax/SequenceHeader.h"

namespace Telvarin {

namespace {

// temporal_reference is a 10-bit counter: 0..1023.
constexpr unsigned TemporalReferenceQuarterShift = 8;   // 256 values per quarter
constexpr unsigned QuarterCount = 4;                    // quarters of 0..1023
constexpr std::uint32_t TemporalReferenceBit9 = 0x200;  // values 512..1023
constexpr std::uint32_t TemporalReferenceBit10 = 0x400; // + 1024 after a wrap

// Quarter sets: bit q is set when some value lies in quarter q.
constexpr unsigned QuarterSetNone = 0x0;
constexpr unsigned QuarterSetLimit = 0xF; // all four quarters

enum class TQuarterAction { NoCadence, Sort, UnwrapThenSort };

// What a quarter set allows. A run of neighbouring quarters sorts as it is; a
// run that passes from 1023 to 0 ({0,3}, {0,1,3}, {0,2,3}) is unwrapped first;
// gaps ({0,2}, {1,3}) and all four quarters leave the order unknown.
TQuarterAction QuarterAction(unsigned quarters)
{
    switch (quarters) {
    case 0x1: // {0}
    case 0x2: // {1}
    case 0x3: // {0,1}
    case 0x4: // {2}
    case 0x6: // {1,2}
    case 0x7: // {0,1,2}
    case 0x8: // {3}
    case 0xC: // {2,3}
    case 0xE: // {1,2,3}
        return TQuarterAction::Sort;
    case 0x9: // {0,3}
    case 0xB: // {0,1,3}
    case 0xD: // {0,2,3}
        return TQuarterAction::UnwrapThenSort;
    case QuarterSetNone:
    case 0x5: // {0,2}
    case 0xA: // {1,3}
    case QuarterSetLimit:
    default:
        return TQuarterAction::NoCadence;
    }
}

// Values before the wrap (512..1023) keep their value; those after it
// (0..511) are raised by 1024 so that they sort behind.
constexpr std::uint32_t Unwrapped(std::uint32_t temporal_reference)
{
    return (temporal_reference & TemporalReferenceBit9) == 0 ? (temporal_reference | TemporalReferenceBit10)
                                                             : temporal_reference;
}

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
    const std::vector<TPictureHeader>& pictures = sequence.Pictures;
    const std::size_t window = std::min<std::size_t>(CadenceWindow, pictures.size());

    // (display key, stream index): sorting the pairs is a stable sort on the
    // key, since no two indices are equal.
    std::array<std::pair<std::uint32_t, std::uint32_t>, CadenceWindow> order;

    unsigned quarters = QuarterSetNone;
    for (std::size_t i = 0; i < window; ++i) {
        const std::uint32_t quarter = pictures[i].temporal_reference >> TemporalReferenceQuarterShift;
        if (quarter >= QuarterCount)
            throw std::logic_error("TCadence wrap");
        quarters |= 1u << quarter;
        order[i] = {pictures[i].temporal_reference, static_cast<std::uint32_t>(i)};
    }

    switch (QuarterAction(quarters)) {
    case TQuarterAction::NoCadence:
        return false;
    case TQuarterAction::UnwrapThenSort:
        for (std::size_t i = 0; i < window; ++i)
            order[i].first = Unwrapped(order[i].first);
        break;
    case TQuarterAction::Sort:
        break;
    }

    std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(window));

    const std::size_t positions = std::min<std::size_t>(CadencePositions, window);
    for (std::size_t position = 0; position < positions; ++position)
        SetPosition(cadence, static_cast<unsigned>(position), pictures[order[position].second]);

    cadence.ProgressiveSequence = sequence.progressive_sequence;
    return true;
}

} // namespace Telvarin
