// The report on program and transport streams: the same texts as for the
// elementary stream, the stream read and the container faults after them,
// --stream, and files refused before the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "JsonCheck.h"
#include "Mux.h"
#include "Report.h"
#include "StreamBuilder.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

struct TContainerRun {
    int Code = -1;
    std::string Out;
    std::string Err;
};

// Runs the report in this process with string streams for its output. The clock always reads 1234,
// so elapsed time cannot make the texts of two runs differ, and tests can compare them whole.
TContainerRun RunOn(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    TContainerRun run;
    run.Code = RunReport(arguments, out, err, false, [] { return TElapsedClock([] { return 1234u; }); });
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// Each sequence has one intra-coded picture and three predictive ones, and one end code closes the
// stream. Different widths and sequence counts give a test two streams whose reports it can tell
// apart.
std::vector<std::uint8_t> Video(std::uint32_t width, std::uint32_t sequences)
{
    StreamBuilder b;
    for (std::uint32_t i = 0; i < sequences; ++i) {
        SequenceHeaderFields header;
        header.horizontal_size_value = width;
        b.Sequence(header);
        for (std::uint32_t n = 0; n < 4; ++n) {
            PictureHeaderFields picture;
            picture.temporal_reference = n;
            picture.picture_coding_type = n == 0 ? 1 : 2;
            PictureCodingExtensionFields coding;
            // Pictures 1 and 3 set both flags: MPEG-2 allows repeat_first_field in an interlaced
            // sequence only with progressive_frame set.
            coding.repeat_first_field = n % 2;
            coding.progressive_frame = n % 2;
            b.PictureHeader(picture).PictureCodingExtension(coding).Slice(1, 3000);
        }
    }
    b.SequenceEnd();
    return b.Data();
}

// The report's text with the container's lines taken out.
std::string WithoutContainerLines(const std::string& text, const std::string& readLine)
{
    std::string result = text;
    // Each pattern takes the two newlines before the line and the one after it. Erasing all but
    // the last character turns "A\n\nline\nB" into "A\nB", so the neighbours stay on lines of
    // their own.
    for (const std::string& line : {"\n\n" + readLine + "\n", std::string("\n\nContainer faults: None\n")}) {
        const std::size_t at = result.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos)
            result.erase(at, line.size() - 1);
    }
    return result;
}

// The report on the bare elementary stream is the reference. Once the two container lines are
// taken out, the reports on the same video in a transport and a program stream must match it to
// the letter.
TEST(ReportContainers, TextsEqualTheElementaryStreamsWithTheStreamReadAndNoFaults)
{
    TempDir dir;
    const std::vector<std::uint8_t> first = Video(720, 5);
    const std::vector<std::uint8_t> second = Video(352, 3);
    TransportStreamOptions options;
    options.OtherVideo = second;
    // 3000 bytes are 15 packets of 188 and 180 bytes more, so the first cut goes through a packet
    // and the report must join the files to read it.
    const std::vector<std::string> ts = WriteSplit(dir, MuxTransportStream(first, options).Bytes, {3000, 40000});
    const std::vector<std::string> vob = WriteSplit(dir, MuxProgramStream(first).Bytes, {2048 * 5});

    const TContainerRun es = RunOn({dir.Write("first.m2v", first)});
    ASSERT_EQ(es.Code, ReportExitComplete);
    EXPECT_EQ(es.Out.find("Container"), std::string::npos);
    const std::string tsRead = "Video read: PID 0x0100 (MPEG-2 video, stream type 0x02) of a transport stream";
    const std::string vobRead = "Video read: stream 0xE0 (MPEG video) of a program stream";
    for (const auto& [files, read] : {std::pair{ts, tsRead}, std::pair{vob, vobRead}}) {
        const TContainerRun run = RunOn(files);
        EXPECT_EQ(run.Code, ReportExitComplete);
        EXPECT_EQ(WithoutContainerLines(run.Out, read), es.Out);
    }

    // The transport stream also carries the second video on PID 0x0200; the run above, which named
    // no stream, read PID 0x0100.
    const TContainerRun other = RunOn({"--stream", "0x200", ts[0], ts[1], ts[2]});
    EXPECT_EQ(other.Code, ReportExitComplete);
    EXPECT_EQ(WithoutContainerLines(other.Out,
                                    "Video read: PID 0x0200 (MPEG-2 video, stream type 0x02) of a transport stream"),
              RunOn({dir.Write("second.m2v", second)}).Out);
    // 512 is 0x200, so decimal and hexadecimal must pick the same stream.
    EXPECT_EQ(RunOn({"--stream", "512", ts[0], ts[1], ts[2]}).Out, other.Out);
}

TEST(ReportContainers, JsonCarriesTheContainerFaultsWithTheirLocations)
{
    TempDir dir;
    const MuxedStream muxed = MuxTransportStream(Video(720, 4));
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    const std::size_t packet = muxed.Video[3].PacketOffset;
    // The flag is the top bit of the packet's second byte. Setting it with |= leaves the PID bits
    // beside it as they were.
    bytes[packet + 1] |= 0x80; // transport_error_indicator
    const TContainerRun run = RunOn({"--json", dir.Write("tei.ts", bytes)});
    ASSERT_EQ(run.Code, ReportExitComplete) << run.Err;
    const JsonValue json = ParseJson(run.Out);
    const JsonValue& container = json["Container"];
    EXPECT_EQ(container["kind"].String, "transport stream");
    EXPECT_EQ(container["stream"].Number, 256);
    EXPECT_EQ(container["fault_counts"]["Transport error indicator set"].Number, 1);
    // A fault that did not occur must still be listed with 0, since operator[] throws on a key
    // that is not there.
    EXPECT_EQ(container["fault_counts"]["Lost packet sync"].Number, 0);
    ASSERT_EQ(container["faults"].Array.size(), 1u);
    EXPECT_EQ(container["faults"][0]["file_index"].Number, 0);
    EXPECT_EQ(container["faults"][0]["offset"].Number, static_cast<double>(packet));
    EXPECT_TRUE(container["map_changes"].Array.empty());

    const TContainerRun text = RunOn({dir.Path().string() + "/tei.ts"});
    EXPECT_NE(text.Out.find("\nContainer faults: 1\nTransport error indicator set: 1\n"
                            "Transport error indicator set in file 0 at byte " +
                            std::to_string(packet) + "\n"),
              std::string::npos)
        << text.Out;

    const JsonValue es = ParseJson(RunOn({"--json", dir.Write("a.m2v", Video(720, 1))}).Out);
    EXPECT_EQ(es.Object.count("Container"), 0u);
}

TEST(ReportContainers, FilesThatAreNotOneStreamOrHoldNoVideoAreRefusedBeforeTheRun)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = Video(720, 2);
    const std::string es = dir.Write("a.m2v", video);
    const std::string ts = dir.Write("b.ts", MuxTransportStream(video).Bytes);
    // Only the declared stream type changes; the payload is still MPEG-2 video. The refusal
    // therefore rests on the declared type.
    TransportStreamOptions h264;
    h264.VideoStreamType = 0x1B;
    const std::string avc = dir.Write("c.ts", MuxTransportStream(video, h264).Bytes);
    struct Case {
        std::vector<std::string> Arguments;
        std::string Err;
    };
    // 0x2000 is one above 0x1FFF, the largest 13-bit PID; 1x has a character left over after its
    // digits and 0x has no digits at all. 0x101 is in the file but is its audio.
    for (const Case& c : {
             Case{{es, ts},
                  "telvarin-report: \"" + ts + "\" is a transport stream, but \"" + es +
                      "\" is an elementary stream; the listed files must make one stream\n"},
             Case{{avc},
                  "telvarin-report: No MPEG-1 or MPEG-2 video stream found in \"" + avc +
                      "\" (transport stream); found PID 0x0100 (H.264 video, stream type 0x1B), PID 0x0101 "
                      "(MPEG-2 audio, stream type 0x04)\n"},
             Case{{"--stream", "0x101", ts}, "telvarin-report: Stream 0x101 is not an MPEG-1 or MPEG-2 video stream"},
             Case{{"--stream", "0xE0", es},
                  "telvarin-report: --stream needs a program or transport stream; \"" + es +
                      "\" is an elementary stream\n"},
             Case{{"--stream", "0x2000", ts}, "telvarin-report: --stream needs a number from 0 to 0x1FFF, not 0x2000"},
             Case{{"--stream", "1x", ts}, "telvarin-report: --stream needs a number from 0 to 0x1FFF, not 1x"},
             Case{{"--stream", "0x", ts}, "telvarin-report: --stream needs a number from 0 to 0x1FFF, not 0x"},
             Case{{ts, "--stream"}, "telvarin-report: --stream needs a number\n"},
         }) {
        SCOPED_TRACE(c.Err);
        const TContainerRun run = RunOn(c.Arguments);
        EXPECT_EQ(run.Code, ReportExitUsage);
        EXPECT_EQ(run.Out, "");
        // Only the beginning of the message is compared, so a case can stop early; one that ends
        // in a newline fixes the whole first line.
        EXPECT_EQ(run.Err.substr(0, c.Err.size()), c.Err);
    }
}

// Cuts a hole into a transport stream and checks that the loss shows up in three places that
// agree: the container's faults, the timeline's events and the text's event table.
TEST(ReportContainers, ContinuityGapsAreTimelineEventsWithTheBytesLost)
{
    TempDir dir;
    const MuxedStream muxed = MuxTransportStream(Video(720, 12));
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    // 56 packets removed from the middle.
    const std::size_t from = muxed.Video[30].PacketOffset;
    // Whole packets go, 56 * 188 = 10528 bytes, so the packets after the cut stay aligned. The
    // continuity counter has four bits per PID: had a multiple of 16 video packets been lost, it
    // would show no jump.
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(from + 56 * 188));
    const std::string file = dir.Write("gap.ts", bytes);

    const TContainerRun json = RunOn({"--json", file});
    const JsonValue doc = ParseJson(json.Out);
    const auto& faults = doc["Container"]["faults"].Array;
    const auto gap = std::find_if(faults.begin(), faults.end(), [](const JsonValue& f) {
        return f["fault"].String == "Continuity counter gap on the video PID";
    });
    ASSERT_NE(gap, faults.end()) << json.Out;
    const auto& events = doc["timeline"]["events"].Array;
    std::vector<JsonValue> container;
    // Filtering by kind comes first because the search below reads "fault", and operator[] would
    // throw on an event without that member.
    std::copy_if(events.begin(), events.end(), std::back_inserter(container),
                 [](const JsonValue& e) { return e["kind"].String == "container"; });
    // As many container events as faults are expected; the check of events_not_kept below shows
    // that none was dropped from the list.
    ASSERT_EQ(container.size(), faults.size());
    const auto event = std::find_if(container.begin(), container.end(), [](const JsonValue& e) {
        return e["fault"].String == "Continuity counter gap on the video PID";
    });
    ASSERT_NE(event, container.end());
    EXPECT_EQ((*event)["file_index"].Number, (*gap)["file_index"].Number);
    EXPECT_EQ((*event)["offset"].Number, (*gap)["offset"].Number);
    EXPECT_EQ((*event)["lost_bytes"].Number, (*gap)["lost_bytes"].Number);
    EXPECT_GT((*event)["lost_bytes"].Number, 0);
    // JsonValue keeps numbers as double, and to_string on a double would write 37.000000, so the
    // value is made an integer first.
    const std::string picture = std::to_string(static_cast<std::uint64_t>((*event)["picture"].Number));
    EXPECT_EQ((*event)["details"].String, "Continuity counter gap on the video PID: at least " +
                                              std::to_string(static_cast<std::uint64_t>((*gap)["lost_bytes"].Number)) +
                                              " bytes of video lost from picture " + picture);
    EXPECT_EQ(doc["timeline"]["events_not_kept"]["container"].Number, 0);

    // The text's event table has the same row.
    const TContainerRun text = RunOn({"--timeline", file});
    std::istringstream lines(text.Out);
    bool row = false;
    // Both parts must be found in the same line; finding them in different rows would not do.
    for (std::string line; std::getline(lines, line);)
        row = row || (line.find("  container  ") != std::string::npos &&
                      line.find("  " + (*event)["details"].String) != std::string::npos);
    EXPECT_TRUE(row) << text.Out;

    // An elementary stream has none.
    const JsonValue es = ParseJson(RunOn({"--json", dir.Write("a.m2v", Video(720, 3))}).Out);
    for (const JsonValue& e : es["timeline"]["events"].Array)
        EXPECT_NE(e["kind"].String, "container");
}

// MPEG-1 video in an elementary stream: the result as for any stream that
// ends in the search for a sequence extension, and a line that names the
// likely cause.
TEST(ReportContainers, Mpeg1ElementaryStreamsNameTheLikelyCause)
{
    TempDir dir;
    StreamBuilder mpeg1;
    for (int i = 0; i < 3; ++i) {
        // A sequence header with no sequence extension after it is what points to MPEG-1 here.
        mpeg1.SequenceHeader().Gop();
        PictureHeaderFields picture;
        picture.picture_coding_type = 1;
        mpeg1.PictureHeader(picture).Slice(1, 3000);
    }
    mpeg1.SequenceEnd();
    const std::string file = dir.Write("vcd.m2v", mpeg1.Data());
    const TContainerRun text = RunOn({file});
    EXPECT_EQ(text.Code, ReportExitError);
    std::istringstream lines(text.Out);
    // The order counts as well as the words: the cause must be the second line, between the status
    // and the counts.
    std::string status, cause, next;
    std::getline(lines, status);
    std::getline(lines, cause);
    std::getline(lines, next);
    EXPECT_EQ(status.rfind("Status: ERROR: ", 0), 0u) << text.Out;
    EXPECT_EQ(cause, "Likely cause: MPEG-1 video; the sequence header in file 0 at byte 0 has no sequence extension "
                     "after it, and Telvarin checks MPEG-2 video");
    EXPECT_EQ(next.rfind("Not counted: 0 pictures", 0), 0u) << text.Out;
    const JsonValue json = ParseJson(RunOn({"--json", file}).Out);
    // The JSON member holds the whole line, with its "Likely cause: " at the front.
    EXPECT_EQ(json["likely_cause"].String, cause);

    // MPEG-2 streams, whole or cut after a sequence header, have no such line.
    StreamBuilder cut;
    // The cut stream also ends at a sequence header without its extension, but with a complete
    // MPEG-2 sequence before it no cause may be named.
    cut.Sequence().Gop().Picture().Slice(1, 100).SequenceHeader();
    for (const std::string& name : {dir.Write("a.m2v", Video(720, 2)), dir.Write("cut.m2v", cut.Data())}) {
        EXPECT_EQ(RunOn({name}).Out.find("Likely cause"), std::string::npos);
        EXPECT_EQ(ParseJson(RunOn({"--json", name}).Out).Object.count("likely_cause"), 0u);
    }
}

} // namespace
} // namespace Telvarin::Test
