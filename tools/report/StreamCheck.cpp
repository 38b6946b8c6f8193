/*
 * Runs the analysis of one stream and folds its outcome into a result that outlives the engine.
 * The files are measured, then probed, and a stream that fails either step gets a refused result
 * without a run. Otherwise the run's end decides the state, the pictures are checked if wanted,
 * and the verdict, the status and last the JSON line are built from what came before, so the order
 * of the steps matters. The sizes measured at the start serve again when a failed run's status
 * names files that changed.
 */
#include "StreamCheck.h"

#include "BatchText.h"
#include "OptionValues.h"
#include "analysis/TelvarinReader.h"
#include "stream/ByteSource.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"
#include "text/CadenceNames.h"
#include "text/ContainerText.h"
#include "text/ContentText.h"
#include "text/ProgressText.h"
#include "text/TerminalText.h"

namespace Telvarin {

TStreamResult RefusedStream(const TStreamFiles& files, TStreamState state, std::string status, bool json,
                            const TVerdictOptions& verdict)
{
    TStreamResult result;
    result.Files = files;
    result.State = state;
    result.Status = std::move(status);
    // The verdict comes before the JSON line, which is made from result and would otherwise be
    // built without it.
    if (verdict.Active())
        result.Verdict = NotCheckedVerdict(verdict, result.Status);
    if (json)
        result.JsonLine = StreamJsonLine(result, nullptr, {false, result.Status, 0, nullptr});
    return result;
}

TStreamResult CheckStream(const TStreamFiles& files, const TStreamCheckOptions& options,
                          const std::function<void(const TTelvarinReader&)>& afterStep, const TStartClock& startClock)
{
    TListedFiles measured;
    // The sizes kept in measured are used twice more: their total becomes result.Bytes, and each
    // one is compared with the file's size after a failed run.
    const TListCheck check = MeasureListedFiles(files, measured);
    if (check == TListCheck::Unopenable)
        return RefusedStream(files, TStreamState::Unreadable,
                             UnableToOpenText(files[measured.Refused]) + ": " + RefusalReason(files[measured.Refused]),
                             options.Json, options.Verdict);
    if (check == TListCheck::AllEmpty)
        return RefusedStream(files, TStreamState::Empty, ZeroSizeText, options.Json, options.Verdict);
    // Refused as a single run refuses the same files.
    TContainerProbe probe = ProbeContainer(files, options.Stream);
    if (!probe.Error.empty())
        return RefusedStream(files, TStreamState::Refused, probe.Error, options.Json, options.Verdict);
    // An elementary stream has no numbered streams to choose from, so an explicit choice is
    // refused rather than ignored.
    if (options.StreamChosen && probe.Kind == TContainerKind::Elementary)
        return RefusedStream(files, TStreamState::Refused,
                             "--stream needs a program or transport stream; \"" + files[0] +
                                 "\" is an elementary stream",
                             options.Json, options.Verdict);

    TStreamResult result;
    result.Files = files;
    result.Bytes = measured.TotalBytes;
    TRunOptions runOptions;
    runOptions.Stream = options.Stream;
    runOptions.Probe = std::move(probe); // the engine does not open the files to probe them again
    // A disc's title (a registered source) is read as a player plays it,
    // on through the sequence_end_code that ends each cell.
    const bool discTitle = files.size() == 1 && RegisteredByteSource(files[0]) != nullptr;
    runOptions.ThroughEndCodes = options.ThroughEndCodes || discTitle;
    TAnalysisRun analysis(files, runOptions, startClock);
    const bool verdict = options.Verdict.Active();
    TVerdictSequences verdictSequences(options.Verdict.Profile);
    if (verdict)
        analysis.RunToEnd([&](const TTelvarinReader& engine) {
            // The sequences are handed over at each step, before the caller's afterStep. This
            // wrapper is never an empty function, so it has to test afterStep itself.
            verdictSequences.Add(engine.Sequences);
            if (afterStep)
                afterStep(engine);
        });
    else
        analysis.RunToEnd(afterStep);
    // Names as they are, as in the other statuses of the lines: the text
    // line escapes its whole status for a terminal, the JSON string its own
    // way.
    const TRunResult run = RunResultOf(analysis, ReportStatusText(analysis, measured, false));
    // A run that reached the end of its files before a sequence_end_code.
    const bool noEndCode = analysis.End() == TRunEnd::NoSequenceHeader ||
                           (analysis.End() == TRunEnd::Failed && analysis.FailureText() == FileEofErrorMessage);
    // Bytes left unread after the sequence_end_code are never complete.
    const auto notRead = analysis.NotRead();
    // NoSequenceHeader is tested before noEndCode because noEndCode is true for it as well; in the
    // other order NoVideo would never be chosen. A completed run with 2048 bytes left unread is
    // NotReadToEnd; with 0 bytes, or no notRead at all, it is Complete.
    result.State = analysis.Completed()
                       ? (notRead && notRead->Bytes != 0 ? TStreamState::NotReadToEnd : TStreamState::Complete)
                   : analysis.End() == TRunEnd::NoSequenceHeader ? TStreamState::NoVideo
                   : noEndCode                                   ? TStreamState::NoEndCode
                                                                 : TStreamState::Error;
    // The pictures, as --content asks or the verdict's content rule needs.
    std::optional<TContentResult> content;
    // The verdict's rule asks for the pictures only where the content check is available;
    // options.Content asks for them regardless.
    const bool contentRule = verdict && options.Verdict.Has(TVerdictRule::Content) && ContentCheckAvailable();
    if ((options.Content || contentRule) && analysis.Engine() != nullptr) {
        TContentOptions contentOptions;
        contentOptions.Mode = options.Content.value_or(TContentMode::Quick);
        contentOptions.Stream = options.Stream;
        // The container the engine worked with is passed on, and with it the same end code
        // setting, so that both passes cover the same stream in the same way.
        contentOptions.Probe = analysis.Engine()->Container();
        contentOptions.ThroughEndCodes = runOptions.ThroughEndCodes;
        content = CheckContent(files, contentOptions);
        content->Frames = {}; // the batch keeps the segments and findings alone
        if (options.Content)
            result.Content = ContentLineText(*content);
    }
    // This waits for the content check, whose finding it takes; when no check was made, a default
    // finding goes in its place.
    if (verdict)
        result.Verdict = VerdictOf(options.Verdict, analysis, verdictSequences,
                                   content ? ContentVerdictFinding(*content) : TVerdictFinding{});
    // This state is chosen only when notRead holds a value, so it can be dereferenced here. The
    // test further down keeps run.Status from replacing this text.
    if (result.State == TStreamState::NotReadToEnd)
        result.Status = NotReadText(*notRead, &analysis.Engine()->Container());
    // Without statistics the counters stay at 0 and the cadence stays empty.
    if (run.Statistics != nullptr) {
        const TStatistics& s = *run.Statistics;
        result.Sequences = s.Sequences;
        result.Pictures = s.Pictures;
        result.Frames = s.Frames;
        result.ProgressiveFrames = s.ProgressiveFrames;
        result.SequenceFaults = s.SequenceFaults;
        result.PictureFaults = s.PictureFaults;
        if (!s.Cadences.Entries.empty())
            result.Cadence = CadenceName(s.Cadences.Entries.front().first);
    }
    if (options.Timeline && run.Timeline != nullptr)
        result.Timeline = StreamTimelineText(*run.Timeline);
    if (result.State != TStreamState::NotReadToEnd)
        result.Status = run.Status;
    // Built last, as it reads the other members of result. The content is passed only when
    // options.Content asked for it, so a check made for the verdict's rule alone is not handed
    // over as requested output.
    if (options.Json)
        result.JsonLine = StreamJsonLine(result, run.Timeline, run, content && options.Content ? &*content : nullptr);
    return result; // the engine goes with the run
}

// Starts from the reader's failure text, adds the file it failed on when the failure is an open or
// read error, then measures every file again and appends each difference. A run that ended in
// another way gets its plain status, with no file looked at.
std::string ReportStatusText(const TAnalysisRun& run, const TListedFiles& measured, bool terminalNames)
{
    const auto shown = [terminalNames](const std::string& name) { return terminalNames ? TerminalText(name) : name; };
    if (run.End() != TRunEnd::Failed)
        return RunStatusText(run);
    const std::vector<std::string>& files = run.FileNames();
    std::string what = run.FailureText();
    // The file the reader failed on.
    std::size_t failed = files.size();
    // Until a file is found here, failed is files.size(), which no index in the loop below can
    // equal.
    if (run.Engine() != nullptr && (what == FileOpenErrorMessage || what == FileReadErrorMessage)) {
        const int index = run.Engine()->CurrentFileIndex();
        // The index is checked for being negative before the cast, which would turn -1 into a huge
        // number.
        if (index >= 0 && static_cast<std::size_t>(index) < files.size()) {
            failed = static_cast<std::size_t>(index);
            what += " \"" + shown(files[failed]) + "\": " + RefusalReason(files[failed]);
        }
    }
    for (std::size_t i = 0; i < files.size() && i < measured.Bytes.size(); ++i) {
        std::uint64_t bytes = 0;
        // The failed file has just been named in what, so only the ending is added for it; another
        // file is named in full. A file measured at 1024 bytes and now at 512 adds "1024 bytes
        // before, 512 after".
        if (!MeasureRegularFile(files[i], bytes)) {
            what +=
                i == failed ? ", removed during the run" : "; \"" + shown(files[i]) + "\" was removed during the run";
        }
        else if (bytes != measured.Bytes[i])
            what += "; \"" + shown(files[i]) + "\" changed during the run: " + std::to_string(measured.Bytes[i]) +
                    " bytes before, " + std::to_string(bytes) + " after";
    }
    return ErrorText(what, ElapsedText(run.ElapsedMilliseconds()));
}

int StreamExitCode(TStreamState state)
{
    // Streams that were never run break out to the usage code at the end, which is also the answer
    // for a value outside the enumeration.
    switch (state) {
    case TStreamState::Complete:
    case TStreamState::NotReadToEnd: // as the single run, which completed
        return ReportExitComplete;
    case TStreamState::NoEndCode:
    case TStreamState::Error:
    case TStreamState::NoVideo:
        return ReportExitError;
    case TStreamState::Refused:
    case TStreamState::Unreadable:
    case TStreamState::Empty:
        break;
    }
    return ReportExitUsage;
}

int StreamExitCode(const TStreamResult& result)
{
    // A stream that did not run keeps the usage code even when it carries a verdict, as
    // RefusedStream may give it one. For the others the verdict replaces the state's code: an
    // Error stream whose verdict passes gives ReportExitComplete.
    const int code = StreamExitCode(result.State);
    if (!result.Verdict || code == ReportExitUsage)
        return code;
    return result.Verdict->Pass ? ReportExitComplete : ReportExitError;
}

namespace {
// Indexed by the value of TStreamState, so the names must stand in the order of its enumerators. A
// missing one at the end would leave a null pointer that StreamStateOfName compares with.
constexpr const char* StateNames[StreamStateCount] = {
    "complete", "no end code", "error", "refused", "unreadable", "empty", "not read to the end", "no video"};
}

const char* StreamStateName(TStreamState state)
{
    // The index is not checked, so state must be one of the enumerators.
    return StateNames[static_cast<std::size_t>(state)];
}

std::optional<TStreamState> StreamStateOfName(std::string_view name)
{
    // The inverse of StreamStateName. The match is exact, case included, and an unknown name gives
    // nullopt.
    for (std::size_t i = 0; i < StreamStateCount; ++i) {
        if (name == StateNames[i])
            return static_cast<TStreamState>(i);
    }
    return std::nullopt;
}

} // namespace Telvarin
