// The display model: the fields each picture shows (Table 6-18 of
// ISO/IEC 13818-2), the groups of a sequence's pictures and the display order
// within a group (temporal_reference, 6.3.9).
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "analysis/DisplayModel.h"

namespace Telvarin::Test {
namespace {

std::string Letters(const TDisplayedFields& fields)
{
    std::string text;
    for (const TShownField field : fields)
        text += field == TShownField::Top ? 'T' : field == TShownField::Bottom ? 'B' : 'F';
    return text;
}

struct FieldsCase {
    bool progressive_sequence;
    std::uint32_t picture_structure;
    bool top_field_first;
    bool repeat_first_field;
    const char* Shown;
    unsigned FieldPeriods;
};

// Every combination of the four inputs. A field picture shows its one field
// whatever its flags say; the reserved structure 0 is shown as a frame
// picture; a progressive sequence shows its frame once, twice or three times.
TEST(DisplayedFields, EveryStructureAndFlagCombination)
{
    const FieldsCase cases[] = {
        // interlaced sequence
        {false, ReservedStructure, false, false, "BT", 2},
        {false, ReservedStructure, false, true, "BTB", 3},
        {false, ReservedStructure, true, false, "TB", 2},
        {false, ReservedStructure, true, true, "TBT", 3},
        {false, TopField, false, false, "T", 1},
        {false, TopField, false, true, "T", 1},
        {false, TopField, true, false, "T", 1},
        {false, TopField, true, true, "T", 1},
        {false, BottomField, false, false, "B", 1},
        {false, BottomField, false, true, "B", 1},
        {false, BottomField, true, false, "B", 1},
        {false, BottomField, true, true, "B", 1},
        {false, FramePicture, false, false, "BT", 2},
        {false, FramePicture, false, true, "BTB", 3},
        {false, FramePicture, true, false, "TB", 2},
        {false, FramePicture, true, true, "TBT", 3},
        // progressive sequence
        {true, ReservedStructure, false, false, "F", 2},
        {true, ReservedStructure, false, true, "FF", 4},
        {true, ReservedStructure, true, false, "F", 2},
        {true, ReservedStructure, true, true, "FFF", 6},
        {true, TopField, false, false, "F", 2},
        {true, TopField, false, true, "FF", 4},
        {true, TopField, true, false, "F", 2},
        {true, TopField, true, true, "FFF", 6},
        {true, BottomField, false, false, "F", 2},
        {true, BottomField, false, true, "FF", 4},
        {true, BottomField, true, false, "F", 2},
        {true, BottomField, true, true, "FFF", 6},
        {true, FramePicture, false, false, "F", 2},
        {true, FramePicture, false, true, "FF", 4},
        {true, FramePicture, true, false, "F", 2},
        {true, FramePicture, true, true, "FFF", 6},
    };
    for (const FieldsCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "progressive_sequence " << c.progressive_sequence << ", picture_structure "
                                          << c.picture_structure << ", top_field_first " << c.top_field_first
                                          << ", repeat_first_field " << c.repeat_first_field);
        const TDisplayedFields fields =
            DisplayedFields(c.picture_structure, c.progressive_sequence, c.top_field_first, c.repeat_first_field);
        EXPECT_EQ(Letters(fields), c.Shown);
        EXPECT_EQ(fields.FieldPeriods, c.FieldPeriods);

        // The picture record's overload reads the same members.
        const TPictureHeader picture =
            MakePicture(0, IntraCoded, c.picture_structure, c.top_field_first, c.repeat_first_field);
        EXPECT_EQ(Letters(DisplayedFields(picture, c.progressive_sequence)), c.Shown);
    }
}

// ---------------------------------------------------------------- groups

std::vector<TPictureHeader> Flagged(const std::vector<bool>& followsGroupHeader)
{
    std::vector<TPictureHeader> pictures;
    for (const bool follows : followsGroupHeader) {
        pictures.push_back(MakePicture(0));
        pictures.back().FollowsGroupHeader = follows;
    }
    return pictures;
}

std::vector<std::pair<std::size_t, std::size_t>> Bounds(const std::vector<TPictureHeader>& pictures)
{
    std::vector<std::pair<std::size_t, std::size_t>> bounds;
    for (const TPictureGroup& group : PictureGroups(pictures))
        bounds.emplace_back(group.Begin, group.End);
    return bounds;
}

using BoundList = std::vector<std::pair<std::size_t, std::size_t>>;

TEST(PictureGroups, AGroupStartsAtEveryPictureAfterAGroupHeader)
{
    // Pictures before the first header form a group of their own.
    EXPECT_EQ(Bounds(Flagged({false, false, true, false, false, true, false})), (BoundList{{0, 2}, {2, 5}, {5, 7}}));
    // A header before the first picture opens the first group, no empty one.
    EXPECT_EQ(Bounds(Flagged({true, false, false, true})), (BoundList{{0, 3}, {3, 4}}));
    // No header at all: the sequence is one group.
    EXPECT_EQ(Bounds(Flagged({false, false, false})), (BoundList{{0, 3}}));
    // A header before every picture.
    EXPECT_EQ(Bounds(Flagged({true, true, true})), (BoundList{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(Bounds(Flagged({})), BoundList{});
}

TEST(PictureGroups, GroupEndAgreesWithTheList)
{
    const std::vector<TPictureHeader> pictures = Flagged({false, true, false, false, true, true, false});
    std::size_t begin = 0;
    for (const TPictureGroup& group : PictureGroups(pictures)) {
        EXPECT_EQ(group.Begin, begin);
        EXPECT_EQ(PictureGroupEnd(pictures, begin), group.End);
        begin = group.End;
    }
    EXPECT_EQ(begin, pictures.size());
    EXPECT_EQ(PictureGroupEnd(pictures, pictures.size()), pictures.size());
}

// ---------------------------------------------------------------- order

std::vector<TPictureHeader> WithReferences(const std::vector<std::uint32_t>& temporalReferences)
{
    std::vector<TPictureHeader> pictures;
    for (const std::uint32_t tr : temporalReferences)
        pictures.push_back(MakePicture(tr));
    return pictures;
}

std::vector<std::uint32_t> Order(const std::vector<TPictureHeader>& group)
{
    std::vector<std::uint32_t> order;
    GroupDisplayOrder(group, order);
    return order;
}

struct QuarterCase {
    const char* Name;
    std::vector<std::uint32_t> TemporalReferences;
    bool Ordered;
    std::vector<std::uint32_t> Keys; // when ordered
};

// Each quarter set: sorted as it is, unwrapped (values below 512 raised by
// 1024), or no order.
TEST(QuarterDisplayKeys, EachQuarterSet)
{
    const QuarterCase cases[] = {
        {"none", {}, false, {}},
        {"{0}", {2, 0, 1}, true, {2, 0, 1}},
        {"{1}", {300, 256}, true, {300, 256}},
        {"{0,1}", {300, 10}, true, {300, 10}},
        {"{2}", {600, 512}, true, {600, 512}},
        {"{1,2}", {515, 500}, true, {515, 500}},
        {"{0,1,2}", {600, 0, 300}, true, {600, 0, 300}},
        {"{3}", {1000, 800}, true, {1000, 800}},
        {"{2,3}", {1023, 700}, true, {1023, 700}},
        {"{1,2,3}", {1023, 300, 600}, true, {1023, 300, 600}},
        {"{0,3}", {1, 1023, 0}, true, {1025, 1023, 1024}},
        {"{0,1,3}", {0, 300, 1000}, true, {1024, 1324, 1000}},
        {"{0,2,3}", {5, 600, 800}, true, {1029, 600, 800}},
        {"{0,2}", {0, 600}, false, {}},
        {"{1,3}", {300, 900}, false, {}},
        {"all four", {0, 300, 600, 900}, false, {}},
    };
    for (const QuarterCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<TPictureHeader> group = WithReferences(c.TemporalReferences);
        std::vector<std::uint32_t> keys(group.size());
        ASSERT_EQ(QuarterDisplayKeys(group, keys), c.Ordered);
        if (c.Ordered) {
            EXPECT_EQ(keys, c.Keys);
        }
    }
}

TEST(QuarterDisplayKeys, GuardsItsArguments)
{
    const std::vector<TPictureHeader> group = WithReferences({0, 1024});
    std::vector<std::uint32_t> keys(group.size());
    ExpectThrowWithMessage<std::logic_error>([&] { QuarterDisplayKeys(group, keys); }, "TCadence wrap");
    std::vector<std::uint32_t> tooFew(1);
    EXPECT_THROW(QuarterDisplayKeys(WithReferences({0, 1}), tooFew), std::invalid_argument);
}

// Each value is taken as the one nearest to the previous picture's.
TEST(NearestDisplayKeys, FollowsTheCounterAcrossWraps)
{
    const auto keysOf = [](const std::vector<std::uint32_t>& trs) {
        const std::vector<TPictureHeader> group = WithReferences(trs);
        std::vector<std::int64_t> keys(group.size());
        NearestDisplayKeys(group, keys);
        return keys;
    };
    EXPECT_EQ(keysOf({1022, 1020, 1021, 1, 1023, 0}), (std::vector<std::int64_t>{1022, 1020, 1021, 1025, 1023, 1024}));
    // Backwards through the wrap, and the step of 511 and of 512 (taken back).
    EXPECT_EQ(keysOf({0, 1023, 1022}), (std::vector<std::int64_t>{0, -1, -2}));
    EXPECT_EQ(keysOf({0, 511}), (std::vector<std::int64_t>{0, 511}));
    EXPECT_EQ(keysOf({0, 512}), (std::vector<std::int64_t>{0, -512}));
    // A counter that wraps twice goes on counting.
    std::vector<std::uint32_t> trs;
    std::vector<std::int64_t> expected;
    for (std::int64_t i = 0; i < 2500; ++i) {
        trs.push_back(static_cast<std::uint32_t>((1000 + i) % 1024));
        expected.push_back(1000 + i);
    }
    EXPECT_EQ(keysOf(trs), expected);
}

// A 12-frame GOP in stream order I B B P B B ... and its display order, for
// temporal_reference counted from any value: the same order wherever the
// 10-bit counter wraps.
TEST(GroupDisplayOrder, AGopSortsTheSameWhereverTheCounterWraps)
{
    const std::vector<std::uint32_t> gop = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};
    const std::vector<std::uint32_t> display = {1, 2, 0, 4, 5, 3, 7, 8, 6, 10, 11, 9};
    for (std::uint32_t offset = 0; offset < TemporalReferenceModulus; ++offset) {
        std::vector<std::uint32_t> trs;
        for (const std::uint32_t tr : gop)
            trs.push_back((tr + offset) % TemporalReferenceModulus);
        ASSERT_EQ(Order(WithReferences(trs)), display) << "from " << offset;
    }
}

// Longer than the keys kept on the stack: the same rules.
TEST(GroupDisplayOrder, ALongGroupSortsTheSameWhereverTheCounterWraps)
{
    constexpr std::uint32_t count = 300;
    std::vector<std::uint32_t> display(count);
    std::iota(display.rbegin(), display.rend(), 0u);
    for (std::uint32_t offset = 0; offset < TemporalReferenceModulus; offset += 7) {
        std::vector<std::uint32_t> trs; // counting down in stream order
        for (std::uint32_t i = 0; i < count; ++i)
            trs.push_back((offset + count - 1 - i) % TemporalReferenceModulus);
        ASSERT_EQ(Order(WithReferences(trs)), display) << "from " << offset;
    }
}

TEST(GroupDisplayOrder, TheTwoFieldsOfAFrameKeepTheirStreamOrder)
{
    // Bottom field first for frame 1, top first for frame 0, across a wrap
    // (quarter rule) and in a spread the quarter rule leaves unordered.
    EXPECT_EQ(Order(WithReferences({1, 1, 1023, 1023, 0, 0})), (std::vector<std::uint32_t>{2, 3, 4, 5, 0, 1}));
    EXPECT_EQ(Order(WithReferences({5, 5, 4, 4})), (std::vector<std::uint32_t>{2, 3, 0, 1}));
    EXPECT_EQ(Order(WithReferences({0, 0, 600, 600})), (std::vector<std::uint32_t>{2, 3, 0, 1}));
    // Equal values everywhere: stream order.
    EXPECT_EQ(Order(WithReferences(std::vector<std::uint32_t>(5, 7))), (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(GroupDisplayOrder, TheNearestRuleOrdersWhatTheQuarterRuleCannot)
{
    // {0, 2}: 600 lies nearer below 0 than above it.
    EXPECT_EQ(Order(WithReferences({0, 600})), (std::vector<std::uint32_t>{1, 0}));
    // All four quarters: a sequence without group_of_pictures_header whose
    // counter wraps twice is shown in stream order.
    std::vector<std::uint32_t> trs;
    for (std::uint32_t i = 0; i < 2100; ++i)
        trs.push_back((i + 500) % TemporalReferenceModulus);
    std::vector<std::uint32_t> stream(trs.size());
    std::iota(stream.begin(), stream.end(), 0u);
    EXPECT_EQ(Order(WithReferences(trs)), stream);
    EXPECT_TRUE(Order({}).empty());
}

} // namespace
} // namespace Telvarin::Test
