// One repair, as telvarin-fix and the window both do it: the field order
// planned from the input's pictures (--field-order auto), the rewrite into
// temporary copies, the proof (the input and the copies analysed beside
// each other and beside the copies' sync, then the copies' pictures against
// a new field order), and the commit. One stop token ends whichever step
// runs; nothing is then written.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "content/ContentRepair.h"
#include "repair/FlagRewriter.h"
#include "repair/RepairProof.h"

namespace Telvarin {

// What the proof's analyses found.
struct TRepairRunsProof {
    TRunFacts Before; // the input's
    TRunFacts After;  // the copies'
    // Faults the copies have and the input had not (NewFaults).
    std::vector<std::string> Added;
};

// The copies' pictures against their new field order.
struct TRepairPicturesProof {
    std::vector<TContentFinding> Left;
    std::string Failure; // why the check could not run to its end
};

class TRepairWorkflow {
public:
    // outputs: one per input; none for a dry run. options.Progress, when
    // given, sees the rewrite's progress (its return value stops it too).
    // stop: the stop token (null: never stopped). contentProgress: the
    // pictures decoded so far and in all, while pictures are checked.
    TRepairWorkflow(std::vector<std::string> inputs, std::vector<std::string> outputs, TRepairOptions options,
                    const std::atomic<bool>* stop,
                    std::function<void(std::uint64_t done, std::uint64_t total)> contentProgress = {});
    // Stops the work that runs beside and removes the copies not committed.
    ~TRepairWorkflow();
    TRepairWorkflow(const TRepairWorkflow&) = delete;
    TRepairWorkflow& operator=(const TRepairWorkflow&) = delete;

    bool Stopped() const { return Stop != nullptr && Stop->load(); }

    // --field-order auto: checks the input's pictures and plans each frame's
    // top_field_first from them, for the rewrite to look up; the plan's
    // Content.Failure says why they could not be checked.
    const TContentFieldPlan& PlanFieldOrder();

    // The pass (the dry run without outputs): throws what TFlagRewrite::Run
    // throws, repair_refused "Stopped: nothing was written" when stopped.
    const TRepairPlan& Rewrite();
    // The copies under their temporary names, after Rewrite().
    const std::vector<std::string>& TemporaryFiles() const;

    // Starts the input's analysis and the copies' sync beside, then analyses
    // the copies. False when stopped meanwhile (the copies are then
    // discarded).
    bool ProveRuns();
    const TRepairRunsProof& Runs() const { return RunsProof; }
    // A new field order is checked against the copies' pictures too, where
    // the content check is built: every picture for the pictures' own
    // order, a quick look for one given.
    bool PicturesToCheck() const;
    const TRepairPicturesProof& ProvePictures();

    // Waits for the copies' sync (stopped first when the proof found
    // faults) and throws its failure.
    void WaitForSync();
    // When not stopped: syncs the rest and renames the copies to their
    // outputs (see TFlagRewrite::Commit). False, with the copies discarded,
    // when stopped.
    bool Commit();
    // Stops the work beside and removes the copies.
    void Discard();

private:
    void StopBeside();

    std::vector<std::string> Inputs;
    std::vector<std::string> Outputs;
    TRepairOptions Options;
    const std::atomic<bool>* Stop;
    TContentOptions Content;
    TContentFieldPlan FieldPlan;
    std::unique_ptr<TFlagRewrite> Rewriter;
    TRepairRunsProof RunsProof;
    TRepairPicturesProof PicturesProof;
    // The input's analysis and the copies' sync run beside the copies'
    // analysis; each has its own stop besides the token, for when the
    // workflow ends without them.
    std::atomic<bool> InputStop{false};
    std::future<TRunFacts> InputRun;
    std::atomic<bool> SyncStop{false};
    std::future<bool> Synced;
};

// A seam for tests: when set, called on the analysing thread after each step
// of the proof's analyses (side 0 the input's, 1 the copies'), with the
// pictures counted so far. Not set in the programs.
void SetRepairProofSeam(std::function<void(int side, std::uint64_t pictures)> seam);

} // namespace Telvarin
