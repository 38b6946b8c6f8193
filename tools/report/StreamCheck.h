// One stream of a batch checked as a single run checks its files, or
// refused with the reason, and its state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Report.h"
#include "StreamSearch.h"

namespace Telvarin {

// NotReadToEnd: the run completed at a sequence_end_code with bytes of the
// files after it left unread. NoVideo: no sequence_header_code at all.
enum class TStreamState { Complete, NoEndCode, Error, Refused, Unreadable, Empty, NotReadToEnd, NoVideo };
inline constexpr std::size_t StreamStateCount = 8;

// One stream's check, kept without its engine.
struct TStreamResult {
    TStreamFiles Files;
    TStreamState State = TStreamState::Unreadable;
    std::string Status; // the run's status line, or why it did not run
    std::uint64_t Bytes = 0;
    std::uint32_t Sequences = 0;
    std::uint32_t Pictures = 0;
    std::uint32_t Frames = 0;
    std::uint32_t ProgressiveFrames = 0;
    std::uint16_t SequenceFaults = 0;
    std::uint32_t PictureFaults = 0;
    std::string Cadence;  // the report's name of the most frequent cadence; empty without one
    std::string Timeline; // the shares and event counts, for the line with --timeline
    std::string JsonLine; // the stream's JSON object on one line
    // With --fail-on: the stream's verdict.
    std::optional<TVerdict> Verdict;
    // With --content: what the pictures show ("bff 100.0 %, 1 field-order"),
    // for the line.
    std::string Content;
};

// What every stream of a batch is checked with.
struct TStreamCheckOptions {
    std::uint32_t Stream = AnyVideoStream; // --stream
    bool StreamChosen = false;
    bool Json = true;     // TStreamResult::JsonLine made
    bool Timeline = true; // TStreamResult::Timeline made
    bool ThroughEndCodes = false;
    TVerdictOptions Verdict; // a verdict for every stream when a rule is chosen
    // --content[=quick]: the decoded pictures checked against their flags
    // (quick also for the verdict's content rule without it).
    std::optional<TContentMode> Content;
};

// Checks one stream as a single run checks its files: refused without a run
// when a file is not a regular file that opens, when all are empty, or when
// the container probe refuses them. afterStep sees the engine after every
// step.
TStreamResult CheckStream(const TStreamFiles& files, const TStreamCheckOptions& options,
                          const std::function<void(const TTelvarinReader&)>& afterStep, const TStartClock& startClock);

// The status line of an ended run. A run that failed on a file that was
// removed or cut short under it names that file, which the reader's failure
// alone does not: the failure's file with why it cannot be read, and every
// file that is gone or whose size differs from measured (the sizes taken
// before the run); the names escaped for a terminal when terminalNames.
std::string ReportStatusText(const TAnalysisRun& run, const TListedFiles& measured, bool terminalNames);

// The report's exit code for a stream: the single run's for the same files.
int StreamExitCode(TStreamState state);
// The same with the stream's verdict, when it has one: a stream that was
// checked exits 1 when it failed, else 0.
int StreamExitCode(const TStreamResult& result);
// "complete", "no end code", "error", "refused", "unreadable", "empty",
// "not read to the end", "no video"
const char* StreamStateName(TStreamState state);
// The state of a name, for the merge of JSON Lines.
std::optional<TStreamState> StreamStateOfName(std::string_view name);

// A stream that is not checked: its state, why, and its JSON line when json.
TStreamResult RefusedStream(const TStreamFiles& files, TStreamState state, std::string status, bool json,
                            const TVerdictOptions& verdict);

} // namespace Telvarin
