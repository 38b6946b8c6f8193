// telvarin-report --merge: shares of one list merge to the summary of the
// whole list; invalid lines and missing shares are named, never dropped.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "JsonCheck.h"
#include "Merge.h"
#include "Mux.h"
#include "ReportRun.h"
#include "StreamBuilder.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// Each sequence holds four pictures, an intra-coded one and three predictive ones, with temporal
// references 0 to 3, so Stream(2, true) has eight. A stream made without the end code is expected
// in the state "no end code".
std::vector<std::uint8_t> Stream(int sequences, bool withEnd, bool bottomFirstLast = false)
{
    StreamBuilder b;
    for (int s = 0; s < sequences; ++s) {
        b.Sequence();
        for (int p = 0; p < 4; ++p) {
            PictureHeaderFields fields;
            fields.picture_coding_type = p == 0 ? IntraCoded : PredictiveCoded;
            fields.temporal_reference = static_cast<std::uint16_t>(p);
            PictureCodingExtensionFields extension;
            // The condition groups as (bottomFirstLast && last sequence) ? 0 : 1. With three
            // sequences and the flag set, top_field_first is 1, 1, 0 by sequence, which puts one
            // change of field order into the stream.
            extension.top_field_first = bottomFirstLast && s == sequences - 1 ? 0 : 1;
            b.Picture(fields, extension);
        }
    }
    if (withEnd)
        b.SequenceEnd();
    return b.Data();
}

// The list has 9 elementary streams, the same 9 as transport streams, one empty file and one
// missing: 20 entries. The report runs once over the whole list and once per share, and merging
// the three shares must give the same output as merging the whole run's one file.
TEST(Merge, SharesOfAListMergeToTheSummaryOfTheWholeList)
{
    TempDir dir;
    std::string list;
    for (int i = 0; i < 9; ++i) {
        // The end code is left out for i = 1 and 5, in two files each, which makes the four "no
        // end code" streams below. The field order changes for i = 2, 5 and 8, each of which has
        // three sequences.
        const std::vector<std::uint8_t> video = Stream(1 + i % 3, i % 4 != 1, i % 3 == 2);
        const std::string name = "s" + std::to_string(i);
        list += dir.Write(name + ".m2v", video) + "\n";
        list += dir.Write(name + ".ts", MuxTransportStream(video).Bytes) + "\n";
    }
    list += dir.Write("empty.mpg", {}) + "\n" + (dir.Path() / "missing.m2v").string() + "\n";
    const std::string listFile = dir.Write("list", std::vector<std::uint8_t>(list.begin(), list.end()));

    const TRun whole = Report({"--each", "--json", "--files-from", listFile});
    ASSERT_EQ(whole.Lines().size(), 20u);
    const std::string wholeFile =
        dir.Write("whole.jsonl", std::vector<std::uint8_t>(whole.Out.begin(), whole.Out.end()));
    std::vector<std::string> merge = {"--merge"};
    for (int k = 0; k < 3; ++k) {
        const TRun share = Report({"--each", "--json", "--files-from", listFile, "--shard", std::to_string(k) + "/3"});
        merge.push_back(dir.Write("shard-" + std::to_string(k) + ".jsonl",
                                  std::vector<std::uint8_t>(share.Out.begin(), share.Out.end())));
    }
    for (const bool json : {false, true}) {
        std::vector<std::string> shares = merge, single = {"--merge", wholeFile};
        if (json) {
            shares.push_back("--json");
            single.push_back("--json");
        }
        const TRun merged = Report(shares);
        const TRun alone = Report(single);
        // Four streams without an end code, one empty and one missing:
        // without verdicts in the lines, their states fail them.
        EXPECT_EQ(merged.Code, 1) << merged.Err;
        EXPECT_EQ(merged.Out, alone.Out);
        if (!json) {
            EXPECT_NE(merged.Out.find("Streams: 20\n"), std::string::npos) << merged.Out;
            continue;
        }
        const JsonValue summary = ParseJson(merged.Out);
        EXPECT_EQ(summary["streams"].Number, 20);
        EXPECT_EQ(summary["states"]["unreadable"].Number, 1);
        EXPECT_EQ(summary["states"]["empty"].Number, 1);
        EXPECT_EQ(summary["states"]["no end code"].Number, 4);
        EXPECT_EQ(summary["states"]["complete"].Number, 14);
        double pictures = 0;
        // The expected sum comes from the lines themselves. A line without "Pictures" would make
        // operator[] throw, so the lines of the empty and the missing file need the member too.
        for (const std::string& line : whole.Lines())
            pictures += ParseJson(line)["Pictures"].Number;
        EXPECT_EQ(summary["pictures"].Number, pictures);
        EXPECT_GT(summary["bytes"].Number, 0);
        EXPECT_FALSE(summary["shares"].Object.empty());
        EXPECT_FALSE(summary["field_order_breaks"].Array.empty());
        EXPECT_EQ(summary["unreadable"].Array.size(), 2u);
        EXPECT_EQ(summary["failing_streams"].Number, 6);
        EXPECT_EQ(summary["failing"].Array.size(), 6u);
    }
}

// Every document the report writes begins with its format_version; the
// merge takes lines of form 2 and of form 1 before it (no format_version,
// FilesUsed, FileIndex ...) alike.
TEST(Merge, LinesOfEitherKeyFormAreMergedAndEveryDocumentNamesItsForm)
{
    TempDir dir;
    const std::string ts = dir.Write("a.ts", MuxTransportStream(Stream(2, true)).Bytes);
    const TRun single = Report({"--json", ts});
    EXPECT_TRUE(single.Out.starts_with("{\n  \"format_version\": 2,\n  \"version\": ")) << single.Out;
    EXPECT_NE(single.Out.find("\"files_used\": 1,"), std::string::npos);
    const TRun each = Report({"--each", "--json", ts});
    ASSERT_EQ(each.Lines().size(), 1u);
    const std::string line = each.Lines()[0];
    EXPECT_TRUE(line.starts_with("{\"format_version\": 2, \"stream\": ")) << line;

    std::string old = line;
    const auto replace = [&old](const std::string& from, const std::string& to) {
        // The search goes on after the inserted text, so a replacement that contains the text
        // sought cannot loop forever.
        for (std::size_t at = old.find(from); at != std::string::npos; at = old.find(from, at + to.size()))
            old.replace(at, from.size(), to);
    };
    replace("\"format_version\": 2, ", "");
    replace("\"files_used\"", "\"FilesUsed\"");
    replace("\"fault_counts\"", "\"FaultCounts\"");
    replace("\"map_changes\"", "\"MapChanges\"");
    // The older line needs another stream name, because a second line for the same stream is set
    // aside as given twice and its pictures would not be counted.
    replace(ts, dir.Write("b.ts", {}));
    ASSERT_NE(old, line);
    TArchiveSummary summary;
    summary.AddLine(line, "new", 1);
    summary.AddLine(old, "old", 1);
    EXPECT_EQ(summary.InvalidLines, 0u);
    EXPECT_EQ(summary.Streams, 2u);
    EXPECT_EQ(summary.Pictures, 16u);
    EXPECT_EQ(summary.States[static_cast<std::size_t>(TStreamState::Complete)], 2u);

    const std::string shard = dir.Write("shard.jsonl", std::vector<std::uint8_t>(each.Out.begin(), each.Out.end()));
    EXPECT_TRUE(Report({"--merge", "--json", shard}).Out.starts_with("{\n  \"format_version\": 2,\n"));
}

// One good line stands among faulty ones. The merge must still count it once, name what it left
// out with file and line number, and end with the error code.
TEST(Merge, InvalidLinesAndMissingSharesAreNamedAndTheRestCounted)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(2, true));
    const TRun each = Report({"--each", "--json", good});
    const std::string lines = each.Out + "{\"stream\": \"x\"\nnot json\n[1, 2]\n\n" + each.Out;
    const std::string shard = dir.Write("shard-0.jsonl", std::vector<std::uint8_t>(lines.begin(), lines.end()));
    const std::string empty = dir.Write("shard-1.jsonl", {});
    const std::string missing = (dir.Path() / "shard-2.jsonl").string();

    const TRun run = Report({"--merge", "--json", shard, empty, missing});
    EXPECT_EQ(run.Code, ReportExitError);
    const JsonValue summary = ParseJson(run.Out);
    // The stream's second line is named and not counted again.
    EXPECT_EQ(summary["streams"].Number, 1);
    EXPECT_EQ(summary["given_twice"]["lines"].Number, 1);
    ASSERT_EQ(summary["given_twice"]["named"].Array.size(), 1u);
    EXPECT_EQ(summary["given_twice"]["named"].Array[0].String, shard + ":6: " + good);
    EXPECT_EQ(summary["invalid_lines"]["count"].Number, 3);
    ASSERT_EQ(summary["invalid_lines"]["named"].Array.size(), 3u);
    EXPECT_TRUE(summary["invalid_lines"]["named"].Array[0].String.starts_with(shard + ":2: not JSON"));
    // [1, 2] is valid JSON, yet refused because a line must be an object.
    EXPECT_TRUE(summary["invalid_lines"]["named"].Array[2].String.starts_with(shard + ":4: "));
    ASSERT_EQ(summary["gaps"].Array.size(), 2u);
    EXPECT_EQ(summary["gaps"].Array[0]["input"].String, empty);
    EXPECT_EQ(summary["gaps"].Array[1]["input"].String, missing);
    EXPECT_NE(run.Err.find(missing), std::string::npos);

    // The empty share is left out of this run, so one gap is expected instead of two.
    const TRun text = Report({"--merge", shard, missing});
    EXPECT_NE(text.Out.find("Invalid lines: 3\n  " + shard + ":2: not JSON"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("Gaps (inputs missing or empty): 1\n  " + missing + ": cannot be opened"),
              std::string::npos)
        << text.Out;
    EXPECT_EQ(Report({"--merge", "--each", shard}).Code, ReportExitUsage);
}

// The names f100 to f149 all have three digits, so their text order is also their number order and
// ties can be checked by name.
TEST(Merge, TopListsKeepTheLargestCountsInNameOrderOnTies)
{
    TArchiveSummary summary;
    for (int i = 0; i < 50; ++i) {
        // i % 25 gives each count from 0 to 24 to two streams, i and i + 25. Count 24 falls to
        // f124 and f149.
        const std::string line =
            "{\"stream\": \"f" + std::to_string(100 + i) +
            "\", \"state\": \"complete\", \"event_counts\": {\"field-order\": " + std::to_string(i % 25) +
            ", \"fault\": 1}, \"Pictures\": 3}";
        summary.AddLine(line, "in", static_cast<std::uint64_t>(i + 1));
    }
    EXPECT_EQ(summary.InvalidLines, 0u);
    EXPECT_EQ(summary.Pictures, 150u);
    ASSERT_EQ(summary.FieldOrderBreaks.size(), MergeTopFiles);
    EXPECT_EQ(summary.FieldOrderBreaks[0].Count, 24u);
    EXPECT_EQ(summary.FieldOrderBreaks[0].Stream, "f124");
    EXPECT_EQ(summary.FieldOrderBreaks[1].Stream, "f149");
    // Counts 24 down to 15 are ten values held by two streams each, so these 20 entries fill the
    // list.
    EXPECT_EQ(summary.FieldOrderBreaks.back().Count, 15u);
    ASSERT_EQ(summary.Faults.size(), MergeTopFiles);
    // All 50 streams have one fault, so the names alone decide: the first 20 are f100 to f119.
    EXPECT_EQ(summary.Faults.back().Stream, "f119");
    EXPECT_TRUE(summary.CadenceBreaks.empty());
}

// The merge reads each line in place and skips what it does not take: it
// must accept and refuse exactly the lines a full JSON parser does, and take
// the members wherever they stand.
TEST(Merge, LinesAreReadAsAJsonParserReadsThem)
{
    const std::string head = R"({"stream": "s", "state": "complete", )";
    // The byte cases cover what UTF-8 forbids: C3 with no byte after it, C0 AF as an overlong "/",
    // ED A0 80 as the surrogate U+D800, and F4 90 80 80 as U+110000, one past the last code point.
    // The escape cases include a low surrogate alone and a high one with no low one after it.
    const std::vector<std::string> lines = {
        head + R"("Pictures": 3})",
        head + R"("Pictures": 3, "x": [1, -2.5e+3, 0.1, 1E9, true, false, null, {}, [], "\u00e9\n\/"]})",
        head + R"("x": {"a": {"b": [[[{"c": "\ud83d\ude00"}]]]}}, "Pictures": 3})",
        "  \t" + head + R"("Pictures" : 3 }  )",
        head + R"("Pictures": 3, "big": 123456789012345678901234567890})",
        head + "\"Pictures\": 3, \"utf8\": \"\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\"}",
        // Refused by both:
        head + R"("Pictures": 3)",
        head + R"("Pictures": 3,})",
        head + R"("Pictures": 03})",
        head + R"("Pictures": -})",
        head + R"("Pictures": 1.})",
        head + R"("Pictures": .5})",
        head + R"("Pictures": 1e})",
        head + R"("Pictures": tru})",
        head + R"("Pictures": 3, "x": "\x"})",
        head + R"("Pictures": 3, "x": "\u12"})",
        head + R"("Pictures": 3, "x": "\udc00"})",
        head + R"("Pictures": 3, "x": "\ud800x"})",
        head + "\"Pictures\": 3, \"x\": \"a\tb\"}",
        head + "\"Pictures\": 3, \"x\": \"\xC3\"}",
        head + "\"Pictures\": 3, \"x\": \"\xC0\xAF\"}",
        head + "\"Pictures\": 3, \"x\": \"\xED\xA0\x80\"}",
        head + "\"Pictures\": 3, \"x\": \"\xF4\x90\x80\x80\"}",
        head + R"("Pictures": 3} {})",
        head + R"("Pictures": 3] )",
        head + R"("Pictures" 3})",
        head + R"('Pictures': 3})",
        R"({"stream": "s", "state": "complete"} x)",
        R"([1, 2)",
        R"("just a string")",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        TArchiveSummary summary;
        summary.AddLine(line, "in", 1);
        // nlohmann-json decides what is valid, so a new case needs no expected result beside it.
        const bool json = nlohmann::json::accept(line);
        // The condition groups as (json && not a string) ? 0 : 1. The lone string is valid JSON
        // but no object, and so must count as invalid.
        EXPECT_EQ(summary.InvalidLines, json && line.front() != '"' ? 0u : 1u);
        if (json && summary.Streams == 1) {
            EXPECT_EQ(summary.Pictures, 3u);
        }
    }
    // Nesting far deeper than any line the report writes is refused, not a
    // stack overflow.
    TArchiveSummary deep;
    // The brackets balance, so the text is well-formed and the depth alone can be the reason for
    // refusal.
    deep.AddLine(head + "\"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}", "in", 1);
    EXPECT_EQ(deep.InvalidLines, 1u);
}

TEST(Merge, NamesAndCountsAreTakenWithTheirEscapesDecoded)
{
    TArchiveSummary summary;
    summary.AddLine(R"({"timeline": {"stream": "inner", "Pictures": 99}, "stream": "caf\u00e9 \"1\"\\x.ts",)"
                    R"( "state": "refused", "status": "No video\tstream", "bytes": 7, "Sequences": 2, "Pictures": 5,)"
                    R"( "mode_microseconds": {"film": 1000, "unknown-mode": 5, "interlaced-tff": 1.5},)"
                    R"( "event_counts": {"field-order": 4, "fault": -1}})",
                    "in", 1);
    // The message is evaluated only when the check fails, so front() is not called when no line
    // was refused.
    ASSERT_EQ(summary.InvalidLines, 0u) << summary.InvalidLinesNamed.front();
    ASSERT_EQ(summary.Refused.size(), 1u);
    EXPECT_EQ(summary.Refused[0].first, "caf\xC3\xA9 \"1\"\\x.ts");
    EXPECT_EQ(summary.Refused[0].second, "No video\tstream");
    EXPECT_EQ(summary.Bytes, 7u);
    EXPECT_EQ(summary.Sequences, 2u);
    EXPECT_EQ(summary.Pictures, 5u);
    EXPECT_EQ(summary.ModeMicroseconds[tmFilm], 1000u);
    std::uint64_t display = 0;
    for (const std::uint64_t m : summary.ModeMicroseconds)
        display += m;
    EXPECT_EQ(display, 1000u); // the fraction and the unknown mode left out
    ASSERT_EQ(summary.FieldOrderBreaks.size(), 1u);
    EXPECT_EQ(summary.FieldOrderBreaks[0].Count, 4u);
    EXPECT_TRUE(summary.Faults.empty()); // a negative count is none
}

} // namespace
} // namespace Telvarin::Test
