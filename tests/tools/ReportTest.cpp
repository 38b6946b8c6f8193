// The command-line report: its texts against the window's shared text
// builders, its exit codes, --json, --pictures and --timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "CadenceStream.h"
#include "JsonCheck.h"
#include "OutputWidth.h"
#include "Report.h"
#include "ReportRun.h"
#include "StreamBuilder.h"
#include "Watchdog.h"
#include "analysis/TelvarinReader.h"
#include "syntax/HeaderBytes.h"
#include "text/CadenceNames.h"
#include "text/ProgressText.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// Takes the first list by value and appends to that copy, so neither argument changes. The tests
// use it to put an option such as --pictures, or one more file, in front of the paths that
// WriteSplit returns.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// count frame pictures, I first, one slice each.
StreamBuilder& Frames(StreamBuilder& b, int count, const PictureCodingExtensionFields& extension = {})
{
    // Adds pictures to the sequence that is open in b and no sequence header of its own, so
    // callers start the sequence first. temporal_reference starts again at 0 with each call, which
    // fits one call per sequence. For count 3 the coding types are 1, 2, 2, that is I P P.
    for (int i = 0; i < count; ++i) {
        PictureHeaderFields header;
        header.temporal_reference = static_cast<std::uint32_t>(i);
        header.picture_coding_type = i == 0 ? 1 : 2;
        b.Picture(header, extension);
    }
    return b;
}

// A sequence of one frame and the end code, written to name in dir.
std::string OneFrameStream(const TempDir& dir, const std::string& name)
{
    StreamBuilder b;
    b.Sequence();
    Frames(b, 1).SequenceEnd();
    return dir.Write(name, b.Data());
}

// The lines the window's texts give for the same files, built from a
// separate engine run with the shared builders.
std::vector<std::string> WindowLines(const std::vector<std::string>& files, const std::string& status,
                                     const std::vector<std::string>& notes = {})
{
    // The constructor stands outside the try block, so whatever it throws reaches the test. The
    // callers use this function only for runs whose report has details.
    TTelvarinReader engine(files, DefaultStepSize);
    try {
        // Steps until the engine says it is done. A run can also end by an exception, which is
        // swallowed here, because the statistics gathered up to then are what the report prints
        // below its error status.
        while (!engine.Step()) {
        }
    }
    catch (const std::exception&) {
    }
    const TSummaryTexts texts = BuildSummaryTexts(engine.Statistics);
    std::vector<std::string> lines = {
        "Status: " + status,
    };
    // Notes on uncounted pictures or unread bytes belong between the status and the totals, so
    // they have to go in before the labels are added.
    lines.insert(lines.end(), notes.begin(), notes.end());
    // value_or("") treats a label without a value like an empty one, so the dereference after it
    // is reached only when there is text. An empty label leaves its heading alone, with no space
    // after the colon.
    lines.insert(
        lines.end(),
        {
            "Total: " + texts.TotalLabel,
            texts.ProgressiveLabel.empty() ? "Progressive:" : "Progressive: " + texts.ProgressiveLabel,
            texts.SizeLabel.value_or("").empty() ? "Size:" : "Size: " + *texts.SizeLabel,
            texts.AspectRatioLabel.value_or("").empty() ? "Aspect Ratio:" : "Aspect Ratio: " + *texts.AspectRatioLabel,
            texts.FrameRateLabel.value_or("").empty() ? "Frame Rate:" : "Frame Rate: " + *texts.FrameRateLabel,
        });
    if (texts.ErrorLabelVisible)
        lines.push_back(texts.ErrorLabel);
    lines.push_back("");
    lines.push_back("Details");
    lines.insert(lines.end(), texts.SummaryLines.begin(), texts.SummaryLines.end());
    lines.push_back("");
    lines.push_back("Cummulative Stream Errors/Glitches");
    lines.insert(lines.end(), texts.FaultLines.begin(), texts.FaultLines.end());
    // Wrapped for DefaultTextWidth, since Report() passes no width of its own. No empty line is
    // added here: the one in front of "Cadences" comes from the shared builders.
    const std::vector<std::string> cadences = CadenceSectionLines(engine.Statistics, DefaultTextWidth);
    lines.insert(lines.end(), cadences.begin(), cadences.end());
    return lines;
}

TEST(ReportText, CleanStreamGivesTheWindowTextsLineForLine)
{
    StreamBuilder b;
    b.Sequence();
    Frames(b, 3);
    b.Sequence();
    Frames(b, 3);
    b.SequenceEnd();
    TempDir dir;
    // Puts a file boundary inside the stream. Both sequences are built with the same calls, so
    // with S bytes each and 4 for the end code the cut is at S + 2, in the middle of the second
    // sequence's start code.
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), {b.Size() / 2});

    const TRun run = Report(files);
    EXPECT_EQ(run.Code, ReportExitComplete);
    EXPECT_EQ(run.Err, "");
    // The literal list and the comparison with WindowLines catch different changes: a new wording
    // in the shared builders would alter the report and WindowLines alike and show up only here.
    const std::vector<std::string> expected = {
        "Status: Complete: Total time 1.234 seconds",
        "Total: 2 Sequences, 6 Pictures",
        "Progressive: 0.0% of Sequences, 0.0% of Frames",
        "Size: 720x480",
        "Aspect Ratio: 4:3",
        "Frame Rate: 29.97 fps",
        "",
        "Details",
        "Sequences: 2 without errors, 2 total",
        "Pictures:  6 without errors, 6 total",
        "Frames:    6 without errors, 6 total",
        "",
        "Progressive Sequences: 0 without errors",
        "Progressive Frames:    0 without errors",
        "0.0% of Sequences without errors are progressive",
        "0.0% of Frames without errors are progressive",
        "",
        "Size 720x480: 2 Sequences without errors (100.0%)",
        "4:3 Aspect Ratio: 2 Sequences without errors (100.0%)",
        "Frame Rate 29.97 fps: 2 Sequences without errors (100.0%)",
        "",
        "Cummulative Stream Errors/Glitches",
        "None",
        "",
        "Cadences",
        "Each picture in display order: coding type, then the fields it shows in time",
        "order (T top field, B bottom field, F whole frame of a progressive sequence)",
        "Cadence 1: 2 Sequences without errors (100.0%)",
        "  Name: interlaced TFF",
        "  Progressive sequence: no",
        "  I:TB P:TB P:TB",
    };
    EXPECT_EQ(run.Lines(), expected);
    // Both file counts are 2, so the status carries no remark about files that were not used.
    EXPECT_EQ(run.Lines(), WindowLines(files, CompleteText(FixedElapsed, 2, 2)));
}

TEST(ReportText, MixedStreamShowsMultipleCategoriesErrorsAndFaultMemo)
{
    StreamBuilder b;
    b.Sequence();
    Frames(b, 2);
    SequenceHeaderFields pal;
    // This sequence differs from the default one in size, aspect ratio and frame rate at once,
    // which is what turns the three labels below into "multiple (see Summary)".
    pal.horizontal_size_value = 704;
    pal.vertical_size_value = 576;
    pal.aspect_ratio_information = 3;
    pal.frame_rate_code = 3;
    pal.constrained_parameters_flag = 1; // glitch only
    SequenceExtensionFields progressive;
    progressive.progressive_sequence = 1;
    PictureCodingExtensionFields progressiveFrame;
    // MPEG-2 ties these fields to each other in a progressive 4:2:0 sequence, so they are set
    // together. The fault list checked below has no room for a further line about an inconsistent
    // picture.
    progressiveFrame.progressive_frame = 1;
    progressiveFrame.frame_pred_frame_dct = 1;
    progressiveFrame.chroma_420_type = 1;
    progressiveFrame.top_field_first = 0;
    b.Sequence(pal, progressive);
    Frames(b, 2, progressiveFrame);
    // The broken sequence drops out of the figures without errors. The stream has 3 sequences and
    // 5 pictures, but the percentages are of 2 sequences and 4 frames: 1 of 2 and 2 of 4 are
    // progressive, hence 50.0% twice.
    SequenceHeaderFields broken;
    broken.marker_bit = 0; // error
    b.Sequence(broken);
    Frames(b, 1);
    b.SequenceEnd();
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data());

    const TRun run = Report(files);
    EXPECT_EQ(run.Code, ReportExitComplete);
    const std::vector<std::string> lines = run.Lines();
    EXPECT_EQ(lines, WindowLines(files, CompleteText(FixedElapsed, 1, 1)));
    // Seven lines are the status, the five labels and the error label, which appears because of
    // the third sequence.
    const std::vector<std::string> control(lines.begin(), lines.begin() + 7);
    const std::vector<std::string> expectedControl = {
        "Status: Complete: Total time 1.234 seconds",
        "Total: 3 Sequences, 5 Pictures",
        "Progressive: 50.0% of Sequences, 50.0% of Frames",
        "Size: multiple (see Summary)",
        "Aspect Ratio: multiple (see Summary)",
        "Frame Rate: multiple (see Summary)",
        "STREAM ERRORS",
    };
    EXPECT_EQ(control, expectedControl);
    // Frame rates in the window's table order, not in count order.
    const auto ntsc = std::find(lines.begin(), lines.end(), "Frame Rate 29.97 fps: 1 Sequences without errors (50.0%)");
    // Both rates have one sequence, so their counts cannot decide the order. 29.97 fps has
    // frame_rate_code 4 and 25 fps has code 3, so listing 29.97 first is not the order of the
    // codes either.
    const auto pal25 = std::find(lines.begin(), lines.end(), "Frame Rate 25 fps: 1 Sequences without errors (50.0%)");
    ASSERT_NE(ntsc, lines.end());
    ASSERT_NE(pal25, lines.end());
    EXPECT_LT(ntsc, pal25);
    const auto faultMemo = std::find(lines.begin(), lines.end(), "Cummulative Stream Errors/Glitches");
    ASSERT_LE(faultMemo + 3, lines.end());
    const std::vector<std::string> faults(faultMemo, faultMemo + 3);
    // The first condition guards the second: the fourth line is looked at only when the report
    // goes on after the memo.
    EXPECT_TRUE(faultMemo + 3 == lines.end() || faultMemo[3].empty()); // the memo ends there
    // An error stands without a mark and a glitch carries a G after the name of its header. The
    // glitch leaves the second sequence among those without errors.
    const std::vector<std::string> expectedFaults = {
        "Cummulative Stream Errors/Glitches",
        "sequence_header: marker_bit not set",
        "sequence_header G: constrained_parameters_flag set",
    };
    EXPECT_EQ(faults, expectedFaults);
}

// The lines from "Cadences" to the end of the report.
std::vector<std::string> CadenceSection(const std::vector<std::string>& lines)
{
    // Without the heading, find returns the end and the section is empty, which the size check in
    // the test then reports.
    const auto heading = std::find(lines.begin(), lines.end(), "Cadences");
    return {heading, lines.end()};
}

TEST(ReportText, CadencesSectionNamesEachCadenceAndWrapsItsRow)
{
    // Two sequences of 3:2 pulldown, longer than the 32 positions recorded,
    // and one of field pictures.
    StreamBuilder b;
    // The two pulldown sequences are built alike so that they fall into one cadence with a count
    // of 2. Of 3 sequences that is 66.7%, and the field pictures make up the other 33.3%.
    DisplaySequence(b, PulldownFrames(40, 2));
    DisplaySequence(b, PulldownFrames(40, 2));
    std::vector<DisplayPicture> fields(4);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fields[i].picture_structure = i % 2 == 0 ? 1 : 2;
        fields[i].picture_coding_type = i < 2 ? 1 : 2;
    }
    DisplaySequence(b, fields);
    b.SequenceEnd();
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data());

    std::string pulldownRow;
    // Builds the expected row for the 32 recorded positions of the 40 frames. The cycle shows 3,
    // 2, 3 and 2 fields, and each frame starts with the parity opposite to the last field shown,
    // so the fields keep alternating. Unwrapped, the row has 8 x 18 characters and 31 spaces, 175
    // in all, too long for either width.
    for (int i = 0; i < 32; ++i) {
        static const char* const Cycle[] = {"BTB", "TB", "TBT", "BT"};
        pulldownRow += std::string(i ? " " : "") + (i ? "P:" : "I:") + Cycle[i % 4];
    }
    for (const std::size_t width : {std::size_t{80}, std::size_t{33}}) {
        SCOPED_TRACE(width);
        std::ostringstream out, err;
        // Calls RunReport directly because Report() has no parameter for the width. The TRun below
        // serves just for its Lines().
        EXPECT_EQ(RunReport(files, out, err, false, FixedClock(), width), ReportExitComplete);
        TRun run;
        run.Out = out.str();
        const std::vector<std::string> section = CadenceSection(run.Lines());
        // Makes the fixed indexes valid: 0 is the heading, 1 and 2 the explanation, 3 to 5 the
        // first cadence's count, name and kind, and its row starts at 6.
        ASSERT_GE(section.size(), 10u);
        EXPECT_EQ(section[3], "Cadence 1: 2 Sequences without errors (66.7%)");
        EXPECT_EQ(section[4], "  Name: 3:2 pulldown phase 2");
        EXPECT_EQ(section[5], "  Progressive sequence: no");
        // The row: wrapped within the width, nothing lost.
        std::string row;
        // Collects the row's lines until the next block. rfind with position 0 is a prefix test,
        // and the space in "Cadence " belongs to the start of a numbered block.
        std::size_t line = 6;
        for (; line < section.size() && section[line].rfind("Cadence ", 0) != 0; ++line) {
            EXPECT_LE(section[line].size(), width) << section[line];
            EXPECT_EQ(section[line].substr(0, 2), "  ");
            // Undoes the wrapping: the indent of two goes and a single space takes the place of
            // each line break. A position split in two or dropped at a break would make the joined
            // row differ.
            row += (row.empty() ? "" : " ") + section[line].substr(2);
        }
        // The row begins at index 6, so a row on a single line would leave the index at 7.
        EXPECT_GT(line, 7u); // more than one line
        EXPECT_EQ(row, pulldownRow);
        // Runs to the end of the output, so the comparison also shows that nothing follows the
        // last cadence.
        const std::vector<std::string> fieldBlock(section.begin() + static_cast<long>(line), section.end());
        const std::vector<std::string> expectedFieldBlock = {
            "Cadence 2: 1 Sequences without errors (33.3%)",
            "  Name: field pictures TFF",
            "  Progressive sequence: no",
            "  I:T I:B P:T P:B",
        };
        EXPECT_EQ(fieldBlock, expectedFieldBlock);
    }
}

TEST(ReportText, OutputWidthIsTheTerminalsOrEighty)
{
    struct TWidthCase {
        const char* Name;
        bool Terminal;
        // 0 stands for a terminal that gives no window size; then COLUMNS is looked at.
        unsigned WindowColumns;
        // The text of COLUMNS, or nullptr when there is none.
        const char* Columns;
        std::size_t Expected;
    };
    // The order of preference: output that is no terminal gets 80 whatever else is known, then the
    // window size wins over COLUMNS (132 against 100), then COLUMNS counts if the whole text is a
    // positive number that fits. "100x" gives 80 and not 100, so a number at the start is not
    // enough.
    const TWidthCase cases[] = {
        {"not a terminal", false, 132, "100", 80},
        {"terminal window size", true, 132, "100", 132},
        {"COLUMNS without window size", true, 0, "100", 100},
        {"neither", true, 0, nullptr, 80},
        {"COLUMNS not a number", true, 0, "wide", 80},
        {"COLUMNS with trailing text", true, 0, "100x", 80},
        {"COLUMNS zero", true, 0, "0", 80},
        {"COLUMNS negative", true, 0, "-5", 80},
        {"COLUMNS beyond any integer", true, 0, "999999999999999999999999", 80},
    };
    for (const TWidthCase& c : cases)
        EXPECT_EQ(ChooseOutputWidth(c.Terminal, c.WindowColumns, c.Columns), c.Expected) << c.Name;
}

// How runs end: the status line and the exit code.
struct TEndCase {
    const char* Name;
    int Code;
    // Without the "Status: " in front, since both the direct check and WindowLines add it.
    std::string Status;
    // False for runs that end before there is anything to count: their report is the status line
    // alone.
    bool HasDetails;
    // The lines after the status about what was not counted or not read.
    std::vector<std::string> Notes = {};
};

TEST(ReportText, StatusLineAndExitCodeFollowTheWayTheRunEnds)
{
    TempDir dir;
    StreamBuilder endless;
    endless.Sequence();
    Frames(endless, 2);
    // Taken before the second header is written, so it is the offset of that header's start code,
    // the place the note has to name.
    const std::size_t lastStart = endless.Size();
    endless.Sequence();
    Frames(endless, 2);

    StreamBuilder noHeader;
    // Three stray bytes, then an extension start code (B5). There is a start code to find, but
    // none of a sequence header (B3).
    noHeader.Bytes({1, 2, 3, 0, 0, 1, 0xB5, 9, 9});

    StreamBuilder endInSecond;
    endInSecond.Sequence();
    Frames(endInSecond, 2);
    // The cuts on both sides of the end code leave the second file with nothing but its 4 bytes.
    // Two files are then used, and the unread part starts at byte 0 of file 2, because the status
    // counts files and the note numbers them from 0.
    const std::size_t firstCut = endInSecond.Size();
    endInSecond.SequenceEnd();
    const std::size_t secondCut = endInSecond.Size();
    endInSecond.Sequence(); // third file: never read
    Frames(endInSecond, 1);

    StreamBuilder endInFirst;
    endInFirst.Sequence();
    Frames(endInFirst, 1).SequenceEnd();
    // Here the end code closes the first file, so the unread part begins with the next file and
    // not with an offset in the current one.
    const std::size_t onlyCut = endInFirst.Size();
    endInFirst.Sequence();

    // The files of the whole table are written before the first run starts, so WriteSplit has to
    // give new names at each call; a reused name would replace the input of an earlier case. In
    // the third case the empty file comes first and ends the run although a good file follows it.
    const std::vector<std::pair<TEndCase, std::vector<std::string>>> cases = {
        {{"no end code",
          ReportExitError,
          "ERROR: Ran out of files before reaching end (Total time 1.234 seconds)",
          true,
          {"Not counted: 2 pictures of the last sequence, which has no sequence_end_code; its "
           "sequence_header_code is in file 0 at byte " +
           std::to_string(lastStart)}},
         WriteSplit(dir, endless.Data())},
        {{"no sequence header", ReportExitError, "ERROR: No sequence_header found (Total time 1.234 seconds)", false},
         WriteSplit(dir, noHeader.Data())},
        {{"empty first file", ReportExitError, "ERROR: Encountered empty file (Total time 1.234 seconds)", false},
         Concat({dir.Write("empty.m2v", {})}, WriteSplit(dir, endInFirst.Data()))},
        {{"end code in the second of three",
          ReportExitComplete,
          "Complete: Total time 1.234 seconds (only used first 2 files)",
          true,
          {"Not read: " + std::to_string(endInSecond.Size() - secondCut) +
           " bytes after the sequence_end_code, from file 2 at byte 0 on; a sequence_header_code follows it "
           "directly"}},
         WriteSplit(dir, endInSecond.Data(), {firstCut, secondCut})},
        {{"end code in the first of two",
          ReportExitComplete,
          "Complete: Total time 1.234 seconds (only used first file)",
          true,
          {"Not read: " + std::to_string(endInFirst.Size() - onlyCut) +
           " bytes after the sequence_end_code, from file 1 at byte 0 on; a sequence_header_code follows it "
           "directly"}},
         WriteSplit(dir, endInFirst.Data(), {onlyCut})},
    };
    for (const auto& [c, files] : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Report(files);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_EQ(run.Err, "");
        const std::vector<std::string> lines = run.Lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], "Status: " + c.Status);
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Details") != lines.end(), c.HasDetails);
        // A report with details is compared from the first line to the last, notes included.
        // Without details there is no engine output to compare with, so the line count is checked
        // instead.
        if (c.HasDetails) {
            EXPECT_EQ(lines, WindowLines(files, c.Status, c.Notes));
        }
        else {
            EXPECT_EQ(lines.size(), 1u);
        }
    }
}

TEST(ReportText, EndlessStreamStillReportsTheSequencesClosedBeforeTheEnd)
{
    StreamBuilder b;
    // The first two sequences are closed by the header that follows them, not by an end code. That
    // leaves 2 x 2 pictures counted and the last 2 open.
    for (int i = 0; i < 3; ++i) {
        b.Sequence();
        Frames(b, 2);
    }
    TempDir dir;
    const TRun run = Report(WriteSplit(dir, b.Data()));
    EXPECT_EQ(run.Code, ReportExitError);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_GE(lines.size(), 3u);
    // The third sequence never closes: its pictures are not counted, and the
    // line after the status says so.
    EXPECT_TRUE(lines[1].starts_with("Not counted: 2 pictures of the last sequence"));
    EXPECT_EQ(lines[2], "Total: 2 Sequences, 4 Pictures");
}

struct TUsageCase {
    const char* Name;
    std::vector<std::string> Arguments;
    int Code;
    bool StdoutEmpty;
    // The start that standard error must have. Empty is a rule of its own: standard error must
    // then be empty too.
    std::string ErrStart;
};

TEST(ReportUsage, ExitCodesAndStreamsForUsageErrorsHelpAndVersion)
{
    TempDir dir;
    const std::string good = OneFrameStream(dir, "good.m2v");
    const std::string empty = dir.Write("empty.m2v", {});
    // Usage errors leave standard output empty, so a caller that reads the report from there gets
    // no partial text. "--" ends the options and the argument after it is a file. Files that are
    // all empty count as a usage error, unlike an empty first file followed by others, which is an
    // error of the run.
    const std::vector<TUsageCase> cases = {
        {"no arguments", {}, ReportExitUsage, true, "telvarin-report: no files listed"},
        {"unknown option", {"--bogus", good}, ReportExitUsage, true, "telvarin-report: unknown option --bogus"},
        {"json with pictures", {"--json", "--pictures", good}, ReportExitUsage, true, "telvarin-report: --json"},
        {"only options", {"--json"}, ReportExitUsage, true, "telvarin-report: no files listed"},
        {"only empty files", {empty, empty}, ReportExitUsage, true, "All files selected have zero size\n"},
        {"help", {"--help"}, ReportExitComplete, false, ""},
        {"version", {"--version"}, ReportExitComplete, false, ""},
        {"good file", {good}, ReportExitComplete, false, ""},
        {"dash dash", {"--", good}, ReportExitComplete, false, ""},
    };
    for (const TUsageCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Report(c.Arguments);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_EQ(run.Out.empty(), c.StdoutEmpty);
        // Compares just the beginning, since a usage message may go on after it. If the message is
        // shorter than expected, substr gives what there is and the comparison fails.
        EXPECT_EQ(run.Err.substr(0, c.ErrStart.size()), c.ErrStart);
        if (c.ErrStart.empty()) {
            EXPECT_EQ(run.Err, "");
        }
    }
    EXPECT_EQ(Report({"--version"}).Out, "telvarin-report 0.2\n");
}

TEST(ReportUsage, AnEntryThatIsNoRegularFileIsRefusedAtOnceByName)
{
    TempDir dir;
    const std::string good = OneFrameStream(dir, "good.m2v");
    const std::filesystem::path pipe = dir.Path() / "pipe.m2v";
    // The pipe gets no writer. Opening it for reading in the ordinary way would block, so the
    // report has to look at the kind of the entry before it opens it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::filesystem::path pipeLink = dir.Path() / "pipe-link.m2v";
    // The link has to be followed: the reason expected for it is that of the pipe behind it, under
    // the link's own name.
    std::filesystem::create_symlink(pipe, pipeLink);
    const std::string unreadable = OneFrameStream(dir, "unreadable.m2v");
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    const bool root = ::access(unreadable.c_str(), R_OK) == 0; // reads whatever the permissions
    const std::string pipeReason = "a pipe, not a regular file (- reads standard input)";
    struct TCase {
        const char* Kind;
        std::string Entry;
        std::string Reason; // why, after the entry's name
    };
    std::vector<TCase> cases = {
        {"missing", (dir.Path() / "missing.m2v").string(), "no such file"},
        {"folder", dir.Path().string(), "a folder, not a file (--each checks the streams in folders)"},
        {"named pipe without writer", pipe.string(), pipeReason}, // an ordinary open waits for a writer
        {"link to a named pipe", pipeLink.string(), pipeReason},
        {"null device", "/dev/null", "a device, not a regular file"},
        {"zero device", "/dev/zero", "a device, not a regular file"},
    };
    if (!root)
        cases.push_back({"unreadable", unreadable, "permission denied"});
    for (const auto& [kind, entry, reason] : cases) {
        SCOPED_TRACE(kind);
        // A wrong open of the pipe would wait without end and reading the zero device would not
        // finish, so the test needs a time limit to fail instead of hanging.
        const TWatchdog watchdog(std::string("the report on ") + kind, std::chrono::seconds(30));
        // Found before any analysis starts, wherever it is listed.
        for (const std::vector<std::string>& files : {std::vector<std::string>{entry}, {good, entry}, {entry, good}}) {
            // The same result is expected with the bad entry alone, last and first. With the good
            // file in front, empty output shows that no report on it was started.
            const TRun run = Report(files);
            EXPECT_EQ(run.Code, ReportExitUsage);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(run.Err, "Unable to open " + entry + ": " + reason + "\n");
        }
    }
}

TEST(ReportUsage, AReportThatCannotBeWrittenIsNotASuccess)
{
    TempDir dir;
    const std::string file = OneFrameStream(dir, "unwritten.m2v");
    // One run for the text, one for the JSON and one for the tables, as each of these forms has to
    // notice a failed stream. The input is complete, so the error code can come only from the
    // writing.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{file}, {"--json", file}, {"--pictures", file}}) {
        SCOPED_TRACE(arguments.front());
        std::ostream unwritable(nullptr); // every write fails
        std::ostringstream err;
        EXPECT_EQ(RunReport(arguments, unwritable, err, false, FixedClock()), ReportExitError);
        EXPECT_EQ(err.str(), "telvarin-report: cannot write the report\n");
    }
}

TEST(ReportUsage, ProgressLineOnlyWhenAskedFor)
{
    TempDir dir;
    const std::string file = OneFrameStream(dir, "progress.m2v");
    std::ostringstream out, err;
    EXPECT_EQ(RunReport({file}, out, err, true, FixedClock()), ReportExitComplete);
    EXPECT_NE(err.str().find(ReadingText(file)), std::string::npos);
    // The line is wiped at the end, and stdout holds the same report.
    EXPECT_EQ(err.str().substr(err.str().size() - 4), "\r\x1b[K");
    EXPECT_EQ(out.str(), Report({file}).Out);
}

TEST(ReportJson, StringsAreEscapedAndInvalidUtf8Replaced)
{
    // Control characters, 0x7F included, are escaped. Valid UTF-8 of two, three and four bytes
    // passes unchanged, and each byte of an invalid sequence becomes one U+FFFD: the cut-off E2 82
    // gives two, the surrogate ED A0 80 three. Strings with a NUL are built with their length, as
    // a plain literal would end there.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\n\t\r\x01\x1f\x7f", 6), "\"\\n\\t\\r\\u0001\\u001f\\u007f\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC\""},
        {"lone\x80", "\"lone\xEF\xBF\xBD\""},
        {"overlong\xC0\x80", "\"overlong\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate\xED\xA0\x80", "\"surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"big\xF4\x90\x80\x80", "\"big\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"latin1 \xE9t\xE9", "\"latin1 \xEF\xBF\xBDt\xEF\xBF\xBD\""},
    };
    for (const auto& [raw, json] : cases) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(JsonString(raw), json);
        EXPECT_NO_THROW(ParseJson(JsonString(raw)));
    }
    // The way back: "a", NUL, line feed and quote, four bytes, have to survive escaping and
    // parsing.
    EXPECT_EQ(ParseJson(JsonString(std::string("a\0\n\"", 4))).String, std::string("a\0\n\"", 4));
}

TEST(ReportJson, DocumentParsesAndCarriesCountersHistogramsFaultsAndStatus)
{
    StreamBuilder b;
    b.Sequence();
    Frames(b, 3);
    b.Sequence();
    PictureHeaderFields pGlitch;
    pGlitch.picture_coding_type = IntraCoded;
    b.Picture(pGlitch);
    PictureHeaderFields fcode;
    fcode.picture_coding_type = PredictiveCoded;
    fcode.forward_f_code = 3; // glitch
    fcode.temporal_reference = 1;
    b.Picture(fcode);
    b.SequenceEnd();
    TempDir dir;
    // A file name with a control character and a byte that is not UTF-8.
    const std::string odd = dir.Write(std::string("odd\x01name\xFF.m2v"), b.Data());

    const TRun run = Report({"--json", odd});
    EXPECT_EQ(run.Code, ReportExitComplete);
    JsonValue doc;
    ASSERT_NO_THROW(doc = ParseJson(run.Out)) << run.Out;
    EXPECT_EQ(doc["status"].String, "Complete: Total time 1.234 seconds");
    EXPECT_TRUE(doc["completed"].Bool);
    EXPECT_EQ(doc["files_used"].Number, 1);
    EXPECT_EQ(doc["version"].String, "0.2");
    ASSERT_EQ(doc["files"].Array.size(), 1u);
    // The control character comes back from its escape unchanged, but the byte FF was replaced by
    // U+FFFD, so this name alone does not lead back to the file.
    EXPECT_NE(doc["files"][0].String.find("odd\x01name\xEF\xBF\xBD.m2v"), std::string::npos);
    EXPECT_EQ(doc["Sequences"].Number, 2);
    EXPECT_EQ(doc["Pictures"].Number, 5);
    EXPECT_EQ(doc["Frames"].Number, 5);
    // Both sequences count as without errors, since the forward_f_code of 3 is a glitch and not an
    // error.
    EXPECT_EQ(doc["SequencesWithoutErrors"].Number, 2);
    // These arrays are indexed by the code in the sequence header. Aspect ratio codes 0 to 4 need
    // 5 entries and frame rate codes 0 to 8 need 9; both sequences have codes 2 (4:3) and 4 (29.97
    // fps).
    ASSERT_EQ(doc["AspectRatios"].Array.size(), 5u);
    EXPECT_EQ(doc["AspectRatios"][2].Number, 2);
    ASSERT_EQ(doc["FrameRates"].Array.size(), 9u);
    EXPECT_EQ(doc["FrameRates"][4].Number, 2);
    const JsonValue& sizes = doc["Sizes"]["Entries"];
    ASSERT_EQ(sizes.Array.size(), 1u);
    EXPECT_EQ(sizes[0]["horizontal_size"].Number, 720);
    EXPECT_EQ(sizes[0]["vertical_size"].Number, 480);
    EXPECT_EQ(sizes[0]["count"].Number, 2);
    EXPECT_EQ(doc["Sizes"]["OtherCount"].Number, 0);

    // Two cadences: three I/P frames, and two frames.
    const JsonValue& cadences = doc["Cadences"]["Entries"];
    // The sequences differ in length, 3 pictures against 2, so their positions differ and they are
    // separate entries although both are named "interlaced TFF".
    ASSERT_EQ(cadences.Array.size(), 2u);
    for (const JsonValue& cadence : cadences.Array) {
        // The array has its full 32 positions even for these short sequences. Positions after the
        // last picture are filled with zeros, which a reader can tell by coding type 0, as no
        // picture has that type.
        ASSERT_EQ(cadence["positions"].Array.size(), 32u);
        EXPECT_EQ(cadence["count"].Number, 1);
        EXPECT_EQ(cadence["name"].String, "interlaced TFF");
        EXPECT_EQ(cadence.Object.size(), 4u); // count, name, progressive_sequence, positions
        EXPECT_FALSE(cadence["progressive_sequence"].Bool);
        const JsonValue& first = cadence["positions"][0];
        EXPECT_EQ(first["picture_coding_type"].Number, 1);
        EXPECT_EQ(first["picture_structure"].Number, 3);
        EXPECT_TRUE(first["top_field_first"].Bool);
        EXPECT_FALSE(first["repeat_first_field"].Bool);
        EXPECT_EQ(cadence["positions"][1]["picture_coding_type"].Number, 2);
        EXPECT_EQ(cadence["positions"][31]["picture_coding_type"].Number, 0); // no picture there
    }

    // The glitch shows up twice: in the picture's own faults with its cause, and here as a bit
    // saying that the sequence has such pictures. It is the only entry in both lists.
    const JsonValue& sequenceFaults = doc["SequenceFaults"];
    EXPECT_EQ(sequenceFaults["value"].String, "0800");
    ASSERT_EQ(sequenceFaults["bits"].Array.size(), 1u);
    EXPECT_EQ(sequenceFaults["bits"][0]["name"].String, "sqPictureGlitches");
    EXPECT_EQ(sequenceFaults["bits"][0]["message"].String, "general G: pictures with stream glitches in sequence");
    const JsonValue& pictureFaults = doc["PictureFaults"];
    EXPECT_EQ(pictureFaults["value"].String, "00100000");
    ASSERT_EQ(pictureFaults["bits"].Array.size(), 1u);
    EXPECT_EQ(pictureFaults["bits"][0]["bit"].String, "00100000");
    EXPECT_EQ(pictureFaults["bits"][0]["name"].String, "pcForwardFCode");
    EXPECT_EQ(pictureFaults["bits"][0]["message"].String, "picture_header G: forward_f_code not 0x7");
}

TEST(ReportJson, FailedConstructionGivesZeroCountsAndTheErrorStatus)
{
    TempDir dir;
    // The file has an extension start code but no sequence header, so there are no statistics to
    // print. The document must still have its counters and lists, at zero and empty, so that a
    // reader needs no special case.
    const TRun run = Report({"--json", dir.Write("none.m2v", {0, 0, 1, 0xB5, 1})});
    EXPECT_EQ(run.Code, ReportExitError);
    const JsonValue doc = ParseJson(run.Out);
    EXPECT_EQ(doc["status"].String, "ERROR: No sequence_header found (Total time 1.234 seconds)");
    EXPECT_FALSE(doc["completed"].Bool);
    EXPECT_EQ(doc["Sequences"].Number, 0);
    EXPECT_EQ(doc["files_used"].Number, 0);
    EXPECT_TRUE(doc["Cadences"]["Entries"].Array.empty());
    EXPECT_TRUE(doc["SequenceFaults"]["bits"].Array.empty());
}

std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    // Splits at tabs and keeps empty fields, so the indexes stay in step with the header line.
    // After the last tab, find gives npos and substr takes the rest of the line; an empty line
    // gives one empty field.
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::size_t Column(const std::vector<std::string>& header, const std::string& name)
{
    const auto found = std::find(header.begin(), header.end(), name);
    // A missing column throws with its name, which fails the test with a clear message. Returning
    // the end position would make callers read past the row.
    if (found == header.end())
        throw std::out_of_range("no column " + name);
    return static_cast<std::size_t>(found - header.begin());
}

TEST(ReportPictures, EveryRecordWithItsColumnsAndItsLocationInTheFiles)
{
    // Sequences of 3, 25 and 2 pictures, split across three files, one cut
    // inside a picture's start code and one inside a sequence header.
    struct TPlaced {
        std::size_t Sequence;
        // Counted from the start of the whole stream, before it is split into files; the location
        // function below turns it into a file and an offset there.
        std::size_t Offset;
        std::uint32_t temporal_reference;
    };
    std::vector<std::size_t> sequenceOffsets;
    std::vector<TPlaced> pictures;
    StreamBuilder b;
    // Two bytes in front of the first header, so that the first sequence is expected at offset 2
    // and not at 0.
    b.Bytes({0x12, 0x34});
    const int counts[] = {3, 25, 2};
    for (std::size_t s = 0; s < 3; ++s) {
        sequenceOffsets.push_back(b.Size());
        b.Sequence();
        for (int i = 0; i < counts[s]; ++i) {
            PictureHeaderFields header;
            header.temporal_reference = static_cast<std::uint32_t>(i);
            header.picture_coding_type = i == 0 ? 1 : 3;
            // Recorded before the picture is appended, so the size at this moment is the offset of
            // its start code.
            pictures.push_back({s, b.Size(), header.temporal_reference});
            b.Picture(header);
        }
    }
    b.SequenceEnd();
    // The first cut leaves two bytes of a picture's start code in file 0 and the second one byte
    // of a sequence header in file 1. The records have to name the file where the start code
    // begins, not the one where it ends. The cuts must be ascending for the search below.
    const std::vector<std::size_t> cuts = {pictures[1].Offset + 2, sequenceOffsets[2] + 1};
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), cuts);
    // The number of cuts at or before an offset is the index of its file. With cuts at 100 and
    // 900, offset 98 is file 0 at 98, offset 100 is file 1 at 0 and offset 950 is file 2 at 50.
    // The results are strings because the table's fields are text.
    const auto location = [&](std::size_t offset) {
        const auto file = static_cast<std::size_t>(std::upper_bound(cuts.begin(), cuts.end(), offset) - cuts.begin());
        return std::pair<std::string, std::string>{std::to_string(file),
                                                   std::to_string(offset - (file ? cuts[file - 1] : 0))};
    };

    const TRun run = Report(Concat({"--pictures"}, files));
    EXPECT_EQ(run.Code, ReportExitComplete);
    const std::vector<std::string> lines = run.Lines();
    ASSERT_GE(lines.size(), 2u + 3u + pictures.size());
    const std::vector<std::string> sequenceHeader = Fields(lines[0]);
    const std::vector<std::string> pictureHeader = Fields(lines[1]);
    EXPECT_EQ(sequenceHeader[0], "#sequence");
    EXPECT_EQ(pictureHeader[0], "#picture");

    std::size_t sequenceRows = 0, pictureRows = 0;
    std::size_t line = 2;
    // The tables end at the first empty line, and line keeps that position for the check of the
    // report after them.
    for (; line < lines.size() && !lines[line].empty(); ++line) {
        const std::vector<std::string> f = Fields(lines[line]);
        if (f[0] == "sequence") {
            SCOPED_TRACE("sequence row " + std::to_string(sequenceRows));
            ASSERT_EQ(f.size(), sequenceHeader.size());
            ASSERT_LT(sequenceRows, 3u);
            EXPECT_EQ(f[Column(sequenceHeader, "SequenceNumber")], std::to_string(sequenceRows));
            EXPECT_EQ(f[Column(sequenceHeader, "Pictures")], std::to_string(counts[sequenceRows]));
            EXPECT_EQ(f[Column(sequenceHeader, "horizontal_size")], "720");
            EXPECT_EQ(f[Column(sequenceHeader, "progressive_sequence")], "false");
            // The bytes are printed as two hex digits each, so the first 8 digits are the 4 bytes
            // of the start code.
            EXPECT_EQ(f[Column(sequenceHeader, "HeaderBytes")].substr(0, 8), "000001B3");
            EXPECT_EQ(f[Column(sequenceHeader, "Faults")], "0000");
            const auto [file, offset] = location(sequenceOffsets[sequenceRows]);
            EXPECT_EQ(f[Column(sequenceHeader, "StartFileIndex")], file);
            EXPECT_EQ(f[Column(sequenceHeader, "StartFileOffset")], offset);
            ++sequenceRows;
        }
        else {
            SCOPED_TRACE("picture row " + std::to_string(pictureRows));
            ASSERT_EQ(f[0], "picture");
            ASSERT_EQ(f.size(), pictureHeader.size());
            ASSERT_LT(pictureRows, pictures.size());
            const TPlaced& placed = pictures[pictureRows];
            // Picture rows come as they are parsed, before the row of their
            // sequence, which closes after them.
            EXPECT_EQ(sequenceRows, placed.Sequence);
            EXPECT_EQ(f[Column(pictureHeader, "SequenceNumber")], std::to_string(placed.Sequence));
            // The expected index is found by stepping back while the sequence stays the same. Row
            // 3 is the first picture of the second sequence and gets 0; row 27 is its last and
            // gets 24.
            std::size_t index = 0;
            for (std::size_t k = pictureRows; k > 0 && pictures[k - 1].Sequence == placed.Sequence; --k)
                ++index;
            EXPECT_EQ(f[Column(pictureHeader, "PictureIndex")], std::to_string(index));
            EXPECT_EQ(f[Column(pictureHeader, "temporal_reference")], std::to_string(placed.temporal_reference));
            EXPECT_EQ(f[Column(pictureHeader, "picture_coding_type")], index == 0 ? "1" : "3");
            EXPECT_EQ(f[Column(pictureHeader, "picture_structure")], "3");
            EXPECT_EQ(f[Column(pictureHeader, "top_field_first")], "true");
            EXPECT_EQ(f[Column(pictureHeader, "f_code[0][0]")], "15");
            EXPECT_EQ(f[Column(pictureHeader, "HeaderBytes")].substr(0, 8), "00000100");
            EXPECT_EQ(f[Column(pictureHeader, "Faults")], "00000000");
            const auto [file, offset] = location(placed.Offset);
            EXPECT_EQ(f[Column(pictureHeader, "StartFileIndex")], file);
            EXPECT_EQ(f[Column(pictureHeader, "StartFileOffset")], offset);
            ++pictureRows;
        }
    }
    // The loop checks just the rows that are there, so the totals are needed to notice missing
    // ones.
    EXPECT_EQ(sequenceRows, 3u);
    EXPECT_EQ(pictureRows, pictures.size());
    // The usual report follows after an empty line.
    ASSERT_LT(line + 1, lines.size());
    EXPECT_EQ(lines[line + 1], "Status: Complete: Total time 1.234 seconds");
}

TEST(ReportPictures, SequencesClosedBeforeAFailureAreListed)
{
    StreamBuilder b;
    b.Sequence();
    Frames(b, 2);
    b.Sequence();
    Frames(b, 1); // never closed
    TempDir dir;
    const TRun run = Report(Concat({"--pictures"}, WriteSplit(dir, b.Data())));
    EXPECT_EQ(run.Code, ReportExitError);
    const std::vector<std::string> lines = run.Lines();
    // Two header lines, two picture rows, the sequence row and the empty line. The tab at the end
    // of each compared start makes sure that the number before it is complete.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[2].substr(0, 12), "picture\t0\t0\t");
    EXPECT_EQ(lines[3].substr(0, 12), "picture\t0\t1\t");
    EXPECT_EQ(lines[4].substr(0, 11), "sequence\t0\t");
    // The empty line comes right after the closed sequence, so the picture of the sequence that
    // was left open has no row.
    EXPECT_EQ(lines[5], "");
}

TEST(ReportPictures, StuffingPastTheKeptBytesIsCountedInTheTablesAndTheJson)
{
    // 5000 zeros before the sequence extension, 6000 before the first
    // picture's coding extension.
    StreamBuilder b;
    // The parts are added one by one because the zeros have to lie inside the header, between its
    // two start codes. Zero bytes before a start code are allowed, so no fault is expected from
    // them.
    b.SequenceHeader().Zeros(5000).SequenceExtension();
    b.PictureHeader().Zeros(6000).PictureCodingExtension().Slice();
    b.Picture();
    b.SequenceEnd();
    // A sequence header of 12 bytes and its extension of 10 make 22; a picture header of 8 and its
    // coding extension of 9 make 17. With the zeros that is 5022 and 6017 bytes, and what exceeds
    // the limit is expected in the column.
    const std::string sequenceNotKept = std::to_string(22 + 5000 - HeaderBytesLimit);
    const std::string pictureNotKept = std::to_string(17 + 6000 - HeaderBytesLimit);
    TempDir dir;
    const std::string file = dir.Write("stuffed.m2v", b.Data());

    const TRun pictures = Report({"--pictures", file});
    EXPECT_EQ(pictures.Code, ReportExitComplete);
    const std::vector<std::string> lines = pictures.Lines();
    ASSERT_GE(lines.size(), 5u);
    const std::vector<std::string> sequenceHeader = Fields(lines[0]);
    const std::vector<std::string> pictureHeader = Fields(lines[1]);
    const std::vector<std::string> first = Fields(lines[2]);
    const std::vector<std::string> second = Fields(lines[3]);
    const std::vector<std::string> sequence = Fields(lines[4]);
    ASSERT_EQ(sequence.size(), sequenceHeader.size());
    ASSERT_EQ(first.size(), pictureHeader.size());
    EXPECT_EQ(sequence[Column(sequenceHeader, "HeaderBytesNotKept")], sequenceNotKept);
    // Two hex digits per byte kept, so a header that was cut fills exactly twice the limit.
    EXPECT_EQ(sequence[Column(sequenceHeader, "HeaderBytes")].size(), 2 * HeaderBytesLimit);
    EXPECT_EQ(sequence[Column(sequenceHeader, "Faults")], "0000");
    EXPECT_EQ(first[Column(pictureHeader, "HeaderBytesNotKept")], pictureNotKept);
    EXPECT_EQ(first[Column(pictureHeader, "HeaderBytes")].size(), 2 * HeaderBytesLimit);
    EXPECT_EQ(second[Column(pictureHeader, "HeaderBytesNotKept")], "0");
    // The second picture has no zeros inside and is kept whole, 17 bytes, which shows that the
    // count starts anew for each header.
    EXPECT_EQ(second[Column(pictureHeader, "HeaderBytes")].size(), 2 * 17u);

    const TRun json = Report({"--json", file});
    EXPECT_EQ(json.Code, ReportExitComplete);
    const JsonValue doc = ParseJson(json.Out);
    // The JSON has one total for sequences and pictures together, 5022 + 6017 less the limit
    // twice.
    EXPECT_EQ(doc["HeaderBytesNotKept"].Number, std::stod(sequenceNotKept) + std::stod(pictureNotKept));
    EXPECT_EQ(doc["PicturesNotKept"].Number, 0);
    EXPECT_EQ(doc["Pictures"].Number, 2);
}

// ---- --timeline and the "timeline" object of --json ----

// Ten top-field-first frames in one file, ten bottom-field-first frames in
// the next: two segments and a field-order event at the join.
std::vector<std::string> TffThenBff(const TempDir& dir)
{
    StreamBuilder first, second;
    PictureCodingExtensionFields bff;
    bff.top_field_first = 0;
    // Bit 12 of the 25-bit time code is the marker bit between minutes and seconds, so the rest is
    // 00:00:00:00. The 1 and 0 after it are closed_gop and broken_link. No end code follows, so
    // the run goes on into the second file.
    Frames(first.Sequence().Gop({1u << 12, 1, 0}), 10);
    // The low six bits of the time code count pictures, so 10 makes it 00:00:00:10, which
    // continues the first file's ten frames.
    Frames(second.Sequence().Gop({1u << 12 | 10, 1, 0}), 10, bff).SequenceEnd();
    return {dir.Write("tff.m2v", first.Data()), dir.Write("bff.m2v", second.Data())};
}

TEST(ReportTimeline, OptionPrintsSharesSegmentsAndEventsAfterTheReport)
{
    TempDir dir;
    const std::vector<std::string> files = TffThenBff(dir);
    std::vector<std::string> arguments = {"--timeline"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const TRun run = Report(arguments);
    EXPECT_EQ(run.Code, ReportExitComplete);
    const std::vector<std::string> lines = run.Lines();
    const auto timeline = std::find(lines.begin(), lines.end(), "Timeline");
    ASSERT_NE(timeline, lines.end()) << run.Out;
    // Offset 30 is the first picture's start code, after 22 bytes of sequence header and extension
    // and 8 of GOP header. Ten frames at 30000/1001 per second last 0.33367 s, printed as 0.334,
    // and twenty end at 0.667. The field order breaks at picture 10, because the frame before it
    // ends with a bottom field and it begins with one.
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
    // Compared up to the last line of the output, so the timeline also has to be the last part of
    // the report.
    EXPECT_EQ(std::vector<std::string>(timeline, lines.end()), expected);

    // Without the option the report ends with its own texts.
    const TRun plain = Report(files);
    EXPECT_EQ(plain.Out.find("Timeline"), std::string::npos);
}

TEST(ReportTimeline, JsonHoldsSharesSegmentsEventsAndNotKeptCounts)
{
    TempDir dir;
    const std::vector<std::string> files = TffThenBff(dir);
    const TRun run = Report({"--json", files[0], files[1]});
    EXPECT_EQ(run.Code, ReportExitComplete);
    JsonValue doc;
    ASSERT_NO_THROW(doc = ParseJson(run.Out)) << run.Out;
    const JsonValue& timeline = doc["timeline"];
    // The JSON gives shares as fractions of 1, where the text prints 50.0 %.
    EXPECT_DOUBLE_EQ(timeline["shares"]["interlaced-tff"].Number, 0.5);
    EXPECT_DOUBLE_EQ(timeline["shares"]["interlaced-bff"].Number, 0.5);

    const JsonValue& segments = timeline["segments"];
    ASSERT_EQ(segments.Array.size(), 2u);
    EXPECT_EQ(segments[1]["mode"].String, "interlaced-bff");
    EXPECT_EQ(segments[1]["first_picture"].Number, 10);
    EXPECT_EQ(segments[1]["pictures"].Number, 10);
    // Times are counted in fields of 1001/60000 s. The ten frames before this segment are 20
    // fields, about 0.33367 s, and its end is at 40. The JSON has them unrounded, unlike the three
    // decimals of the text.
    EXPECT_DOUBLE_EQ(segments[1]["start_seconds"].Number, 20 * 1001.0 / 60000.0);
    EXPECT_DOUBLE_EQ(segments[1]["end_seconds"].Number, 40 * 1001.0 / 60000.0);
    EXPECT_EQ(segments[1]["time_code"].String, "00:00:00:10");
    EXPECT_EQ(segments[1]["file_index"].Number, 1);
    EXPECT_EQ(segments[1]["offset"].Number, 30);

    const JsonValue& events = timeline["events"];
    ASSERT_EQ(events.Array.size(), 3u);
    // Two events share picture 10. The change of mode comes before the break in field order, as in
    // the text, so the latter is at index 2.
    const JsonValue& order = events[2];
    EXPECT_EQ(order["kind"].String, "field-order");
    EXPECT_EQ(order["picture"].Number, 10);
    EXPECT_DOUBLE_EQ(order["seconds"].Number, 20 * 1001.0 / 60000.0);
    EXPECT_EQ(order["time_code"].String, "00:00:00:10");
    EXPECT_EQ(order["file_index"].Number, 1);
    EXPECT_EQ(order["offset"].Number, 30);
    EXPECT_EQ(order["details"].String, "bottom field follows a bottom field");

    EXPECT_EQ(timeline["segments_not_kept"].Number, 0);
    // Each kind of event has a counter of its own for entries that were dropped; with 3 events
    // none should be.
    for (const char* kind : {"field-order", "cadence", "mode", "format", "broken-link", "fault"})
        EXPECT_EQ(timeline["events_not_kept"][kind].Number, 0) << kind;
}

TEST(ReportTimeline, JsonWithoutEngineHasAnEmptyTimeline)
{
    TempDir dir;
    // With no sequence header there is nothing to place on a timeline, but the object and its
    // three parts are expected to be empty rather than to break the document.
    const TRun run = Report({"--json", dir.Write("none.m2v", {0, 0, 1, 0xB5, 1})});
    const JsonValue doc = ParseJson(run.Out);
    EXPECT_TRUE(doc["timeline"]["shares"].Object.empty());
    EXPECT_TRUE(doc["timeline"]["segments"].Array.empty());
    EXPECT_TRUE(doc["timeline"]["events"].Array.empty());
}

} // namespace

// A name from outside cannot drive the terminal: control characters and
// invalid UTF-8 reach standard error escaped, on one line.
TEST(ReportUsage, NamesAndArgumentsAreEscapedOnStandardError)
{
    TempDir dir;
    // The name holds the sequence that sets a terminal's title, a line feed that could pass the
    // rest off as a message of its own, and a byte that is not UTF-8. The file is not created, so
    // the run has to print the name in its refusal.
    const std::string hostile = (dir.Path() / "a\x1b]0;title\x07\nERROR forged\xff.m2v").string();
    const TRun missing = Report({hostile});
    EXPECT_EQ(missing.Code, ReportExitUsage);
    // The escapes are expected as visible text: \x1b, \a for byte 07, \n and \xff. The rest of the
    // name stays readable.
    EXPECT_EQ(missing.Err, UnableToOpenText((dir.Path() / "a\\x1b]0;title\\a\\nERROR forged\\xff.m2v").string()) +
                               ": no such file\n");

    // The same for text that is no file name: ESC [2J would clear the screen if it were printed
    // raw. The checks ask both that no escape character gets through and that its visible form is
    // there.
    const TRun option = Report({"--\x1b[2Jx"});
    EXPECT_EQ(option.Code, ReportExitUsage);
    EXPECT_EQ(option.Err.find('\x1b'), std::string::npos);
    EXPECT_NE(option.Err.find("unknown option --\\x1b[2Jx"), std::string::npos);
}

} // namespace Telvarin::Test
