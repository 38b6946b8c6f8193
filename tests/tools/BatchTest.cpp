// telvarin-report --each: which files a folder gives, one line per stream
// whatever happens to the others, the worst exit code, JSON Lines that
// match a run of the file alone, and the same results on any thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "Batch.h"
#include "JsonCheck.h"
#include "Mux.h"
#include "ReportRun.h"
#include "StreamBuilder.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// count sequences of two frame pictures each; ended when withEnd.
std::vector<std::uint8_t> Stream(int count, bool withEnd = true)
{
    StreamBuilder b;
    for (int s = 0; s < count; ++s) {
        b.Sequence();
        PictureHeaderFields i;
        i.picture_coding_type = IntraCoded;
        b.Picture(i);
        PictureHeaderFields p;
        p.picture_coding_type = PredictiveCoded;
        p.temporal_reference = 1;
        b.Picture(p);
    }
    if (withEnd)
        b.SequenceEnd();
    return b.Data();
}

// The line of a stream in text output, found by its path.
std::string LineOf(const TRun& run, const std::string& path)
{
    for (const std::string& line : run.Lines()) {
        if (line.starts_with(path + " "))
            return line;
    }
    return {};
}

TEST(BatchStreams, FoldersGiveTheirStreamFilesRecursivelyAndNamedFilesStayAsNamed)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = Stream(1);
    const std::string b = dir.Write("b.m2v", data);
    const std::string a = dir.Write("a.M2V", data);
    dir.Write("notes.txt", data);
    dir.Write("m2v", data); // no dot: not an extension
    std::filesystem::create_directories(dir.Path() / "deeper" / "x.m2v");
    const std::string inner = (dir.Path() / "deeper" / "x.m2v" / "c.m2v").string();
    std::filesystem::copy_file(b, inner);
    const std::string fifo = (dir.Path() / "pipe.m2v").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory_symlink(dir.Path() / "deeper", dir.Path() / "loop");

    const std::string named = dir.Write("named.dat", data);
    const std::vector<TStreamFiles> streams = CollectStreams({named, dir.Path().string(), "/no/such/file.m2v"});
    // Name order within a folder; the pipe, the folder named like a stream
    // and the link to a folder are not streams of their own.
    const std::vector<TStreamFiles> expected = {{named}, {a}, {b}, {inner}, {"/no/such/file.m2v"}};
    EXPECT_EQ(streams, expected);
}

TEST(BatchStreams, EveryStreamGetsItsLineAndTheWorstExitCodeWins)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(3));
    const std::string cut = dir.Write("cut.m2v", Stream(2, false));
    const std::string empty = dir.Write("empty.m2v", {});
    const std::string missing = (dir.Path() / "missing.m2v").string();
    const std::string fifo = (dir.Path() / "pipe.m2v").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct TCase {
        std::vector<std::string> Files;
        int Code;
    };
    const TCase cases[] = {
        {{good}, ReportExitComplete},     {{good, cut}, ReportExitError},  {{cut, good, missing}, ReportExitUsage},
        {{empty, good}, ReportExitUsage}, {{fifo, good}, ReportExitUsage}, // refused without waiting for a writer
    };
    for (const TCase& c : cases) {
        std::vector<std::string> arguments = {"--each", "-j", "2"};
        arguments.insert(arguments.end(), c.Files.begin(), c.Files.end());
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const TRun run = Report(arguments);
        EXPECT_EQ(run.Code, c.Code);
        EXPECT_EQ(run.Lines().size(), c.Files.size() + 2); // header, streams, total
        for (const std::string& file : c.Files)
            EXPECT_NE(LineOf(run, file), "") << file;
    }

    const TRun run = Report({"--each", good, cut, empty, missing, fifo});
    const std::vector<std::string> lines = run.Lines();
    EXPECT_TRUE(lines.front().starts_with("FILE ")) << lines.front();
    EXPECT_EQ(lines.back(),
              "5 streams: 1 complete, 1 no end code, 0 error, 0 refused, 2 unreadable, 1 empty, 0 not read to the end, "
              "0 no video; 4 sequences, 8 pictures, "
              "0.0 MB in 1.234 seconds");
    const std::map<std::string, std::string> ends = {
        {good, "complete                      3         6        0.0%  0000/00000000  interlaced TFF"},
        {cut, "no end code                   1         2        0.0%  0000/00000000  interlaced TFF  "
              "ERROR: Ran out of files before reaching end (Total time 1.234 seconds)"},
        {empty,
         "empty                         0         0           -  0000/00000000  -  All files selected have zero size"},
        {missing, "unreadable                    0         0           -  0000/00000000  -  Unable to open " + missing +
                      ": no such file"},
        {fifo, "unreadable                    0         0           -  0000/00000000  -  Unable to open " + fifo +
                   ": a pipe, not a regular file (- reads standard input)"},
    };
    std::size_t statusColumn = std::string::npos;
    for (const auto& [file, end] : ends) {
        const std::string line = LineOf(run, file);
        EXPECT_TRUE(line.ends_with(end)) << line;
        // Aligned: the status column starts at the same place on every line.
        const std::size_t column = line.find_first_not_of(' ', file.size());
        EXPECT_EQ(column, statusColumn == std::string::npos ? column : statusColumn) << line;
        statusColumn = column;
    }
    EXPECT_EQ(lines.front().find("STATUS"), statusColumn);
}

// Columns as a terminal shows them, whatever the locale the program runs
// in: wide East Asian characters take two, combining marks none.
TEST(BatchLines, NamesAreAlignedByTheirDisplayWidth)
{
    std::setlocale(LC_ALL, "C"); // the user's locale is not the one the widths come from
    const std::pair<std::string, std::size_t> widths[] = {
        {"plain", 5},
        {"caf\xC3\xA9", 4},              // precomposed e acute
        {"cafe\xCC\x81", 4},             // e and a combining acute accent
        {"\xE6\x97\xA5\xE6\x9C\xAC", 4}, // two CJK ideographs
        {"\xEF\xBC\xA1", 2},             // a fullwidth Latin letter
        {"bad\xFF", 4},                  // a byte that is no UTF-8: one column
    };
    for (const auto& [text, width] : widths)
        EXPECT_EQ(DisplayWidth(text), width) << text;

    TempDir dir;
    std::vector<std::string> files;
    for (const char* name : {"plain.m2v", "caf\xC3\xA9.m2v", "cafe\xCC\x81.m2v", "\xE6\x97\xA5\xE6\x9C\xAC.m2v"})
        files.push_back(dir.Write(name, Stream(1)));
    std::vector<std::string> arguments = {"--each", "-j", "1"};
    arguments.insert(arguments.end(), files.begin(), files.end());
    const TRun run = Report(arguments);
    ASSERT_EQ(run.Lines().size(), files.size() + 2);
    const std::size_t header = run.Lines().front().find("STATUS");
    for (const std::string& file : files) {
        const std::string line = LineOf(run, file);
        const std::size_t state = line.find("complete");
        ASSERT_NE(state, std::string::npos) << line;
        EXPECT_EQ(DisplayWidth(line.substr(0, state)), header) << line;
    }
}

// A folder's streams come at its name's place among its neighbours ("a"
// before "a-b.m2v", though a separator sorts after '-'); a link to a stream
// file is a stream, a link that leads nowhere is not.
TEST(BatchStreams, AFoldersStreamsComeAtItsNameAndLinksToFilesAreStreams)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = Stream(1);
    const std::string ab = dir.Write("a-b.m2v", data);
    std::filesystem::create_directory(dir.Path() / "a");
    const std::string inner = (dir.Path() / "a" / "z.m2v").string();
    std::filesystem::copy_file(ab, inner);
    const std::string upper = dir.Write("Z.mpg", data); // 'Z' sorts before 'a'
    const std::string link = (dir.Path() / "c.ts").string();
    std::filesystem::create_symlink(ab, link);
    std::filesystem::create_symlink(dir.Path() / "gone.m2v", dir.Path() / "dangling.m2v");

    const std::vector<TStreamFiles> expected = {{upper}, {inner}, {ab}, {link}};
    EXPECT_EQ(CollectStreams({dir.Path().string()}), expected);
    EXPECT_EQ(CollectStreams({dir.Path().string() + "/"}), expected);
}

TEST(BatchStreams, FoldersGiveEveryContainerKindAndATitleSetAsOneStream)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = Stream(2);
    const std::vector<std::uint8_t> program = MuxProgramStream(video).Bytes;
    const std::vector<std::uint8_t> transport = MuxTransportStream(video).Bytes;
    for (const char* name : {"a.mpv", "b.MPEG", "c.mpg"})
        dir.Write(name, name[0] == 'a' ? video : program);
    for (const char* name : {"d.ts", "e.M2TS", "f.mts"})
        dir.Write(name, transport);
    dir.Write("notes.txt", video);
    // Title set 1 in parts 1 and 2 (named out of order), its menu (part 0)
    // a stream of its own, title set 2 apart.
    for (const char* name : {"VTS_01_2.VOB", "vts_01_1.vob", "VTS_01_0.VOB", "VTS_02_1.VOB"})
        dir.Write(name, program);
    const auto at = [&](const char* name) { return (dir.Path() / name).string(); };

    const std::vector<TStreamFiles> expected = {
        {at("VTS_01_0.VOB")}, {at("vts_01_1.vob"), at("VTS_01_2.VOB")},
        {at("VTS_02_1.VOB")}, {at("a.mpv")},
        {at("b.MPEG")},       {at("c.mpg")},
        {at("d.ts")},         {at("e.M2TS")},
        {at("f.mts")},
    };
    EXPECT_EQ(CollectStreams({dir.Path().string()}), expected);
    // Parts named one by one (as a list gives them) are one stream too.
    EXPECT_EQ(CollectStreams({at("VTS_01_2.VOB"), at("a.mpv"), at("vts_01_1.vob")}),
              (std::vector<TStreamFiles>{{at("vts_01_1.vob"), at("VTS_01_2.VOB")}, {at("a.mpv")}}));

    const TRun run = Report({"--each", "-j", "2", dir.Path().string()});
    EXPECT_EQ(run.Code, ReportExitComplete) << run.Out << run.Err;
    EXPECT_EQ(run.Lines().size(), expected.size() + 2);
    EXPECT_NE(LineOf(run, at("vts_01_1.vob") + " +1"), "");
    // Each part ends with a sequence_end_code: the run stops at the first
    // one and the title set is not read to the end.
    EXPECT_NE(LineOf(run, at("vts_01_1.vob") + " +1").find("not read to the end           2         4"),
              std::string::npos)
        << run.Out;
    // Read through the end codes, its pictures are those of both parts.
    const TRun through = Report({"--each", "--through-end-codes", dir.Path().string()});
    EXPECT_EQ(through.Code, ReportExitComplete) << through.Out << through.Err;
    EXPECT_NE(LineOf(through, at("vts_01_1.vob") + " +1").find("complete                      4         8"),
              std::string::npos)
        << through.Out;
}

TEST(BatchStreams, EachRefusesAndEndsAsTheSingleRunOfTheSameFiles)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(2));
    const std::string cut = dir.Write("cut.m2v", Stream(2, false));
    const std::string empty = dir.Write("empty.m2v", {});
    const std::string text = dir.Write("text.ts", {'h', 'e', 'l', 'l', 'o', '\n'});
    const std::string transport = dir.Write("t.ts", MuxTransportStream(Stream(2)).Bytes);
    const std::string missing = (dir.Path() / "missing.m2v").string();
    struct TCase {
        std::vector<std::string> Options;
        std::string File;
        const char* State;
    };
    const TCase cases[] = {
        {{}, good, "complete"},
        {{}, cut, "no end code"},
        {{}, text, "no video"}, // no sequence_header_code at all
        {{}, empty, "empty"},
        {{}, missing, "unreadable"},
        {{}, transport, "complete"},
        {{"--stream", "0x100"}, transport, "complete"},
        {{"--stream", "0x1FF"}, transport, "refused"}, // no such PID
        {{"--stream", "0x100"}, good, "refused"},      // an elementary stream has no streams to choose
    };
    for (const TCase& c : cases) {
        std::vector<std::string> single = c.Options, each = {"--each", "--json"};
        single.push_back(c.File);
        each.insert(each.end(), single.begin(), single.end());
        SCOPED_TRACE(::testing::PrintToString(each));
        const TRun alone = Report(single);
        const TRun batch = Report(each);
        EXPECT_EQ(batch.Code, alone.Code) << alone.Err << batch.Out;
        ASSERT_EQ(batch.Lines().size(), 1u);
        const JsonValue line = ParseJson(batch.Lines()[0]);
        EXPECT_EQ(line["state"].String, c.State);
        if (std::string(c.State) == "refused") {
            EXPECT_NE(alone.Err.find(line["status"].String), std::string::npos) << alone.Err;
        }
    }
    // --timeline: the shares and the event counts in the line.
    const TRun timeline = Report({"--each", "--timeline", good});
    EXPECT_NE(LineOf(timeline, good).find("interlaced-tff 100.0 %; events: "), std::string::npos) << timeline.Out;
}

TEST(BatchShards, EveryStreamInExactlyOneShareAndTitleSetsWhole)
{
    // FNV-1a of the path and the NUL that ends it, the same on every machine.
    EXPECT_EQ(StreamHash({"a"}), 0x089be207b544f1e4u);
    struct TCase {
        const char* Text;
        bool Valid;
    };
    for (const TCase& c : {TCase{"0/1", true}, TCase{"2/3", true}, TCase{"3/3", false}, TCase{"1/0", false},
                           TCase{"-1/3", false}, TCase{"1", false}, TCase{"1/3x", false}, TCase{"/3", false}})
        EXPECT_EQ(ParseShard(c.Text).has_value(), c.Valid) << c.Text;

    TempDir dir;
    std::string list;
    std::vector<std::string> named;
    for (int i = 0; i < 12; ++i)
        named.push_back(dir.Write("s" + std::to_string(i) + ".m2v", Stream(1)));
    for (int part = 1; part <= 3; ++part)
        named.push_back(dir.Write("VTS_07_" + std::to_string(part) + ".VOB", MuxProgramStream(Stream(1)).Bytes));
    for (const std::string& file : named)
        list += file + '\0';
    const std::string listFile = dir.Write("list", std::vector<std::uint8_t>(list.begin(), list.end()));

    std::multiset<std::string> seen;
    for (int k = 0; k < 3; ++k) {
        const TRun share =
            Report({"--each", "--json", "--files-from", listFile, "--null", "--shard", std::to_string(k) + "/3"});
        EXPECT_EQ(share.Code, ReportExitComplete) << share.Err;
        for (const std::string& line : share.Lines()) {
            const JsonValue document = ParseJson(line);
            for (const JsonValue& file : document["files"].Array)
                seen.insert(file.String);
            if (document["files"].Array.size() > 1) {
                EXPECT_EQ(document["files"].Array.size(), 3u);
            }
        }
    }
    EXPECT_EQ(seen, std::multiset<std::string>(named.begin(), named.end()));

    // A list of lines: blank lines and a CR before the line end are skipped.
    const std::string lines = "\n" + named[0] + "\r\n" + named[1] + "\n";
    const std::string linesFile = dir.Write("lines", std::vector<std::uint8_t>(lines.begin(), lines.end()));
    const TRun run = Report({"--each", "--files-from", linesFile});
    EXPECT_EQ(run.Code, ReportExitComplete) << run.Err;
    EXPECT_EQ(run.Lines().size(), 4u);
    const TRun noList = Report({"--each", "--files-from", (dir.Path() / "none").string()});
    EXPECT_EQ(noList.Code, ReportExitUsage);
    EXPECT_NE(noList.Err.find("cannot read the list"), std::string::npos);
}

TEST(BatchStreams, JsonLinesMatchARunOfEachFileAloneOnAnyThreadCount)
{
    TempDir dir;
    std::vector<std::string> files;
    for (int i = 1; i <= 6; ++i)
        files.push_back(dir.Write("s" + std::to_string(i) + ".m2v", Stream(i, i % 3 != 0)));
    files.push_back((dir.Path() / "missing.m2v").string());

    std::map<std::string, std::string> single; // file -> its document on one line
    for (const std::string& file : files) {
        const TRun alone = Report({"--json", file});
        if (alone.Code == ReportExitUsage)
            continue; // refused before any document
        single[file] = alone.Out;
    }

    for (const char* jobs : {"1", "2", "4"}) {
        SCOPED_TRACE(jobs);
        std::vector<std::string> arguments = {"--each", "--json", "-j", jobs};
        arguments.insert(arguments.end(), files.begin(), files.end());
        const TRun run = Report(arguments);
        EXPECT_EQ(run.Code, ReportExitUsage);
        const std::vector<std::string> lines = run.Lines();
        ASSERT_EQ(lines.size(), files.size()); // the total goes to standard error
        EXPECT_TRUE(
            run.Err.starts_with("7 streams: 4 complete, 2 no end code, 0 error, 0 refused, 1 unreadable, 0 empty"))
            << run.Err;
        std::vector<std::string> seen;
        for (const std::string& line : lines) {
            const JsonValue document = ParseJson(line);
            const std::string file = document["files"][0].String;
            seen.push_back(file);
            if (single.count(file) == 0) {
                EXPECT_EQ(document["status"].String, "Unable to open " + file + ": no such file");
                EXPECT_FALSE(document["completed"].Bool);
                continue;
            }
            // The document of the file alone, on one line.
            const JsonValue alone = ParseJson(single[file]);
            for (const char* key : {"status", "files_used", "completed", "Sequences", "Pictures", "Frames"}) {
                EXPECT_EQ(document[key].Number, alone[key].Number) << file << " " << key;
                EXPECT_EQ(document[key].String, alone[key].String) << file << " " << key;
                EXPECT_EQ(document[key].Bool, alone[key].Bool) << file << " " << key;
            }
            // The members a merge needs first, then those of the file alone.
            std::vector<std::string> keys,
                aloneKeys = {"stream", "state", "bytes", "mode_microseconds", "event_counts"};
            for (const auto& [key, value] : document.Object)
                keys.push_back(key);
            for (const auto& [key, value] : alone.Object)
                aloneKeys.push_back(key);
            std::sort(aloneKeys.begin(), aloneKeys.end());
            EXPECT_EQ(keys, aloneKeys);
            EXPECT_EQ(document["Cadences"]["Entries"].Array.size(), alone["Cadences"]["Entries"].Array.size());
        }
        std::sort(seen.begin(), seen.end());
        std::vector<std::string> sorted = files;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(seen, sorted);
    }
}

// More lines than one write of them takes: each stream's line once and
// whole, in list order on one thread, and the same lines on two.
TEST(BatchLines, ManyStreamsGiveEveryLineOnceAndWhole)
{
    TempDir dir;
    const std::vector<std::uint8_t> data = Stream(1);
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) {
        const std::string number = std::to_string(i);
        files.push_back(dir.Write("s" + std::string(3 - number.size(), '0') + number + ".m2v", data));
    }
    const TRun one = Report({"--each", "--json", "-j", "1", dir.Path().string()});
    const TRun two = Report({"--each", "--json", "-j", "2", dir.Path().string()});
    EXPECT_EQ(one.Code, ReportExitComplete) << one.Err;
    EXPECT_EQ(two.Code, ReportExitComplete) << two.Err;
    EXPECT_GT(one.Out.size(), std::size_t{1} << 20); // a megabyte of lines: several writes
    std::vector<std::string> seen;
    for (const std::string& line : one.Lines())
        seen.push_back(ParseJson(line)["files"][0].String);
    EXPECT_EQ(seen, files);
    std::vector<std::string> oneLines = one.Lines(), twoLines = two.Lines();
    std::sort(oneLines.begin(), oneLines.end());
    std::sort(twoLines.begin(), twoLines.end());
    EXPECT_EQ(oneLines, twoLines);
}

TEST(BatchStreams, ProgressOnATerminalIsClearedBeforeEveryLine)
{
    TempDir dir;
    std::vector<std::string> arguments = {"--each", "-j", "1"};
    for (int i = 0; i < 4; ++i)
        arguments.push_back(dir.Write("s" + std::to_string(i) + ".m2v", Stream(2)));
    std::ostringstream out, err, quietErr;
    EXPECT_EQ(RunReport(arguments, out, err, true, FixedClock()), ReportExitComplete);
    // The progress line (shown while streams are still being checked)
    // never ends a line of its own and is gone at the end.
    EXPECT_EQ(err.str().find('\n'), std::string::npos);
    if (!err.str().empty()) {
        EXPECT_TRUE(err.str().ends_with("\r\x1b[K"));
        EXPECT_NE(err.str().find("/4 files, "), std::string::npos);
    }
    std::ostringstream quietOut;
    EXPECT_EQ(RunReport(arguments, quietOut, quietErr, false, FixedClock()), ReportExitComplete);
    EXPECT_EQ(out.str(), quietOut.str());
    EXPECT_EQ(quietErr.str(), "");
}

// The report run by another user than the superuser, whom permissions do
// not bind: in a child process that becomes nobody (65534) when this one
// is the superuser. Nullopt when the child cannot change its user (and
// after a failure added to the test when the child fails otherwise).
std::optional<TRun> ReportAsAUser(const std::vector<std::string>& arguments)
{
    if (::geteuid() != 0)
        return Report(arguments);
    constexpr ::uid_t Nobody = 65534;
    constexpr int CannotChangeUser = 77;
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "no pipe to the run as another user";
        return std::nullopt;
    }
    const ::pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0)
            ::_exit(CannotChangeUser);
        const TRun run = Report(arguments);
        const std::string message = std::to_string(run.Code) + "\n" + run.Out;
        for (std::size_t written = 0; written < message.size();) {
            const ::ssize_t done = ::write(channel[1], message.data() + written, message.size() - written);
            if (done <= 0)
                ::_exit(1);
            written += static_cast<std::size_t>(done);
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char buffer[4096];
    for (::ssize_t done; (done = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        message.append(buffer, static_cast<std::size_t>(done));
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "the run as another user could not be started or waited for";
        return std::nullopt;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == CannotChangeUser)
        return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.find('\n') == std::string::npos) {
        ADD_FAILURE() << "the run as another user ended with status " << status;
        return std::nullopt;
    }
    const std::size_t lineEnd = message.find('\n');
    TRun run;
    run.Code = std::stoi(message.substr(0, lineEnd));
    run.Out = message.substr(lineEnd + 1);
    return run;
}

// A folder that cannot be listed has a line that says so and why, with the
// exit status of other unreadable entries; the streams beside it are
// checked.
TEST(BatchStreams, AFolderThatCannotBeListedSaysSoAndWhy)
{
    namespace fs = std::filesystem;
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(1));
    const fs::path locked = dir.Path() / "locked";
    fs::create_directory(locked);
    dir.Write("locked/inner.m2v", Stream(1));
    fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(locked, fs::perms::none);
    const std::optional<TRun> run = ReportAsAUser({"--each", "--json", "-j", "1", dir.Path().string()});
    fs::permissions(locked, fs::perms::owner_all); // for the folder's removal
    if (!run && !HasFailure())
        GTEST_SKIP() << "no user without the superuser's rights to run as";
    ASSERT_TRUE(run);
    EXPECT_EQ(run->Code, ReportExitUsage);
    const std::vector<std::string> lines = run->Lines();
    ASSERT_EQ(lines.size(), 2u) << run->Out;
    const JsonValue folder = ParseJson(lines[1]), file = ParseJson(lines[0]);
    EXPECT_EQ(file["stream"].String, good);
    EXPECT_EQ(file["state"].String, "complete");
    EXPECT_EQ(folder["stream"].String, locked.string());
    EXPECT_EQ(folder["state"].String, "unreadable");
    EXPECT_EQ(folder["status"].String, "Unable to list the folder " + locked.string() + ": " + std::strerror(EACCES));
}

TEST(BatchArguments, UsageErrors)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(1));
    const std::vector<std::vector<std::string>> cases = {
        {"--each", "-j", "0", good}, {"--each", "-j", "x", good},        {"--each", "-j2x", good},
        {"--each", "-json", good},   {"--each", "-j", "257", good},      {"--each", "-j"},
        {"-j", "2", good},           {"--each", "--pictures", good},     {"--each"},
        {"--shard", "0/2", good},    {"--each", "--shard", "2/2", good}, {"--each", "--null", good},
        {"--each", "--files-from"},  {"--merge", "--each", good},        {"--files-from", good},
    };
    for (const std::vector<std::string>& arguments : cases) {
        SCOPED_TRACE(::testing::PrintToString(arguments));
        const TRun run = Report(arguments);
        EXPECT_EQ(run.Code, ReportExitUsage);
        EXPECT_EQ(run.Out.find("complete"), std::string::npos);
        EXPECT_NE(run.Err, "");
    }
    // A folder without stream files is a usage error, not an empty success.
    std::filesystem::create_directory(dir.Path() / "nothing");
    const TRun none = Report({"--each", (dir.Path() / "nothing").string()});
    EXPECT_EQ(none.Code, ReportExitUsage);
    EXPECT_EQ(none.Out, "");
    EXPECT_EQ(Report({"--each", "-j3", good}).Code, ReportExitComplete);
}

TEST(BatchText, ProgressLineTellsFilesBytesRateAndTimeLeft)
{
    EXPECT_EQ(BatchProgressText(0, 200, 0, 1000000000, 0), "0/200 files, 0.0 MB of 1,000.0 MB");
    EXPECT_EQ(BatchProgressText(50, 200, 250000000, 1000000000, 10000),
              "50/200 files, 250.0 MB of 1,000.0 MB, 25.0 MB/s, 0:30 left");
    EXPECT_EQ(BatchProgressText(199, 200, 990000000, 1000000000, 99000),
              "199/200 files, 990.0 MB of 1,000.0 MB, 10.0 MB/s, 0:01 left");
}

} // namespace
} // namespace Telvarin::Test
