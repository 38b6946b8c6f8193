// The flag rewrite: the rewrite pass (RewritePass.cpp) writes the copies
// through the copy thread (CopyThread.cpp, PatchedCopy.cpp) to temporary
// files (TemporaryFiles.cpp), which the output commit (OutputCommit.cpp)
// puts in place.
#include "repair/FlagRewriter.h"

#include <unistd.h>

#include "repair/CopyThread.h"
#include "repair/OutputCommit.h"
#include "repair/PatchedCopy.h"
#include "repair/RewritePass.h"
#include "repair/TemporaryFiles.h"

namespace Telvarin {

namespace {

// Set by tests only (SetRepairCopyWrittenSeam).
std::function<void(const std::string&)> CopyWrittenSeam;

} // namespace

void SetRepairCopyWrittenSeam(std::function<void(const std::string& temporary)> seam)
{
    CopyWrittenSeam = std::move(seam);
}

const char* RepairFlagName(TRepairFlag flag)
{
    switch (flag) {
    case rfTopFieldFirst:
        return "top_field_first";
    case rfRepeatFirstField:
        return "repeat_first_field";
    case rfProgressiveFrame:
        return "progressive_frame";
    case rfFrameRateCode:
        return "frame_rate_code";
    case rfProgressiveSequence:
        return "progressive_sequence";
    case rfTimeCode:
        return "time_code";
    // The number of kinds, not a flag: it gives "?", as does a value outside the enumeration.
    case RepairFlagKinds:
        break;
    }
    return "?";
}

std::uint64_t TRepairPlan::TotalChanged() const
{
    std::uint64_t total = 0;
    // A header counted under two kinds adds two to the total.
    for (const std::uint64_t count : Changed)
        total += count;
    return total;
}

std::string RepairOperationsConflict(const TRepairOperations& operations)
{
    // Past this test Pulldown is Add or Remove, so the two messages cover every conflict.
    if (operations.Pulldown == TPulldownChange::Keep || operations.FieldOrder == TFieldOrderChange::Keep)
        return {};
    return operations.Pulldown == TPulldownChange::Add
               ? "--pulldown add and --field-order contradict each other: the 3:2 cycle sets top_field_first of "
                 "every picture (1, 0, 0, 1 over display order), so no other field order can be set"
               : "--pulldown remove and --field-order contradict each other: the output is progressive "
                 "(progressive_sequence 1), where every picture's top_field_first is 0 and there is no field "
                 "order to set";
}

TFlagRewrite::TFlagRewrite(std::vector<std::string> inputs, std::vector<std::string> outputs, TRepairOptions options)
    : Inputs(std::move(inputs)), Outputs(std::move(outputs)), Options(std::move(options))
{
    if (Inputs.empty())
        throw repair_usage_error("no input files");
    // Reads the member, since the options parameter has been moved from.
    const std::string conflict = RepairOperationsConflict(Options.Operations);
    if (!conflict.empty())
        throw repair_usage_error(conflict);
}

TFlagRewrite::~TFlagRewrite()
{
    Discard();
}

void TFlagRewrite::Run()
{
    // A repeated run first drops the copies of the run before and resets the plan, so counts do
    // not add up across runs.
    Discard();
    Result = {};
    // The dry run leaves before the output check, which would refuse zero outputs for one or more
    // inputs.
    if (Outputs.empty()) {
        RunRewritePass(Inputs, Options, Result, nullptr);
        return;
    }
    CheckRepairOutputs(Inputs, Outputs, Options.Force);
    try {
        for (const std::string& output : Outputs)
            Temporaries.push_back(CreateTemporaryFile(output));
        {
            TPatchedCopy copy(Inputs, Temporaries, Unsynced);
            // Declared after the copy, so it is destroyed first: the worker is joined while the
            // copy still exists. Both are gone before Discard() below closes the descriptors that
            // the copy adds to Unsynced.
            TCopyThread thread(copy);
            RunRewritePass(Inputs, Options, Result, &thread);
        }
        if (CopyWrittenSeam) {
            for (const std::string& name : Temporaries)
                CopyWrittenSeam(name);
        }
    }
    catch (...) {
        Discard();
        throw;
    }
}

bool TFlagRewrite::Sync(const std::function<bool()>& stopped)
{
    // Each synced copy leaves Unsynced, so a call after a stopped one, such as Commit()'s, goes on
    // with those that remain.
    return SyncCopies(Unsynced, Outputs, stopped);
}

void TFlagRewrite::Commit()
{
    // Checked again because the outputs may have changed since Run(): without force, one that has
    // appeared meanwhile is refused while the copies are still under their temporary names.
    CheckRepairOutputs(Inputs, Outputs, Options.Force);
    // Every copy is on the disk before any is renamed.
    Sync();
    PlaceCopies(Temporaries, Outputs, Options.Force);
}

void TFlagRewrite::Discard()
{
    // Closed without a sync, as the files are removed next.
    for (const auto& held : Unsynced)
        ::close(held.second);
    // Discard() can run several times, at the latest in the destructor; a descriptor left here
    // would be closed twice, and its number could by then belong to another file.
    Unsynced.clear();
    RemoveTemporaryFiles(Temporaries);
}

TRepairPlan PlanRepair(const std::vector<std::string>& inputs, const TRepairOptions& options)
{
    TFlagRewrite rewrite(inputs, {}, options);
    rewrite.Run();
    // Plan() refers to a member of rewrite, so the plan is copied out before rewrite is destroyed.
    return rewrite.Plan();
}

} // namespace Telvarin
