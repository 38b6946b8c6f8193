// The display model of ISO/IEC 13818-2: in which order the pictures of a
// group of pictures are shown (temporal_reference, 6.3.9) and which fields
// each picture shows (picture_structure, progressive_sequence,
// top_field_first and repeat_first_field, 6.3.10 and Table 6-18). The
// cadence, the timeline, the cadence names, the batch line and the flag
// repair all take display order and displayed fields from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "syntax/PictureHeader.h"

namespace Telvarin {

struct TSequenceHeader;

// temporal_reference is a 10-bit counter (6.3.9).
inline constexpr std::uint32_t TemporalReferenceModulus = 1024;

// What one display period of a picture shows: a top field, a bottom field,
// or a whole frame (a progressive sequence shows frames, 6.3.10).
enum class TShownField : std::uint8_t { Top, Bottom, Frame };

// The fields (or frames) a picture shows, in time order: one for a field
// picture, two or three for a frame picture of an interlaced sequence (the
// first field again with repeat_first_field), one to three frames in a
// progressive sequence.
struct TDisplayedFields {
    std::array<TShownField, 3> Shown{};
    std::uint8_t Count = 0;
    // Field periods the picture is displayed for: 1 to 3 in an interlaced
    // sequence, 2, 4 or 6 in a progressive one.
    std::uint8_t FieldPeriods = 0;
    const TShownField* begin() const { return Shown.data(); }
    const TShownField* end() const { return Shown.data() + Count; }
};

// Table 6-18. The reserved picture_structure 0 is shown as a frame picture.
TDisplayedFields DisplayedFields(std::uint32_t picture_structure, bool progressive_sequence, bool top_field_first,
                                 bool repeat_first_field);
inline TDisplayedFields DisplayedFields(const TPictureHeader& picture, bool progressive_sequence)
{
    return DisplayedFields(picture.picture_structure, progressive_sequence, picture.top_field_first,
                           picture.repeat_first_field);
}

// Display order within one group of pictures. temporal_reference restarts
// at 0 after each group_of_pictures_header (6.3.9), so only the pictures of
// one group can be ordered on it; the groups themselves follow one another
// in stream order.
//
// The quarter rule, for bounded windows: bit (value >> 8) of a 4-bit set Q
// is set for each value. A run of neighbouring quarters sorts as it is; a run
// that passes from 1023 to 0 (Q 9, 11, 13) has every value below 512 raised
// by 1024 first; Q 0, 5, 10 and 15 leave the order unknown. Fills keys (one
// per picture, stream order) and returns false when the order is unknown.
bool QuarterDisplayKeys(std::span<const TPictureHeader> group, std::span<std::uint32_t> keys);

// The nearest rule, for groups of any length: each value is taken as the
// one nearest to the previous picture's (a step of -512 to 511 modulo
// 1024), so a wrap from 1023 to 0, however often, sorts on. Always gives an
// order.
void NearestDisplayKeys(std::span<const TPictureHeader> group, std::span<std::int64_t> keys);

// The display order of one group: indices into group in the order the
// pictures are shown, a stable sort on their keys, so that the two fields of
// a frame (equal temporal_reference) keep their stream order. The quarter
// rule decides where it can and the nearest rule where it leaves the order
// unknown, so every group gets an order. The two agree on every group whose
// values lie less than 512 apart modulo 1024, as those of any GOP of fewer
// than 512 frames do.
void GroupDisplayOrder(std::span<const TPictureHeader> group, std::vector<std::uint32_t>& order);

// The groups of a sequence's kept pictures, as [begin, end) index pairs in
// stream order: a new group starts at every picture that follows a
// group_of_pictures_header; pictures before the sequence's first one form a
// group of their own.
struct TPictureGroup {
    std::size_t Begin = 0;
    std::size_t End = 0;
};
std::vector<TPictureGroup> PictureGroups(std::span<const TPictureHeader> pictures);
// The same without a list: the end of the group that starts at begin (the
// next picture that follows a group_of_pictures_header, or the end).
std::size_t PictureGroupEnd(std::span<const TPictureHeader> pictures, std::size_t begin);

} // namespace Telvarin
