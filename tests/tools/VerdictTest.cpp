// The verdict: --fail-on and --profile in a single run (text, JSON, exit
// status), in --each (its column, its JSON and the worst exit status) and in
// --merge (failing streams named, duplicates counted once).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ClosedGopFrames.h"
#include "JsonCheck.h"
#include "Report.h"
#include "ReportRun.h"
#include "StreamBuilder.h"
#include "text/Verdict.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// time_code (ISO/IEC 13818-2, 6.3.8): drop_frame_flag, hours, minutes,
// marker_bit, seconds, pictures.
std::uint32_t TimeCode(bool drop, std::uint32_t h, std::uint32_t m, std::uint32_t s, std::uint32_t p)
{
    // Nothing is masked, so each argument has to fit its field: 5 bits for hours, 6 each for
    // minutes, seconds and pictures. A p of 64 would land in the seconds. Example: drop, 0, 0, 19,
    // 16 gives 1 << 24 | 1 << 12 | 19 << 6 | 16, which reads 00:00:19;16.
    return (drop ? 1u << 24 : 0u) | h << 19 | m << 13 | 1u << 12 | s << 6 | p;
}

// count frames of one parity in one closed GOP with the given time_code.
StreamBuilder& FramesAt(StreamBuilder& b, std::uint32_t count, bool topFirst, std::uint32_t timeCode,
                        const SequenceHeaderFields& header = {}, const SequenceExtensionFields& extension = {})
{
    b.Sequence(header, extension).Gop({timeCode, 1, 0});
    PictureCodingExtensionFields coding;
    coding.top_field_first = topFirst ? 1 : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        PictureHeaderFields picture;
        picture.temporal_reference = i;
        // An intra picture must open the closed GOP. The others are predictive and none is a B
        // picture, so coding order equals display order and i serves as temporal_reference.
        picture.picture_coding_type = i == 0 ? IntraCoded : PredictiveCoded;
        b.Picture(picture, coding);
    }
    return b;
}

// Where the first picture_start_code of data begins.
std::size_t FirstPicture(const std::vector<std::uint8_t>& data)
{
    const std::vector<std::uint8_t> code = {0, 0, 1, 0};
    // If there is no such start code, std::search returns data.end() and the result is
    // data.size(), an offset that no picture has.
    return static_cast<std::size_t>(std::search(data.begin(), data.end(), code.begin(), code.end()) - data.begin());
}

// The verdict is printed as the last line. A run without output gives an empty string, so a
// comparison fails instead of back() being called on an empty vector.
std::string LastLine(const TRun& run)
{
    const std::vector<std::string> lines = run.Lines();
    return lines.empty() ? std::string() : lines.back();
}

} // namespace

TEST(Verdict, AJoinOfTopAndBottomFieldFirstFailsFieldOrderAtTheBreak)
{
    StreamBuilder tff, bff;
    // Twelve frames from ;16 take up ;16 to ;27, so the second part starts at ;28 and only the
    // field order breaks at the join, not the time code.
    FramesAt(tff, 12, true, TimeCode(true, 0, 0, 19, 16));
    FramesAt(bff, 12, false, TimeCode(true, 0, 0, 19, 28)).SequenceEnd();
    std::vector<std::uint8_t> joined = tff.Data();
    // Both iterators must come from the same vector, so this relies on Data() returning a
    // reference and not a copy.
    joined.insert(joined.end(), bff.Data().begin(), bff.Data().end());
    TempDir dir;
    const std::string file = dir.Write("join.m2v", joined);
    // The break is reported at the first picture after the join, not at the sequence header before
    // it. The offset therefore adds the bytes of headers in front of that picture to the size of
    // the first part.
    const std::size_t breakAt = tff.Size() + FirstPicture(bff.Data());

    // Without a verdict: the run's own exit status, no verdict line.
    const TRun plain = Report({file});
    EXPECT_EQ(plain.Code, ReportExitComplete);
    EXPECT_EQ(plain.Out.find("Verdict"), std::string::npos);

    // The same file that ended complete above now ends with the error status, because the rule
    // turns the break into a failure.
    const TRun failed = Report({"--fail-on", "field-order", file});
    EXPECT_EQ(failed.Code, ReportExitError) << failed.Err;
    // The semicolon before the frame number comes from the drop_frame_flag that TimeCode set.
    EXPECT_EQ(LastLine(failed),
              "Verdict: FAIL (field-order: 1 break at 00:00:19;28, file 0 byte " + std::to_string(breakAt) + ")");
    // The report's own texts stay as they are: the verdict only follows them.
    EXPECT_EQ(failed.Out.substr(0, plain.Out.size()), plain.Out);

    // The break is still in the file, but a finding fails the run only if its rule is asked for.
    const TRun passed = Report({"--fail-on", "errors,glitches,cadence,not-read,no-end-code", file});
    EXPECT_EQ(passed.Code, ReportExitComplete);
    EXPECT_EQ(LastLine(passed), "Verdict: PASS");

    const JsonValue doc = ParseJson(Report({"--json", "--fail-on", "field-order", file}).Out);
    const JsonValue& verdict = doc["Verdict"];
    EXPECT_FALSE(verdict["pass"].Bool);
    // No --profile was given, so this is the default.
    EXPECT_EQ(verdict["profile"].String, "dvd");
    // "rules" lists what was asked for and "failed" only what was broken. Here both hold the one
    // rule.
    ASSERT_EQ(verdict["rules"].Array.size(), 1u);
    EXPECT_EQ(verdict["rules"].Array[0].String, "field-order");
    ASSERT_EQ(verdict["failed"].Array.size(), 1u);
    const JsonValue& rule = verdict["failed"].Array[0];
    EXPECT_EQ(rule["rule"].String, "field-order");
    EXPECT_EQ(rule["count"].Number, 1);
    EXPECT_EQ(rule["first"]["file_index"].Number, 0);
    EXPECT_EQ(rule["first"]["offset"].Number, breakAt);
    EXPECT_EQ(rule["first"]["time_code"].String, "00:00:19;28");
    EXPECT_TRUE(ParseJson(Report({"--json", "--fail-on", "errors", file}).Out)["Verdict"]["pass"].Bool);
}

TEST(Verdict, AStreamWithoutEndCodeFailsOnlyTheRuleThatAsksForIt)
{
    StreamBuilder b;
    // Two equal calls write two sequences of the same length, so the last one starts at b.Size() /
    // 2, the offset expected in the message.
    Frames(b, 6);
    Frames(b, 6); // no sequence_end_code, as ffmpeg writes elementary streams
    TempDir dir;
    const std::string file = dir.Write("open.m2v", b.Data());

    EXPECT_EQ(Report({file}).Code, ReportExitError); // the run's own status
    // Both runs with a verdict take the same profile, so their results differ only through the
    // rules.
    const TRun all = Report({"--fail-on", "all", "--profile", "broadcast", file});
    EXPECT_EQ(all.Code, ReportExitError);
    EXPECT_EQ(LastLine(all), "Verdict: FAIL (no-end-code: the stream ends without a sequence_end_code, its last "
                             "sequence from file 0 byte " +
                                 std::to_string(b.Size() / 2) + " on)");
    // The list leaves out no-end-code. The run then ends complete although the plain run above
    // ends with an error: with --fail-on the verdict decides the exit status in place of the run's
    // own.
    const TRun rest = Report({"--fail-on", "errors,glitches,not-read,field-order,cadence,container,content",
                              "--profile", "broadcast", file});
    EXPECT_EQ(rest.Code, ReportExitComplete) << rest.Out;
    EXPECT_EQ(LastLine(rest), "Verdict: PASS");
}

TEST(Verdict, TheProfileDecidesWhichSequenceGlitchesCount)
{
    // One sequence header and whether the glitches rule passes it under each profile. For the
    // profile "any" no flag is needed, as it passes every row.
    struct TCase {
        const char* Name;
        std::uint32_t Width, Height, Profile, Chroma;
        bool Dvd, Broadcast; // passes
    };
    // Rows are meant to be read against each other. "DVD NTSC" and "MP@ML, not a DVD size" differ
    // only in the picture size, which decides dvd. "HD at MP@HL" and "4:2:2 at MP@HL" differ only
    // in the chroma format, and "HD at MP@HL" and "High profile" only in the profile byte. Each of
    // these two changes turns a broadcast pass into a failure.
    const TCase cases[] = {
        {"DVD NTSC", 720, 480, 0x48, 1, true, true},
        {"DVD PAL half", 352, 576, 0x48, 1, true, true},
        {"HD at MP@HL", 1920, 1088, 0x44, 1, false, true},
        {"HD at MP@H-14", 1440, 1088, 0x46, 1, false, true},
        {"4:2:2P at main level", 720, 608, 0x85, 2, false, true},
        {"MP@ML, not a DVD size", 640, 480, 0x48, 1, false, true},
        {"4:2:2 at MP@HL", 1920, 1088, 0x44, 2, false, false},
        {"High profile", 1920, 1088, 0x14, 1, false, false},
    };
    TempDir dir;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SequenceHeaderFields header;
        header.horizontal_size_value = c.Width;
        header.vertical_size_value = c.Height;
        SequenceExtensionFields extension;
        extension.profile_and_level_indication = c.Profile;
        extension.chroma_format = c.Chroma;
        StreamBuilder b;
        // Four ordinary frames and an end code, the same for every row, so only the header values
        // can change the verdict.
        FramesAt(b, 4, true, TimeCode(false, 0, 0, 0, 0), header, extension).SequenceEnd();
        const std::string file = dir.Write("s.m2v", b.Data());
        for (const char* profile : {"dvd", "broadcast", "any"}) {
            SCOPED_TRACE(profile);
            const bool pass = std::string(profile) == "any" || (std::string(profile) == "dvd" ? c.Dvd : c.Broadcast);
            const TRun run = Report({"--fail-on", "glitches", "--profile", profile, file});
            EXPECT_EQ(run.Code, pass ? ReportExitComplete : ReportExitError);
            // The count is of headers, so a header with several glitches is still one. It is the
            // first thing in the file, hence byte 0.
            EXPECT_EQ(LastLine(run), pass ? std::string("Verdict: PASS")
                                          : "Verdict: FAIL (glitches: 1 header with glitches at file 0 byte 0)");
        }
    }
}

TEST(Verdict, BytesLeftAfterTheEndCodeFailNotRead)
{
    StreamBuilder a, b;
    // Reading stops at this end code by default, which leaves all of b unread.
    Frames(a, 3).SequenceEnd();
    Frames(b, 3).SequenceEnd();
    std::vector<std::uint8_t> joined = a.Data();
    joined.insert(joined.end(), b.Data().begin(), b.Data().end());
    TempDir dir;
    const std::string file = dir.Write("ab.m2v", joined);
    const TRun run = Report({"--fail-on", "not-read", file});
    EXPECT_EQ(run.Code, ReportExitError);
    // The rule counts the bytes left over, not sequences or pictures.
    EXPECT_EQ(LastLine(run), "Verdict: FAIL (not-read: " + std::to_string(b.Size()) + " bytes)");
    // Read through the end codes, the same file has nothing left over and passes.
    EXPECT_EQ(Report({"--fail-on", "not-read", "--through-end-codes", file}).Code, ReportExitComplete);
}

TEST(Verdict, RulesAndProfilesAreCheckedAsOptions)
{
    StreamBuilder b;
    Frames(b, 3).SequenceEnd();
    TempDir dir;
    const std::string file = dir.Write("a.m2v", b.Data());
    struct TCase {
        std::vector<std::string> Arguments;
        const char* Message;
    };
    // Each message is a part of what must appear on the error stream. An empty list and a trailing
    // comma both yield an empty rule name, which is refused like an unknown one: "errors," splits
    // into "errors" and "".
    const TCase cases[] = {
        {{"--fail-on", "field-order,bogus", file}, "not \"bogus\""},
        {{"--fail-on", "", file}, "not \"\""},
        {{"--fail-on", "errors,", file}, "not \"\""},
        {{"--profile", "dvd", file}, "--profile needs --fail-on"},
        {{"--fail-on", "all", "--profile", "bluray", file}, "--profile takes dvd, broadcast or any, not bluray"},
        {{file, "--fail-on"}, "--fail-on needs a list of rules"},
        {{"--merge", "--fail-on", "all", file}, "--merge takes only --json"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Arguments));
        const TRun run = Report(c.Arguments);
        // Wrong options have an exit status of their own, so a caller can tell them from a failed
        // verdict.
        EXPECT_EQ(run.Code, ReportExitUsage);
        EXPECT_NE(run.Err.find(c.Message), std::string::npos) << run.Err;
    }
    // The content check's rule is accepted; with nothing found it passes.
    EXPECT_EQ(LastLine(Report({"--fail-on", "content", file})), "Verdict: PASS");
}

TEST(Verdict, EachGivesEveryStreamItsVerdictAndMergeNamesTheFailingOnes)
{
    // A stream that ends properly, one without an end code, and two parts whose join changes the
    // field order.
    StreamBuilder good, open, first, second;
    Frames(good, 3).SequenceEnd();
    Frames(open, 3); // no end code
    Frames(first, 6);
    Frames(second, 6, false).SequenceEnd();
    std::vector<std::uint8_t> joined = first.Data();
    joined.insert(joined.end(), second.Data().begin(), second.Data().end());
    // As in the join test above, the break is expected at the first picture of the second part.
    const std::size_t breakAt = first.Size() + FirstPicture(second.Data());
    TempDir dir;
    const std::string goodFile = dir.Write("good.m2v", good.Data());
    const std::string openFile = dir.Write("open.m2v", open.Data());
    const std::string joinedFile = dir.Write("joined.m2v", joined);
    const std::string textFile = dir.Write("notes.m2v", {'h', 'i', '\n'});

    // Without the rule no-end-code, a stream without one passes.
    const TRun text = Report({"--each", "-j", "1", "--fail-on", "field-order", goodFile, openFile, joinedFile});
    EXPECT_EQ(text.Code, ReportExitError);
    const std::vector<std::string> lines = text.Lines();
    // A heading, one line for each of the three streams, and one more line that is not looked at
    // here.
    ASSERT_EQ(lines.size(), 5u);
    // The blanks are part of the check: they keep VERDICT and the values below it in one column.
    EXPECT_NE(lines[0].find("STATUS               VERDICT   SEQUENCES"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("complete             PASS"), std::string::npos) << lines[1];
    // Status and verdict are separate: the stream is marked as having no end code and passes all
    // the same.
    EXPECT_NE(lines[2].find("no end code          PASS"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("complete             FAIL"), std::string::npos) << lines[3];
    // The stream is the third argument, yet its break is in file 0, as each stream is a run of its
    // own. The time code is zero because the second part starts its own count again.
    EXPECT_TRUE(
        lines[3].ends_with("  FAIL: field-order: 1 break at 00:00:00:00, file 0 byte " + std::to_string(breakAt)))
        << lines[3];
    // Without the joined stream nothing fails, so the exit status is complete even with the open
    // stream in the list.
    EXPECT_EQ(Report({"--each", "--fail-on", "field-order", goodFile, openFile}).Code, ReportExitComplete);

    // A file that is no video fails whatever the rules.
    const TRun none = Report({"--each", "--json", "--fail-on", "cadence", textFile});
    EXPECT_EQ(none.Code, ReportExitError);
    // at(0) throws if nothing was printed, where an index would read past the end of the vector.
    const JsonValue noneLine = ParseJson(none.Lines().at(0));
    EXPECT_EQ(noneLine["state"].String, "no video");
    EXPECT_FALSE(noneLine["Verdict"]["pass"].Bool);
    // The rule asked for was cadence, but the failure is given under a name of its own, since
    // there was nothing to check it on.
    EXPECT_EQ(noneLine["Verdict"]["failed"].Array.at(0)["rule"].String, "not-checked");

    // The merge: the failing streams named with their reasons, exit 1; a
    // shard given twice read once.
    const TRun each =
        Report({"--each", "--json", "-j", "1", "--fail-on", "field-order", goodFile, openFile, joinedFile});
    // Write takes bytes, so the JSON lines are copied character by character into a file that
    // --merge can read.
    const std::string shard = dir.Write("shard-0.jsonl", std::vector<std::uint8_t>(each.Out.begin(), each.Out.end()));
    const TRun merged = Report({"--merge", "--json", shard, shard});
    EXPECT_EQ(merged.Code, ReportExitError);
    const JsonValue summary = ParseJson(merged.Out);
    // Three streams, not six: the second reading of the same shard adds nothing.
    EXPECT_EQ(summary["streams"].Number, 3);
    EXPECT_EQ(summary["failing_streams"].Number, 1);
    ASSERT_EQ(summary["failing"].Array.size(), 1u);
    EXPECT_EQ(summary["failing"].Array[0]["stream"].String, joinedFile);
    // Here the verdict is one text without the prefix "Verdict: ". Only its start is compared, as
    // the time code and the offset follow.
    EXPECT_TRUE(summary["failing"].Array[0]["verdict"].String.starts_with("FAIL (field-order: 1 break"));
    ASSERT_EQ(summary["given_twice"]["inputs"].Array.size(), 1u);
    EXPECT_EQ(summary["given_twice"]["inputs"].Array[0].String, shard);
    // The repeated shard is also reported on the error stream, but the run still gives its
    // summary.
    EXPECT_NE(merged.Err.find(shard + ": given twice, read once"), std::string::npos) << merged.Err;

    const TRun mergedText = Report({"--merge", shard});
    EXPECT_NE(mergedText.Out.find("Failing streams: 1\n  " + joinedFile + ": FAIL (field-order: 1 break"),
              std::string::npos)
        << mergedText.Out;

    // Lines whose streams all pass merge to exit 0.
    const TRun passing = Report({"--each", "--json", "--fail-on", "field-order", goodFile, openFile});
    const std::string passed =
        dir.Write("shard-1.jsonl", std::vector<std::uint8_t>(passing.Out.begin(), passing.Out.end()));
    // --merge gets no rules of its own and refuses --fail-on; it takes the verdicts from the lines
    // it reads.
    EXPECT_EQ(Report({"--merge", passed}).Code, ReportExitComplete);
}

} // namespace Telvarin::Test
