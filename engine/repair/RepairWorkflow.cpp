// The repair workflow: the steps of a repair in their order, each stopped by
// the one token.
#include "repair/RepairWorkflow.h"

#include <utility>

namespace Telvarin {

namespace {

// Set by tests only (SetRepairProofSeam).
std::function<void(int, std::uint64_t)> ProofSeam;

constexpr int InputSide = 0;
constexpr int CopySide = 1;

} // namespace

// Both analysing threads read the seam without a lock, so it has to be set before ProveRuns()
// starts them.
void SetRepairProofSeam(std::function<void(int side, std::uint64_t pictures)> seam)
{
    ProofSeam = std::move(seam);
}

TRepairWorkflow::TRepairWorkflow(std::vector<std::string> inputs, std::vector<std::string> outputs,
                                 TRepairOptions options, const std::atomic<bool>* stop,
                                 std::function<void(std::uint64_t done, std::uint64_t total)> contentProgress)
    : Inputs(std::move(inputs)), Outputs(std::move(outputs)), Options(std::move(options)), Stop(stop)
{
    // The wrapper is set even when the caller gave no progress, since the rewrite pass sees the
    // stop token only through this return value. The caller's function is asked first and so still
    // hears of the progress when the token is set.
    Options.Progress = [progress = std::move(Options.Progress), stop](std::uint64_t done, std::uint64_t total) {
        const bool asked = progress && progress(done, total);
        return asked || (stop != nullptr && stop->load());
    };
    Content.Stream = Options.Stream;
    Content.ThroughEndCodes = Options.ThroughEndCodes;
    Content.Stop = stop;
    Content.Progress = std::move(contentProgress);
}

TRepairWorkflow::~TRepairWorkflow()
{
    Discard();
}

const TContentFieldPlan& TRepairWorkflow::PlanFieldOrder()
{
    if (Options.Operations.FieldOrder != TFieldOrderChange::Auto)
        return FieldPlan;
    FieldPlan = PlanFieldOrderFromContent(Inputs, Content);
    // Rewrite() hands Options to the rewriter, so the plan has to be made before it. After a
    // failed check no lookup is set here.
    if (FieldPlan.Content.Failure.empty())
        Options.FieldFirstAt = FieldPlan.Lookup();
    return FieldPlan;
}

const TRepairPlan& TRepairWorkflow::Rewrite()
{
    // An earlier rewrite's sync may still be using the rewriter that is replaced below, so it has
    // to end first.
    Discard();
    Rewriter = std::make_unique<TFlagRewrite>(Inputs, Outputs, Options);
    Rewriter->Run();
    return Rewriter->Plan();
}

const std::vector<std::string>& TRepairWorkflow::TemporaryFiles() const
{
    static const std::vector<std::string> None;
    return Rewriter ? Rewriter->TemporaryFiles() : None;
}

bool TRepairWorkflow::ProveRuns()
{
    // Builds the stop test of one side: the token ends both, own only the run that has a flag of
    // its own. The copies' run needs none, as it runs on the calling thread.
    const auto stopped = [this](int side, std::atomic<bool>* own) {
        return [this, side, own](std::uint64_t pictures) {
            if (ProofSeam)
                ProofSeam(side, pictures);
            return Stopped() || (own != nullptr && own->load());
        };
    };
    InputRun = std::async(std::launch::async, [this, stop = stopped(InputSide, &InputStop)]() {
        return AnalyseForProof(Inputs, Options.Stream, stop, Options.ThroughEndCodes);
    });
    // The sync thread keeps this bare pointer, so the rewriter must outlive it; Discard() waits
    // for the thread before the rewriter goes.
    TFlagRewrite* rewriter = Rewriter.get();
    Synced = std::async(std::launch::async, [this, rewriter]() {
        return rewriter->Sync([this]() { return Stopped() || SyncStop.load(); });
    });
    RunsProof.After = AnalyseForProof(Rewriter->TemporaryFiles(), Options.Stream, stopped(CopySide, nullptr),
                                      Options.ThroughEndCodes);
    // Facts of a run that was stopped are partial and must not be compared.
    if (Stopped()) {
        Discard();
        return false;
    }
    RunsProof.Before = InputRun.get();
    RunsProof.Added = NewFaults(RunsProof.Before, RunsProof.After);
    return true;
}

bool TRepairWorkflow::PicturesToCheck() const
{
    return Options.Operations.FieldOrder != TFieldOrderChange::Keep && ContentCheckAvailable();
}

const TRepairPicturesProof& TRepairWorkflow::ProvePictures()
{
    TContentOptions options = Content;
    options.Mode = Options.Operations.FieldOrder == TFieldOrderChange::Auto ? TContentMode::Full : TContentMode::Quick;
    PicturesProof = {};
    PicturesProof.Left = FieldOrderFindingsLeft(Rewriter->TemporaryFiles(), options, PicturesProof.Failure);
    return PicturesProof;
}

void TRepairWorkflow::WaitForSync()
{
    // Copies with faults found are not worth the rest of the sync.
    if (!RunsProof.Added.empty() || !PicturesProof.Left.empty() || !PicturesProof.Failure.empty())
        SyncStop.store(true);
    // get() rethrows the sync's failure and leaves the future invalid, so a second call, as from
    // Commit(), passes straight through.
    if (Synced.valid())
        Synced.get();
}

bool TRepairWorkflow::Commit()
{
    if (Stopped()) {
        Discard();
        return false;
    }
    // A failed sync throws here, before the rewriter's commit.
    WaitForSync();
    Rewriter->Commit();
    return true;
}

void TRepairWorkflow::StopBeside()
{
    // Both flags are set before either wait, so the two threads wind down together. wait() leaves
    // a stored exception where it is, which matters because the destructor comes through here.
    InputStop.store(true);
    SyncStop.store(true);
    if (InputRun.valid())
        InputRun.wait();
    if (Synced.valid())
        Synced.wait();
}

void TRepairWorkflow::Discard()
{
    StopBeside();
    InputRun = {};
    Synced = {};
    // Cleared only once both threads have ended; left set, they would stop the next ProveRuns() at
    // once.
    InputStop.store(false);
    SyncStop.store(false);
    if (Rewriter)
        Rewriter->Discard();
}

} // namespace Telvarin
