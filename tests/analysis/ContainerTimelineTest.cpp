// The container's faults on the timeline: each at the picture whose bytes
// hold it, with its own location in the container files, and a continuity
// gap with the bytes of video it lost.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Locations.h"
#include "Mux.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "stream/Demux.h"
#include "text/TimelineText.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

constexpr std::size_t PacketSize = 188;

// Sequences of I and P frame pictures only, so that display order is
// stream order, with slices long enough to span many packets.
std::vector<std::uint8_t> VideoStream(std::uint32_t sequences)
{
    StreamBuilder video;
    for (std::uint32_t i = 0; i < sequences; ++i) {
        video.SequenceHeader().SequenceExtension().Gop();
        for (std::uint32_t n = 0; n < 6; ++n) {
            PictureHeaderFields picture;
            picture.temporal_reference = n;
            picture.picture_coding_type = n == 0 ? IntraCoded : PredictiveCoded;
            video.PictureHeader(picture).PictureCodingExtension();
            video.Slice(1, 700 + 311 * ((n + i) % 5));
        }
    }
    video.SequenceEnd();
    return video.Data();
}

// Offsets of the picture start codes in an elementary stream.
std::vector<std::size_t> PictureStarts(const std::vector<std::uint8_t>& es)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && es[i + 3] == 0x00)
            starts.push_back(i);
    return starts;
}

struct TimelineRun {
    std::string End;
    std::vector<TTimelineEvent> Container; // the container events of the timeline
    TContainerFaults Faults;
    std::uint64_t Pictures = 0;
};

TimelineRun Analyse(const std::vector<std::string>& files)
{
    TimelineRun run;
    std::unique_ptr<TTelvarinReader> reader;
    try {
        reader = std::make_unique<TTelvarinReader>(files, DefaultStepSize);
        while (!reader->Step()) {
        }
        run.End = "complete";
    }
    catch (const std::exception& error) {
        run.End = error.what();
    }
    if (reader) {
        for (const TTimelineEvent& event : reader->Timeline.Events())
            if (event.Kind == tkContainer)
                run.Container.push_back(event);
        if (reader->ContainerFaults() != nullptr)
            run.Faults = *reader->ContainerFaults();
        run.Pictures = reader->Timeline.PictureCount();
    }
    return run;
}

// A transport stream with count packets removed from the video packet
// index on, and what was lost.
struct Cut {
    std::vector<std::uint8_t> Bytes;
    std::size_t Resumed = 0;   // offset of the first video packet after the gap
    std::uint64_t Picture = 0; // the picture whose bytes the gap cut
};

Cut RemovePackets(const std::vector<std::uint8_t>& video, const MuxedStream& muxed, std::size_t index,
                  std::size_t count)
{
    Cut cut;
    const std::size_t from = muxed.Video[index].PacketOffset;
    const std::size_t to = from + count * PacketSize;
    cut.Bytes = muxed.Bytes;
    cut.Bytes.erase(cut.Bytes.begin() + static_cast<std::ptrdiff_t>(from),
                    cut.Bytes.begin() + static_cast<std::ptrdiff_t>(to));
    cut.Resumed = cut.Bytes.size();
    for (const MuxedStream::Piece& piece : muxed.Video)
        if (piece.PacketOffset >= to)
            cut.Resumed = std::min(cut.Resumed, piece.PacketOffset - count * PacketSize);
    // The last picture whose start code came before the first lost byte.
    const std::vector<std::size_t> starts = PictureStarts(video);
    const std::size_t lostFrom = muxed.Video[index].EsOffset;
    const auto after = std::lower_bound(starts.begin(), starts.end(), lostFrom);
    cut.Picture = static_cast<std::uint64_t>(after - starts.begin()) - 1;
    return cut;
}

TEST(ContainerTimeline, AContinuityGapIsAnEventAtThePictureThatLostData)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(12);
    const MuxedStream muxed = MuxTransportStream(video);
    // The packet that holds a picture's start code.
    const std::vector<std::size_t> starts = PictureStarts(video);
    std::size_t startingPiece = 0;
    while (muxed.Video[startingPiece + 1].EsOffset <= starts[40])
        ++startingPiece;
    struct Case {
        std::size_t Piece, Packets;
        // Whether the pictures keep their display order: a gap over a GOP
        // header leaves the pictures after it in the GOP before, ordered by
        // their temporal_reference with it.
        bool InOrder;
    };
    // 56 packets removed from the middle; a few within a picture; a few
    // from the packet with a picture's start code, which goes with them:
    // the picture before lost data.
    for (const Case c : {Case{30, 56, false}, Case{30, 3, true}, Case{startingPiece, 3, true}}) {
        SCOPED_TRACE(c.Piece);
        SCOPED_TRACE(c.Packets);
        const Cut cut = RemovePackets(video, muxed, c.Piece, c.Packets);
        const TimelineRun run = Analyse({dir.Write("gap.ts", cut.Bytes)});
        EXPECT_EQ(run.End, "complete");
        ASSERT_EQ(run.Faults.Counts[cfContinuityGap], 1u);
        const auto gap = std::find_if(run.Faults.First.begin(), run.Faults.First.end(),
                                      [](const TContainerFaultRecord& r) { return r.Fault == cfContinuityGap; });
        ASSERT_NE(gap, run.Faults.First.end());
        ASSERT_GT(gap->LostBytes, 0u);

        // Every kept fault is an event, in display order.
        ASSERT_EQ(run.Container.size(), run.Faults.First.size());
        EXPECT_TRUE(std::is_sorted(
            run.Container.begin(), run.Container.end(),
            [](const TTimelineEvent& a, const TTimelineEvent& b) { return a.Place.Picture < b.Place.Picture; }));
        const auto event = std::find_if(run.Container.begin(), run.Container.end(), [](const TTimelineEvent& e) {
            const auto* fault = std::get_if<TContainerFaultEvent>(&e.Payload);
            return fault != nullptr && fault->Fault == cfContinuityGap;
        });
        ASSERT_NE(event, run.Container.end());
        EXPECT_EQ(event->Place.Location, (TLocation{0, static_cast<std::int64_t>(cut.Resumed)}));
        EXPECT_EQ(std::get<TContainerFaultEvent>(event->Payload).LostBytes, gap->LostBytes);
        if (c.InOrder) {
            EXPECT_EQ(event->Place.Picture, cut.Picture);
        }
        EXPECT_EQ(TimelineEventDetails(*event),
                  "Continuity counter gap on the video PID: at least " + std::to_string(gap->LostBytes) +
                      " bytes of video lost from picture " + std::to_string(event->Place.Picture));
    }
}

TEST(ContainerTimeline, EventsAreLocatedInTheFileThatHoldsThem)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(12);
    const MuxedStream muxed = MuxTransportStream(video);
    Cut cut = RemovePackets(video, muxed, 30, 56);
    // A transport error on a later video packet as well.
    const std::size_t error = muxed.Video[200].PacketOffset - 56 * PacketSize;
    cut.Bytes[error + 1] |= 0x80;
    const TimelineRun whole = Analyse({dir.Write("whole.ts", cut.Bytes)});
    ASSERT_EQ(whole.Container.size(), whole.Faults.First.size());
    ASSERT_GE(whole.Container.size(), 2u);

    // Cut anywhere, inside packets too, and right at the gap's packet.
    const std::vector<std::vector<std::size_t>> cutSets = {
        {4099, cut.Resumed - 5, cut.Resumed + 100, error + 7},
        {cut.Resumed, error},
        {1000, 2000, 3000, cut.Bytes.size() - 10},
    };
    for (std::size_t set = 0; set < cutSets.size(); ++set) {
        SCOPED_TRACE(set);
        const TempDir parts;
        const TimelineRun run = Analyse(WriteSplit(parts, cut.Bytes, cutSets[set]));
        EXPECT_EQ(run.End, whole.End);
        ASSERT_EQ(run.Container.size(), whole.Container.size());
        for (std::size_t i = 0; i < run.Container.size(); ++i) {
            const TTimelineEvent& expected = whole.Container[i];
            EXPECT_TRUE(run.Container[i].Payload == expected.Payload) << i;
            EXPECT_EQ(run.Container[i].Place.Picture, expected.Place.Picture) << i;
            EXPECT_EQ(run.Container[i].Place.Location,
                      LocationOf(static_cast<std::size_t>(expected.Place.Location.FileOffset), cutSets[set]))
                << i;
        }
    }
    const auto tei = std::find_if(whole.Container.begin(), whole.Container.end(), [](const TTimelineEvent& e) {
        const auto* fault = std::get_if<TContainerFaultEvent>(&e.Payload);
        return fault != nullptr && fault->Fault == cfTransportError;
    });
    ASSERT_NE(tei, whole.Container.end());
    EXPECT_EQ(tei->Place.Location, (TLocation{0, static_cast<std::int64_t>(error)}));
    EXPECT_EQ(TimelineEventDetails(*tei), "Transport error indicator set");
}

TEST(ContainerTimeline, FaultsAfterTheLastPictureAreAtTheEnd)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(3);
    const MuxedStream muxed = MuxTransportStream(video);
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    // The last video packet, which holds the sequence_end_code, marked.
    const std::size_t last = muxed.Video.back().PacketOffset;
    bytes[last + 1] |= 0x80;
    const TimelineRun run = Analyse({dir.Write("end.ts", bytes)});
    EXPECT_EQ(run.End, "complete");
    ASSERT_EQ(run.Container.size(), 1u);
    EXPECT_EQ(run.Container[0].Place.Location, (TLocation{0, static_cast<std::int64_t>(last)}));
    EXPECT_LE(run.Container[0].Place.Picture, run.Pictures);
    EXPECT_GE(run.Container[0].Place.Picture + 1, run.Pictures);
}

TEST(ContainerTimeline, AProgramMapChangeIsAnEventAtThePictureAfterIt)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(8);
    // The second half muxed with the video on another PID and a new map
    // version, then a third part with a new version of that map alone.
    const std::vector<std::size_t> starts = PictureStarts(video);
    const auto split = static_cast<std::ptrdiff_t>(starts[24]);
    const auto rest = static_cast<std::ptrdiff_t>(starts[36]);
    TransportStreamOptions moved;
    moved.VideoPid = 0x0200;
    moved.MapVersion = 1;
    TransportStreamOptions again = moved;
    again.MapVersion = 2;
    const MuxedStream first = MuxTransportStream({video.begin(), video.begin() + split});
    const MuxedStream second = MuxTransportStream({video.begin() + split, video.begin() + rest}, moved);
    const MuxedStream third = MuxTransportStream({video.begin() + rest, video.end()}, again);
    std::vector<std::uint8_t> bytes = first.Bytes;
    bytes.insert(bytes.end(), second.Bytes.begin(), second.Bytes.end());
    bytes.insert(bytes.end(), third.Bytes.begin(), third.Bytes.end());

    const TimelineRun whole = Analyse({dir.Write("moved.ts", bytes)});
    EXPECT_EQ(whole.End, "complete");
    EXPECT_EQ(whole.Pictures, starts.size());
    // The third part's continuity counters start again, a gap; only the
    // map changes are looked at here.
    TimelineRun run = whole;
    std::erase_if(run.Container,
                  [](const TTimelineEvent& e) { return !std::holds_alternative<TMapChangeEvent>(e.Payload); });
    ASSERT_EQ(run.Container.size(), 2u);
    EXPECT_EQ(whole.Container.size(), 2 + whole.Faults.First.size());
    // Each new map is its part's second packet, after the PAT, and comes
    // just before the part's first picture.
    const std::int64_t movedAt = static_cast<std::int64_t>(first.Bytes.size() + PacketSize);
    const std::int64_t againAt = static_cast<std::int64_t>(first.Bytes.size() + second.Bytes.size() + PacketSize);
    EXPECT_EQ(run.Container[0].Place.Location, (TLocation{0, movedAt}));
    EXPECT_EQ(run.Container[0].Place.Picture, 24u);
    EXPECT_EQ(TimelineEventDetails(run.Container[0]), "Program map changed in file 0 at byte " +
                                                          std::to_string(movedAt) +
                                                          ": video moved from PID 0x0100 to PID 0x0200");
    EXPECT_EQ(run.Container[1].Place.Picture, 36u);
    EXPECT_EQ(TimelineEventDetails(run.Container[1]), "Program map changed in file 0 at byte " +
                                                          std::to_string(againAt) +
                                                          " (version 2): video stays on PID 0x0200");
}

TEST(ContainerTimeline, ElementaryStreamsHaveNoContainerEvents)
{
    TempDir dir;
    const TimelineRun run = Analyse({dir.Write("a.m2v", VideoStream(3))});
    EXPECT_EQ(run.End, "complete");
    EXPECT_TRUE(run.Container.empty());
}

} // namespace
} // namespace Telvarin::Test
