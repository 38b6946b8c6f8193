// The report on program and transport streams: the same texts as for the
// elementary stream, the stream read and the container faults after them,
// --stream, and files refused before the run.
#include <gtest/gtest.h>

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

TContainerRun RunOn(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    TContainerRun run;
    run.Code = RunReport(arguments, out, err, false, [] { return TElapsedClock([] { return 1234u; }); });
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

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
    for (const std::string& line : {"\n\n" + readLine + "\n", std::string("\n\nContainer faults: None\n")}) {
        const std::size_t at = result.find(line);
        EXPECT_NE(at, std::string::npos) << line;
        if (at != std::string::npos)
            result.erase(at, line.size() - 1);
    }
    return result;
}

TEST(ReportContainers, TextsEqualTheElementaryStreamsWithTheStreamReadAndNoFaults)
{
    TempDir dir;
    const std::vector<std::uint8_t> first = Video(720, 5);
    const std::vector<std::uint8_t> second = Video(352, 3);
    TransportStreamOptions options;
    options.OtherVideo = second;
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

    const TContainerRun other = RunOn({"--stream", "0x200", ts[0], ts[1], ts[2]});
    EXPECT_EQ(other.Code, ReportExitComplete);
    EXPECT_EQ(WithoutContainerLines(other.Out,
                                    "Video read: PID 0x0200 (MPEG-2 video, stream type 0x02) of a transport stream"),
              RunOn({dir.Write("second.m2v", second)}).Out);
    EXPECT_EQ(RunOn({"--stream", "512", ts[0], ts[1], ts[2]}).Out, other.Out);
}

TEST(ReportContainers, JsonCarriesTheContainerFaultsWithTheirLocations)
{
    TempDir dir;
    const MuxedStream muxed = MuxTransportStream(Video(720, 4));
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    const std::size_t packet = muxed.Video[3].PacketOffset;
    bytes[packet + 1] |= 0x80; // transport_error_indicator
    const TContainerRun run = RunOn({"--json", dir.Write("tei.ts", bytes)});
    ASSERT_EQ(run.Code, ReportExitComplete) << run.Err;
    const JsonValue json = ParseJson(run.Out);
    const JsonValue& container = json["Container"];
    EXPECT_EQ(container["kind"].String, "transport stream");
    EXPECT_EQ(container["stream"].Number, 256);
    EXPECT_EQ(container["FaultCounts"]["Transport error indicator set"].Number, 1);
    EXPECT_EQ(container["FaultCounts"]["Lost packet sync"].Number, 0);
    ASSERT_EQ(container["Faults"].Array.size(), 1u);
    EXPECT_EQ(container["Faults"][0]["FileIndex"].Number, 0);
    EXPECT_EQ(container["Faults"][0]["FileOffset"].Number, static_cast<double>(packet));
    EXPECT_TRUE(container["MapChanges"].Array.empty());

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
    TransportStreamOptions h264;
    h264.VideoStreamType = 0x1B;
    const std::string avc = dir.Write("c.ts", MuxTransportStream(video, h264).Bytes);
    struct Case {
        std::vector<std::string> Arguments;
        std::string Err;
    };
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
        EXPECT_EQ(run.Err.substr(0, c.Err.size()), c.Err);
    }
}

} // namespace
} // namespace Telvarin::Test
