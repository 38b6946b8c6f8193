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

namespace Telvarin {

class TTelvarinReader;
class TStatistics;
struct TSequenceHeader;
struct TPictureHeader;

inline constexpr const char* ReportVersion = "0.2";

inline constexpr int ReportExitComplete = 0; // the run completed
inline constexpr int ReportExitError = 1;    // the run ended with an "ERROR: " status
inline constexpr int ReportExitUsage = 2;    // bad arguments, or files the window refuses to start on

struct TReportOptions {
    std::vector<std::string> Files;
    bool Json = false;
    bool Pictures = false;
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
TRunOutcome RunAnalysis(const std::vector<std::string>& files,
                        const std::function<void(const TTelvarinReader&)>& afterStep,
                        const std::function<TElapsedClock()>& startClock,
                        std::optional<std::uint32_t> stream = std::nullopt);

// A stream number as --stream takes it: decimal or 0x hex, at most 0x1FFF.
std::optional<std::uint32_t> ParseStreamId(const std::string& text);

// The Control group, the Summary memo ("Details") and the fault memo
// ("Cummulative Stream Errors/Glitches") after the run, one string per line.
std::vector<std::string> TextReportLines(const TRunOutcome& outcome);

// One JSON document with the run's statistics and status.
std::string JsonReport(const TRunOutcome& outcome, const std::vector<std::string>& files);
// A JSON string literal, quotes included: control characters escaped,
// valid UTF-8 kept, every invalid byte replaced by U+FFFD.
std::string JsonString(std::string_view text);

// Tab-separated record tables: a header line per kind, then one line per
// sequence followed by one per picture of it.
std::string SequenceTableHeader();
std::string PictureTableHeader();
std::string SequenceTableRow(const TSequenceHeader& sequence);
std::string PictureTableRow(const TSequenceHeader& sequence, std::size_t index, const TPictureHeader& picture);

// The whole program: arguments after the program name. progressOnError asks
// for a progress line on err (main sets it when stderr is a terminal).
int RunReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool progressOnError,
              const std::function<TElapsedClock()>& startClock = SteadyElapsedClock);

} // namespace Telvarin
