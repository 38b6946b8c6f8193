/*
 * Runs the telvarin-fix command from its arguments to its exit status. The arguments are parsed
 * and checked as a whole, then a repair workflow rewrites the inputs, proves the result and
 * commits it, in that order; a refusal on the way discards the output and gives a failure status.
 * With --field-order auto, the plan made from the pictures comes before the rewrite. A disc takes
 * the same path through a scratch stream file, from which the new folder is made after the commit.
 * Results go to out, while errors and progress go to err.
 */
#include "Fix.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>

#include "Arguments.h"
#include "DiscFix.h"
#include "OptionValues.h"
#include "Version.h"
#include "analysis/AnalysisRun.h"
#include "content/ContentRepair.h"
#include "repair/FlagRewriter.h"
#include "repair/RepairWorkflow.h"
#include "stream/FileReader.h"
#include "text/ContentText.h"
#include "text/ProgressText.h"
#include "text/RepairText.h"

namespace Telvarin {

namespace {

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
                                  "                         soft pulldown (elementary streams only); the time\n"
                                  "                         codes keep the input's drop_frame_flag\n"
                                  "  --pulldown remove      3:2 soft pulldown -> 23.976/24 fps progressive\n"
                                  "                         (elementary streams only)\n"
                                  "  --repair-splices       flip top_field_first of progressive frames after a\n"
                                  "                         field-order break (after --field-order: progressive\n"
                                  "                         frames follow the fields shown before them)\n"
                                  "  --dry-run              print what would change; write nothing\n"
                                  "\n"
                                  "Options:\n"
                                  "  -o OUT                 the output file; a folder for several inputs\n"
                                  "  --force                replace an existing output; write a copy even when\n"
                                  "                         nothing changes\n"
                                  "  --stream ID            the video stream of a container (PID or stream_id),\n"
                                  "                         decimal or hexadecimal with 0x\n"
                                  "  --through-end-codes    rewrite on through every sequence_end_code, as\n"
                                  "                         telvarin-report --through-end-codes reads; without\n"
                                  "                         it the rewrite stops at the first one, as the report\n"
                                  "                         does, and copies the rest as it is\n"
                                  "  --drop-frame keep|on|off\n"
                                  "                         the drop_frame_flag of the time codes --pulldown add\n"
                                  "                         writes (default: keep the input's)\n"
                                  "  --title N, --angle A   INPUT is a disc (a VIDEO_TS folder, the folder above\n"
                                  "                         it or an image): title N (default: the longest) is\n"
                                  "                         rewritten in play order, and OUT is a new folder\n"
                                  "                         with a copy of VIDEO_TS where only flag bits differ\n"
                                  "  --help                 this text\n"
                                  "  --version              the version\n"
                                  "  --                     ends the options\n"
                                  "\n"
                                  "Exit status: 0 written and verified (or nothing to change, nothing written),\n"
                                  "1 refused or failed (nothing written; input with no MPEG-2 picture), 2 usage\n"
                                  "error or an input that cannot be opened.\n";

// What Parse read from the command line. RunFix changes Inputs and Output afterwards for a disc,
// so that the rest of the run sees an ordinary stream and an ordinary output file.
struct TFixArguments {
    TRepairOperations Operations;
    bool DryRun = false;
    bool Force = false;
    std::string Output;
    std::uint32_t Stream = AnyVideoStream;
    bool ThroughEndCodes = false;
    TDropFrameChoice DropFrame = TDropFrameChoice::Keep;
    // Needed besides DropFrame because keep is also the default: without it, a given --drop-frame
    // keep could not be told from no option at all.
    bool DropFrameGiven = false;
    std::vector<std::string> Inputs;
    int Title = 0; // a disc's title; 0 for the longest
    int Angle = 1;
};

// A command line that cannot be carried out. It is thrown while the arguments are checked, where
// RunFix prints it with the hint at --help and returns FixUsage.
class usage_error : public std::runtime_error {
public:
    explicit usage_error(const std::string& message) : std::runtime_error(message) {}
};

// Turns the parser's empty result into a usage_error, so that Parse needs no check of its own.
std::uint32_t ParseStream(const std::string& text)
{
    const std::optional<std::uint32_t> stream = ParseStreamId(text);
    if (!stream)
        throw usage_error(StreamIdError(text));
    return *stream;
}

// Reads the arguments one by one, then checks what can be judged only when all are known: that
// there is an operation, an input and an output, and that the options fit together. These checks
// stand after the loop because options may come in any order. The first problem found is thrown as
// a usage_error.
TFixArguments Parse(const std::vector<std::string>& arguments)
{
    // The values index Options below, so both lists must keep the same order. An option added to
    // one needs its entry at the same place in the other.
    enum TOption : std::size_t {
        oFieldOrder,
        oPulldown,
        oRepairSplices,
        oDryRun,
        oForce,
        oOutput,
        oStream,
        oThroughEndCodes,
        oDropFrame,
        oTitle,
        oAngle
    };
    static constexpr TOptionSpec Options[] = {
        {"field-order", 0, TOptionValue::Next},
        {"pulldown", 0, TOptionValue::Next},
        {"repair-splices"},
        {"dry-run"},
        {"force"},
        {"output", 'o', TOptionValue::Next},
        {"stream", 0, TOptionValue::Next},
        {"through-end-codes"},
        {"drop-frame", 0, TOptionValue::Next},
        {"title", 0, TOptionValue::Next},
        {"angle", 0, TOptionValue::Next},
    };
    TFixArguments a;
    for (const TArgument& argument : ReadArguments(arguments, Options)) {
        const std::string& v = argument.Text;
        switch (argument.Kind) {
        case TArgument::TKind::Operand:
            // The copy is checked by reading the input a second time, which a
            // pipe cannot give.
            if (v == "-" && !argument.AfterOptionsEnd)
                throw usage_error("- (standard input) cannot be repaired: give the file (./- for a file named -)");
            // Reached for a file name, and also for a lone - that follows --, which ends the
            // options.
            a.Inputs.push_back(v);
            continue;
        case TArgument::TKind::Unknown:
            throw usage_error("unknown option " + v);
        case TArgument::TKind::MissingValue:
            throw usage_error(argument.Spelling + " needs a value");
        case TArgument::TKind::OptionsEnd:
            continue;
        case TArgument::TKind::Option:
            // Only a known option, with its value if it takes one, goes on to the second switch;
            // the other kinds have thrown or continued.
            break;
        }
        switch (argument.Option) {
        case oFieldOrder: {
            if (v != "tff" && v != "bff" && v != "auto")
                throw usage_error("--field-order takes tff, bff or auto, not " + v);
            const TFieldOrderChange order = v == "tff"   ? TFieldOrderChange::TopFirst
                                            : v == "bff" ? TFieldOrderChange::BottomFirst
                                                         : TFieldOrderChange::Auto;
            // Keep means that no order was given yet. The same order given twice is accepted,
            // while tff followed by bff is refused instead of letting the last one win.
            if (a.Operations.FieldOrder != TFieldOrderChange::Keep && a.Operations.FieldOrder != order)
                throw usage_error("two different --field-order operations contradict each other: give one");
            a.Operations.FieldOrder = order;
            break;
        }
        case oPulldown: {
            if (v != "add" && v != "remove")
                throw usage_error("--pulldown takes add or remove, not " + v);
            const TPulldownChange change = v == "add" ? TPulldownChange::Add : TPulldownChange::Remove;
            // As with --field-order, repeating the same change is harmless and only the opposite
            // one is refused.
            if (a.Operations.Pulldown != TPulldownChange::Keep && a.Operations.Pulldown != change)
                throw usage_error("--pulldown add and --pulldown remove contradict each other: give one");
            a.Operations.Pulldown = change;
            break;
        }
        case oRepairSplices:
            a.Operations.RepairSplices = true;
            break;
        case oDryRun:
            a.DryRun = true;
            break;
        case oForce:
            a.Force = true;
            break;
        case oOutput:
            // A later -o replaces an earlier one. An empty value counts as no output in the check
            // after the loop.
            a.Output = v;
            break;
        case oStream:
            a.Stream = ParseStream(v);
            break;
        case oThroughEndCodes:
            a.ThroughEndCodes = true;
            break;
        case oDropFrame:
            if (v != "keep" && v != "on" && v != "off")
                throw usage_error("--drop-frame takes keep, on or off, not " + v);
            a.DropFrame = v == "keep" ? TDropFrameChoice::Keep
                          : v == "on" ? TDropFrameChoice::DropFrame
                                      : TDropFrameChoice::NonDropFrame;
            a.DropFrameGiven = true;
            break;
        case oTitle:
        case oAngle: {
            // The largest number accepted, 99 for a title and 9 for an angle; the same loop reads
            // both.
            const int most = argument.Option == oTitle ? 99 : 9;
            int number = 0;
            // Once a character is no digit or the number has passed most, number is set to most +
            // 1 and stays there, so a long text cannot overflow it. For a title, 12 gives 1, then
            // 12; 1000 gives 1, 10, 100 and then 100 again, which is refused; 1a ends at 100 as
            // well.
            for (const char c : v)
                number = c >= '0' && c <= '9' && number <= most ? number * 10 + (c - '0') : most + 1;
            // An empty text and 0 leave number at 0, so both are refused here. That also keeps 0
            // free to mean the longest title when --title is absent.
            if (v.empty() || number < 1 || number > most)
                throw usage_error(argument.Spelling + " needs a number from 1 to " + std::to_string(most) + ", not " +
                                  v);
            (argument.Option == oTitle ? a.Title : a.Angle) = number;
            break;
        }
        default:
            break;
        }
    }
    if (!a.Operations.Any())
        throw usage_error("no operation: give --field-order, --pulldown or --repair-splices");
    // An empty text means that the operations can be done together; otherwise it is the message to
    // show.
    const std::string conflict = RepairOperationsConflict(a.Operations);
    if (!conflict.empty())
        throw usage_error(conflict);
    if (a.Inputs.empty())
        throw usage_error("no input files");
    // Only --pulldown add writes new time codes, so the option is refused with anything else
    // instead of being ignored.
    if (a.DropFrameGiven && a.Operations.Pulldown != TPulldownChange::Add)
        throw usage_error("--drop-frame needs --pulldown add");
    if (!a.DryRun && a.Output.empty())
        throw usage_error("no output: give -o OUT (or --dry-run)");
    return a;
}

// One output per input: OUT itself for one input, OUT/name for several.
std::vector<std::string> OutputNames(const TFixArguments& a)
{
    // A dry run has no outputs, even when -o was given, so the folder checks below are skipped
    // too.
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
        // Outputs take only the last part of the input's path: a/x.m2v and b/x.m2v would both
        // become OUT/x.m2v, and one copy would replace the other.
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
        // The last picture is counted in: a segment that starts at picture 100 and has 50 pictures
        // is shown as 100 to 149.
        std::string line = "  pictures " + row.FirstPicture + " to " +
                           std::to_string(segment.First.Picture + segment.Pictures - 1) + " (" + row.TimeCode +
                           "): " + row.Content + ", ";
        // None means that the pictures gave no field order for this segment, so its flags stay;
        // otherwise the line shows the value the flag will get.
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

// Returns FixWritten, FixFailed or FixUsage. FixWritten also covers help, a dry run and a run with
// nothing to change. Progress is drawn only when terminal is true, so that redirected output holds
// no control characters. The stop flag is handed to the workflow, and a stopped run shows up here
// as false from ProveRuns or Commit.
int RunFix(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool terminal,
           const std::atomic<bool>* stop)
{
    // Looked for before parsing, so that help and version work even when the rest of the command
    // line is incomplete or wrong.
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
    // A disc: its title is rewritten into a stream file beside the output
    // folder, which is made from it once the rewrite is proven.
    TDiscFix disc;
    std::string discOutput;
    // Removes the title's stream file on every way out of the function, including early returns.
    // It is declared before the workflow and therefore destroyed after it. An empty Name means
    // that there is nothing to remove.
    struct TScratch {
        std::string Name;
        ~TScratch()
        {
            std::error_code ignored;
            if (!Name.empty())
                std::filesystem::remove(Name, ignored);
        }
    } scratch;
    try {
        a = Parse(arguments);
        // A disc is recognised only when it is the sole input, as its output is a folder of its
        // own.
        const bool isDisc = a.Inputs.size() == 1 && IsDvdPath(a.Inputs[0]);
        // The defaults 0 and 1 stand for options not given, so an explicit --angle 1 passes for an
        // ordinary file too.
        if ((a.Title != 0 || a.Angle != 1) && !isDisc)
            throw usage_error("--title and --angle need one input that is a disc (a VIDEO_TS folder or an image)");
        if (isDisc) {
            if (a.Operations.Pulldown != TPulldownChange::Keep)
                throw usage_error("--pulldown changes how many fields the pictures show, and so the durations "
                                  "the disc's IFO files give for its cells, chapters and time maps: it is not done "
                                  "on a disc (--field-order and --repair-splices change flag bits only)");
            if (!a.DryRun) {
                std::error_code error;
                // symlink_status does not follow links, so a link that leads nowhere also counts
                // as existing. Force plays no part here: a disc's output must be a new name. The
                // final rename in WriteDiscCopy refuses an existing name once more, in case one
                // appears during the run.
                if (std::filesystem::exists(std::filesystem::symlink_status(a.Output, error)))
                    throw usage_error(a.Output + " exists: a disc is copied into a new folder");
            }
            PrepareDiscFix(a.Inputs[0], a.Title, a.Angle, disc);
            // From here on the disc's input is the registered stream name, and the checks and the
            // workflow below use it like a file name.
            a.Inputs = {disc.Registration->Name()};
            if (!a.DryRun) {
                discOutput = a.Output;
                // For -o NEW the stream goes to NEW.title-stream, and discOutput keeps NEW for the
                // folder made at the end.
                a.Output = discOutput + ".title-stream";
                std::error_code error;
                if (std::filesystem::exists(std::filesystem::symlink_status(a.Output, error)))
                    throw usage_error(a.Output + " exists: the title's stream is rewritten under this name first");
                // Set only after the check above, so that a file which was already there is never
                // removed as scratch.
                scratch.Name = a.Output;
            }
        }
        // Comes after the disc branch because that may have replaced a.Output with the scratch
        // name.
        outputs = OutputNames(a);
        if (!a.DryRun)
            CheckRepairOutputs(a.Inputs, outputs, a.Force);
    }
    catch (const std::exception& e) {
        // Catches more than usage_error: a disc that cannot be opened throws std::runtime_error
        // from PrepareDiscFix and ends with the same status, as an input that cannot be opened.
        err << Program << ": " << e.what() << '\n' << "Try 'telvarin-fix --help'.\n";
        return FixUsage;
    }
    // An input that cannot be opened is refused before anything is read, with
    // the report's words and exit status.
    {
        TListedFiles measured;
        if (MeasureListedFiles(a.Inputs, measured) == TListCheck::Unopenable) {
            // Refused is the position in a.Inputs of the input that could not be opened.
            const std::string& name = a.Inputs[measured.Refused];
            err << Program << ": " << UnableToOpenText(name) << ": " << RefusalReason(name) << '\n';
            return FixUsage;
        }
    }

    TRepairOptions options;
    options.Operations = a.Operations;
    options.Stream = a.Stream;
    options.Force = a.Force;
    options.ThroughEndCodes = a.ThroughEndCodes;
    options.DropFrame = a.DropFrame;
    // The percentage drawn last; -1 means that nothing is on the line.
    int lastPercent = -1;
    options.Progress = [&](std::uint64_t done, std::uint64_t total) {
        // A total of 0 would divide by zero. The line is redrawn only when the whole percentage
        // changes: 50 of 200 gives 25, and 51 of 200 gives 25 again and prints nothing.
        if (terminal && total != 0) {
            const int percent = static_cast<int>(done * 100 / total);
            if (percent != lastPercent) {
                err << "\rRewriting: " << percent << " %" << std::flush;
                lastPercent = percent;
            }
        }
        return false;
    };
    // Clears the progress line so that the next message starts on an empty one. It does nothing if
    // no percentage was drawn, and may therefore be called again from the catch blocks.
    const auto endProgress = [&]() {
        if (terminal && lastPercent >= 0)
            err << "\r\033[K" << std::flush;
        lastPercent = -1;
    };
    // Stays empty without a terminal, so the workflow is then given no progress function to call.
    std::function<void(std::uint64_t, std::uint64_t)> contentProgress;
    if (terminal)
        contentProgress = [&err](std::uint64_t done, std::uint64_t total) {
            err << "\r" << ContentProgressText(done, total) << std::flush;
        };
    // The workflow gets references to data prepared above, so inputs and outputs must be final by
    // now. For a disc these are the registered name and the scratch file.
    TRepairWorkflow repair(a.Inputs, outputs, options, stop, contentProgress);

    // --field-order auto: the input's pictures decide each frame's field
    // order before the pass, and its output is checked the same way.
    const bool fromPictures = a.Operations.FieldOrder == TFieldOrderChange::Auto;
    if (fromPictures) {
        if (!ContentCheckAvailable()) {
            err << Program << ": --field-order auto needs the content check, which is not part of this build\n";
            return FixFailed;
        }
        // Must come before Rewrite, which needs the field order of each segment. The lines printed
        // from it show the decision even if the run is refused later.
        const TContentFieldPlan& fieldPlan = repair.PlanFieldOrder();
        if (terminal)
            err << "\r\033[K" << std::flush;
        // Without a usable plan there is nothing to set the flags by, so the run ends before the
        // rewrite.
        if (!fieldPlan.Content.Failure.empty()) {
            err << Program << ": the pictures could not be checked: " << fieldPlan.Content.Failure
                << "; nothing was written\n";
            return FixFailed;
        }
        PrintLines(out, FieldPlanLines(fieldPlan));
        out << '\n';
    }

    // The common end for a run that was interrupted: the output is discarded before the message
    // says that nothing was written.
    const auto stopped = [&]() {
        repair.Discard();
        err << Program << ": stopped; nothing was written\n";
        return FixFailed;
    };
    try {
        // The rewrite also runs in a dry run, with an empty list of outputs, because the plan
        // printed below is its result.
        const TRepairPlan& plan = repair.Rewrite();
        endProgress();
        PrintLines(out, RepairPlanLines(plan, a.Inputs, a.DryRun));
        if (a.DryRun)
            return FixWritten;
        // A copy that changes nothing is written only when asked for.
        if (plan.TotalChanged() == 0 && !a.Force) {
            // The pass has already made its output when it turns out that no flag changed, so this
            // output has to be discarded. The status is still FixWritten, as nothing went wrong.
            repair.Discard();
            out << "Nothing written (--force writes the copy all the same)\n";
            return FixWritten;
        }
        if (terminal)
            err << "Checking the output..." << std::flush;
        // False means that the check did not finish, not that it found faults; those are in
        // Runs().Added and are judged below.
        const bool proven = repair.ProveRuns();
        if (terminal)
            err << "\r\033[K" << std::flush;
        if (!proven)
            return stopped();
        out << '\n';
        PrintLines(out, BeforeAfterLines(repair.Runs().Before, repair.Runs().After));
        const std::vector<std::string>& added = repair.Runs().Added;
        // Only faults that the rewrite brought in count. Those the input had already do not stop
        // the copy.
        if (!added.empty()) {
            repair.Discard();
            err << Program << ": the output has faults the input had not; nothing was written:\n";
            for (const std::string& fault : added)
                err << "  " << fault << '\n';
            return FixFailed;
        }
        if (repair.PicturesToCheck()) {
            // The copy's own pictures against its new flags.
            if (terminal)
                err << "Checking the output's pictures..." << std::flush;
            const TRepairPicturesProof& pictures = repair.ProvePictures();
            if (terminal)
                err << "\r\033[K" << std::flush;
            // Failure means that the pictures could not be examined, Left that they were and still
            // contradict the flags. Either one refuses the output, and the text depends on which
            // it was.
            if (!pictures.Failure.empty() || !pictures.Left.empty()) {
                repair.Discard();
                if (!pictures.Failure.empty())
                    err << Program << ": the output's pictures could not be checked: " << pictures.Failure
                        << "; nothing was written\n";
                else {
                    err << Program
                        << ": the output's pictures disagree with its field order; nothing was "
                           "written"
                        << (fromPictures ? "" : " (--field-order auto sets it as the pictures show it)") << ":\n";
                    for (const TContentFinding& finding : pictures.Left)
                        err << "  " << ContentFindingLine(finding) << '\n';
                }
                return FixFailed;
            }
            out << "Pictures against flags: no field-order finding in the output\n";
        }
        // A failure to write the copies comes from here.
        if (!repair.Commit())
            return stopped();
        // Set only for a disc. The folder is made after Commit because WriteDiscCopy reads the
        // finished stream under the scratch name. Its exceptions are caught below, and the scratch
        // file goes when the function returns.
        if (disc.Title) {
            WriteDiscCopy(disc, scratch.Name, discOutput);
            // The closing lines should name the new folder, not the scratch stream that is about
            // to be removed.
            outputs = {discOutput};
        }
    }
    catch (const repair_usage_error& e) {
        // The progress line may still be on the screen when Rewrite throws, so it is cleared
        // before the message. This handler stands ahead of the general one so that a usage error
        // found during the run gives FixUsage and not FixFailed.
        endProgress();
        repair.Discard();
        err << Program << ": " << e.what() << '\n';
        return FixUsage;
    }
    catch (const std::exception& e) {
        endProgress();
        repair.Discard();
        err << Program << ": " << e.what() << '\n';
        return FixFailed;
    }
    out << '\n';
    // Reached only after every check and write has succeeded.
    for (const std::string& name : outputs)
        out << "Written: " << name << '\n';
    return FixWritten;
}

} // namespace Telvarin
