// telvarin-report: the analysis a Start in the window runs, headless, with
// the window's texts on standard output.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OptionValues.h"
#include "analysis/AnalysisRun.h"
#include "content/ContentCheck.h"
#include "text/ReportText.h"
#include "text/Verdict.h"

namespace Telvarin {

struct TSequenceHeader;
struct TPictureHeader;

inline constexpr const char* ReportProgramName = "telvarin-report";
inline constexpr const char* ReportWriteFailedText = "cannot write the report";
inline constexpr const char* UsageWriteFailedText = "cannot write the usage text";
inline constexpr const char* VersionWriteFailedText = "cannot write the version";

inline constexpr int ReportExitComplete = 0; // the run completed
inline constexpr int ReportExitError = 1;    // the run ended with an "ERROR: " status, or the verdict is FAIL
inline constexpr int ReportExitUsage = 2;    // bad arguments, or files the window refuses to start on

// --shard K/N: share Index of Count.
struct TShard {
    std::uint32_t Index = 0;
    std::uint32_t Count = 1;
};

struct TReportOptions {
    std::vector<std::string> Files;
    bool Json = false;
    bool Pictures = false;
    bool Each = false;           // every file (or stream file under a folder) a stream of its own
    unsigned Jobs = 0;           // worker threads for Each; 0: one per core
    std::string FilesFrom;       // --files-from: a list of paths, "-" for standard input
    bool Null = false;           // --null: the list is NUL-separated
    std::optional<TShard> Shard; // --shard K/N: only the streams of share K of N
    bool Merge = false;          // --merge: Files are JSON Lines of --each --json runs
    bool Timeline = false;
    // Read on through every sequence_end_code to the end of the files.
    bool ThroughEndCodes = false;
    bool Help = false;
    bool Version = false;
    // --stream: the PID or stream_id to read from a transport or program stream.
    std::optional<std::uint32_t> Stream;
    // --content[=quick]: the decoded pictures checked against their flags.
    std::optional<TContentMode> Content;
    // --fail-on and --profile: the rules of the verdict; none chosen, no
    // verdict and the exit statuses of the run alone.
    TVerdictOptions Verdict;
    bool ProfileGiven = false;
    // A disc (a VIDEO_TS folder, the folder above it or an image): --titles
    // lists its titles; --title N and --angle A choose the one checked.
    bool Titles = false;
    std::optional<int> Title;
    std::optional<int> Angle;
};

// False, with a message in error, for a usage error.
bool ParseReportArguments(const std::vector<std::string>& arguments, TReportOptions& options, std::string& error);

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
// outputWidth is the width the text report wraps to. The run is the
// window's (TAnalysisRun with its default options); startClock makes its
// clock right before the engine is built.
int RunReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool progressOnError,
              const TStartClock& startClock = SteadyElapsedClock, std::size_t outputWidth = DefaultTextWidth);

} // namespace Telvarin
