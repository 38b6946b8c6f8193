// telvarin-report --each: every file a stream of its own, checked on
// several threads, one line per stream as it finishes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "Report.h"

namespace Telvarin {

struct TCadence;

inline constexpr unsigned MaximumJobs = 256;
// Name endings (letter case ignored) of the streams a folder search takes:
// those the window's open dialog lists.
inline constexpr std::array<std::string_view, 1> StreamExtensions = {".m2v"};
// Display positions the cadence column shows before "...".
inline constexpr unsigned CadenceTextPictures = 12;

// The streams of the listed paths, in order: a named file as it is named
// (whatever its name); a folder gives the regular files under it whose
// names end in a StreamExtensions entry, searched recursively in name order
// without following links to folders. A folder that cannot be read is
// listed itself, and its check then reports it unreadable.
std::vector<std::string> CollectStreams(const std::vector<std::string>& paths);

enum class TStreamState { Complete, Error, Unreadable, Empty };

// One stream's check, kept without its engine.
struct TStreamResult {
    std::string Path;
    TStreamState State = TStreamState::Unreadable;
    std::string Status; // the run's status line, or why it did not run
    std::uint64_t Bytes = 0;
    std::uint32_t Sequences = 0;
    std::uint32_t Pictures = 0;
    std::uint32_t Frames = 0;
    std::uint32_t ProgressiveFrames = 0;
    std::uint16_t SequenceFaults = 0;
    std::uint32_t PictureFaults = 0;
    std::string Cadence;  // CadenceText of the most frequent cadence; empty without one
    std::string JsonLine; // the --json document of the stream on one line
};

// Checks one file as a stream: refused without a run when it is not a
// regular file that opens, or is empty. afterStep sees the engine after
// every step.
TStreamResult CheckStream(const std::string& path, const std::function<void(const TTelvarinReader&)>& afterStep,
                          const TStartClock& startClock);

// The report's exit code for a stream.
int StreamExitCode(TStreamState state);
// "complete", "error", "unreadable", "empty"
const char* StreamStateName(TStreamState state);

// The cadence as fields shown per display position: T3 a frame of three
// fields, top first; B2 two fields, bottom first; T1 / B1 a field picture;
// F1 / F2 / F3 a frame of a progressive sequence shown once, twice or three
// times; "-" a position without a picture. At most CadenceTextPictures
// positions, then "...".
std::string CadenceText(const TCadence& cadence);

// The column header and a stream's line, the file column nameWidth wide.
std::string StreamHeaderLine(std::size_t nameWidth);
std::string StreamLine(const TStreamResult& result, std::size_t nameWidth);

// Counts over the finished streams.
struct TBatchTotal {
    std::size_t Streams = 0;
    std::size_t States[4] = {}; // by TStreamState
    std::uint64_t Sequences = 0;
    std::uint64_t Pictures = 0;
    std::uint64_t Bytes = 0;
    int ExitCode = ReportExitComplete; // the worst
    void Add(const TStreamResult& result);
};
// "3 streams: 2 complete, 1 error, 0 unreadable, 0 empty; 40 sequences,
// 1200 pictures, 15.0 MB in 1.234 seconds"
std::string TotalLine(const TBatchTotal& total, std::uint32_t elapsedMilliseconds);

// The tty progress line: files done, bytes done, rate and time left.
std::string BatchProgressText(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone, std::uint64_t bytes,
                              std::uint32_t elapsedMilliseconds);

// The whole of --each: options.Files are the listed paths.
int RunEach(const TReportOptions& options, std::ostream& out, std::ostream& err, bool progressOnError,
            const TStartClock& startClock);

} // namespace Telvarin
