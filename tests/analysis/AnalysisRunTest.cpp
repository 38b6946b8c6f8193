// The run driver the window and the report share: measuring the listed
// files without blocking, the engine's options, and how each way a run ends
// is told.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Mux.h"
#include "StreamBuilder.h"
#include "Watchdog.h"
#include "analysis/AnalysisRun.h"
#include "analysis/TelvarinReader.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

using namespace std::chrono_literals;

// Numbers the pictures of each sequence from 0 again. Without withEnd the last sequence has
// nothing after it that closes it, which the tests of a failed run rely on.
std::vector<std::uint8_t> Stream(int sequences, bool withEnd, int pictures = 1)
{
    StreamBuilder b;
    for (int i = 0; i < sequences; ++i) {
        b.Sequence();
        for (int p = 0; p < pictures; ++p) {
            PictureHeaderFields header;
            header.temporal_reference = static_cast<std::uint32_t>(p);
            b.Picture(header);
        }
    }
    if (withEnd)
        b.SequenceEnd();
    return b.Data();
}

// A clock on a fake tick count: every read of the elapsed time sees the
// ticks as they stand.
struct TFakeTicks {
    std::uint32_t Now = 0;
    TStartClock StartClock()
    {
        // Both lambdas hold a pointer to this object, so it must outlive the run that uses the
        // clock.
        return [this] { return ElapsedSince([this] { return Now; }); };
    }
};

TEST(MeasureListedFiles, SizesOfRegularFilesAndLinksToThemAndAllEmptyLists)
{
    TempDir dir;
    const std::string a = dir.Write("a.m2v", std::vector<std::uint8_t>(1500, 7));
    const std::string empty = dir.Write("empty.m2v", {});
    const std::filesystem::path link = dir.Path() / "link.m2v";
    std::filesystem::create_symlink(a, link);

    TListedFiles files;
    // The link counts with the size of its target, so the 1500 bytes of the one file enter the
    // total twice: 1500 + 0 + 1500 = 3000.
    ASSERT_EQ(MeasureListedFiles({a, empty, link.string()}, files), TListCheck::Ready);
    EXPECT_EQ(files.Bytes, (std::vector<std::uint64_t>{1500, 0, 1500}));
    EXPECT_EQ(files.TotalBytes, 3000u);

    EXPECT_EQ(MeasureListedFiles({empty}, files), TListCheck::AllEmpty);
    EXPECT_EQ(MeasureListedFiles({empty, empty}, files), TListCheck::AllEmpty);
    // The same object held three sizes after the first call, so exactly two zeros here also show
    // that a call replaces the earlier sizes instead of adding to them.
    EXPECT_EQ(files.Bytes, (std::vector<std::uint64_t>{0, 0}));
    // A refused entry wins over empty ones before it.
    EXPECT_EQ(MeasureListedFiles({empty, (dir.Path() / "missing.m2v").string()}, files), TListCheck::Unopenable);
    // Refused is an index into the list counted from 0: the missing file is the second entry.
    EXPECT_EQ(files.Refused, 1u);
}

// Sets entries that exist but are no regular files, and one that does not exist, at different
// places among good ones. The links matter because the check has to judge what a link leads to,
// not the link itself.
TEST(MeasureListedFiles, TheFirstEntryThatIsNoRegularFileIsRefusedWithoutBlocking)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(1, true));
    const std::filesystem::path folder = dir.Path() / "folder.m2v";
    std::filesystem::create_directory(folder);
    const std::filesystem::path fifo = dir.Path() / "pipe.m2v";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path fifoLink = dir.Path() / "pipe-link.m2v";
    std::filesystem::create_symlink(fifo, fifoLink);
    const std::filesystem::path nullLink = dir.Path() / "null-link.m2v";
    std::filesystem::create_symlink("/dev/null", nullLink);

    const std::pair<const char*, std::string> cases[] = {
        {"missing", (dir.Path() / "missing.m2v").string()},
        {"folder", folder.string()},
        {"named pipe without writer", fifo.string()}, // an ordinary open waits for a writer
        {"link to a named pipe", fifoLink.string()},
        {"null device", "/dev/null"},
        {"zero device", "/dev/zero"},
        {"link to the null device", nullLink.string()},
    };
    for (const auto& [kind, entry] : cases) {
        SCOPED_TRACE(kind);
        // Lives for one pass of the loop, so the 30 seconds cover all four lists of one kind, and
        // its text tells which kind was being measured.
        const TWatchdog watchdog(std::string("measuring ") + kind, 30s);
        const std::vector<std::vector<std::string>> lists = {
            {entry}, {good, entry}, {entry, good}, {good, entry, entry}};
        for (const std::vector<std::string>& names : lists) {
            TListedFiles files;
            EXPECT_EQ(MeasureListedFiles(names, files), TListCheck::Unopenable);
            // The bad entry leads in the first and third lists, which gives 0. In the other two it
            // comes second, and the list with two bad entries shows that the first of them is the
            // one told.
            EXPECT_EQ(files.Refused, names.front() == entry ? 0u : 1u);
        }
    }
}

// One row of the table: the files in list order, and what the run must tell once it has ended.
// Where no engine comes to exist, FilesUsed and Sequences are 0 as well.
struct TEndCase {
    const char* Name;
    std::vector<std::vector<std::uint8_t>> Files;
    TRunEnd End;
    const char* Failure;
    int FilesUsed;
    bool HasEngine;
    std::uint32_t Sequences; // closed, and seen after the steps
};

TEST(AnalysisRun, EachWayARunEndsIsToldWithTheFilesItUsedAndTheSequencesItClosed)
{
    // The first two rows differ in where the end code stands. Without one in the first file the
    // run goes on into the second and closes 2 + 1 = 3 sequences; with one it stops there, so the
    // second file is neither used nor counted.
    const std::vector<TEndCase> cases = {
        {"end code in the last file", {Stream(2, false), Stream(1, true)}, TRunEnd::Complete, "", 2, true, 3},
        {"end code in the first of two", {Stream(2, true), Stream(1, true)}, TRunEnd::Complete, "", 1, true, 2},
        {"no sequence header", {{1, 2, 3, 0, 0, 1, 0xB5}}, TRunEnd::NoSequenceHeader, "", 0, false, 0},
        {"empty first file", {{}, Stream(1, true)}, TRunEnd::Failed, "Encountered empty file", 0, false, 0},
        // The second step fails; the four sequences it closed are kept.
        {"no end code after a full step",
         {Stream(25, false)},
         TRunEnd::Failed,
         "Ran out of files before reaching end",
         1,
         true,
         24},
    };
    for (const TEndCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.Files.size(); ++i)
            names.push_back(dir.Write(std::to_string(i) + ".m2v", c.Files[i]));

        TAnalysisRun run(names);
        // Adds up what each step leaves in Sequences, which holds the sequences of that step
        // alone. The callback has to run for the failing step too: of 25 sequences the first step
        // closes 20 and the second 4, and the last stays open.
        std::uint32_t seen = 0;
        run.RunToEnd(
            [&](const TTelvarinReader& engine) { seen += static_cast<std::uint32_t>(engine.Sequences.size()); });
        EXPECT_EQ(run.End(), c.End);
        EXPECT_EQ(run.Completed(), c.End == TRunEnd::Complete);
        EXPECT_EQ(run.FailureText(), c.Failure);
        EXPECT_EQ(run.FilesUsed(), c.FilesUsed);
        EXPECT_EQ(run.FileCount(), static_cast<int>(names.size()));
        ASSERT_EQ(run.Engine() != nullptr, c.HasEngine);
        EXPECT_EQ(seen, c.Sequences);
        if (run.Engine() != nullptr) {
            EXPECT_EQ(run.Engine()->Statistics.Sequences, c.Sequences);
            // A further step must report the end again and leave the way the run ended as it was.
            EXPECT_TRUE(run.Step()) << "an ended run stays ended";
            EXPECT_EQ(run.End(), c.End);
        }
    }
}

TEST(AnalysisRun, SteppingOneStepAtATimeEndsLikeRunningToTheEnd)
{
    TempDir dir;
    TAnalysisRun run({dir.Write("a.m2v", Stream(45, true))});
    EXPECT_EQ(run.Engine(), nullptr);
    // Returning true here lets a loop that steps until the end stop even when the run was not
    // started.
    EXPECT_TRUE(run.Step()) << "no engine before Start()";
    ASSERT_TRUE(run.Start());
    std::vector<std::size_t> closed;
    for (bool ended = false; !ended;) {
        ended = run.Step();
        closed.push_back(run.Engine()->Sequences.size());
        // End() has to agree with the result of Step() after every step, not just after the last.
        EXPECT_EQ(run.End(), ended ? TRunEnd::Complete : TRunEnd::NotEnded);
    }
    // Two full steps and a rest of 5 make up the 45 sequences, so a full step is 20.
    EXPECT_EQ(closed, (std::vector<std::size_t>{DefaultStepSize, DefaultStepSize, 5}));
    EXPECT_EQ(run.FilesUsed(), 1);
}

TEST(AnalysisRun, AFailureInTheCallersWorkAfterAStepEndsTheRun)
{
    TempDir dir;
    const std::vector<std::string> names = {dir.Write("a.m2v", Stream(45, true))};
    // From the after-step callback of RunToEnd, and by Fail() after a step.
    TAnalysisRun run(names);
    int steps = 0;
    run.RunToEnd([&](const TTelvarinReader&) {
        // The stream is good for three steps, so a count of 2 shows that the exception stops the
        // loop. It must not leave RunToEnd either: its text becomes the failure text.
        if (++steps == 2)
            throw std::runtime_error("no room for the results");
    });
    EXPECT_EQ(steps, 2);
    EXPECT_EQ(run.End(), TRunEnd::Failed);
    EXPECT_EQ(run.FailureText(), "no room for the results");

    TAnalysisRun stepped(names);
    ASSERT_TRUE(stepped.Start());
    while (!stepped.Step()) {
    }
    ASSERT_TRUE(stepped.Completed());
    // The run has already completed, and Fail() must still turn that into a failure, while the
    // count of files used stays.
    stepped.Fail("no room for the last results");
    EXPECT_EQ(stepped.End(), TRunEnd::Failed);
    EXPECT_EQ(stepped.FailureText(), "no room for the last results");
    EXPECT_EQ(stepped.FilesUsed(), 1);
}

// Counts the records the engine finishes.
class TCounter : public TRecordObserver {
public:
    void PictureClosed(const TSequenceHeader&, std::size_t, const TPictureHeader&) override { ++Pictures; }
    void SequenceClosed(const TSequenceHeader&) override { ++Sequences; }
    std::uint32_t Pictures = 0;
    std::uint32_t Sequences = 0;
};

TEST(AnalysisRun, TheOptionsReachTheEngine)
{
    TempDir dir;
    // Step size, observer and pictures kept.
    {
        // Six pictures more than the window, so that the pictures kept and the pictures counted
        // come out different.
        constexpr int Pictures = static_cast<int>(CadenceWindow) + 6;
        TCounter counter;
        TRunOptions options;
        options.StepSize = 3;
        options.Observer = &counter;
        options.PicturesKept = 0; // never fewer than the cadence window
        TAnalysisRun run({dir.Write("long.m2v", Stream(7, true, Pictures))}, options);
        std::vector<std::size_t> closed;
        std::vector<std::size_t> kept;
        run.RunToEnd([&](const TTelvarinReader& engine) {
            closed.push_back(engine.Sequences.size());
            for (const TSequenceHeader& sequence : engine.Sequences)
                kept.push_back(sequence.Pictures.size());
        });
        ASSERT_TRUE(run.Completed()) << run.FailureText();
        // Seven sequences in steps of 3 leave one for the last step.
        EXPECT_EQ(closed, (std::vector<std::size_t>{3, 3, 1}));
        // The 0 asked for is raised to the window, and each of the seven sequences keeps that many
        // pictures.
        EXPECT_EQ(kept, std::vector<std::size_t>(7, CadenceWindow));
        EXPECT_EQ(counter.Sequences, 7u);
        // The observer hears of every picture, also of the six in each sequence that the record
        // does not keep.
        EXPECT_EQ(counter.Pictures, 7u * Pictures);
    }
    // The stream read from a transport stream with two video programs.
    {
        TransportStreamOptions mux;
        mux.OtherVideo = Stream(3, true);
        const std::string file = dir.Write("two.ts", MuxTransportStream(Stream(2, true), mux).Bytes);
        // The programs hold 2 and 3 sequences, so the count alone tells which one was read. Asking
        // for any video stream must give the same count as naming the first program.
        for (const auto& [stream, sequences] :
             {std::pair<std::uint32_t, std::uint32_t>{AnyVideoStream, 2}, {mux.VideoPid, 2}, {mux.OtherPid, 3}}) {
            SCOPED_TRACE(stream);
            TRunOptions options;
            options.Stream = stream;
            TAnalysisRun run({file}, options);
            run.RunToEnd();
            ASSERT_TRUE(run.Completed()) << run.FailureText();
            EXPECT_EQ(run.Engine()->Statistics.Sequences, sequences);
        }
    }
}

TEST(AnalysisRun, ElapsedTimeCountsFromTheStartAcrossTheWrapOfTheTickCount)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", Stream(45, true));
    const std::string noHeader = dir.Write("none.m2v", {1, 2, 3, 0, 0, 1, 0xB5});
    for (const std::string& file : {good, noHeader}) {
        SCOPED_TRACE(file);
        TFakeTicks ticks;
        // The run starts 1000 ticks later, at 0xFFFFFF00, which leaves 256 ticks before the wrap:
        // steps of 100 reach 200 after the second and cross it in the third.
        ticks.Now = 0xFFFFFF00u - 1000;
        TAnalysisRun run({file}, {}, ticks.StartClock());
        EXPECT_EQ(run.ElapsedMilliseconds(), 0u) << "before the start";
        ticks.Now += 1000; // before the start: not counted
        // The tick count wraps during the third step.
        run.RunToEnd([&](const TTelvarinReader&) { ticks.Now += 100; });
        // Without a sequence header the callback is not called, so no ticks are added during that
        // run.
        const std::uint32_t steps = file == good ? 3 : 0;
        EXPECT_EQ(run.ElapsedMilliseconds(), 100u * steps);
        // The clock goes on after the run has ended. For the file without a header this is where
        // the wrap happens, since its ticks still stand at 0xFFFFFF00; the good file expects 300 +
        // 512 = 812.
        ticks.Now += 0x200; // past 2^32
        EXPECT_EQ(run.ElapsedMilliseconds(), 100u * steps + 0x200);
    }
}

} // namespace
} // namespace Telvarin::Test
