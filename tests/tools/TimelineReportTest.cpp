// The timeline in the report: --timeline's aligned lines and the "timeline"
// object of --json.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "JsonCheck.h"
#include "Report.h"
#include "StreamBuilder.h"

namespace Telvarin::Test {
namespace {

// One finished report: its exit status and everything it wrote to the output stream. Code stays at
// -1 until ReportOn stores the result.
struct TTimelineRun {
    int Code = -1;
    std::string Out;
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Out);
        // std::getline gives blank lines as empty strings but adds no extra one for a newline at
        // the very end. The expected lists rely on both: "" stands between the tables, and nothing
        // follows the last event.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TTimelineRun ReportOn(const std::vector<std::string>& arguments)
{
    // The report runs in this process and writes to string streams. What goes to err is dropped
    // here, so these tests judge only the output and the exit status.
    std::ostringstream out, err;
    TTimelineRun run;
    run.Code = RunReport(arguments, out, err, false);
    run.Out = out.str();
    return run;
}

// Ten top-field-first frames in one file, ten bottom-field-first frames in
// the next: two segments and a field-order event at the join.
std::vector<std::string> TffThenBff(const TempDir& dir)
{
    StreamBuilder first, second;
    first.Sequence().Gop({1u << 12, 1, 0});
    // The low six bits of time_code are the picture number. The second file starts at 00:00:00:10,
    // right after the pictures 0 to 9 of the first, so the time code runs on across the join.
    second.Sequence().Gop({1u << 12 | 10, 1, 0});
    PictureCodingExtensionFields tff, bff;
    // Only the second file departs from the default field order.
    bff.top_field_first = 0;
    for (std::uint32_t i = 0; i < 10; ++i) {
        PictureHeaderFields header;
        header.temporal_reference = i;
        first.Picture(header, tff);
        second.Picture(header, bff);
    }
    // The first file has no sequence_end_code, so the stream goes on into the second file and ends
    // there.
    second.SequenceEnd();
    return {dir.Write("tff.m2v", first.Data()), dir.Write("bff.m2v", second.Data())};
}

TEST(ReportTimeline, OptionPrintsSharesSegmentsAndEventsAfterTheReport)
{
    TempDir dir;
    const std::vector<std::string> files = TffThenBff(dir);
    std::vector<std::string> arguments = {"--timeline"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const TTimelineRun run = ReportOn(arguments);
    EXPECT_EQ(run.Code, ReportExitComplete);
    const std::vector<std::string> lines = run.Lines();
    const auto timeline = std::find(lines.begin(), lines.end(), "Timeline");
    ASSERT_NE(timeline, lines.end()) << run.Out;
    // Ten frames are 20 fields of 1001/60000 s, so the join lies at 0.33367 s, printed as 0.334,
    // and the end at 0.66733 s, printed as 0.667. Offsets count from the start of each file: 12
    // bytes of sequence header, 10 of sequence extension and 8 of GOP header put the first picture
    // at 30. The last frame of file 0 ends on its bottom field and file 1 begins with one, hence
    // the field-order event beside the mode change.
    const std::vector<std::string> expected = {
        "Timeline",
        "Shares: interlaced-tff 50.0 %, interlaced-bff 50.0 %",
        "",
        "Segments: 2",
        "Mode            First picture  Pictures  Start (s)  End (s)  Time code    File  Offset",
        "interlaced-tff              0        10      0.000    0.334  00:00:00:00     0      30",
        "interlaced-bff             10        10      0.334    0.667  00:00:00:10     1      30",
        "",
        "Events: 3",
        "Time (s)  Time code    Picture  File  Offset  Event        Details",
        "   0.000  00:00:00:00        0     0      30  mode         interlaced-tff",
        "   0.334  00:00:00:10       10     1      30  mode         interlaced-bff after interlaced-tff",
        "   0.334  00:00:00:10       10     1      30  field-order  bottom field follows a bottom field",
    };
    // The comparison runs to the last line, so text added after the events would fail here too.
    EXPECT_EQ(std::vector<std::string>(timeline, lines.end()), expected);

    // Without the option the report ends with its own texts.
    const TTimelineRun plain = ReportOn(files);
    EXPECT_EQ(plain.Out.find("Timeline"), std::string::npos);
}

TEST(ReportTimeline, JsonHoldsSharesSegmentsEventsAndNotKeptCounts)
{
    TempDir dir;
    const std::vector<std::string> files = TffThenBff(dir);
    // The JSON carries the timeline without the option --timeline.
    const TTimelineRun run = ReportOn({"--json", files[0], files[1]});
    EXPECT_EQ(run.Code, ReportExitComplete);
    JsonValue doc;
    ASSERT_NO_THROW(doc = ParseJson(run.Out)) << run.Out;
    const JsonValue& timeline = doc["timeline"];
    // JSON shares are fractions of 1, where the text prints 50.0 %.
    EXPECT_DOUBLE_EQ(timeline["shares"]["interlaced-tff"].Number, 0.5);
    EXPECT_DOUBLE_EQ(timeline["shares"]["interlaced-bff"].Number, 0.5);

    const JsonValue& segments = timeline["segments"];
    ASSERT_EQ(segments.Array.size(), 2u);
    EXPECT_EQ(segments[1]["mode"].String, "interlaced-bff");
    EXPECT_EQ(segments[1]["first_picture"].Number, 10);
    EXPECT_EQ(segments[1]["pictures"].Number, 10);
    // Seconds are not rounded in the JSON: 20 fields give 0.33366..., not the 0.334 of the text.
    EXPECT_DOUBLE_EQ(segments[1]["start_seconds"].Number, 20 * 1001.0 / 60000.0);
    EXPECT_DOUBLE_EQ(segments[1]["end_seconds"].Number, 40 * 1001.0 / 60000.0);
    EXPECT_EQ(segments[1]["time_code"].String, "00:00:00:10");
    EXPECT_EQ(segments[1]["file_index"].Number, 1);
    EXPECT_EQ(segments[1]["offset"].Number, 30);

    const JsonValue& events = timeline["events"];
    ASSERT_EQ(events.Array.size(), 3u);
    // Events 0 and 1 are the mode events at pictures 0 and 10. The field-order event shares its
    // picture with the second of them and comes after it.
    const JsonValue& order = events[2];
    EXPECT_EQ(order["kind"].String, "field-order");
    EXPECT_EQ(order["picture"].Number, 10);
    EXPECT_DOUBLE_EQ(order["seconds"].Number, 20 * 1001.0 / 60000.0);
    EXPECT_EQ(order["time_code"].String, "00:00:00:10");
    EXPECT_EQ(order["file_index"].Number, 1);
    EXPECT_EQ(order["offset"].Number, 30);
    EXPECT_EQ(order["details"].String, "bottom field follows a bottom field");

    EXPECT_EQ(timeline["segments_not_kept"].Number, 0);
    for (const char* kind : {"field-order", "cadence", "mode", "format", "broken-link", "fault"})
        EXPECT_EQ(timeline["events_not_kept"][kind].Number, 0) << kind;
}

TEST(ReportTimeline, JsonWithoutEngineHasAnEmptyTimeline)
{
    TempDir dir;
    // A lone extension start code with one byte after it and no sequence header. The output must
    // still parse, with the three timeline members empty; the exit status is not looked at.
    const TTimelineRun run = ReportOn({"--json", dir.Write("none.m2v", {0, 0, 1, 0xB5, 1})});
    const JsonValue doc = ParseJson(run.Out);
    EXPECT_TRUE(doc["timeline"]["shares"].Object.empty());
    EXPECT_TRUE(doc["timeline"]["segments"].Array.empty());
    EXPECT_TRUE(doc["timeline"]["events"].Array.empty());
}

} // namespace
} // namespace Telvarin::Test
