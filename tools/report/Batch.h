// telvarin-report --each: every stream (a file, or a DVD title set) checked
// on its own on several threads, one line per stream as it finishes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Report.h"
#include "text/ContainerText.h"

namespace Telvarin {

inline constexpr unsigned MaximumJobs = 256;

// One stream of a batch: a single file, or the VOB files of one DVD title
// set in playing order.
using TStreamFiles = std::vector<std::string>;

// The streams of the listed paths, in order: a named file as it is named
// (whatever its name); a folder gives the regular files under it whose
// names end in a StreamExtensions entry, searched recursively in name order
// without following links to folders. The parts VTS_nn_1.VOB, VTS_nn_2.VOB,
// ... of one title set in one folder, found or named, are one stream, placed
// where its first part is. A folder that cannot be listed (or whose listing
// breaks off) is listed itself, and unlisted, when given, maps its name to
// the UnableToListText() that says why.
using TUnlistedFolders = std::map<std::string, std::string>;
std::vector<TStreamFiles> CollectStreams(const std::vector<std::string>& paths, TUnlistedFolders* unlisted = nullptr);
// "Unable to list the folder F: " and the system's message for error.
std::string UnableToListText(const std::string& folder, int error);

// The paths of a list file: one a line ('\n', a '\r' before it dropped), or
// NUL-separated with nul; empty entries are skipped. False, with a message,
// when the list cannot be read.
bool ReadPathList(std::istream& in, bool nul, std::vector<std::string>& paths);

// "K/N" with 0 <= K < N <= MaximumShards.
inline constexpr std::uint32_t MaximumShards = 1000000;
std::optional<TShard> ParseShard(const std::string& text);
// The share a stream belongs to: FNV-1a (64 bits) of its paths, each ended
// by a NUL, modulo the count. The same on every machine and every run.
std::uint64_t StreamHash(const TStreamFiles& files);
bool InShard(const TStreamFiles& files, const TShard& shard);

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

// The name a line shows: the first file, "+N" for the other parts of a
// title set.
std::string StreamName(const TStreamFiles& files);
// Columns a UTF-8 text takes on a terminal, whatever the user's locale:
// two for a wide East Asian character, none for a combining mark, one for
// any other character and for each byte that is not UTF-8.
std::size_t DisplayWidth(std::string_view text);

// Whether text is well-formed UTF-8 throughout (Utf8SequenceLength).
bool IsUtf8(std::string_view text);
// A file name as ASCII: '%' and every byte outside printable ASCII written
// as %XX (upper-case hex), so the name's bytes are recovered by decoding
// those (RFC 3986 percent-decoding).
std::string PercentEscaped(std::string_view name);
// The JSON member "files_bytes": the listed names PercentEscaped, in list
// order, followed by ", " -- only when a name is not valid UTF-8 (JSON
// strings then show its invalid bytes as U+FFFD); empty otherwise.
std::string FilesBytesMember(const std::vector<std::string>& files);

// The column header and a stream's line, the file column nameWidth wide;
// with verdict, a VERDICT column after STATUS and the reasons of a FAIL at
// the end of the line.
std::string StreamHeaderLine(std::size_t nameWidth, bool verdict = false);
std::string StreamLine(const TStreamResult& result, std::size_t nameWidth);

// Counts over the finished streams.
struct TBatchTotal {
    std::size_t Streams = 0;
    std::size_t States[StreamStateCount] = {}; // by TStreamState
    std::uint64_t Sequences = 0;
    std::uint64_t Pictures = 0;
    std::uint64_t Bytes = 0;
    int ExitCode = ReportExitComplete; // the worst
    void Add(const TStreamResult& result);
};
// "3 streams: 1 complete, 1 no end code, 1 error, 0 refused, 0 unreadable,
// 0 empty; 40 sequences, 1200 pictures, 15.0 MB in 1.234 seconds"
std::string TotalLine(const TBatchTotal& total, std::uint32_t elapsedMilliseconds);

// The tty progress line: files done, bytes done, rate and time left.
std::string BatchProgressText(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone, std::uint64_t bytes,
                              std::uint32_t elapsedMilliseconds);

// The whole of --each: options.Files are the listed paths.
int RunEach(const TReportOptions& options, std::ostream& out, std::ostream& err, bool progressOnError,
            const TStartClock& startClock);

} // namespace Telvarin
