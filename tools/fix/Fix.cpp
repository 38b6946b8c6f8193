#include "Fix.h"

#include <atomic>
#include <filesystem>
#include <future>
#include <iostream>
#include <set>

#include "Version.h"
#include "content/ContentRepair.h"
#include "repair/FlagRewriter.h"
#include "repair/RepairProof.h"
#include "stream/FileReader.h"
#include "text/ContentText.h"
#include "text/RepairText.h"

namespace Telvarin {

namespace {

// Asks the work behind future to stop, and waits until it has.
template <class TResult> void StopAndWait(std::atomic<bool>& stop, std::future<TResult>& future)
{
    stop.store(true);
    if (future.valid())
        future.wait();
}

constexpr const char* Program = "telvarin-fix";

constexpr const char* UsageText = "Usage: telvarin-fix OPERATION... -o OUT INPUT...\n"
                                  "Rewrites the display flags of MPEG-2 video in a copy and checks the copy.\n"
                                  "\n"
                                  "Operations (one or more, done in one pass; --pulldown excludes\n"
                                  "--field-order):\n"
                                  "  --field-order tff|bff  set top_field_first on every frame picture of the\n"
                                  "                         interlaced sequences\n"
                                  "  --field-order auto     set it as the decoded pictures show their field order,\n"
                                  "                         segment by segment; segments without evidence keep\n"
                                  "                         their flags; the copy is written only when its\n"
                                  "                         pictures then agree with its flags\n"
                                  "  --pulldown add         23.976/24 fps progressive -> 29.97/30 fps with 3:2\n"
                                  "                         soft pulldown (elementary streams only)\n"
                                  "  --pulldown remove      3:2 soft pulldown -> 23.976/24 fps progressive\n"
                                  "                         (elementary streams only)\n"
                                  "  --repair-splices       flip top_field_first of progressive frames after a\n"
                                  "                         field-order break (after --field-order: progressive\n"
                                  "                         frames follow the fields shown before them)\n"
                                  "  --dry-run              print what would change; write nothing\n"
                                  "\n"
                                  "Options:\n"
                                  "  -o OUT                 the output file; a folder for several inputs\n"
                                  "  --force                replace an existing output\n"
                                  "  --stream ID            the video stream of a container (PID or stream_id)\n"
                                  "  --help, --version\n"
                                  "\n"
                                  "Exit status: 0 written and verified, 1 refused or failed (nothing written),\n"
                                  "2 usage.\n";

struct TFixArguments {
    TRepairOperations Operations;
    bool DryRun = false;
    bool Force = false;
    std::string Output;
    std::uint32_t Stream = AnyVideoStream;
    std::vector<std::string> Inputs;
};

class usage_error : public std::runtime_error {
public:
    explicit usage_error(const std::string& message) : std::runtime_error(message) {}
};

std::uint32_t ParseStream(const std::string& text)
{
    std::size_t used = 0;
    unsigned long value = 0;
    try {
        value = std::stoul(text, &used, 0);
    }
    catch (const std::exception&) {
        used = 0;
    }
    if (used != text.size() || text.empty() || value > 0x1FFF)
        throw usage_error("--stream needs a PID or stream_id, such as 0x100 or 0xE0: " + text);
    return static_cast<std::uint32_t>(value);
}

TFixArguments Parse(const std::vector<std::string>& arguments)
{
    TFixArguments a;
    bool optionsEnd = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= arguments.size())
                throw usage_error(arg + " needs a value");
            return arguments[++i];
        };
        if (arg == "-" && !optionsEnd) {
            // The copy is checked by reading the input a second time, which a
            // pipe cannot give.
            throw usage_error("- (standard input) cannot be repaired: give the file (./- for a file named -)");
        }
        if (optionsEnd || arg.empty() || arg[0] != '-') {
            a.Inputs.push_back(arg);
        }
        else if (arg == "--") {
            optionsEnd = true;
        }
        else if (arg == "--field-order") {
            const std::string& v = value();
            if (v != "tff" && v != "bff" && v != "auto")
                throw usage_error("--field-order takes tff, bff or auto, not " + v);
            const TFieldOrderChange order = v == "tff"   ? TFieldOrderChange::TopFirst
                                            : v == "bff" ? TFieldOrderChange::BottomFirst
                                                         : TFieldOrderChange::Auto;
            if (a.Operations.FieldOrder != TFieldOrderChange::Keep && a.Operations.FieldOrder != order)
                throw usage_error("two different --field-order operations contradict each other: give one");
            a.Operations.FieldOrder = order;
        }
        else if (arg == "--pulldown") {
            const std::string& v = value();
            if (v != "add" && v != "remove")
                throw usage_error("--pulldown takes add or remove, not " + v);
            const TPulldownChange change = v == "add" ? TPulldownChange::Add : TPulldownChange::Remove;
            if (a.Operations.Pulldown != TPulldownChange::Keep && a.Operations.Pulldown != change)
                throw usage_error("--pulldown add and --pulldown remove contradict each other: give one");
            a.Operations.Pulldown = change;
        }
        else if (arg == "--repair-splices")
            a.Operations.RepairSplices = true;
        else if (arg == "--dry-run")
            a.DryRun = true;
        else if (arg == "--force")
            a.Force = true;
        else if (arg == "-o" || arg == "--output")
            a.Output = value();
        else if (arg == "--stream")
            a.Stream = ParseStream(value());
        else
            throw usage_error("unknown option " + arg);
    }
    if (!a.Operations.Any())
        throw usage_error("no operation: give --field-order, --pulldown or --repair-splices");
    const std::string conflict = RepairOperationsConflict(a.Operations);
    if (!conflict.empty())
        throw usage_error(conflict);
    if (a.Inputs.empty())
        throw usage_error("no input files");
    if (!a.DryRun && a.Output.empty())
        throw usage_error("no output: give -o OUT (or --dry-run)");
    return a;
}

// One output per input: OUT itself for one input, OUT/name for several.
std::vector<std::string> OutputNames(const TFixArguments& a)
{
    if (a.DryRun)
        return {};
    if (a.Inputs.size() == 1) {
        if (std::filesystem::is_directory(a.Output))
            throw usage_error(a.Output + " is a folder: with one input, -o names the output file");
        return {a.Output};
    }
    if (!std::filesystem::is_directory(a.Output))
        throw usage_error(a.Output + " is not a folder: with several inputs, -o names the folder of the outputs");
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const std::string& input : a.Inputs) {
        const std::string name = std::filesystem::path(input).filename().string();
        if (!seen.insert(name).second)
            throw usage_error("two inputs are named " + name + ": their outputs would have the same name");
        names.push_back((std::filesystem::path(a.Output) / name).string());
    }
    return names;
}

// What --field-order auto will do, segment by segment.
std::vector<std::string> FieldPlanLines(const TContentFieldPlan& plan)
{
    std::vector<std::string> lines;
    lines.push_back(std::string(ContentSectionTitle) + " (" + ContentDecodedText(plan.Content) + "):");
    for (const TContentSegment& segment : plan.Content.Segments) {
        const TContentSegmentRow row = ContentSegmentRow(segment);
        std::string line = "  pictures " + row.FirstPicture + " to " +
                           std::to_string(segment.First.Picture + segment.Pictures - 1) + " (" + row.TimeCode +
                           "): " + row.Content + ", ";
        if (segment.FieldFirst == TFieldFirst::None)
            line += "flags kept";
        else
            line += std::string("top_field_first ") + (segment.FieldFirst == TFieldFirst::Top ? "1" : "0");
        lines.push_back(line);
    }
    return lines;
}

void PrintLines(std::ostream& out, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        out << line << '\n';
}

} // namespace

int RunFix(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool terminal,
           const std::atomic<bool>* stop)
{
    for (const std::string& arg : arguments) {
        if (arg == "--help" || arg == "-h") {
            out << UsageText;
            return FixWritten;
        }
        if (arg == "--version") {
            out << Program << ' ' << TelvarinVersion << '\n';
            return FixWritten;
        }
    }
    TFixArguments a;
    std::vector<std::string> outputs;
    try {
        a = Parse(arguments);
        outputs = OutputNames(a);
        if (!a.DryRun)
            CheckRepairOutputs(a.Inputs, outputs, a.Force);
    }
    catch (const std::exception& e) {
        err << Program << ": " << e.what() << '\n' << "Try 'telvarin-fix --help'.\n";
        return FixUsage;
    }

    TRepairOptions options;
    options.Operations = a.Operations;
    options.Stream = a.Stream;
    options.Force = a.Force;
    int lastPercent = -1;
    options.Progress = [&](std::uint64_t done, std::uint64_t total) {
        if (terminal && total != 0) {
            const int percent = static_cast<int>(done * 100 / total);
            if (percent != lastPercent) {
                err << "\rRewriting: " << percent << " %" << std::flush;
                lastPercent = percent;
            }
        }
        return stop != nullptr && stop->load();
    };
    const auto endProgress = [&]() {
        if (terminal && lastPercent >= 0)
            err << "\r\033[K" << std::flush;
        lastPercent = -1;
    };

    // --field-order auto: the input's pictures decide each frame's field
    // order before the pass, and its output is checked the same way.
    const bool fromPictures = a.Operations.FieldOrder == TFieldOrderChange::Auto;
    // --field-order tff or bff: the output's pictures must not disagree with
    // the order given (a quick check), where the content check is built.
    const bool checkPictures = a.Operations.FieldOrder != TFieldOrderChange::Keep && ContentCheckAvailable();
    TContentOptions contentOptions;
    contentOptions.Stream = a.Stream;
    contentOptions.Stop = stop;
    if (terminal)
        contentOptions.Progress = [&err](std::uint64_t done, std::uint64_t total) {
            err << "\r" << ContentProgressText(done, total) << std::flush;
        };
    TContentFieldPlan fieldPlan;
    if (fromPictures) {
        if (!ContentCheckAvailable()) {
            err << Program << ": --field-order auto needs the content check, which is not part of this build\n";
            return FixFailed;
        }
        fieldPlan = PlanFieldOrderFromContent(a.Inputs, contentOptions);
        if (terminal)
            err << "\r\033[K" << std::flush;
        if (!fieldPlan.Content.Failure.empty()) {
            err << Program << ": the pictures could not be checked: " << fieldPlan.Content.Failure
                << "; nothing was written\n";
            return FixFailed;
        }
        PrintLines(out, FieldPlanLines(fieldPlan));
        out << '\n';
        options.FieldFirstAt = fieldPlan.Lookup();
    }

    TFlagRewrite rewrite(a.Inputs, outputs, options);
    // After the pass, the analyses of the input and of the copies run
    // beside each other and beside the copies' sync, which mostly waits for
    // the disk: the pass has the processors to itself. The input's analysis
    // is stopped when anything fails (the future's destructor waits for it).
    std::atomic<bool> inputStop{false};
    std::future<TRunFacts> before;
    const auto stopInput = [&]() { StopAndWait(inputStop, before); };
    // The copies go to the disk while they are checked (a copy that fails
    // the check is removed all the same); the sync is stopped before they
    // are discarded.
    std::atomic<bool> syncStop{false};
    std::future<bool> synced;
    const auto stopSync = [&]() { StopAndWait(syncStop, synced); };
    try {
        rewrite.Run();
        endProgress();
        PrintLines(out, RepairPlanLines(rewrite.Plan(), a.Inputs, a.DryRun));
        if (a.DryRun)
            return FixWritten;
        before = std::async(std::launch::async,
                            [&a, &inputStop]() { return AnalyseForProof(a.Inputs, a.Stream, &inputStop); });
        synced = std::async(std::launch::async, [&rewrite, &syncStop]() {
            return rewrite.Sync([&syncStop]() { return syncStop.load(); });
        });
        if (terminal)
            err << "Checking the output..." << std::flush;
        const TRunFacts after = AnalyseForProof(rewrite.TemporaryFiles(), a.Stream, stop);
        if (terminal)
            err << "\r\033[K" << std::flush;
        if (stop != nullptr && stop->load()) {
            stopSync();
            stopInput();
            rewrite.Discard();
            err << Program << ": stopped; nothing was written\n";
            return FixFailed;
        }
        out << '\n';
        const TRunFacts input = before.get();
        PrintLines(out, BeforeAfterLines(input, after));
        const std::vector<std::string> added = NewFaults(input, after);
        if (!added.empty()) {
            stopSync();
            rewrite.Discard();
            err << Program << ": the output has faults the input had not; nothing was written:\n";
            for (const std::string& fault : added)
                err << "  " << fault << '\n';
            return FixFailed;
        }
        if (checkPictures) {
            // The copy's own pictures against its new flags.
            if (terminal)
                err << "Checking the output's pictures..." << std::flush;
            std::string failure;
            TContentOptions proofOptions = contentOptions;
            proofOptions.Mode = fromPictures ? TContentMode::Full : TContentMode::Quick;
            const std::vector<TContentFinding> left =
                FieldOrderFindingsLeft(rewrite.TemporaryFiles(), proofOptions, failure);
            if (terminal)
                err << "\r\033[K" << std::flush;
            if (!failure.empty() || !left.empty()) {
                stopSync();
                rewrite.Discard();
                if (!failure.empty())
                    err << Program << ": the output's pictures could not be checked: " << failure
                        << "; nothing was written\n";
                else {
                    err << Program
                        << ": the output's pictures disagree with its field order; nothing was "
                           "written"
                        << (fromPictures ? "" : " (--field-order auto sets it as the pictures show it)") << ":\n";
                    for (const TContentFinding& finding : left) {
                        const TContentFindingRow row = ContentFindingRow(finding);
                        err << "  picture " << row.FirstPicture << " (" << row.Pictures << " pictures, " << row.TimeCode
                            << "): " << row.Details << '\n';
                    }
                }
                return FixFailed;
            }
            out << "Pictures against flags: no field-order finding in the output\n";
        }
        if (stop != nullptr && stop->load()) {
            stopSync();
            rewrite.Discard();
            err << Program << ": stopped; nothing was written\n";
            return FixFailed;
        }
        // A failure to write the copies comes from here.
        synced.get();
        rewrite.Commit();
    }
    catch (const repair_usage_error& e) {
        stopSync();
        stopInput();
        endProgress();
        rewrite.Discard();
        err << Program << ": " << e.what() << '\n';
        return FixUsage;
    }
    catch (const std::exception& e) {
        stopSync();
        stopInput();
        endProgress();
        rewrite.Discard();
        err << Program << ": " << e.what() << '\n';
        return FixFailed;
    }
    out << '\n';
    for (const std::string& name : outputs)
        out << "Written: " << name << '\n';
    return FixWritten;
}

} // namespace Telvarin
