// Display order and cadence of hand-filled sequences.
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "analysis/Cadence.h"

namespace Telvarin::Test {
namespace {

// Gives picture i a flag pattern that differs from every other picture among
// the first 64, so that a wrong position shows in the masks.
TSequenceHeader DistinctSequence(const std::vector<std::uint32_t>& temporalReferences)
{
    TSequenceHeader sequence;
    for (std::size_t i = 0; i < temporalReferences.size(); ++i) {
        sequence.Pictures.push_back(
            MakePicture(temporalReferences[i], 1 + i % 3, 1 + (i / 3) % 3, (i & 1) != 0, (i & 2) != 0, (i & 4) != 0));
    }
    return sequence;
}

std::vector<TPictureHeader> InOrder(const TSequenceHeader& sequence, const std::vector<std::size_t>& indices)
{
    std::vector<TPictureHeader> pictures;
    for (std::size_t index : indices)
        pictures.push_back(sequence.Pictures[index]);
    return pictures;
}

std::vector<std::size_t> Range(std::size_t first, std::size_t count, bool descending = false)
{
    std::vector<std::size_t> values;
    for (std::size_t i = 0; i < count; ++i)
        values.push_back(descending ? first - i : first + i);
    return values;
}

void ExpectCadence(const TCadence& actual, const TCadence& expected)
{
    EXPECT_EQ(actual.CodingTypeBit0, expected.CodingTypeBit0);
    EXPECT_EQ(actual.CodingTypeBit1, expected.CodingTypeBit1);
    EXPECT_EQ(actual.StructureBit0, expected.StructureBit0);
    EXPECT_EQ(actual.StructureBit1, expected.StructureBit1);
    EXPECT_EQ(actual.ProgressiveFrame, expected.ProgressiveFrame);
    EXPECT_EQ(actual.RepeatFirstField, expected.RepeatFirstField);
    EXPECT_EQ(actual.TopFieldFirst, expected.TopFieldFirst);
    EXPECT_EQ(actual.ProgressiveSequence, expected.ProgressiveSequence);
}

TEST(AnalyseCadence, TwelveFramesOfAGopComeOutInDisplayOrder)
{
    const std::vector<std::uint32_t> trs = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};
    const std::vector<std::uint32_t> types = {
        IntraCoded,      BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded,
        PredictiveCoded, BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded,
        PredictiveCoded, BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded,
        PredictiveCoded, BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded};
    TSequenceHeader sequence;
    for (std::size_t i = 0; i < trs.size(); ++i) {
        // top_field_first on odd, progressive_frame on every third display
        // position: both follow the picture into its display position.
        sequence.Pictures.push_back(
            MakePicture(trs[i], types[i], FramePicture, trs[i] % 2 == 1, false, trs[i] % 3 == 0));
    }

    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    // Display order B B I B B P B B P B B P.
    EXPECT_EQ(cadence.CodingTypeBit0, 0x6DFu);
    EXPECT_EQ(cadence.CodingTypeBit1, 0xFFBu);
    EXPECT_EQ(cadence.StructureBit0, 0xFFFu);
    EXPECT_EQ(cadence.StructureBit1, 0xFFFu);
    EXPECT_EQ(cadence.TopFieldFirst, 0xAAAu);
    EXPECT_EQ(cadence.ProgressiveFrame, 0x249u);
    EXPECT_EQ(cadence.RepeatFirstField, 0u);
    EXPECT_FALSE(cadence.ProgressiveSequence);
}

TEST(AnalyseCadence, FieldsOfOneFrameKeepTheirStreamOrder)
{
    TSequenceHeader sequence;
    sequence.Pictures = {MakePicture(1, IntraCoded, TopField), MakePicture(1, PredictiveCoded, BottomField),
                         MakePicture(0, BidirectionallyPredictiveCoded, BottomField),
                         MakePicture(0, BidirectionallyPredictiveCoded, TopField)};
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    // Display: bottom, top (both 0), top, bottom (both 1).
    EXPECT_EQ(cadence.StructureBit0, 0x6u);
    EXPECT_EQ(cadence.StructureBit1, 0x9u);
    EXPECT_EQ(cadence.CodingTypeBit0, 0x7u); // B B I P
    EXPECT_EQ(cadence.CodingTypeBit1, 0xBu);
}

struct DisplayOrderCase {
    const char* Name;
    std::vector<std::uint32_t> TemporalReferences; // stream order
    std::vector<std::size_t> Display;              // stream indices in display order
};

void PrintTo(const DisplayOrderCase& c, std::ostream* out)
{
    *out << c.Name;
}

class AnalyseCadenceOrder : public ::testing::TestWithParam<DisplayOrderCase> {};

TEST_P(AnalyseCadenceOrder, SortsIntoDisplayOrder)
{
    const DisplayOrderCase& c = GetParam();
    const TSequenceHeader sequence = DistinctSequence(c.TemporalReferences);
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    ExpectCadence(cadence, ExpectedCadence(InOrder(sequence, c.Display), false));
}

INSTANTIATE_TEST_SUITE_P(
    Quarters, AnalyseCadenceOrder,
    ::testing::Values(
        // {0, 3}: 0..7 follow 1020..1023.
        DisplayOrderCase{
            "WrapQ9", {0, 1020, 1, 1021, 2, 1022, 3, 1023, 4, 5, 6, 7}, {1, 3, 5, 7, 0, 2, 4, 6, 8, 9, 10, 11}},
        DisplayOrderCase{"WrapQ11", {0, 300, 1000, 1023}, {2, 3, 0, 1}},
        DisplayOrderCase{"WrapQ13", {5, 600, 800}, {1, 2, 0}},
        // {1, 2}: values below 512 are not raised.
        DisplayOrderCase{"NoWrapQ6", {515, 500, 511, 512, 520}, {1, 2, 3, 0, 4}},
        DisplayOrderCase{"NoWrapQ3", {300, 10, 255, 256}, {1, 2, 3, 0}},
        DisplayOrderCase{"NoWrapQ7", {600, 0, 300}, {1, 2, 0}},
        DisplayOrderCase{"NoWrapQ12", {1023, 700, 768}, {1, 2, 0}},
        DisplayOrderCase{"NoWrapQ14", {1023, 300, 600}, {1, 2, 0}}, DisplayOrderCase{"NoWrapQ8", {1000, 800}, {1, 0}},
        DisplayOrderCase{"EqualPairsStable", {1, 1, 0, 0, 3, 3, 2, 2}, {2, 3, 0, 1, 6, 7, 4, 5}},
        // Equal values keep their stream order across the whole window.
        DisplayOrderCase{"AllEqualStable", std::vector<std::uint32_t>(40, 5), Range(0, 32)},
        // 40 pictures in reverse: positions 32 and on are not recorded.
        DisplayOrderCase{"ReverseForty",
                         {39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20,
                          19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0},
                         Range(39, 32, true)}),
    [](const ::testing::TestParamInfo<DisplayOrderCase>& testInfo) { return std::string(testInfo.param.Name); });

// A group_of_pictures_header before the first picture changes nothing: the
// sequence is still one group.
TEST_P(AnalyseCadenceOrder, AGroupHeaderBeforeTheFirstPictureChangesNothing)
{
    const DisplayOrderCase& c = GetParam();
    TSequenceHeader sequence = DistinctSequence(c.TemporalReferences);
    sequence.Pictures.front().FollowsGroupHeader = true;
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    ExpectCadence(cadence, ExpectedCadence(InOrder(sequence, c.Display), false));
}

// Several groups of pictures in stream order, each with its own
// temporal_reference values: the first picture of every group after the
// first follows a group_of_pictures_header, and so does the first picture of
// the sequence unless pictures come before the sequence's first header.
TSequenceHeader GroupedSequence(const std::vector<std::vector<std::uint32_t>>& groups, bool headerBeforeFirst = true)
{
    std::vector<std::uint32_t> trs;
    std::vector<std::size_t> starts;
    for (const auto& group : groups) {
        starts.push_back(trs.size());
        trs.insert(trs.end(), group.begin(), group.end());
    }
    TSequenceHeader sequence = DistinctSequence(trs);
    for (std::size_t g = 0; g < starts.size(); ++g)
        if (starts[g] < sequence.Pictures.size())
            sequence.Pictures[starts[g]].FollowsGroupHeader = g > 0 || headerBeforeFirst;
    return sequence;
}

struct GroupOrderCase {
    const char* Name;
    std::vector<std::vector<std::uint32_t>> Groups; // temporal_reference in stream order
    bool HeaderBeforeFirst;
    std::vector<std::size_t> Display; // stream indices in display order
};

void PrintTo(const GroupOrderCase& c, std::ostream* out)
{
    *out << c.Name;
}

class AnalyseCadenceGroups : public ::testing::TestWithParam<GroupOrderCase> {};

TEST_P(AnalyseCadenceGroups, EachGroupSortsOnItsOwnAndTheGroupsFollowInStreamOrder)
{
    const GroupOrderCase& c = GetParam();
    const TSequenceHeader sequence = GroupedSequence(c.Groups, c.HeaderBeforeFirst);
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    ExpectCadence(cadence, ExpectedCadence(InOrder(sequence, c.Display), false));
}

INSTANTIATE_TEST_SUITE_P(
    Groups, AnalyseCadenceGroups,
    ::testing::Values(
        // temporal_reference restarts at 0 in every GOP: the GOPs are not
        // interleaved.
        GroupOrderCase{"OpenGopsWithLeadingB",
                       {{2, 0, 1, 5, 3, 4}, {2, 0, 1, 5, 3, 4}},
                       true,
                       {1, 2, 0, 4, 5, 3, 7, 8, 6, 10, 11, 9}},
        GroupOrderCase{"ClosedThenOpen",
                       {{0, 3, 1, 2, 6, 4, 5}, {2, 0, 1, 5, 3, 4}},
                       true,
                       {0, 2, 3, 1, 5, 6, 4, 8, 9, 7, 11, 12, 10}},
        // Pictures before the sequence's first header form a group.
        GroupOrderCase{"PicturesBeforeTheFirstHeader", {{1, 0}, {1, 0}}, false, {1, 0, 3, 2}},
        // The first group wraps from 1023 to 0 (quarters {0, 3}), the second
        // does not; each is unwrapped on its own quarter set.
        GroupOrderCase{
            "EachGroupItsOwnWrap", {{1022, 1020, 1021, 1, 1023, 0}, {2, 0, 1}}, true, {1, 2, 0, 4, 5, 3, 7, 8, 6}},
        GroupOrderCase{"FieldsOfAFrameInEachGroup", {{1, 1, 0, 0}, {1, 1, 0, 0}}, true, {2, 3, 0, 1, 6, 7, 4, 5}},
        // Quarters {0, 2} over the window, one quarter in each group: a
        // stream cut inside a GOP before its first header.
        GroupOrderCase{"SpreadOverGroups", {{701, 699, 700}, {2, 0, 1}}, false, {1, 2, 0, 4, 5, 3}}),
    [](const ::testing::TestParamInfo<GroupOrderCase>& testInfo) { return std::string(testInfo.param.Name); });

TEST(AnalyseCadence, AGroupWithoutOrderGivesNoCadence)
{
    TCadence cadence;
    EXPECT_FALSE(AnalyseCadence(cadence, GroupedSequence({{2, 0, 1}, {0, 600}})));
    EXPECT_FALSE(AnalyseCadence(cadence, GroupedSequence({{300, 900}, {2, 0, 1}}, false)));
}

// 3:2 pulldown over six 12-frame GOPs (I B B P B B ...), its flags following
// the display order: the first 32 positions run through the cycle
// T B T | B T | B T B | T B without a break where a GOP ends.
TEST(AnalyseCadence, PulldownOverSeveralGops)
{
    const std::vector<std::uint32_t> gop = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};
    TSequenceHeader sequence;
    for (std::uint32_t g = 0; g < 6; ++g) {
        for (std::size_t i = 0; i < gop.size(); ++i) {
            const std::uint32_t frame = g * 12 + gop[i]; // in display order
            const std::uint32_t type =
                i == 0 ? IntraCoded : (i % 3 == 0 ? PredictiveCoded : BidirectionallyPredictiveCoded);
            const bool topFirst = frame % 4 == 0 || frame % 4 == 3;
            const bool repeat = frame % 2 == 0;
            sequence.Pictures.push_back(MakePicture(gop[i], type, FramePicture, topFirst, repeat, true));
            sequence.Pictures.back().FollowsGroupHeader = i == 0;
        }
    }
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    EXPECT_EQ(cadence.RepeatFirstField, 0x55555555u);
    EXPECT_EQ(cadence.TopFieldFirst, 0x99999999u);
    EXPECT_EQ(cadence.ProgressiveFrame, 0xFFFFFFFFu);
    // B B I B B P B B P B B P in every GOP.
    EXPECT_EQ(cadence.CodingTypeBit0, 0xDF6DF6DFu);
    EXPECT_EQ(cadence.CodingTypeBit1, 0xFBFFBFFBu);
}

// The 64-picture window cuts a GOP: the part inside orders on its own values,
// and pictures past the window never take part.
TEST(AnalyseCadence, AGopCutByTheWindowOrdersOnThePartInside)
{
    std::vector<std::uint32_t> first(60);
    for (std::uint32_t i = 0; i < 60; ++i)
        first[i] = i;
    // Inside: 2 0 1 5; outside: 600, which would leave the whole GOP with
    // quarters {0, 2}.
    const TSequenceHeader kept = GroupedSequence({first, {2, 0, 1, 5, 600, 3, 4}});
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, kept));
    ExpectCadence(cadence, ExpectedCadence(InOrder(kept, Range(0, 32)), false));

    // Inside: 0 and 600 at stream positions 62 and 63 give that part no
    // order, so the sequence gives no cadence although its first 32
    // positions lie in the first GOP.
    const TSequenceHeader cut = GroupedSequence({first, {2, 0, 0, 600}});
    TCadence none;
    EXPECT_FALSE(AnalyseCadence(none, cut));
}

TEST(AnalyseCadence, OnlyTheFirstSixtyFourPicturesInStreamOrderTakePart)
{
    // Pictures 0..63 run backwards from 263 to 200; pictures 64..99 carry
    // 0..35, which would come first in display order if they took part.
    std::vector<std::uint32_t> trs;
    for (std::uint32_t i = 0; i < 64; ++i)
        trs.push_back(200 + 63 - i);
    for (std::uint32_t i = 64; i < 100; ++i)
        trs.push_back(i - 64);
    const TSequenceHeader sequence = DistinctSequence(trs);

    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    ExpectCadence(cadence, ExpectedCadence(InOrder(sequence, Range(63, 32, true)), false));
}

TEST(AnalyseCadence, PositionsBeyondTheLastPictureStayClear)
{
    TSequenceHeader sequence;
    sequence.progressive_sequence = true;
    for (std::uint32_t tr = 0; tr < 5; ++tr)
        sequence.Pictures.push_back(MakePicture(tr, BidirectionallyPredictiveCoded, FramePicture, true, true, true));
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    for (std::uint32_t mask :
         {cadence.CodingTypeBit0, cadence.CodingTypeBit1, cadence.StructureBit0, cadence.StructureBit1,
          cadence.ProgressiveFrame, cadence.RepeatFirstField, cadence.TopFieldFirst})
        EXPECT_EQ(mask, 0x1Fu);
    EXPECT_TRUE(cadence.ProgressiveSequence);
}

TEST(AnalyseCadence, GapsAndAllFourQuartersGiveNoCadence)
{
    const std::vector<std::vector<std::uint32_t>> spreads = {
        {},                        // no pictures
        {0, 5, 10, 600, 605, 610}, // {0, 2}
        {300, 900},                // {1, 3}
        {0, 300, 600, 900},        // all four
    };
    for (const auto& trs : spreads) {
        TCadence cadence;
        EXPECT_FALSE(AnalyseCadence(cadence, DistinctSequence(trs))) << trs.size() << " pictures";
    }
}

TEST(AnalyseCadence, LeavesTheSequenceUnchanged)
{
    const std::vector<std::uint32_t> trs = {3, 1022, 0, 1023, 1, 2};
    const TSequenceHeader sequence = DistinctSequence(trs);
    TCadence cadence;
    ASSERT_TRUE(AnalyseCadence(cadence, sequence));
    ASSERT_EQ(sequence.Pictures.size(), trs.size());
    for (std::size_t i = 0; i < trs.size(); ++i)
        EXPECT_EQ(sequence.Pictures[i].temporal_reference, trs[i]);
}

TEST(AnalyseCadence, ValueBeyondTenBitsTripsTheWrapGuard)
{
    const TSequenceHeader sequence = DistinctSequence({0, 1024});
    TCadence cadence;
    ExpectThrowWithMessage<std::logic_error>([&] { AnalyseCadence(cadence, sequence); }, "TCadence wrap");
}

TEST(TCadence, EqualOnlyWhenAllEightMembersAreEqual)
{
    TCadence base;
    base.CodingTypeBit0 = 0x5;
    base.StructureBit0 = 0xF;
    base.StructureBit1 = 0xF;
    EXPECT_TRUE(base == TCadence(base));

    const std::vector<void (*)(TCadence&)> changes = {
        [](TCadence& c) { c.CodingTypeBit0 ^= 0x80000000u; }, [](TCadence& c) { c.CodingTypeBit1 ^= 1u; },
        [](TCadence& c) { c.StructureBit0 ^= 2u; },           [](TCadence& c) { c.StructureBit1 ^= 4u; },
        [](TCadence& c) { c.ProgressiveFrame ^= 8u; },        [](TCadence& c) { c.RepeatFirstField ^= 16u; },
        [](TCadence& c) { c.TopFieldFirst ^= 32u; },          [](TCadence& c) { c.ProgressiveSequence = true; },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        TCadence changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base) << "member " << i;
    }
}

TEST(AnalyseCadence, TopFieldFirstAndProgressiveSequenceMakeCadencesDiffer)
{
    TSequenceHeader plain = MakeSequence({0, 1, 2});
    TSequenceHeader topFirst = plain;
    topFirst.Pictures[1].top_field_first = true;
    TSequenceHeader progressive = plain;
    progressive.progressive_sequence = true;

    TCadence a, b, c;
    ASSERT_TRUE(AnalyseCadence(a, plain));
    ASSERT_TRUE(AnalyseCadence(b, topFirst));
    ASSERT_TRUE(AnalyseCadence(c, progressive));
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_EQ(b.TopFieldFirst, 0x2u);
    EXPECT_EQ(c.CodingTypeBit0, a.CodingTypeBit0);
    EXPECT_EQ(c.TopFieldFirst, a.TopFieldFirst);
}

} // namespace
} // namespace Telvarin::Test
