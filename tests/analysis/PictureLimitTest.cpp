// Sequences with more pictures than their records keep: the same parse,
// pairing, faults, counts and cadences as when every picture is kept, and
// every picture seen by the observer in stream order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "syntax/Faults.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// At 30 frames a second two hours hold 216000 pictures; 262144 lasts about 2.4 hours.
static_assert(PicturesKeptLimit >= 262144, "more than two hours of frame pictures");

// The fewest pictures a record keeps: the cadence is taken from them.
constexpr std::size_t Kept = CadenceWindow;

// One PictureClosed call, held as plain values so that it outlives the headers it came from.
// Equality covers all four fields, so comparing two vectors of these also compares the order of
// the calls.
struct TSeen {
    std::uint32_t Sequence;
    std::size_t Index;
    std::uint32_t TemporalReference;
    std::uint32_t Faults;
    friend bool operator==(const TSeen&, const TSeen&) = default;
};

// Pictures and sequences go into separate lists, so the order within each list is checked, but not
// how the two kinds of call interleave.
class TRecorder : public TRecordObserver {
public:
    std::vector<TSeen> Pictures;
    std::vector<std::uint32_t> Sequences;
    void PictureClosed(const TSequenceHeader& sequence, std::size_t index, const TPictureHeader& picture) override
    {
        // Faults is read at the moment of the call. A fault found only later would be absent here,
        // so the tests also show that a picture's faults are settled before it is reported.
        Pictures.push_back({sequence.SequenceNumber, index, picture.temporal_reference, picture.Faults});
    }
    void SequenceClosed(const TSequenceHeader& sequence) override { Sequences.push_back(sequence.SequenceNumber); }
};

// The results of one run, copied out of a reader that is local to Analyse, so that two runs can be
// compared side by side.
struct TRun {
    std::vector<TSequenceHeader> Sequences;
    TRecorder Seen;
    std::uint32_t Pictures = 0, Frames = 0, PicturesWithoutErrors = 0, FramesWithoutErrors = 0, ProgressiveFrames = 0,
                  SequencesWithoutErrors = 0, PictureFaults = 0;
    std::uint16_t SequenceFaults = 0;
    std::uint64_t PicturesNotKept = 0;
    std::vector<std::pair<TCadence, std::uint32_t>> Cadences;
};

// Runs the reader over the files to the end. picturesKept is the limit asked for per sequence; the
// tests vary it while the input stays the same.
TRun Analyse(const std::vector<std::string>& files, std::size_t picturesKept)
{
    TRun run;
    TTelvarinReader reader(files, DefaultStepSize, AnyVideoStream, picturesKept);
    // Set before the first step so that no picture is missed. The reader holds a pointer into run,
    // which is declared before it and so outlives it.
    reader.SetObserver(&run.Seen);
    bool finished = false;
    while (!finished) {
        finished = reader.Step();
        // Collected after the call even when it returned true, so sequences closed by the last
        // step are included.
        run.Sequences.insert(run.Sequences.end(), reader.Sequences.begin(), reader.Sequences.end());
    }
    // Read only once the loop is over, when the last sequence has been counted too.
    const TStatistics& s = reader.Statistics;
    run.Pictures = s.Pictures;
    run.Frames = s.Frames;
    run.PicturesWithoutErrors = s.PicturesWithoutErrors;
    run.FramesWithoutErrors = s.FramesWithoutErrors;
    run.ProgressiveFrames = s.ProgressiveFrames;
    run.SequencesWithoutErrors = s.SequencesWithoutErrors;
    run.PictureFaults = s.PictureFaults;
    run.SequenceFaults = s.SequenceFaults;
    run.PicturesNotKept = s.PicturesNotKept;
    run.Cadences.assign(s.Cadences.Entries.begin(), s.Cadences.Entries.end());
    return run;
}

// Declared ahead because Lead calls it. The default arguments stand here alone, as C++ does not
// allow the definition to repeat them.
StreamBuilder& AddPicture(StreamBuilder& b, std::uint32_t temporal_reference, std::uint32_t structure,
                          bool progressive = false, std::uint32_t forward_f_code = 7);

// A sequence header and frames up to three pictures before the limit.
StreamBuilder& Lead(StreamBuilder& b)
{
    b.Sequence();
    for (std::uint32_t i = 0; i + 3 < Kept; ++i)
        AddPicture(b, i == 0 ? 0 : 10 + i, FramePicture);
    return b;
}

// A picture of the given structure; an I picture at temporal_reference 0.
StreamBuilder& AddPicture(StreamBuilder& b, std::uint32_t temporal_reference, std::uint32_t structure, bool progressive,
                          std::uint32_t forward_f_code)
{
    PictureHeaderFields header;
    header.temporal_reference = temporal_reference;
    header.picture_coding_type = temporal_reference == 0 ? IntraCoded : PredictiveCoded;
    header.forward_f_code = forward_f_code;
    PictureCodingExtensionFields extension;
    extension.picture_structure = structure;
    // MPEG-2 wants top_field_first to be 0 in a field picture. The two flags set after
    // progressive_frame follow it for a similar reason: left at 0 on a progressive frame, they
    // would add faults the cases do not mean to test.
    extension.top_field_first = structure == FramePicture ? 1 : 0;
    extension.progressive_frame = progressive ? 1 : 0;
    extension.chroma_420_type = progressive ? 1 : 0;
    extension.frame_pred_frame_dct = progressive ? 1 : 0;
    return b.Picture(header, extension);
}

TEST(PictureLimit, PicturesPastTheLimitAreCountedAndSeenButNotKept)
{
    // Each stream is run keeping Kept pictures per sequence and keeping
    // all; only the records' Pictures may differ. Lead() brings a sequence
    // to three pictures before the limit.
    struct Case {
        std::string name;
        // A plain function pointer is enough, because the lambdas below capture nothing.
        void (*build)(StreamBuilder&);
    };
    const Case cases[] = {
        {"frames, a progressive one and a glitch past the limit",
         [](StreamBuilder& b) {
             // After Lead, references 0, 1 and 2 take the last three kept places. References 3 to
             // 6 fall past the limit, so four pictures are left out, among them the progressive
             // frame and the glitch.
             Lead(b);
             for (std::uint32_t i = 0; i < 5; ++i)
                 AddPicture(b, i, FramePicture);
             AddPicture(b, 5, FramePicture, true);
             AddPicture(b, 6, FramePicture, false, 3); // forward_f_code glitch
             b.SequenceEnd();
         }},
        {"a field pair across the limit, a lone field at the close",
         [](StreamBuilder& b) {
             // The top field with reference 2 takes the last kept place and its bottom field is
             // the first one not kept, so pairing must work across the boundary. The final top
             // field has no picture after it, and only the end of the sequence can show that it is
             // alone.
             Lead(b);
             AddPicture(b, 0, FramePicture);
             AddPicture(b, 1, FramePicture);
             AddPicture(b, 2, TopField);
             AddPicture(b, 2, BottomField);
             AddPicture(b, 3, TopField);
             b.SequenceEnd();
         }},
        {"the last kept picture is a field left alone",
         [](StreamBuilder& b) {
             // The bottom field takes the last kept place. It is known to be alone only when the
             // next picture arrives, and that one is not kept, so the fault still has to reach the
             // stored record.
             Lead(b);
             AddPicture(b, 0, FramePicture);
             AddPicture(b, 1, FramePicture);
             AddPicture(b, 2, BottomField);
             AddPicture(b, 3, FramePicture);
             AddPicture(b, 4, FramePicture);
             // A new sequence header with no end code before it, so the first sequence has to
             // close on the header alone, and the second starts its own count of kept pictures.
             b.Sequence();
             AddPicture(b, 0, FramePicture);
             b.SequenceEnd();
         }},
        {"sequences at, below and over the limit",
         [](StreamBuilder& b) {
             // The pictures left out are 0, 0, 1, 0 and 2 * Kept, so a count carried over from one
             // sequence to the next would show. Every seventh picture is progressive.
             for (std::size_t count : {Kept, Kept - 1, Kept + 1, std::size_t{0}, 3 * Kept}) {
                 b.Sequence();
                 for (std::uint32_t i = 0; i < count; ++i)
                     AddPicture(b, i, FramePicture, i % 7 == 6);
             }
             b.SequenceEnd();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamBuilder b;
        c.build(b);
        TempDir dir;
        const std::vector<std::string> files = WriteSplit(dir, b.Data());
        // The reference run. Its PicturesNotKept must be 0, or the comparisons below would set one
        // shortened record against another.
        const TRun all = Analyse(files, PicturesKeptLimit);
        const TRun some = Analyse(files, Kept);

        EXPECT_EQ(all.PicturesNotKept, 0u);
        EXPECT_EQ(some.Pictures, all.Pictures);
        EXPECT_EQ(some.Frames, all.Frames);
        EXPECT_EQ(some.PicturesWithoutErrors, all.PicturesWithoutErrors);
        EXPECT_EQ(some.FramesWithoutErrors, all.FramesWithoutErrors);
        EXPECT_EQ(some.ProgressiveFrames, all.ProgressiveFrames);
        EXPECT_EQ(some.SequencesWithoutErrors, all.SequencesWithoutErrors);
        EXPECT_EQ(some.PictureFaults, all.PictureFaults);
        EXPECT_EQ(some.SequenceFaults, all.SequenceFaults);
        EXPECT_EQ(some.Cadences, all.Cadences);
        EXPECT_EQ(some.Seen.Pictures, all.Seen.Pictures);
        EXPECT_EQ(some.Seen.Sequences, all.Seen.Sequences);
        // One observer call for each picture counted. With the equality above, this holds for the
        // limited run as well.
        EXPECT_EQ(all.Seen.Pictures.size(), all.Pictures);

        std::uint64_t notKept = 0;
        // Fatal on failure, because the loop uses one index for both vectors.
        ASSERT_EQ(some.Sequences.size(), all.Sequences.size());
        for (std::size_t i = 0; i < all.Sequences.size(); ++i) {
            const TSequenceHeader& full = all.Sequences[i];
            const TSequenceHeader& cut = some.Sequences[i];
            SCOPED_TRACE(testing::Message() << "sequence " << i);
            EXPECT_EQ(cut.Faults, full.Faults);
            ASSERT_EQ(cut.Pictures.size(), std::min(full.Pictures.size(), Kept));
            // Nothing is lost or counted twice: for the sequence of 3 * Kept pictures, Kept are
            // stored and 2 * Kept are in the tally.
            EXPECT_EQ(cut.Pictures.size() + cut.PicturesNotKept.Count, full.Pictures.size());
            // The tally for pictures not kept is worked out again from the full record, then
            // compared with the one the limited run built without storing them.
            std::uint32_t faults = 0, frames = 0, progressive = 0;
            for (std::size_t k = 0; k < full.Pictures.size(); ++k) {
                const TPictureHeader& picture = full.Pictures[k];
                if (k < cut.Pictures.size()) {
                    // Kept pictures are compared one by one, which catches a fault that should
                    // have been added to a stored field after the limit was reached.
                    EXPECT_EQ(cut.Pictures[k].Faults, picture.Faults) << "picture " << k;
                    EXPECT_EQ(cut.Pictures[k].temporal_reference, picture.temporal_reference);
                    continue;
                }
                faults |= picture.Faults;
                // The low bit of picture_structure is set for a top field and for a frame, but not
                // for a bottom field, so a pair led by its top field counts once. A pair split by
                // the limit therefore adds nothing here if only its bottom field was left out.
                frames += picture.picture_structure & 1u;
                progressive += picture.progressive_frame ? 1u : 0u;
            }
            EXPECT_EQ(cut.PicturesNotKept.Faults, faults);
            EXPECT_EQ(cut.PicturesNotKept.Frames, frames);
            EXPECT_EQ(cut.PicturesNotKept.ProgressiveFrames, progressive);
            notKept += cut.PicturesNotKept.Count;
        }
        // The total for the run must equal the sum over its sequences.
        EXPECT_EQ(some.PicturesNotKept, notKept);
    }
}

TEST(PictureLimit, ALoneFieldPastTheLimitStillMarksItsSequence)
{
    // Asking to keep fewer pictures than the cadence needs keeps that many.
    StreamBuilder b;
    Lead(b);
    AddPicture(b, 0, FramePicture);
    AddPicture(b, 1, FramePicture);
    AddPicture(b, 2, FramePicture);
    // Lead and the three frames fill the record exactly, so this field is the first picture not
    // kept. The frame after it shows that it has no partner, which leaves two pictures out.
    AddPicture(b, 3, TopField);
    AddPicture(b, 4, FramePicture);
    b.SequenceEnd();
    TempDir dir;
    // The request for 1 is raised to Kept, as the size of Pictures below confirms.
    const TRun run = Analyse(WriteSplit(dir, b.Data()), 1);
    ASSERT_EQ(run.Sequences.size(), 1u);
    const TSequenceHeader& sequence = run.Sequences[0];
    EXPECT_EQ(sequence.Pictures.size(), Kept);
    EXPECT_EQ(sequence.PicturesNotKept.Count, 2u);
    EXPECT_EQ(sequence.PicturesNotKept.Faults, std::uint32_t{pcTopFieldAlone});
    // The faulty picture is not in Pictures, so the sequence can only have learned of it while the
    // stream was being read, not from the stored records at the close.
    EXPECT_EQ(sequence.Faults, std::uint16_t{sqPictureGlitches});
    ASSERT_EQ(run.Seen.Pictures.size(), Kept + 2);
    // Index Kept is the first picture past the limit; the observer's index goes on counting there,
    // with the fault already set.
    EXPECT_EQ(run.Seen.Pictures[Kept].Faults, std::uint32_t{pcTopFieldAlone});
}

} // namespace
} // namespace Telvarin::Test
