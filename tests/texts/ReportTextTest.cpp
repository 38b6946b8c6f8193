// The report as the window saves it: which form a file name asks for, and
// the texts of a run the engine never started.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/Statistics.h"
#include "text/ReportText.h"

using namespace Telvarin;

namespace {

TEST(SavedReport, JsonOnlyForNamesEndingInDotJsonInAnyLetterCase)
{
    TStatistics statistics;
    const TRunResult run{true, "Complete: Total time 1.000 seconds", 1, &statistics};
    const std::vector<std::string> files = {"/v/a.m2v"};
    std::string text;
    // Each line gets its own newline, the last one too, so the expected text ends in a newline
    // just as SavedReport's text form does.
    for (const std::string& line : TextReportLines(run))
        text += line + '\n';
    const std::string json = JsonReport(run, files);

    // Only the very end of the name counts: a bare .json qualifies, while json without its dot,
    // .json followed by .txt and a directory called r.json do not.
    const struct {
        const char* Name;
        bool Json;
    } cases[] = {
        {"/r/report.json", true}, {"/r/REPORT.JSON", true}, {"/r/.json", true},       {"/r/report.txt", false},
        {"/r/report", false},     {"/r/json", false},       {"/r/a.json.txt", false}, {"/r.json/report", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedReport(run, files, c.Name), c.Json ? json : text) << c.Name;
}

TEST(SavedReport, RunWithoutEngineIsItsStatusLine)
{
    // With a null statistics pointer there are no figures to print, so the text form shrinks to
    // the status line and its newline.
    const TRunResult refused{false, "ERROR: No sequence_header found (Total time 0.001 seconds)", 0, nullptr};
    EXPECT_EQ(SavedReport(refused, {"/v/x"}, "/r/x.txt"),
              "Status: ERROR: No sequence_header found (Total time 0.001 seconds)\n");
    EXPECT_EQ(UnableToWriteText("/r/x.txt", "Permission denied"), "Unable to write /r/x.txt: Permission denied");
}

} // namespace
