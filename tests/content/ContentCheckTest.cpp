// The content check on streams whose pictures are known by how ffmpeg made
// them: each verdict and finding against the filter that made the fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "ContentStreams.h"
#include "Fix.h"
#include "Report.h"
#include "content/ContentCheck.h"
#include "text/ContentText.h"

namespace Telvarin {
namespace {

using ContentTest::Encode;
using ContentTest::Quote;
using ContentTest::RunCommand;

constexpr double Seconds = 4; // 100 frames at 25 a second

const char* TopFirst = "[0]tinterlace=mode=interleave_top,setfield=tff";
const char* BottomFirst = "[0]tinterlace=mode=interleave_bottom,setfield=bff";

class ContentCheckTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Dir = new Builder::TempDir(); }
    static void TearDownTestSuite()
    {
        delete Dir;
        Dir = nullptr;
    }
    static Builder::TempDir* Dir;

    static TContentResult Check(const std::string& path, TContentMode mode = TContentMode::Full)
    {
        TContentOptions options;
        options.Mode = mode;
        TContentResult result = CheckContent({path}, options);
        EXPECT_EQ(result.Failure, "") << path;
        return result;
    }
    static std::vector<TContentFinding> Findings(const TContentResult& result, TFindingKind kind)
    {
        std::vector<TContentFinding> found;
        for (const TContentFinding& finding : result.Findings)
            if (finding.Kind == kind)
                found.push_back(finding);
        return found;
    }
};

Builder::TempDir* ContentCheckTest::Dir = nullptr;

TEST_F(ContentCheckTest, BottomFirstPicturesFlaggedTopFirstAreOneFindingOverTheWholeStream)
{
    const std::string es = Encode(*Dir, "bff-flagged-tff.m2v", BottomFirst, Seconds, true);
    const std::string ts = (Dir->Path() / "bff-flagged-tff.ts").string();
    RunCommand(std::string(TELVARIN_TEST_FFMPEG) + " -v error -y -fflags +genpts -r 25 -i " + Quote(es) +
               " -c copy -f mpegts " + Quote(ts));
    for (const std::string& path : {es, ts}) {
        SCOPED_TRACE(path);
        const TContentResult result = Check(path);
        EXPECT_EQ(result.PicturesShown, 100u);
        EXPECT_EQ(result.PicturesDecoded, 100u);
        ASSERT_EQ(result.Segments.size(), 1u);
        EXPECT_EQ(result.Segments[0].Content, TContent::Bff);
        EXPECT_EQ(result.Segments[0].Flags, TFlagged::Tff);
        const auto order = Findings(result, TFindingKind::FieldOrder);
        ASSERT_EQ(order.size(), 1u);
        EXPECT_EQ(order[0].First.Picture, 0u);
        EXPECT_EQ(order[0].Pictures, 100u);
        EXPECT_EQ(order[0].First.Location.FileIndex, 0);
        EXPECT_EQ(order[0].Mend, "--field-order auto");
        EXPECT_TRUE(order[0].First.TimeCode.Present);
    }
    // The transport stream's place is the packet that holds the picture.
    EXPECT_EQ(Findings(Check(ts), TFindingKind::FieldOrder)[0].First.Location.FileOffset % 188, 0);
    // Quick mode: fewer pictures decoded, where nothing changes, and the
    // same finding.
    const TContentResult quick = Check(es, TContentMode::Quick);
    EXPECT_LT(quick.PicturesDecoded, 50u);
    const auto quickOrder = Findings(quick, TFindingKind::FieldOrder);
    ASSERT_EQ(quickOrder.size(), 1u);
    EXPECT_EQ(quickOrder[0].Pictures, 100u);
}

TEST_F(ContentCheckTest, PicturesThatAgreeWithTheirFlagsGiveNoFieldOrderFinding)
{
    struct TCase {
        const char* Name;
        std::string Path;
        TContent Content;
        bool Shifted;
    };
    // mpeg2enc's 3:2 soft pulldown: progressive film frames with
    // repeat_first_field, from ffmpeg's 23.976 frames a second.
    const std::string soft = (Dir->Path() / "soft-pulldown.m2v").string();
    RunCommand(std::string(TELVARIN_TEST_FFMPEG) +
               " -v error -y -f lavfi -i testsrc2=size=352x288:rate=24000/1001 -t 4 " + "-f yuv4mpegpipe - | " +
               TELVARIN_TEST_MPEG2ENC + " -v 0 -f 8 -F 1 -p -a 2 -o " + Quote(soft));
    const std::vector<TCase> cases = {
        {"top first flagged top first", Encode(*Dir, "tff.m2v", TopFirst, Seconds, true), TContent::Tff, false},
        {"a still",
         Encode(*Dir, "still.m2v", "[0]trim=end_frame=1,loop=loop=-1:size=1,tinterlace=mode=interleave_top", Seconds,
                true),
         TContent::NoEvidence, false},
        {"progressive flagged interlaced", Encode(*Dir, "progressive.m2v", "[0]fps=25", Seconds, true),
         TContent::Progressive, false},
        // phase delays the bottom field: frames of progressive content with
        // the bottom field a frame later, shown top first.
        {"field-shifted progressive", Encode(*Dir, "shifted.m2v", "[0]fps=25,phase=mode=b", Seconds, true),
         TContent::Tff, true},
        {"soft pulldown", soft, TContent::Progressive, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TContentResult result = Check(c.Path);
        EXPECT_TRUE(Findings(result, TFindingKind::FieldOrder).empty());
        EXPECT_TRUE(Findings(result, TFindingKind::InterlacedFlaggedProgressive).empty());
        ASSERT_EQ(result.Segments.size(), 1u);
        EXPECT_EQ(result.Segments[0].Content, c.Content);
        EXPECT_EQ(result.Segments[0].FieldShifted, c.Shifted);
    }
}

TEST_F(ContentCheckTest, AJoinOfFourOrdersFlaggedTopFirstFindsTheBottomFirstSegmentAlone)
{
    // 2 s of each: top first, bottom first, progressive, top first.
    const std::string joined = Encode(
        *Dir, "joined.m2v",
        "[0]split=4[a][b][c][d];[a]trim=0:2,setpts=PTS-STARTPTS,tinterlace=mode=interleave_top[A];"
        "[b]trim=2:4,setpts=PTS-STARTPTS,tinterlace=mode=interleave_bottom[B];"
        "[c]trim=4:6,setpts=PTS-STARTPTS,fps=25[C];[d]trim=6:8,setpts=PTS-STARTPTS,tinterlace=mode=interleave_top[D];"
        "[A][B][C][D]concat=n=4,setfield=tff",
        8, true);
    for (const TContentMode mode : {TContentMode::Full, TContentMode::Quick}) {
        SCOPED_TRACE(ContentModeName(mode));
        const TContentResult result = Check(joined, mode);
        const auto order = Findings(result, TFindingKind::FieldOrder);
        ASSERT_EQ(order.size(), 1u);
        EXPECT_EQ(order[0].First.Picture, 50u);
        EXPECT_EQ(order[0].Pictures, 50u);
        EXPECT_DOUBLE_EQ(order[0].First.Seconds, 2.0);
        const auto progressive = Findings(result, TFindingKind::ProgressiveFlaggedInterlaced);
        ASSERT_EQ(progressive.size(), 1u);
        EXPECT_EQ(progressive[0].First.Picture, 100u);
        EXPECT_EQ(progressive[0].Pictures, 50u);
    }
}

TEST_F(ContentCheckTest, TelecinedFilmIsHardPulldownWithItsFirstField)
{
    for (const bool top : {true, false}) {
        SCOPED_TRACE(top ? "top first" : "bottom first");
        const std::string path =
            Encode(*Dir, top ? "telecine-top.m2v" : "telecine-bottom.m2v",
                   std::string("[0]fps=24000/1001,telecine=first_field=") + (top ? "top" : "bottom") + ":pattern=23",
                   Seconds, top);
        const TContentResult result = Check(path);
        ASSERT_EQ(result.Segments.size(), 1u);
        EXPECT_EQ(result.Segments[0].Content, TContent::HardPulldown);
        EXPECT_EQ(result.Segments[0].FieldFirst, top ? TFieldFirst::Top : TFieldFirst::Bottom);
        // telecine's first output frame is the first of a film frame's two.
        EXPECT_EQ(result.Segments[0].CadencePhase, 0u);
        EXPECT_EQ(Findings(result, TFindingKind::HardPulldown).size(), 1u);
        EXPECT_TRUE(Findings(result, TFindingKind::FieldOrder).empty());
    }
}

TEST_F(ContentCheckTest, LowMotionUnderGrainStillShowsItsFieldOrder)
{
    // A still picture panned by 15 samples a second (0.3 a field) under
    // grain that changes every field.
    const std::string path =
        Encode(*Dir, "grain.m2v",
               "[0]trim=end_frame=1,loop=loop=-1:size=1,setpts=N/50/TB,scale=704:288,crop=352:288:x='t*15':y=0,"
               "noise=alls=12:allf=t,tinterlace=mode=interleave_bottom,setfield=bff",
               Seconds, true, "-b:v 6M");
    const TContentResult result = Check(path);
    ASSERT_FALSE(result.Segments.empty());
    for (const TContentSegment& segment : result.Segments)
        EXPECT_NE(segment.Content, TContent::Tff);
    const auto order = Findings(result, TFindingKind::FieldOrder);
    ASSERT_EQ(order.size(), 1u);
    EXPECT_GE(order[0].Pictures, 90u);
}

TEST_F(ContentCheckTest, DamagedAndCutStreamsAreCheckedWithoutFailing)
{
    const std::string whole = Encode(*Dir, "whole.m2v", BottomFirst, Seconds, true);
    std::ifstream in(whole, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Slices overwritten in the middle, and the last fifth cut off.
    std::vector<std::uint8_t> damaged = bytes;
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 20000; i += 7)
        damaged[i] ^= 0x5A;
    damaged.resize(damaged.size() * 4 / 5);
    const TContentResult result = Check(Dir->Write("damaged.m2v", damaged));
    EXPECT_GT(result.PicturesDecoded, 50u);
    EXPECT_FALSE(Findings(result, TFindingKind::FieldOrder).empty());
    // No video at all.
    const TContentResult none = CheckContent({Dir->Write("text.m2v", {'n', 'o', 'n', 'e'})}, {});
    EXPECT_FALSE(none.Failure.empty());
    EXPECT_TRUE(none.Segments.empty());
}

TEST_F(ContentCheckTest, FramesTheDecoderPutsOutOfDisplayOrderAreGapsNotMeasured)
{
    // Damaged headers of a 64x48 stream, found by fuzzing: the flags give
    // its pictures one display order and the decoder's reordering another.
    // The frames are measured and tiled in the flags' order, so one out of
    // it is a gap.
    const std::vector<std::uint8_t> damaged = {
        0x00, 0x00, 0x01, 0xB3, 0x04, 0x00, 0x30, 0x23, 0xFF, 0xFF, 0xE0, 0x28, 0x00, 0x00, 0x01, 0xB5,
        0x14, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0x00, 0x00,
        0x01, 0xB5, 0x8F, 0x00, 0x00, 0x01, 0x01, 0xFF, 0x40, 0x00, 0x00, 0x01, 0x00, 0x02, 0x57, 0xFF,
        0xFB, 0x80, 0x00, 0x00, 0x01, 0xB5, 0x83, 0x3F, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x04, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0xFF, 0xFB, 0x80, 0x00, 0x00, 0x01, 0xB5,
        0x83, 0x3F, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x01, 0x04, 0x01, 0x01,
    };
    const TContentResult result = CheckContent({Dir->Write("reordered.m2v", damaged)}, {});
    EXPECT_EQ(result.Failure, "");
    EXPECT_GT(result.PicturesNotDecoded, 0u);
    for (std::size_t i = 1; i < result.Frames.size(); ++i)
        EXPECT_GT(result.Frames[i].Picture, result.Frames[i - 1].Picture) << "frame " << i;
    std::uint64_t tiled = 0;
    for (const TContentSegment& segment : result.Segments) {
        EXPECT_EQ(segment.First.Picture, tiled);
        tiled += segment.Pictures;
    }
}

TEST_F(ContentCheckTest, APictureIsDecodedAsFfmpegDecodesIt)
{
    const std::string path = Encode(*Dir, "frames.m2v", TopFirst, Seconds, true);
    for (const std::uint64_t picture : {0u, 10u, 37u}) {
        SCOPED_TRACE(picture);
        const auto decoded = DecodePictureAt({path}, {}, picture);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->Width, 352);
        EXPECT_EQ(decoded->Height, 288);
        const std::string raw = (Dir->Path() / "frame.yuv").string();
        RunCommand(std::string(TELVARIN_TEST_FFMPEG) + " -v error -y -i " + Quote(path) + " -vf " +
                   Quote("select=eq(n\\," + std::to_string(picture) + ")") + " -frames:v 1 -f rawvideo " + Quote(raw));
        std::ifstream in(raw, std::ios::binary);
        std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The luma plane comes first in ffmpeg's planar 4:2:0.
        ASSERT_GE(expected.size(), 352u * 288u);
        expected.resize(352u * 288u);
        EXPECT_TRUE(decoded->Luma == expected);
    }
    EXPECT_FALSE(DecodePictureAt({path}, {}, 100));
}

TEST_F(ContentCheckTest, FieldOrderAutoMendsThePicturesAndProvesIt)
{
    const std::string input = Encode(*Dir, "to-mend.m2v", BottomFirst, Seconds, true);
    const std::string output = (Dir->Path() / "mended.m2v").string();
    std::ostringstream out, err;
    EXPECT_EQ(RunFix({"--field-order", "auto", "-o", output, input}, out, err, false), FixWritten) << err.str();
    EXPECT_NE(out.str().find("top_field_first 0"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("no field-order finding in the output"), std::string::npos) << out.str();
    const TContentResult mended = Check(output);
    EXPECT_TRUE(Findings(mended, TFindingKind::FieldOrder).empty());
    ASSERT_EQ(mended.Segments.size(), 1u);
    EXPECT_EQ(mended.Segments[0].Flags, TFlagged::Bff);
    EXPECT_EQ(std::filesystem::file_size(output), std::filesystem::file_size(input));

    // Setting the order the pictures contradict is refused: nothing written.
    const std::string wrong = (Dir->Path() / "wrong.m2v").string();
    std::ostringstream out2, err2;
    EXPECT_EQ(RunFix({"--field-order", "tff", "-o", wrong, output}, out2, err2, false), FixFailed);
    EXPECT_NE(err2.str().find("disagree with its field order"), std::string::npos) << err2.str();
    EXPECT_FALSE(std::filesystem::exists(wrong));
}

TEST_F(ContentCheckTest, TheReportShowsPicturesAgainstFlagsAsTextAndJson)
{
    const std::string path = Encode(*Dir, "report.m2v", BottomFirst, Seconds, true);
    const auto report = [](const std::vector<std::string>& arguments, std::string& out, std::string& err) {
        std::ostringstream o, e;
        const int code = RunReport(arguments, o, e, false);
        out = o.str();
        err = e.str();
        return code;
    };
    std::string out, err;
    // ffmpeg's stream has no sequence_end_code: the flag check's status
    // stays what it was.
    EXPECT_EQ(report({"--content", path}, out, err), ReportExitError) << err;
    const auto section = out.find("\nPictures against flags\nDecoded: full: 100 of 100 pictures decoded\n");
    ASSERT_NE(section, std::string::npos) << out;
    EXPECT_NE(out.find("field-order  ", section), std::string::npos);
    EXPECT_NE(out.find("To set the flags as the pictures show them: telvarin-fix --field-order auto -o OUT " + path),
              std::string::npos);

    EXPECT_EQ(report({"--content=quick", "--json", path}, out, err), ReportExitError) << err;
    const nlohmann::json document = nlohmann::json::parse(out);
    const nlohmann::json& content = document.at("Content");
    EXPECT_EQ(content.at("mode"), "quick");
    EXPECT_EQ(content.at("pictures"), 100);
    EXPECT_LT(content.at("pictures_decoded").get<int>(), 100);
    ASSERT_EQ(content.at("segments").size(), 1u);
    const nlohmann::json& segment = content.at("segments")[0];
    EXPECT_EQ(segment.at("content"), "bff");
    EXPECT_EQ(segment.at("field_first"), "bottom");
    EXPECT_EQ(segment.at("flags"), "tff");
    EXPECT_EQ(segment.at("first_picture"), 0);
    ASSERT_EQ(content.at("findings").size(), 1u);
    const nlohmann::json& finding = content.at("findings")[0];
    EXPECT_EQ(finding.at("kind"), "field-order");
    EXPECT_EQ(finding.at("pictures"), 100);
    EXPECT_EQ(finding.at("time_code"), "00:00:00:00");
    EXPECT_EQ(finding.at("file_index"), 0);
    EXPECT_EQ(finding.at("mend"), "--field-order auto");

    // What --content cannot be combined with.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--content", "--merge", path}, {"--content", "-"}, {"--content=fast", path}}) {
        EXPECT_EQ(report(arguments, out, err), ReportExitUsage);
        EXPECT_NE(err.find("--content"), std::string::npos) << err;
    }

    // --each: the pictures in each line and each JSON object.
    EXPECT_EQ(report({"--each", "-j", "1", "--content=quick", path}, out, err), ReportExitError) << err;
    EXPECT_NE(out.find("pictures: bff 100.0 %; field-order 1"), std::string::npos) << out;
    EXPECT_EQ(report({"--each", "-j", "1", "--content", "--json", path}, out, err), ReportExitError) << err;
    const nlohmann::json line = nlohmann::json::parse(out.substr(0, out.find('\n')));
    EXPECT_EQ(line.at("Content").at("findings")[0].at("kind"), "field-order");
    // --merge: the pictures' shares and the streams with field-order findings.
    const std::string lines = Dir->Write("each.jsonl", std::vector<std::uint8_t>(out.begin(), out.end()));
    report({"--merge", lines}, out, err);
    EXPECT_NE(out.find("Pictures checked in 1 streams: bff 100.0 %"), std::string::npos) << out;
    EXPECT_NE(out.find("Streams with field-order findings: 1\n  " + path + ": 1 field-order finding"),
              std::string::npos)
        << out;
    report({"--merge", "--json", lines}, out, err);
    const nlohmann::json merged = nlohmann::json::parse(out);
    EXPECT_EQ(merged.at("content_pictures").at("bff"), 100);
    EXPECT_EQ(merged.at("field_order_streams")[0].at("stream"), path);

    // The verdict's content rule: the pictures checked even without --content.
    EXPECT_EQ(report({"--fail-on", "content", path}, out, err), ReportExitError) << err;
    EXPECT_NE(out.find("Verdict: FAIL (content: 1"), std::string::npos) << out;
    EXPECT_EQ(out.find(ContentSectionTitle), std::string::npos);
    const std::string agreeing = Encode(*Dir, "report-tff.m2v", TopFirst, Seconds, true);
    EXPECT_EQ(report({"--fail-on", "content", agreeing}, out, err), ReportExitComplete) << out << err;
    EXPECT_NE(out.find("Verdict: PASS"), std::string::npos) << out;
}

} // namespace
} // namespace Telvarin
