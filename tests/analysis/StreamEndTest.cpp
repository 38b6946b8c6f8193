// How a run ends: the pictures of a last sequence without sequence_end_code
// (kept for the timeline, not counted), what a sequence_end_code leaves
// unread, and reading on through end codes.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClosedGopFrames.h"
#include "Mux.h"
#include "StreamBuilder.h"
#include "analysis/AnalysisRun.h"
#include "analysis/TelvarinReader.h"
#include "stream/FileReader.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// Steps the engine to its end; true when it completed.
bool RunEngine(TTelvarinReader& engine)
{
    // Step does all the work, so the loop body stays empty. Only file_eof_error becomes false;
    // another exception passes through and fails the calling test, so a file that cannot be opened
    // does not pass for one that merely lacks its end code.
    try {
        while (!engine.Step()) {
        }
        return true;
    }
    catch (const file_eof_error&) {
        return false;
    }
}

// Adds the pictures of both segment lists. The totals the tests expect hold only while a picture
// lies in one of the lists, not in both.
std::uint64_t TimelinePictures(const TTimeline& timeline)
{
    std::uint64_t pictures = 0;
    for (const TTimelineSegment& segment : timeline.Segments())
        pictures += segment.Pictures;
    for (const TTimelineSegment& segment : timeline.OpenSegments())
        pictures += segment.Pictures;
    return pictures;
}

std::vector<TTimelineEvent> EventsOf(const TTimeline& timeline, TTimelineEventKind kind)
{
    std::vector<TTimelineEvent> events;
    for (const TTimelineEvent& event : timeline.Events())
        if (event.Kind == kind)
            events.push_back(event);
    return events;
}

// Nothing closes the only sequence before the file ends, so Statistics stays at zero, while
// Unclosed and the timeline both report the 12 pictures.
TEST(UnclosedSequence, ALoneSequenceIsKeptForTheTimelineButNotCounted)
{
    StreamBuilder b;
    Frames(b, 12);
    TempDir dir;
    TTelvarinReader engine({dir.Write("clip.m2v", b.Data())}, DefaultStepSize);
    EXPECT_FALSE(RunEngine(engine));
    EXPECT_EQ(engine.Statistics.Sequences, 0u);
    EXPECT_EQ(engine.Statistics.Pictures, 0u);
    ASSERT_TRUE(engine.Unclosed());
    EXPECT_EQ(engine.Unclosed()->Pictures, 12u);
    EXPECT_EQ(engine.Unclosed()->Start, (TLocation{0, 0}));
    EXPECT_FALSE(engine.NotRead());
    EXPECT_EQ(engine.Timeline.PictureCount(), 12u);
    EXPECT_EQ(TimelinePictures(engine.Timeline), 12u);
}

TEST(UnclosedSequence, TheLastAfterClosedOnesAcrossFilesWithItsFieldOrderBreak)
{
    // Three closed top-field-first sequences, then an unclosed bottom-field-
    // first one that starts in the second file.
    StreamBuilder b;
    for (int i = 0; i < 3; ++i)
        Frames(b, 4);
    // The first file ends 10 bytes before the third sequence does, so that sequence runs over the
    // boundary and the unclosed one starts at offset lastStart - cut = 10 of the second file.
    const std::size_t cut = b.Size() - 10;
    const std::size_t lastStart = b.Size();
    Frames(b, 7, false);
    TempDir dir;
    const std::vector<std::uint8_t>& data = b.Data();
    const std::vector<std::string> files = {
        dir.Write("a.m2v", {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)}),
        dir.Write("b.m2v", {data.begin() + static_cast<std::ptrdiff_t>(cut), data.end()})};

    TAnalysisRun run(files);
    // RunToEnd does not throw here, unlike Step: the early end of the file comes back through End
    // and FailureText.
    run.RunToEnd();
    EXPECT_EQ(run.End(), TRunEnd::Failed);
    EXPECT_EQ(run.FailureText(), FileEofErrorMessage);
    const TTelvarinReader& engine = *run.Engine();
    EXPECT_EQ(engine.Statistics.Sequences, 3u);
    EXPECT_EQ(engine.Statistics.Pictures, 12u);
    ASSERT_TRUE(run.UnclosedSequence());
    EXPECT_EQ(run.UnclosedSequence()->Pictures, 7u);
    EXPECT_EQ(run.UnclosedSequence()->Start, (TLocation{1, static_cast<std::int64_t>(lastStart - cut)}));
    EXPECT_FALSE(run.NotRead());

    EXPECT_EQ(TimelinePictures(engine.Timeline), 19u);
    const std::vector<TTimelineEvent> order = EventsOf(engine.Timeline, tkFieldOrder);
    ASSERT_EQ(order.size(), 1u);
    // Pictures are numbered from 0 over the whole run, so the first one after 3 * 4 closed
    // pictures is number 12.
    EXPECT_EQ(order[0].Place.Picture, 12u);
    EXPECT_EQ(order[0].Place.Location.FileIndex, 1);
}

// Unclosed counts all 100 pictures, but the timeline gets only those that were kept. The last
// constructor argument asks for a limit of 1, which is raised to CadenceWindow.
TEST(UnclosedSequence, KeepsNoMorePicturesThanASequenceKeeps)
{
    StreamBuilder b;
    Frames(b, 100);
    TempDir dir;
    // The kept limit never goes below the cadence window of 64 pictures.
    TTelvarinReader engine({dir.Write("long.m2v", b.Data())}, DefaultStepSize, AnyVideoStream, 1);
    EXPECT_FALSE(RunEngine(engine));
    ASSERT_TRUE(engine.Unclosed());
    EXPECT_EQ(engine.Unclosed()->Pictures, 100u);
    EXPECT_EQ(engine.Timeline.PictureCount(), CadenceWindow);
}

TEST(UnclosedSequence, NoneWhenTheEndCodeClosesTheStreamOrNoHeaderIsFound)
{
    StreamBuilder closed;
    Frames(closed, 3).SequenceEnd();
    TempDir dir;
    TAnalysisRun run({dir.Write("closed.m2v", closed.Data())});
    run.RunToEnd();
    EXPECT_TRUE(run.Completed());
    EXPECT_FALSE(run.UnclosedSequence());
    EXPECT_FALSE(run.NotRead());

    // These five bytes hold a start code but no sequence header. The run ends as NoSequenceHeader
    // rather than Failed, and as no sequence began, none is reported as unclosed.
    TAnalysisRun none({dir.Write("none.m2v", {0, 0, 1, 0xB5, 7})});
    none.RunToEnd();
    EXPECT_EQ(none.End(), TRunEnd::NoSequenceHeader);
    EXPECT_FALSE(none.UnclosedSequence());
}

// One layout of bytes behind the end code. Cuts must ascend; an empty list puts the whole stream
// into one file.
struct TRestCase {
    const char* Name;
    // The stream's bytes after its end code, cut into files at Cuts.
    std::vector<std::uint8_t> After;
    std::vector<std::size_t> Cuts; // offsets in the whole stream
    TLocation Start;               // the first byte not read
    TFollowing Next;
};

TEST(NotRead, BytesAfterTheEndCodeInThisAndLaterFiles)
{
    StreamBuilder head;
    Frames(head, 2).SequenceEnd();
    // Offset of the first byte behind the end code. A cut exactly here moves the rest to the next
    // file, and Start becomes {1, 0} instead of {0, end}.
    const std::size_t end = head.Size();
    StreamBuilder next;
    Frames(next, 3).SequenceEnd();
    const std::vector<std::uint8_t> zeros(5, 0);

    // A sequence header is recognised even when a file boundary splits its start code: cuts at end
    // and end + 2 leave 00 00 in one file and 01 B3 at the head of the next. Two or three bytes
    // are too few for a start code and give Other.
    const TRestCase cases[] = {
        {"header right after, same file",
         next.Data(),
         {},
         {0, static_cast<std::int64_t>(end)},
         TFollowing::SequenceHeader},
        {"stuffing after, same file", zeros, {}, {0, static_cast<std::int64_t>(end)}, TFollowing::Other},
        {"two bytes after", {0, 0}, {}, {0, static_cast<std::int64_t>(end)}, TFollowing::Other},
        {"header in the next file", next.Data(), {end}, {1, 0}, TFollowing::SequenceHeader},
        {"header split over the next two files", next.Data(), {end, end + 2}, {1, 0}, TFollowing::SequenceHeader},
        {"three bytes over two files", {0, 0, 1}, {end + 1}, {0, static_cast<std::int64_t>(end)}, TFollowing::Other},
    };
    TempDir dir;
    int n = 0;
    for (const TRestCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::uint8_t> data = head.Data();
        data.insert(data.end(), c.After.begin(), c.After.end());
        std::vector<std::string> files;
        std::size_t begin = 0;
        // The end of the data is added as a last cut, so the loop also writes the piece behind the
        // final cut, or the whole stream when there are no cuts.
        std::vector<std::size_t> cuts = c.Cuts;
        cuts.push_back(data.size());
        for (const std::size_t cut : cuts) {
            files.push_back(
                dir.Write("f" + std::to_string(n++) + ".m2v", {data.begin() + static_cast<std::ptrdiff_t>(begin),
                                                               data.begin() + static_cast<std::ptrdiff_t>(cut)}));
            begin = cut;
        }
        TAnalysisRun run(files);
        run.RunToEnd();
        ASSERT_TRUE(run.Completed());
        EXPECT_EQ(run.Engine()->Statistics.Sequences, 1u);
        ASSERT_TRUE(run.NotRead());
        // The count covers later files too: with 00 00 01 cut at end + 1, one byte is left in the
        // first file and two in the second, 3 in all.
        EXPECT_EQ(run.NotRead()->Bytes, c.After.size());
        EXPECT_EQ(run.NotRead()->Start, c.Start);
        EXPECT_EQ(run.NotRead()->Next, c.Next);
        EXPECT_FALSE(run.UnclosedSequence());
    }
}

TEST(NotRead, NoneWhenTheEndCodeEndsTheLastFile)
{
    StreamBuilder b;
    Frames(b, 2).SequenceEnd();
    TempDir dir;
    TAnalysisRun run({dir.Write("a.m2v", b.Data())});
    run.RunToEnd();
    EXPECT_TRUE(run.Completed());
    EXPECT_FALSE(run.NotRead());
}

// Two streams, each closed by its end code, joined as `cat a b` would.
std::vector<std::uint8_t> Joined(std::size_t& firstSize)
{
    // The second part has the other field order, so the join also produces a field order event.
    StreamBuilder a, b;
    Frames(a, 4).SequenceEnd();
    Frames(b, 6, false).SequenceEnd();
    firstSize = a.Size();
    std::vector<std::uint8_t> data = a.Data();
    data.insert(data.end(), b.Data().begin(), b.Data().end());
    return data;
}

TEST(ThroughEndCodes, JoinedStreamsAreReadToTheEndWithAnEventAtEachCode)
{
    std::size_t firstSize = 0;
    TempDir dir;
    const std::string joined = dir.Write("ab.m2v", Joined(firstSize));

    TAnalysisRun stopping({joined});
    stopping.RunToEnd();
    EXPECT_TRUE(stopping.Completed());
    EXPECT_EQ(stopping.Engine()->Statistics.Pictures, 4u);
    EXPECT_TRUE(EventsOf(stopping.Engine()->Timeline, tkEndCode).empty());

    TRunOptions options;
    options.ThroughEndCodes = true;
    TAnalysisRun through({joined}, options);
    through.RunToEnd();
    ASSERT_TRUE(through.Completed());
    const TTelvarinReader& engine = *through.Engine();
    EXPECT_EQ(engine.Statistics.Sequences, 2u);
    EXPECT_EQ(engine.Statistics.Pictures, 10u);
    EXPECT_FALSE(through.NotRead());
    EXPECT_FALSE(through.UnclosedSequence());
    const std::vector<TTimelineEvent> ends = EventsOf(engine.Timeline, tkEndCode);
    // The stream has two end codes, but only the one with another part behind it gives an event;
    // the one that ends the stream gives none.
    ASSERT_EQ(ends.size(), 1u);
    // The event carries the number of the first picture behind the code, 4 after pictures 0 to 3,
    // while its location is that of the code itself, the four bytes before the second part.
    EXPECT_EQ(ends[0].Place.Picture, 4u);
    EXPECT_EQ(ends[0].Place.Location.FileIndex, 0);
    EXPECT_EQ(ends[0].Place.Location.FileOffset, static_cast<std::int64_t>(firstSize - 4));
    // At its picture the end code comes before the events of the part after it.
    for (const TTimelineEvent& event : engine.Timeline.Events())
        if (event.Place.Picture == 4) {
            // Only the first event at this picture is checked, hence the break: the field order
            // change of the second part may follow, but must not come first.
            EXPECT_EQ(event.Kind, tkEndCode);
            break;
        }
    EXPECT_EQ(EventsOf(engine.Timeline, tkFieldOrder).size(), 1u);
}

TEST(ThroughEndCodes, StuffingAfterTheLastCodeCompletesAndAnUnclosedLastPartFails)
{
    StreamBuilder stuffed;
    // The zeros hold no further sequence header, so the search for another part ends in completion
    // and not in an error.
    Frames(stuffed, 2).SequenceEnd().Zeros(9);
    StreamBuilder unclosed;
    Frames(unclosed, 2).SequenceEnd();
    // This part has no end code of its own: its 3 pictures stay out of Statistics, but the
    // timeline has 2 + 3 = 5.
    Frames(unclosed, 3);
    TempDir dir;
    TRunOptions options;
    options.ThroughEndCodes = true;

    TAnalysisRun a({dir.Write("stuffed.m2v", stuffed.Data())}, options);
    a.RunToEnd();
    EXPECT_TRUE(a.Completed());
    EXPECT_EQ(a.FilesUsed(), 1);

    TAnalysisRun b({dir.Write("unclosed.m2v", unclosed.Data())}, options);
    b.RunToEnd();
    EXPECT_EQ(b.End(), TRunEnd::Failed);
    EXPECT_EQ(b.Engine()->Statistics.Sequences, 1u);
    ASSERT_TRUE(b.UnclosedSequence());
    EXPECT_EQ(b.UnclosedSequence()->Pictures, 3u);
    EXPECT_EQ(TimelinePictures(b.Engine()->Timeline), 5u);
}

TEST(ThroughEndCodes, TwoJoinedProgramStreams)
{
    StreamBuilder a, b;
    Frames(a, 30).SequenceEnd();
    Frames(b, 20).SequenceEnd();
    // Each stream is wrapped on its own, so the join lies between two whole program streams, and
    // offsets in the video data differ from offsets in the file.
    const MuxedStream first = MuxProgramStream(a.Data());
    const MuxedStream second = MuxProgramStream(b.Data());
    std::vector<std::uint8_t> joined = first.Bytes;
    joined.insert(joined.end(), second.Bytes.begin(), second.Bytes.end());
    TempDir dir;
    const std::string vob = dir.Write("ab.vob", joined);

    TAnalysisRun stopping({vob});
    stopping.RunToEnd();
    ASSERT_TRUE(stopping.Completed());
    EXPECT_EQ(stopping.Engine()->Statistics.Pictures, 30u);
    ASSERT_TRUE(stopping.NotRead());
    // The container's bytes from the packet that holds the end code on.
    const std::size_t packet = first.PacketOf(a.Size() - 4);
    EXPECT_EQ(stopping.NotRead()->Start, (TLocation{0, static_cast<std::int64_t>(packet)}));
    EXPECT_EQ(stopping.NotRead()->Bytes, joined.size() - packet);

    TRunOptions options;
    options.ThroughEndCodes = true;
    TAnalysisRun through({vob}, options);
    through.RunToEnd();
    ASSERT_TRUE(through.Completed());
    EXPECT_EQ(through.Engine()->Statistics.Sequences, 2u);
    EXPECT_EQ(through.Engine()->Statistics.Pictures, 50u);
    EXPECT_EQ(EventsOf(through.Engine()->Timeline, tkEndCode).size(), 1u);
}

} // namespace
} // namespace Telvarin::Test
