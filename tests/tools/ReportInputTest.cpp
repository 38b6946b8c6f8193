// telvarin-report's inputs as they come: standard input through a real
// pipe (probed from the bytes read, never seeked), entries refused with
// their reason, files removed or cut short while the run reads them, and
// names that are not valid UTF-8 kept recoverable in the JSON.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "Batch.h"
#include "JsonCheck.h"
#include "Mux.h"
#include "ReportRun.h"
#include "StreamBuilder.h"
#include "StreamGenerator.h"
#include "text/ProgressText.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// sequences of four frame pictures each, ended when withEnd.
std::vector<std::uint8_t> Stream(int sequences, bool withEnd)
{
    StreamBuilder b;
    for (int s = 0; s < sequences; ++s) {
        b.Sequence();
        for (int p = 0; p < 4; ++p) {
            PictureHeaderFields fields;
            fields.picture_coding_type = p == 0 ? IntraCoded : PredictiveCoded;
            fields.temporal_reference = static_cast<std::uint16_t>(p);
            b.Picture(fields);
        }
    }
    if (withEnd)
        b.SequenceEnd();
    return b.Data();
}

std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Standard input of this process replaced by the read end of a pipe that
// a thread fills with bytes and then closes; restored at the end.
class TStandardInputPipe {
public:
    explicit TStandardInputPipe(std::vector<std::uint8_t> bytes) : Bytes(std::move(bytes))
    {
        std::signal(SIGPIPE, SIG_IGN); // a reader that stops early closes the pipe
        Saved = ::dup(STDIN_FILENO);
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        Writer = std::thread([this, end = ends[1]] {
            std::size_t done = 0;
            while (done < Bytes.size()) {
                const ssize_t count = ::write(end, Bytes.data() + done, Bytes.size() - done);
                if (count <= 0)
                    break;
                done += static_cast<std::size_t>(count);
            }
            ::close(end);
        });
    }
    ~TStandardInputPipe()
    {
        ::dup2(Saved, STDIN_FILENO); // the pipe's last read end goes: the writer stops
        ::close(Saved);
        Writer.join();
    }
    TStandardInputPipe(const TStandardInputPipe&) = delete;
    TStandardInputPipe& operator=(const TStandardInputPipe&) = delete;

private:
    std::vector<std::uint8_t> Bytes;
    int Saved = -1;
    std::thread Writer;
};

TRun ReportOfPipe(const std::vector<std::uint8_t>& bytes, std::vector<std::string> arguments)
{
    const TStandardInputPipe input(bytes);
    return Report(arguments);
}

TEST(ReportInput, StandardInputThroughAPipeGivesTheReportOfTheSameFile)
{
    TempDir dir;
    // An elementary stream over many read-ahead blocks, and a transport
    // stream whose kind and video stream the probe finds in the pipe's
    // first bytes, which the run then reads again.
    TGeneratorOptions generated;
    generated.TotalBytes = 3 * 1024 * 1024;
    const std::string elementary = (dir.Path() / "long.m2v").string();
    GenerateStream(elementary, generated);
    const std::string transport = dir.Write("muxed.ts", MuxTransportStream(Stream(3, true)).Bytes);
    for (const std::string& file : {elementary, transport}) {
        SCOPED_TRACE(file);
        const std::vector<std::uint8_t> bytes = ReadAll(file);
        for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--timeline"}}) {
            std::vector<std::string> fromFile = options, fromPipe = options;
            fromFile.push_back(file);
            fromPipe.push_back("-");
            const TRun expected = Report(fromFile);
            const TRun piped = ReportOfPipe(bytes, fromPipe);
            EXPECT_EQ(piped.Code, ReportExitComplete) << piped.Err;
            EXPECT_EQ(piped.Out, expected.Out);
            EXPECT_EQ(piped.Err, "");
        }
        const JsonValue json = ParseJson(ReportOfPipe(bytes, {"--json", "-"}).Out);
        EXPECT_EQ(json["files"].Array.at(0).String, "-");
        EXPECT_EQ(json["Pictures"].Number, ParseJson(Report({"--json", file}).Out)["Pictures"].Number);
    }
}

TEST(ReportInput, StandardInputRefusalsSayWhy)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(1, true));
    const TRun empty = ReportOfPipe({}, {"-"});
    EXPECT_EQ(empty.Code, ReportExitUsage);
    EXPECT_EQ(empty.Err, std::string(ZeroSizeText) + "\n");
    // The pipe seen as a file: named with what it is and what to use.
    const TRun named = ReportOfPipe(Stream(1, true), {"/dev/stdin"});
    EXPECT_EQ(named.Code, ReportExitUsage);
    EXPECT_EQ(named.Err, "Unable to open /dev/stdin: a pipe, not a regular file (- reads standard input)\n");
    const TRun mixed = Report({good, "-"});
    EXPECT_EQ(mixed.Code, ReportExitUsage);
    EXPECT_NE(mixed.Err.find("- (standard input) is read alone"), std::string::npos) << mixed.Err;
    const TRun each = Report({"--each", "-"});
    EXPECT_EQ(each.Code, ReportExitUsage);
    EXPECT_NE(each.Err.find("--each reads no stream from standard input"), std::string::npos) << each.Err;
    // In a list, - is a file of that name, not standard input.
    const std::string list = dir.Write("list", {'-', '\n'});
    const TRun listed = ReportOfPipe(Stream(1, true), {"--each", "--files-from", list});
    EXPECT_EQ(listed.Code, ReportExitUsage);
    EXPECT_NE(listed.Out.find("Unable to open ./-: no such file"), std::string::npos) << listed.Out;
    // A second run reads on from where the first left standard input.
    const TRun again = ReportOfPipe(Stream(1, true), {"-"});
    EXPECT_EQ(again.Code, ReportExitComplete) << again.Err;
}

// Streams refused before a run have a status of their own, without the
// run's "(Total time ...)".
TEST(ReportInput, RefusedStreamsHaveNoRunTimeInTheirStatus)
{
    TempDir dir;
    const std::string elementary = dir.Write("e.m2v", Stream(1, true));
    const std::string empty = dir.Write("empty.mpg", {});
    const std::string missing = (dir.Path() / "missing.ts").string();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--each", "--json", "--stream", "0x100", elementary},
          {"--each", "--json", empty, missing}}) {
        const TRun run = Report(arguments);
        ASSERT_FALSE(run.Lines().empty());
        for (const std::string& line : run.Lines()) {
            const JsonValue json = ParseJson(line);
            EXPECT_NE(json["state"].String, "complete");
            EXPECT_FALSE(json["status"].String.empty()) << line;
            EXPECT_EQ(json["status"].String.find("Total time"), std::string::npos) << line;
        }
    }
}

// The report with a clock whose start does something to the files: the
// start that call (from 1) makes. A run's starts right after its files
// were measured and probed, before any is read; --each makes one more
// first, for its total, before any stream is looked at.
TRun ReportStartingWith(const std::vector<std::string>& arguments, const std::function<void()>& atStart, int call = 1)
{
    std::ostringstream out, err;
    TRun run;
    int calls = 0;
    run.Code = RunReport(arguments, out, err, false, [&] {
        if (++calls == call)
            atStart();
        return TElapsedClock([] { return FixedElapsedMs; });
    });
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

TEST(ReportInput, AFileRemovedOrCutShortDuringTheRunIsNamedInTheErrorLine)
{
    TempDir dir;
    const std::vector<std::uint8_t> whole = Stream(4, true);
    const std::vector<std::string> parts = WriteSplit(dir, whole, {whole.size() / 2});
    const TRun removed = ReportStartingWith({"--json", parts[0], parts[1]}, [&] { std::filesystem::remove(parts[1]); });
    EXPECT_EQ(removed.Code, ReportExitError);
    EXPECT_EQ(ParseJson(removed.Out)["status"].String, "ERROR: Error opening file \"" + parts[1] +
                                                           "\": no such file, removed during the run (Total time " +
                                                           FixedElapsed + ")");

    const std::string cut = dir.Write("cut.m2v", whole);
    const TRun shortened = ReportStartingWith({cut}, [&] { std::filesystem::resize_file(cut, whole.size() / 2); });
    EXPECT_EQ(shortened.Code, ReportExitError);
    EXPECT_NE(shortened.Out.find("; \"" + cut + "\" changed during the run: " + std::to_string(whole.size()) +
                                 " bytes before, " + std::to_string(whole.size() / 2) + " after (Total time "),
              std::string::npos)
        << shortened.Out;

    // Unchanged files: the status as it was.
    const std::string kept = dir.Write("kept.m2v", Stream(2, false));
    const TRun plain = ReportStartingWith({"--json", kept}, [] {});
    EXPECT_EQ(ParseJson(plain.Out)["status"].String,
              std::string("ERROR: Ran out of files before reaching end (Total time ") + FixedElapsed + ")");
}

// --each names a file removed or cut short during its stream's run as the
// single run of the same files does, in the JSON status and the text line
// alike.
TEST(ReportInput, EachNamesAFileRemovedOrCutShortDuringItsRunAsASingleRunDoes)
{
    TempDir dir;
    const std::vector<std::uint8_t> whole = Stream(4, true);
    const std::size_t half = whole.size() / 2;
    // A title set of two parts: one stream of --each, the second part
    // removed; and a file cut to half its size.
    const std::string first = (dir.Path() / "VTS_01_1.VOB").string();
    const std::string second = (dir.Path() / "VTS_01_2.VOB").string();
    const std::string cut = (dir.Path() / "cut.m2v").string();
    struct TCase {
        std::vector<std::string> Files;
        std::function<void()> Change;
        std::string Named; // what the status says of the file
    };
    const TCase cases[] = {
        {{first, second},
         [&] { std::filesystem::remove(second); },
         "Error opening file \"" + second + "\": no such file, removed during the run"},
        {{cut},
         [&] { std::filesystem::resize_file(cut, half); },
         "; \"" + cut + "\" changed during the run: " + std::to_string(whole.size()) + " bytes before, " +
             std::to_string(half) + " after"},
    };
    const auto writeFiles = [&] {
        dir.Write("VTS_01_1.VOB", {whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(half)});
        dir.Write("VTS_01_2.VOB", {whole.begin() + static_cast<std::ptrdiff_t>(half), whole.end()});
        dir.Write("cut.m2v", whole);
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Named);
        writeFiles();
        std::vector<std::string> single = {"--json"};
        single.insert(single.end(), c.Files.begin(), c.Files.end());
        const TRun alone = ReportStartingWith(single, c.Change);
        const std::string status = ParseJson(alone.Out)["status"].String;
        EXPECT_NE(status.find(c.Named), std::string::npos) << status;

        for (const bool json : {true, false}) {
            writeFiles();
            std::vector<std::string> each = {"--each", "-j", "1"};
            if (json)
                each.push_back("--json");
            each.insert(each.end(), c.Files.begin(), c.Files.end());
            const TRun batch = ReportStartingWith(each, c.Change, 2);
            EXPECT_EQ(batch.Code, alone.Code) << batch.Out << batch.Err;
            const std::vector<std::string> lines = batch.Lines();
            ASSERT_EQ(lines.size(), json ? 1u : 3u) << batch.Out; // the text: a header, the line, the total
            if (json)
                EXPECT_EQ(ParseJson(lines[0])["status"].String, status);
            else
                EXPECT_TRUE(lines[1].ends_with("  " + status)) << lines[1];
        }
    }
}

// Percent-decoding, as a reader of the JSON does it.
std::string PercentDecoded(const std::string& text)
{
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() + 0) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        }
        else
            bytes += text[i];
    }
    return bytes;
}

TEST(ReportInput, NamesThatAreNotUtf8AreKeptInFilesBytes)
{
    TempDir dir;
    const std::string latin1 = dir.Write("caf\xE9 100%.m2v", Stream(1, true));
    const std::string valid = dir.Write("caf\xC3\xA9.m2v", Stream(1, true));

    const JsonValue single = ParseJson(Report({"--json", latin1}).Out);
    EXPECT_EQ(single["files"].Array.at(0).String, (dir.Path() / "caf\xEF\xBF\xBD 100%.m2v").string());
    ASSERT_EQ(single["files_bytes"].Array.size(), 1u);
    EXPECT_EQ(PercentDecoded(single["files_bytes"].Array[0].String), latin1);
    EXPECT_TRUE(single["files_bytes"].Array[0].String.ends_with("caf%E9%20100%25.m2v"));

    const TRun each = Report({"--each", "--json", "-j", "1", latin1, valid});
    ASSERT_EQ(each.Lines().size(), 2u);
    const JsonValue first = ParseJson(each.Lines()[0]);
    EXPECT_EQ(PercentDecoded(first["files_bytes"].Array.at(0).String), latin1);
    // Valid names: the lines as they were.
    EXPECT_EQ(each.Lines()[1].find("files_bytes"), std::string::npos);
    EXPECT_EQ(Report({"--json", valid}).Out.find("files_bytes"), std::string::npos);
    // The merge reads such lines as any other.
    const std::string lines = dir.Write("lines.jsonl", std::vector<std::uint8_t>(each.Out.begin(), each.Out.end()));
    EXPECT_EQ(ParseJson(Report({"--merge", "--json", lines}).Out)["streams"].Number, 2);
}

} // namespace
} // namespace Telvarin::Test
