// Which closed sequences the Sequence Viewer keeps, and under which letter.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "syntax/Faults.h"
#include "syntax/SequenceHeader.h"
#include "text/Sampler.h"

namespace Telvarin {
namespace Build = Telvarin::Builder;

namespace {

// One sequence of a hand-made run: its faults, the faults of its one
// picture and whether it is progressive by either flag.
struct TSeq {
    // The two fault masks are set independently: a case about picture faults has to put
    // sqPictureErrors or sqPictureGlitches in Faults itself, as nothing here derives it from
    // PictureFaults.
    std::uint16_t Faults = 0;
    std::uint32_t PictureFaults = 0;
    bool ProgressiveSequence = false;
    bool ProgressiveFrame = false;
};

TSeq Clean()
{
    return {};
}
TSeq Error(std::uint16_t faults, std::uint32_t pictureFaults = 0)
{
    return {faults, pictureFaults};
}
// Builds the same value as Error; the two names only tell the reader which kind of bits to expect.
// Whether a sequence counts as an error or a glitch is decided by the sampler from the bits.
TSeq Glitch(std::uint16_t faults, std::uint32_t pictureFaults = 0)
{
    return {faults, pictureFaults};
}
TSeq Progressive(TSeq seq = {})
{
    seq.ProgressiveFrame = true; // progressive_sequence left clear
    return seq;
}

std::vector<TSeq> Repeat(std::size_t count, const TSeq& seq)
{
    return std::vector<TSeq>(count, seq);
}

std::vector<TSeq> Join(std::initializer_list<std::vector<TSeq>> parts)
{
    std::vector<TSeq> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Builds a record with two pictures and puts the picture faults and the progressive flag on the
// second one, so a sampler that looked only at the first picture would fail these tests.
TSequenceHeader MakeSequence(const TSeq& seq, std::uint32_t number)
{
    TSequenceHeader sequence;
    sequence.SequenceNumber = number;
    sequence.Faults = seq.Faults;
    sequence.progressive_sequence = seq.ProgressiveSequence;
    TPictureHeader first;
    TPictureHeader second;
    second.Faults = seq.PictureFaults;
    second.progressive_frame = seq.ProgressiveFrame;
    sequence.Pictures = {first, second};
    return sequence;
}

// Runs the sampler over the sequences in steps of stepSize, the last step
// final, and writes one letter per sequence ('-' when not kept).
std::string RunSampler(TSampler& sampler, const std::vector<TSeq>& seqs, std::size_t stepSize, bool final)
{
    std::string letters;
    for (std::size_t start = 0; start < seqs.size(); start += stepSize) {
        std::vector<TSequenceHeader> step;
        for (std::size_t i = start; i < seqs.size() && i < start + stepSize; ++i)
            step.push_back(MakeSequence(seqs[i], static_cast<std::uint32_t>(i)));
        // True for the step that reaches the end, even a short one: 25 sequences in steps of 7
        // start at 0, 7, 14 and 21, and 21 + 7 >= 25. Passing final any earlier would hand out Z
        // in the middle of the run.
        const bool lastStep = start + stepSize >= seqs.size();
        // Kept indices count from the start of the step, not of the run, so the letters are placed
        // in a string as long as the step and appended afterwards. Sequences that the sampler
        // leaves out keep their dash.
        std::string stepLetters(step.size(), '-');
        for (const TKeptSample& kept : sampler.CollectSequences(step, final && lastStep)) {
            EXPECT_LT(kept.Index, step.size());
            EXPECT_EQ(stepLetters[kept.Index], '-') << "kept twice";
            stepLetters[kept.Index] = kept.Letter;
        }
        letters += stepLetters;
    }
    return letters;
}

std::string Times(std::size_t count, char letter)
{
    return std::string(count, letter);
}

// Expected holds one character per entry of Seqs, so both must change together. Final says whether
// the run is finished, which turns the last letter into Z.
struct TSamplerCase {
    const char* Name;
    std::vector<TSeq> Seqs;
    bool Final;
    std::string Expected;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// TSamplerCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TSamplerCase& c, std::ostream* os)
{
    *os << c.Name;
}

class SamplerRuns : public testing::TestWithParam<TSamplerCase> {};

TEST_P(SamplerRuns, KeepsTheExpectedLetters)
{
    const TSamplerCase& c = GetParam();
    // The result must not depend on how the run is cut into steps.
    for (std::size_t stepSize : {std::size_t{20}, std::size_t{1}, std::size_t{7}}) {
        // Quotas, windows and seen faults carry over from call to call, so each step size needs a
        // fresh sampler to be comparable with the others.
        TSampler sampler;
        EXPECT_EQ(RunSampler(sampler, c.Seqs, stepSize, c.Final), c.Expected) << "step size " << stepSize;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sampler, SamplerRuns,
    testing::Values(
        TSamplerCase{"FirstIsA", {Clean(), Clean()}, false, "AI"},
        TSamplerCase{"SingleFinalSequenceIsZNotA", {Error(sqHeaderMarkerBit)}, true, "Z"},
        TSamplerCase{"LastOfFinishedRunIsZ", {Clean(), Clean(), Clean()}, true, "AIZ"},
        TSamplerCase{"ZEvenWhenQuotasAreSpent", Repeat(25, Clean()), true, "A" + Times(20, 'I') + "---Z"},
        // The first sequence's faults are not seen: the error window is
        // still full for the next ten.
        TSamplerCase{"ElevenSameErrors", Join({{Error(sqHeaderMarkerBit)}, Repeat(11, Error(sqHeaderMarkerBit))}),
                     false, "A" + Times(10, 'E') + "I"},
        TSamplerCase{"NewSequenceErrorBitOpensANewWindow",
                     Join({{Clean()},
                           Repeat(12, Error(sqHeaderMarkerBit)),
                           Repeat(11, Error(sqFrameRateExtensionN)),
                           {Error(sqHeaderMarkerBit | sqFrameRateExtensionN)}}),
                     false, "A" + Times(10, 'E') + "II" + Times(10, 'E') + "I" + "I"},
        TSamplerCase{"NewPictureErrorBitOpensANewWindow",
                     Join({{Clean()},
                           Repeat(11, Error(sqPictureErrors, pcFirstNotI)),
                           {Error(sqPictureErrors, pcCodingType)},
                           {Error(sqPictureErrors, pcFirstNotI)}}),
                     false, "A" + Times(10, 'E') + "I" + "E" + "E"},
        TSamplerCase{"GlitchWindowAndItsReopening",
                     Join({{Clean()},
                           Repeat(11, Glitch(sqConstrainedParameters)),
                           {Glitch(sqChromaFormat)},
                           Repeat(9, Glitch(sqChromaFormat)),
                           {Glitch(sqChromaFormat)}}),
                     false, "A" + Times(10, 'G') + "I" + "G" + Times(9, 'G') + "I"},
        TSamplerCase{"NewPictureGlitchOpensGlitchWindow",
                     Join({{Clean()},
                           Repeat(11, Glitch(sqPictureGlitches, pcTopFieldAlone)),
                           {Glitch(sqPictureGlitches, pcBottomFieldAlone)}}),
                     false, "A" + Times(10, 'G') + "I" + "G"},
        // A new glitch opens only the glitch window, a new error only the
        // error window.
        TSamplerCase{"WindowsAreSeparate",
                     Join({{Clean()},
                           Repeat(10, Error(sqHeaderMarkerBit)),
                           {Glitch(sqConstrainedParameters)},
                           {Error(sqHeaderMarkerBit)}}),
                     false, "A" + Times(10, 'E') + "G" + "I"},
        TSamplerCase{"ErrorsGoBeforeProgressive",
                     Join({{Clean()}, {Progressive(Error(sqHeaderMarkerBit))}, {Progressive()}}), false, "AEP"},
        // Ten progressive sequences whatever their faults, then only
        // fault-free ones, ten more.
        TSamplerCase{"ProgressiveQuotas",
                     Join({{Clean()},
                           Repeat(11, Glitch(sqConstrainedParameters)),
                           Repeat(11, Progressive(Glitch(sqConstrainedParameters))),
                           Repeat(11, Progressive())}),
                     false, "A" + Times(10, 'G') + "I" + Times(10, 'P') + "-" + Times(10, 'P') + "-"},
        TSamplerCase{"InterlacedQuotas",
                     Join({{Clean()},
                           Repeat(11, Glitch(sqConstrainedParameters)),
                           Repeat(10, Glitch(sqConstrainedParameters)),
                           Repeat(11, Clean())}),
                     false, "A" + Times(10, 'G') + Times(10, 'I') + "-" + Times(10, 'I') + "-"},
        TSamplerCase{"ProgressiveSequenceFlagCounts",
                     Join({{Clean()}, {TSeq{0, 0, true, false}}, {TSeq{0, 0, false, false}}}), false, "API"}),
    [](const testing::TestParamInfo<TSamplerCase>& testInfo) { return std::string(testInfo.param.Name); });

TEST(Sampler, FirstSequenceFaultsAreNotSeenLaterOnesAre)
{
    TSampler sampler;
    // This fault would earn an E on any later sequence. As the first of the run it gets the first
    // letter instead, and its bits stay out of the seen masks, so the same fault still counts as
    // new afterwards.
    TSequenceHeader first = MakeSequence(Error(sqPictureErrors, pcFirstNotI), 0);
    EXPECT_EQ(sampler.Classify(first, false), FirstLetter);
    EXPECT_EQ(sampler.FirstQuota, 0u);
    EXPECT_EQ(sampler.SeenSequenceFaults, 0u);
    EXPECT_EQ(sampler.SeenPictureFaults, 0u);

    TSequenceHeader second = MakeSequence(Glitch(sqPictureGlitches, pcFullPelForward), 1);
    // The two pictures now carry different bits, so the seen mask checked below is right only if
    // the faults of both pictures are combined.
    second.Pictures[0].Faults = pcChroma420Type;
    EXPECT_EQ(sampler.Classify(second, false), GlitchLetter);
    EXPECT_EQ(sampler.SeenSequenceFaults, sqPictureGlitches);
    EXPECT_EQ(sampler.SeenPictureFaults, pcFullPelForward | pcChroma420Type);
    // One kept glitch costs one place in the run's quota and one in the window, and leaves the
    // error side untouched.
    EXPECT_EQ(sampler.GlitchQuota, GlitchQuotaStart - 1);
    EXPECT_EQ(sampler.GlitchWindow, GlitchWindowStart - 1);
    EXPECT_EQ(sampler.ErrorQuota, ErrorQuotaStart);
}

TEST(Sampler, SpentErrorQuotaStopsErrorsEvenWithAnOpenWindow)
{
    TSampler sampler;
    // With the first-sequence quota already used, the next call is judged by its faults instead of
    // getting the first letter.
    sampler.FirstQuota = 0;
    sampler.ErrorQuota = 1;
    EXPECT_EQ(sampler.Classify(MakeSequence(Error(sqHeaderMarkerBit), 0), false), ErrorLetter);
    EXPECT_EQ(sampler.ErrorQuota, 0u);
    // A new kind of error reopens the window but the run's quota is spent.
    EXPECT_EQ(sampler.Classify(MakeSequence(Error(sqExtensionMarkerBit), 1), false), InterlacedLetter);
    // The new fault bit refilled the window, and it is still full because the sequence was kept as
    // interlaced; a kept error would have left one place fewer.
    EXPECT_EQ(sampler.ErrorWindow, ErrorWindowStart);
}

TEST(Sampler, ResetRestoresEveryStartValue)
{
    TSampler sampler;
    // The mix draws on every quota: one first sequence, ten errors, ten glitches, and enough
    // progressive and interlaced sequences to use up all twenty places of each. A counter that
    // Reset forgot would therefore show up below.
    const std::vector<TSeq> seqs =
        Join({Repeat(12, Error(sqHeaderMarkerBit, pcFirstNotI)), Repeat(12, Glitch(sqChromaFormat)),
              Repeat(22, Progressive()), Repeat(22, Clean())});
    RunSampler(sampler, seqs, 20, false);
    EXPECT_NE(sampler.SeenSequenceFaults, 0u);
    sampler.Reset();
    // The start values are written out as numbers rather than taken from the constants, so
    // changing a constant fails here and has to be a deliberate choice.
    EXPECT_EQ(sampler.FirstQuota, 1u);
    EXPECT_EQ(sampler.ErrorQuota, 400u);
    EXPECT_EQ(sampler.ErrorWindow, 10u);
    EXPECT_EQ(sampler.GlitchQuota, 200u);
    EXPECT_EQ(sampler.GlitchWindow, 10u);
    EXPECT_EQ(sampler.SeenSequenceFaults, 0u);
    EXPECT_EQ(sampler.SeenPictureFaults, 0u);
    EXPECT_EQ(sampler.ProgressiveQuota, 10u);
    EXPECT_EQ(sampler.CleanProgressiveQuota, 10u);
    EXPECT_EQ(sampler.InterlacedQuota, 10u);
    EXPECT_EQ(sampler.CleanInterlacedQuota, 10u);
    // Beyond the counters, the reset sampler has to behave like a new one: the next sequence is
    // the first of a run again and gets A.
    EXPECT_EQ(RunSampler(sampler, {Clean(), Clean()}, 20, false), "AI");
}

TEST(Sampler, ProgressiveByEitherFlag)
{
    EXPECT_FALSE(SequenceIsProgressive(MakeSequence(Clean(), 0)));
    EXPECT_TRUE(SequenceIsProgressive(MakeSequence(Progressive(), 0)));
    EXPECT_TRUE(SequenceIsProgressive(MakeSequence(TSeq{0, 0, true, false}, 0)));
    // A sequence without pictures has no frame flag to look at, so the sequence flag alone
    // decides. It is cleared explicitly to keep the check independent of its default.
    TSequenceHeader empty;
    empty.progressive_sequence = false;
    EXPECT_FALSE(SequenceIsProgressive(empty));
}

TEST(Sampler, PicturesTheRecordDidNotKeepCountLikeKeptOnes)
{
    // The only progressive frame, or the only new fault, lies past the
    // pictures the record kept.
    TSequenceHeader progressive = MakeSequence(Clean(), 0);
    // Both kept pictures are interlaced and the sequence flag is clear, so a true result can come
    // only from the record of pictures not kept.
    progressive.PicturesNotKept = {5, 5, 1, 0, 0};
    EXPECT_TRUE(SequenceIsProgressive(progressive));

    TSampler sampler;
    EXPECT_EQ(sampler.Classify(MakeSequence(Glitch(sqPictureGlitches, pcForwardFCode), 0), false), FirstLetter);
    // The first sequence left no trace in the seen mask, so number 1 opens the window and takes
    // its first place, and number 10 takes the last.
    for (std::uint32_t i = 1; i <= GlitchWindowStart; ++i)
        EXPECT_EQ(sampler.Classify(MakeSequence(Glitch(sqPictureGlitches, pcForwardFCode), i), false), GlitchLetter);
    EXPECT_EQ(sampler.GlitchWindow, 0u);
    TSequenceHeader newGlitch = MakeSequence(Glitch(sqPictureGlitches, pcForwardFCode), 11);
    // The kept pictures repeat a fault already seen while the window is empty, so only the new bit
    // among the pictures not kept can reopen it. Without that bit the sequence would be I, not G.
    newGlitch.PicturesNotKept = {1, 1, 0, pcBackwardFCode, 0};
    EXPECT_EQ(sampler.Classify(newGlitch, false), GlitchLetter);
    EXPECT_EQ(sampler.SeenPictureFaults, std::uint32_t{pcForwardFCode | pcBackwardFCode});
}

// The sampler over sequences that the engine closed from builder streams.
class SamplerOverEngine : public testing::Test {
protected:
    Build::TempDir Dir;

    // Appends a sequence header, a group of pictures and two pictures, the second a predictive
    // one. No sequence end code is written, so a caller adds it after the last sequence; the
    // builder is returned to allow that in one expression.
    static Build::StreamBuilder& AddSequence(Build::StreamBuilder& b, bool progressiveFrame, bool markerBit = true)
    {
        Build::SequenceHeaderFields header;
        header.marker_bit = markerBit ? 1 : 0;
        b.Sequence(header).Gop();
        Build::PictureCodingExtensionFields frame;
        frame.progressive_frame = progressiveFrame ? 1 : 0;
        frame.chroma_420_type = frame.progressive_frame;
        frame.frame_pred_frame_dct = frame.progressive_frame;
        b.Picture({}, frame);
        Build::PictureHeaderFields p;
        p.temporal_reference = 1;
        p.picture_coding_type = PredictiveCoded;
        b.Picture(p, frame);
        return b;
    }

    // Runs the engine to the end and the sampler after every step.
    std::vector<std::string> Collect(const std::vector<std::uint8_t>& stream, const std::vector<std::size_t>& cuts,
                                     unsigned stepSize)
    {
        TTelvarinReader engine(Build::WriteSplit(Dir, stream, cuts), stepSize);
        TSampler sampler;
        std::vector<std::string> items;
        bool end = false;
        while (!end) {
            end = engine.Step();
            // The sampler must see the sequences of every step, the last included, where end tells
            // it to hand out Z. Its indices refer to engine.Sequences as it is now, so the
            // sequence number is read before the next Step.
            for (const TKeptSample& kept : sampler.CollectSequences(engine.Sequences, end))
                items.push_back(std::string(1, kept.Letter) +
                                std::to_string(engine.Sequences[kept.Index].SequenceNumber));
        }
        return items;
    }
};

TEST_F(SamplerOverEngine, SingleSequenceRunIsKeptAsZ)
{
    Build::StreamBuilder b;
    AddSequence(b, false).SequenceEnd();
    EXPECT_EQ(Collect(b.Data(), {}, DefaultStepSize), std::vector<std::string>{"Z0"});
}

TEST_F(SamplerOverEngine, RunAcrossStepsAndFiles)
{
    Build::StreamBuilder b;
    AddSequence(b, false);              // 0: A
    AddSequence(b, true);               // 1: P by progressive_frame
    // The cleared marker bit is a new error and opens the window; sequence 4 repeats it and is
    // still E, as only one of the ten places is gone. Sequence 5 is progressive, but being last
    // outranks that.
    AddSequence(b, false, false);       // 2: E (marker_bit)
    AddSequence(b, false);              // 3: I
    AddSequence(b, false, false);       // 4: E
    AddSequence(b, true).SequenceEnd(); // 5: Z
    const std::size_t size = b.Size();
    const std::vector<std::string> expected = {"A0", "P1", "E2", "I3", "E4", "Z5"};
    EXPECT_EQ(Collect(b.Data(), {}, DefaultStepSize), expected);
    // The cuts are plain fractions of the size, with no regard to where headers or pictures begin,
    // so the letters and numbers must survive file borders at arbitrary bytes as well as small
    // steps.
    EXPECT_EQ(Collect(b.Data(), {size / 3, size / 2}, 2), expected);
    EXPECT_EQ(Collect(b.Data(), {size / 5}, 1), expected);
}

} // namespace
} // namespace Telvarin
