// telvarin-report --merge: shares of one list merge to the summary of the
// whole list; invalid lines and missing shares are named, never dropped.
#include <gtest/gtest.h>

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
            extension.top_field_first = bottomFirstLast && s == sequences - 1 ? 0 : 1;
            b.Picture(fields, extension);
        }
    }
    if (withEnd)
        b.SequenceEnd();
    return b.Data();
}

TEST(Merge, SharesOfAListMergeToTheSummaryOfTheWholeList)
{
    TempDir dir;
    std::string list;
    for (int i = 0; i < 9; ++i) {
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
        EXPECT_EQ(merged.Code, 0) << merged.Err;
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
        for (const std::string& line : whole.Lines())
            pictures += ParseJson(line)["Pictures"].Number;
        EXPECT_EQ(summary["pictures"].Number, pictures);
        EXPECT_GT(summary["bytes"].Number, 0);
        EXPECT_FALSE(summary["shares"].Object.empty());
        EXPECT_FALSE(summary["field_order_breaks"].Array.empty());
        EXPECT_EQ(summary["unreadable"].Array.size(), 2u);
    }
}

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
    EXPECT_EQ(summary["streams"].Number, 2);
    EXPECT_EQ(summary["invalid_lines"]["count"].Number, 3);
    ASSERT_EQ(summary["invalid_lines"]["named"].Array.size(), 3u);
    EXPECT_TRUE(summary["invalid_lines"]["named"].Array[0].String.starts_with(shard + ":2: not JSON"));
    EXPECT_TRUE(summary["invalid_lines"]["named"].Array[2].String.starts_with(shard + ":4: "));
    ASSERT_EQ(summary["gaps"].Array.size(), 2u);
    EXPECT_EQ(summary["gaps"].Array[0]["input"].String, empty);
    EXPECT_EQ(summary["gaps"].Array[1]["input"].String, missing);
    EXPECT_NE(run.Err.find(missing), std::string::npos);

    const TRun text = Report({"--merge", shard, missing});
    EXPECT_NE(text.Out.find("Invalid lines: 3\n  " + shard + ":2: not JSON"), std::string::npos) << text.Out;
    EXPECT_NE(text.Out.find("Gaps (inputs missing or empty): 1\n  " + missing + ": cannot be opened"),
              std::string::npos)
        << text.Out;
    EXPECT_EQ(Report({"--merge", "--each", shard}).Code, ReportExitUsage);
}

TEST(Merge, TopListsKeepTheLargestCountsInNameOrderOnTies)
{
    TArchiveSummary summary;
    for (int i = 0; i < 50; ++i) {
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
    EXPECT_EQ(summary.FieldOrderBreaks.back().Count, 15u);
    ASSERT_EQ(summary.Faults.size(), MergeTopFiles);
    EXPECT_EQ(summary.Faults.back().Stream, "f119");
    EXPECT_TRUE(summary.CadenceBreaks.empty());
}

} // namespace
} // namespace Telvarin::Test
