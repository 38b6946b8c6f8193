// telvarin-report: the analysis a Start in the window runs, headless, with
// the window's texts on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/ReportText.h"

namespace Telvarin {

class TTelvarinReader;
class TRecordObserver;
class TStatistics;
struct TSequenceHeader;
struct TPictureHeader;

inline constexpr const char* ReportProgramName = "telvarin-report";
inline constexpr const char* ReportWriteFailedText = "cannot write the report";
inline constexpr const char* UsageWriteFailedText = "cannot write the usage text";
inline constexpr const char* VersionWriteFailedText = "cannot write the version";

inline constexpr int ReportExitComplete = 0; // the run completed
inline constexpr int ReportExitError = 1;    // the run ended with an "ERROR: " status
inline constexpr int ReportExitUsage = 2;    // bad arguments, or files the window refuses to start on

struct TReportOptions {
    std::vector<std::string> Files;
    bool Json = false;
    bool Pictures = false;
    bool Each = false; // every file (or .m2v file under a folder) a stream of its own
    unsigned Jobs = 0; // worker threads for Each; 0: one per core
    bool Timeline = false;
    bool Help = false;
    bool Version = false;
    // --stream: the PID or stream_id to read from a transport or program stream.
    std::optional<std::uint32_t> Stream;
};

// False, with a message in error, for a usage error.
bool ParseReportArguments(const std::vector<std::string>& arguments, TReportOptions& options, std::string& error);

// The first listed file that cannot be opened for reading, if any.
std::optional<std::string> FirstUnopenableFile(const std::vector<std::string>& files);

// How a run ended, as the window's status line tells it.
struct TRunOutcome {
    bool Completed = false;
    std::string Status;                      // "Complete: Total time ..." or "ERROR: ..."
    int FilesUsed = 0;                       // CurrentFileIndex() + 1 at the end; 0 without engine
    std::unique_ptr<TTelvarinReader> Engine; // null when its construction failed
    TRunOutcome();
    ~TRunOutcome();
    TRunOutcome(TRunOutcome&&) noexcept;
    TRunOutcome& operator=(TRunOutcome&&) noexcept;
};

// Milliseconds since the run started, in unsigned 32-bit arithmetic.
using TElapsedClock = std::function<std::uint32_t()>;
// A clock that starts when it is made, on std::chrono::steady_clock.
TElapsedClock SteadyElapsedClock();

// Runs the analysis as the window does: engine on the files with step size
// 20, Step() until the stream ends or something throws. afterStep sees the
// engine after each Step() that returned or threw (its Sequences are those
// the step closed). startClock is called right before the engine is built.
// observer, when given, sees every record as the engine finishes it.
TRunOutcome RunAnalysis(const std::vector<std::string>& files,
                        const std::function<void(const TTelvarinReader&)>& afterStep,
                        const std::function<TElapsedClock()>& startClock, TRecordObserver* observer = nullptr,
                        std::optional<std::uint32_t> stream = std::nullopt);

// A stream number as --stream takes it: decimal or 0x hex, at most 0x1FFF.
std::optional<std::uint32_t> ParseStreamId(const std::string& text);

// The outcome as the report texts (text/ReportText.h) take it.
TRunResult RunResultOf(const TRunOutcome& outcome);

// Tab-separated record tables: a header line per kind, then one line per
// picture as it is parsed, and one per sequence after its pictures. The
// sequence's Pictures counts every picture, kept in its record or not;
// HeaderBytesNotKept counts the bytes of stuffing or extra information that
// HeaderBytes does not show.
std::string SequenceTableHeader();
std::string PictureTableHeader();
std::string SequenceTableRow(const TSequenceHeader& sequence);
std::string PictureTableRow(const TSequenceHeader& sequence, std::size_t index, const TPictureHeader& picture);

// The whole program: arguments after the program name. progressOnError asks
// for a progress line on err (main sets it when stderr is a terminal);
// outputWidth is the width the text report wraps to.
int RunReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool progressOnError,
              const std::function<TElapsedClock()>& startClock = SteadyElapsedClock,
              std::size_t outputWidth = DefaultTextWidth);

} // namespace Telvarin
