// The display model: display order per group of pictures and the fields each
// picture shows (ISO/IEC 13818-2, 6.3.9, 6.3.10 and Table 6-18).
#include "DisplayModel.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace Telvarin {

namespace {

constexpr unsigned TemporalReferenceQuarterShift = 8;   // 256 values per quarter
constexpr unsigned QuarterCount = 4;                    // quarters of 0..1023
constexpr std::uint32_t TemporalReferenceBit9 = 0x200;  // values 512..1023
constexpr std::uint32_t TemporalReferenceBit10 = 0x400; // + 1024 after a wrap

enum class TQuarterAction { NoOrder, Sort, UnwrapThenSort };

// What a quarter set (bit q set when some value lies in quarter q) allows.
// A run of neighbouring quarters sorts as it is; a run that passes from 1023
// to 0 ({0,3}, {0,1,3}, {0,2,3}) is unwrapped first; no value, gaps ({0,2},
// {1,3}) and all four quarters leave the order unknown.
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
    default: // {}, {0,2}, {1,3}, {0,1,2,3}
        return TQuarterAction::NoOrder;
    }
}

// Values before the wrap (512..1023) keep their value; those after it
// (0..511) are raised by 1024 so that they sort behind.
constexpr std::uint32_t Unwrapped(std::uint32_t temporal_reference)
{
    return (temporal_reference & TemporalReferenceBit9) == 0 ? (temporal_reference | TemporalReferenceBit10)
                                                             : temporal_reference;
}

} // namespace

TDisplayedFields DisplayedFields(std::uint32_t picture_structure, bool progressive_sequence, bool top_field_first,
                                 bool repeat_first_field)
{
    TDisplayedFields fields;
    const auto show = [&fields](TShownField field) { fields.Shown[fields.Count++] = field; };
    if (progressive_sequence) {
        // One frame; two with repeat_first_field; three with
        // repeat_first_field and top_field_first.
        const int frames = repeat_first_field ? (top_field_first ? 3 : 2) : 1;
        for (int i = 0; i < frames; ++i)
            show(TShownField::Frame);
        fields.FieldPeriods = static_cast<std::uint8_t>(2 * frames);
        return fields;
    }
    if (picture_structure == TopField || picture_structure == BottomField) {
        show(picture_structure == TopField ? TShownField::Top : TShownField::Bottom);
        fields.FieldPeriods = 1;
        return fields;
    }
    // A frame picture: its first field is the top one with top_field_first;
    // repeat_first_field shows the first field again after the second.
    const TShownField first = top_field_first ? TShownField::Top : TShownField::Bottom;
    const TShownField second = top_field_first ? TShownField::Bottom : TShownField::Top;
    show(first);
    show(second);
    if (repeat_first_field)
        show(first);
    fields.FieldPeriods = fields.Count;
    return fields;
}

bool QuarterDisplayKeys(std::span<const TPictureHeader> group, std::span<std::uint32_t> keys)
{
    if (keys.size() < group.size())
        throw std::invalid_argument("QuarterDisplayKeys: fewer keys than pictures");
    unsigned quarters = 0;
    for (std::size_t i = 0; i < group.size(); ++i) {
        const std::uint32_t quarter = group[i].temporal_reference >> TemporalReferenceQuarterShift;
        if (quarter >= QuarterCount)
            throw std::logic_error("TCadence wrap");
        quarters |= 1u << quarter;
        keys[i] = group[i].temporal_reference;
    }
    switch (QuarterAction(quarters)) {
    case TQuarterAction::NoOrder:
        return false;
    case TQuarterAction::UnwrapThenSort:
        for (std::size_t i = 0; i < group.size(); ++i)
            keys[i] = Unwrapped(keys[i]);
        break;
    case TQuarterAction::Sort:
        break;
    }
    return true;
}

void NearestDisplayKeys(std::span<const TPictureHeader> group, std::span<std::int64_t> keys)
{
    if (keys.size() < group.size())
        throw std::invalid_argument("NearestDisplayKeys: fewer keys than pictures");
    constexpr auto modulus = static_cast<std::int64_t>(TemporalReferenceModulus);
    for (std::size_t i = 0; i < group.size(); ++i) {
        const auto tr = static_cast<std::int64_t>(group[i].temporal_reference);
        if (i == 0) {
            keys[i] = tr;
            continue;
        }
        const std::int64_t previous = keys[i - 1];
        std::int64_t step = (tr - previous) % modulus;
        if (step < 0)
            step += modulus;
        if (step >= modulus / 2)
            step -= modulus;
        keys[i] = previous + step;
    }
}

namespace {

template <typename Key> void StableSortOnKeys(std::vector<std::uint32_t>& order, const Key* keys)
{
    std::stable_sort(order.begin(), order.end(),
                     [keys](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
}

} // namespace

void GroupDisplayOrder(std::span<const TPictureHeader> group, std::vector<std::uint32_t>& order)
{
    const std::size_t n = group.size();
    order.resize(n);
    std::iota(order.begin(), order.end(), std::uint32_t{0});
    // The usual GOP's keys fit on the stack; a longer group (a sequence
    // without group_of_pictures_header) takes them from the heap.
    constexpr std::size_t StackKeys = 256;
    if (n <= StackKeys) {
        std::array<std::uint32_t, StackKeys> keys;
        if (QuarterDisplayKeys(group, std::span(keys.data(), n))) {
            StableSortOnKeys(order, keys.data());
            return;
        }
    }
    else {
        std::vector<std::uint32_t> keys(n);
        if (QuarterDisplayKeys(group, keys)) {
            StableSortOnKeys(order, keys.data());
            return;
        }
    }
    std::vector<std::int64_t> keys(n);
    NearestDisplayKeys(group, keys);
    StableSortOnKeys(order, keys.data());
}

std::size_t PictureGroupEnd(std::span<const TPictureHeader> pictures, std::size_t begin)
{
    std::size_t end = std::min(begin + 1, pictures.size());
    while (end < pictures.size() && !pictures[end].FollowsGroupHeader)
        ++end;
    return end;
}

std::vector<TPictureGroup> PictureGroups(std::span<const TPictureHeader> pictures)
{
    std::vector<TPictureGroup> groups;
    for (std::size_t begin = 0; begin < pictures.size();) {
        const std::size_t end = PictureGroupEnd(pictures, begin);
        groups.push_back({begin, end});
        begin = end;
    }
    return groups;
}

} // namespace Telvarin
