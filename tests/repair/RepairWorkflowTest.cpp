// The repair workflow: its steps in order and its one stop token, which ends
// the pass, both analyses of the proof and the commit, leaving nothing
// behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "StreamBuilder.h"
#include "repair/RepairWorkflow.h"

namespace Telvarin {
namespace {

using namespace Builder;

// count sequences of an I and a P frame picture, top field first.
std::vector<std::uint8_t> Sequences(int count)
{
    StreamBuilder stream;
    PictureHeaderFields intra;
    PictureHeaderFields predicted;
    predicted.temporal_reference = 1;
    predicted.picture_coding_type = PredictiveCoded;
    for (int i = 0; i < count; ++i)
        stream.Sequence().Gop().Picture(intra).Picture(predicted);
    stream.SequenceEnd();
    return stream.Data();
}

std::vector<std::string> FolderEntries(const TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TRepairOptions BottomFieldFirst()
{
    TRepairOptions options;
    options.Operations.FieldOrder = TFieldOrderChange::BottomFirst;
    return options;
}

// The workflow's seam for tests, set for one test.
class TProofSeam {
public:
    explicit TProofSeam(std::function<void(int, std::uint64_t)> seam) { SetRepairProofSeam(std::move(seam)); }
    ~TProofSeam() { SetRepairProofSeam({}); }
    TProofSeam(const TProofSeam&) = delete;
    TProofSeam& operator=(const TProofSeam&) = delete;
};

TEST(RepairWorkflow, WritesAProvenCopy)
{
    TempDir dir;
    const std::string input = dir.Write("a.m2v", Sequences(3));
    const std::string output = (dir.Path() / "b.m2v").string();
    std::atomic<bool> stop{false};
    TRepairWorkflow repair({input}, {output}, BottomFieldFirst(), &stop);
    EXPECT_EQ(repair.Rewrite().Changed[rfTopFieldFirst], 6u);
    ASSERT_TRUE(repair.ProveRuns());
    EXPECT_TRUE(repair.Runs().Added.empty());
    EXPECT_EQ(repair.Runs().After.Pictures, 6u);
    EXPECT_TRUE(repair.Commit());
    EXPECT_EQ(FolderEntries(dir), (std::vector<std::string>{"a.m2v", "b.m2v"}));
}

TEST(RepairWorkflow, TheStopTokenEndsThePass)
{
    TempDir dir;
    const std::string input = dir.Write("a.m2v", Sequences(50));
    std::atomic<bool> stop{false};
    TRepairOptions options = BottomFieldFirst();
    // The token is set from the caller's own progress, which asks for no stop.
    options.Progress = [&stop](std::uint64_t, std::uint64_t) {
        stop.store(true);
        return false;
    };
    TRepairWorkflow repair({input}, {(dir.Path() / "b.m2v").string()}, options, &stop);
    try {
        repair.Rewrite();
        FAIL() << "the pass ran to its end";
    }
    catch (const repair_refused& e) {
        EXPECT_STREQ(e.what(), "Stopped: nothing was written");
    }
    EXPECT_FALSE(repair.Commit());
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"a.m2v"});
}

// Both analyses of the proof meet once each has read its first step; the
// token is set there, and each must end at its next step, long before the
// end of the stream, with nothing written.
TEST(RepairWorkflow, TheStopTokenEndsBothAnalysesOfTheProof)
{
    TempDir dir;
    constexpr int SequenceCount = 200; // 10 steps of the analysis
    const std::string input = dir.Write("a.m2v", Sequences(SequenceCount));
    const std::string output = (dir.Path() / "b.m2v").string();
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable met;
    std::array<bool, 2> arrived{};
    std::array<std::uint64_t, 2> read{};
    bool together = true;
    const TProofSeam seam([&](int side, std::uint64_t pictures) {
        std::unique_lock<std::mutex> lock(mutex);
        read.at(static_cast<std::size_t>(side)) = pictures;
        if (arrived.at(static_cast<std::size_t>(side)))
            return;
        arrived.at(static_cast<std::size_t>(side)) = true;
        if (arrived[0] && arrived[1]) {
            stop.store(true);
            met.notify_all();
        }
        // A safety net against a hang, not a timing.
        else if (!met.wait_for(lock, std::chrono::minutes(1), [&] { return stop.load(); }))
            together = false;
    });
    TRepairWorkflow repair({input}, {output}, BottomFieldFirst(), &stop);
    repair.Rewrite();
    const std::vector<std::string> temporaries = repair.TemporaryFiles();
    ASSERT_EQ(temporaries.size(), 1u);
    EXPECT_FALSE(repair.ProveRuns());
    EXPECT_TRUE(together);
    constexpr std::uint64_t Pictures = 2 * SequenceCount;
    EXPECT_GT(read[0], 0u);
    EXPECT_GT(read[1], 0u);
    EXPECT_LT(read[0], Pictures);
    EXPECT_LT(read[1], Pictures);
    EXPECT_FALSE(repair.Commit());
    EXPECT_FALSE(std::filesystem::exists(temporaries[0]));
    EXPECT_EQ(FolderEntries(dir), std::vector<std::string>{"a.m2v"});
}

} // namespace
} // namespace Telvarin
