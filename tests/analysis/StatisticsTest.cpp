// Run-wide counters of closed sequences.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "analysis/Statistics.h"
#include "syntax/Faults.h"

namespace Telvarin::Test {
namespace {

// Top field, bottom field, frame, reserved 0: two of them start a frame.
TSequenceHeader MixedSequence()
{
    // Starts without pictures and gets them by hand, as the tests need structures that differ from
    // one picture to the next.
    TSequenceHeader sequence = MakeSequence({});
    sequence.Pictures = {MakePicture(0, IntraCoded, TopField), MakePicture(0, IntraCoded, BottomField),
                         MakePicture(1, PredictiveCoded, FramePicture, false, false, true),
                         MakePicture(2, BidirectionallyPredictiveCoded, 0)};
    // Two pictures carry faults, but the Faults of the sequence itself is left alone, so each test
    // decides whether the sequence counts as having errors.
    sequence.Pictures[1].Faults = pcChroma420Type;
    sequence.Pictures[3].Faults = pcPictureStructure;
    return sequence;
}

TEST(TStatistics, ASequenceWithAnErrorCountsOnlyItsTotalsAndFaults)
{
    TStatistics statistics;
    TSequenceHeader sequence = MixedSequence();
    // These bits lie outside what is accepted as glitches, so the sequence counts as having an
    // error.
    sequence.Faults = sqHeaderMarkerBit | sqPictureErrors;
    statistics.AddSequence(sequence);

    // AddSequence writes the number into the header passed to it, and does so even for a sequence
    // with errors.
    EXPECT_EQ(sequence.SequenceNumber, 0u);
    EXPECT_EQ(statistics.Sequences, 1u);
    EXPECT_EQ(statistics.Pictures, 4u);
    EXPECT_EQ(statistics.Frames, 2u);
    EXPECT_EQ(statistics.SequenceFaults, sqHeaderMarkerBit | sqPictureErrors);
    // Picture faults are merged with OR over the pictures, so the two different bits both appear.
    EXPECT_EQ(statistics.PictureFaults, pcChroma420Type | pcPictureStructure);

    // From here on the counters apply only to sequences without errors and must stay untouched,
    // sizes and cadences included.
    EXPECT_EQ(statistics.SequencesWithoutErrors, 0u);
    EXPECT_EQ(statistics.PicturesWithoutErrors, 0u);
    EXPECT_EQ(statistics.FramesWithoutErrors, 0u);
    EXPECT_EQ(statistics.ProgressiveSequences, 0u);
    EXPECT_EQ(statistics.ProgressiveFrames, 0u);
    for (std::uint32_t count : statistics.AspectRatios)
        EXPECT_EQ(count, 0u);
    for (std::uint32_t count : statistics.FrameRates)
        EXPECT_EQ(count, 0u);
    EXPECT_TRUE(statistics.Sizes.Entries.empty());
    EXPECT_TRUE(statistics.Cadences.Entries.empty());
}

TEST(TStatistics, GlitchesAloneLeaveASequenceWithoutErrors)
{
    // From no fault at all, through single and combined glitches, to the whole mask: none of these
    // may keep a sequence out of the detailed counters.
    for (std::uint16_t faults :
         {std::uint16_t{0}, std::uint16_t{sqConstrainedParameters}, std::uint16_t{sqPictureGlitches},
          std::uint16_t{sqProfileAndLevel | sqChromaFormat}, SequenceGlitchMask}) {
        SCOPED_TRACE(faults);
        TStatistics statistics;
        TSequenceHeader sequence = MakeSequence({2, 0, 1});
        sequence.progressive_sequence = true;
        // Only the first of three frames is progressive although the sequence flag is set, so
        // ProgressiveFrames must come from the pictures and be 1, not 3.
        sequence.Pictures[0].progressive_frame = true;
        sequence.Faults = faults;
        statistics.AddSequence(sequence);

        EXPECT_EQ(statistics.SequencesWithoutErrors, 1u);
        EXPECT_EQ(statistics.PicturesWithoutErrors, 3u);
        EXPECT_EQ(statistics.FramesWithoutErrors, 3u);
        EXPECT_EQ(statistics.ProgressiveSequences, 1u);
        EXPECT_EQ(statistics.ProgressiveFrames, 1u);
        // Indexes 2 and 4 are the codes MakeSequence puts in the header; if its defaults change,
        // these lines and the saturation test must follow.
        EXPECT_EQ(statistics.AspectRatios[2], 1u);
        EXPECT_EQ(statistics.FrameRates[4], 1u);
        EXPECT_EQ(statistics.SequenceFaults, faults);
        ASSERT_EQ(statistics.Sizes.Entries.size(), 1u);
        EXPECT_EQ(statistics.Sizes.Entries.front().first, (std::pair<unsigned, unsigned>{720, 480}));

        // The expected value comes from AnalyseCadence itself, so this checks that the cadence is
        // recorded once, not that its bits are right.
        TCadence expected;
        ASSERT_TRUE(AnalyseCadence(expected, sequence));
        ASSERT_EQ(statistics.Cadences.Entries.size(), 1u);
        EXPECT_TRUE(statistics.Cadences.Entries.front().first == expected);
        EXPECT_EQ(statistics.Cadences.Entries.front().second, 1u);
    }
}

// Top field and frame have odd structures and count as frames; bottom field and the reserved 0 do
// not. That makes two frames out of four pictures.
TEST(TStatistics, FramesCountOddStructuresOnly)
{
    TStatistics statistics;
    TSequenceHeader sequence = MixedSequence();
    statistics.AddSequence(sequence);
    EXPECT_EQ(statistics.Pictures, 4u);
    EXPECT_EQ(statistics.Frames, 2u);
    // Two of the pictures have faults, yet all four count here: the Faults of the sequence
    // decides, and nothing in this test sets it.
    EXPECT_EQ(statistics.PicturesWithoutErrors, 4u);
    EXPECT_EQ(statistics.FramesWithoutErrors, 2u);
    EXPECT_EQ(statistics.ProgressiveFrames, 1u);
    EXPECT_EQ(statistics.ProgressiveSequences, 0u);
}

// A code as it stands in the sequence header, and the slot where its count is expected.
struct CodeCase {
    std::uint32_t Code;
    unsigned Index;
};

TEST(TStatistics, AspectRatioCodesBeyondFourCountAtZero)
{
    // Code 4 is the last with a slot of its own. Codes 5, 7 and 15 share slot 0 with code 0, which
    // also keeps them from indexing past the array.
    const std::vector<CodeCase> cases = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 0}, {7, 0}, {15, 0}};
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.Code);
        TStatistics statistics;
        TSequenceHeader sequence = MakeSequence({0});
        sequence.aspect_ratio_information = c.Code;
        statistics.AddSequence(sequence);
        // Checking all slots, not just the expected one, also catches a code counted twice or in
        // the wrong place.
        for (unsigned i = 0; i < AspectRatioCount; ++i)
            EXPECT_EQ(statistics.AspectRatios[i], i == c.Index ? 1u : 0u) << "index " << i;
    }
}

TEST(TStatistics, FrameRateCodesBeyondEightCountAtZero)
{
    // The same rule with a higher bound: 8 still has its own slot, while 9 and 15 go to slot 0.
    const std::vector<CodeCase> cases = {{0, 0}, {1, 1}, {4, 4}, {5, 5}, {8, 8}, {9, 0}, {15, 0}};
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.Code);
        TStatistics statistics;
        TSequenceHeader sequence = MakeSequence({0});
        sequence.frame_rate_code = c.Code;
        statistics.AddSequence(sequence);
        for (unsigned i = 0; i < FrameRateCount; ++i)
            EXPECT_EQ(statistics.FrameRates[i], i == c.Index ? 1u : 0u) << "index " << i;
    }
}

TEST(TStatistics, ASequenceWithoutCadenceStillCountsItsSize)
{
    TStatistics statistics;
    // Pictures this far apart give no cadence. The size must be counted all the same, so it cannot
    // depend on the cadence succeeding.
    TSequenceHeader sequence = MakeSequence({0, 600}); // quarters {0, 2}
    statistics.AddSequence(sequence);
    EXPECT_EQ(statistics.SequencesWithoutErrors, 1u);
    EXPECT_EQ(statistics.Sizes.Entries.size(), 1u);
    EXPECT_TRUE(statistics.Cadences.Entries.empty());
}

TEST(TStatistics, SequencesAreNumberedInClosingOrderUntilTheCounterSaturates)
{
    TStatistics statistics;
    std::vector<std::uint32_t> numbers;
    for (int i = 0; i < 3; ++i) {
        TSequenceHeader sequence = MakeSequence({0});
        // A leftover number that must be overwritten; without it, a test of the first sequence
        // could pass on a default of 0.
        sequence.SequenceNumber = 77;
        statistics.AddSequence(sequence);
        numbers.push_back(sequence.SequenceNumber);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{0, 1, 2}));

    // The number given is the counter before it is raised. The first sequence gets CounterLimit -
    // 1 and brings the counter to the limit; the second and third both get the limit, so numbers
    // are no longer unique once it is reached.
    statistics.Sequences = CounterLimit - 1;
    numbers.clear();
    for (int i = 0; i < 3; ++i) {
        TSequenceHeader sequence = MakeSequence({0});
        statistics.AddSequence(sequence);
        numbers.push_back(sequence.SequenceNumber);
    }
    EXPECT_EQ(numbers, (std::vector<std::uint32_t>{CounterLimit - 1, CounterLimit, CounterLimit}));
    EXPECT_EQ(statistics.Sequences, CounterLimit);
}

TEST(TStatistics, EveryCounterSaturates)
{
    TStatistics statistics;
    // Pointers into statistics, so one loop can set the counters and another check them. The last
    // two name the slots that the sequences below will hit.
    std::vector<std::uint32_t*> counters = {&statistics.Sequences,
                                            &statistics.Pictures,
                                            &statistics.Frames,
                                            &statistics.SequencesWithoutErrors,
                                            &statistics.PicturesWithoutErrors,
                                            &statistics.FramesWithoutErrors,
                                            &statistics.ProgressiveSequences,
                                            &statistics.ProgressiveFrames,
                                            &statistics.AspectRatios[2],
                                            &statistics.FrameRates[4]};
    for (std::uint32_t* counter : counters)
        *counter = CounterLimit - 1;

    // The first pass brings the counters to the limit, and those that count pictures or frames
    // would go one past it, since each sequence adds 2. The second pass starts from the limit and
    // must change nothing.
    for (int i = 0; i < 2; ++i) {
        TSequenceHeader sequence = MakeSequence({0, 1});
        // Without this flag and the one set on each picture, the two progressive counters would
        // never move and would stay at CounterLimit - 1.
        sequence.progressive_sequence = true;
        for (TPictureHeader& picture : sequence.Pictures)
            picture.progressive_frame = true;
        statistics.AddSequence(sequence);
    }
    for (std::size_t i = 0; i < counters.size(); ++i)
        EXPECT_EQ(*counters[i], CounterLimit) << "counter " << i;
}

} // namespace
} // namespace Telvarin::Test
