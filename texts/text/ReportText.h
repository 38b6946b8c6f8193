// The report of a run as text lines and as JSON: what telvarin-report
// prints, and what the window's Save Report writes for its own run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Version.h"
#include "analysis/TelvarinReader.h"
#include "text/CadenceNames.h"

namespace Telvarin {

class TAnalysisRun;
class TStatistics;
class TTimeline;
struct TContainerProbe;
struct TContainerFaults;

inline constexpr const char* ReportVersion = TelvarinVersion;
// "format_version" of every JSON document and line the programs write. 2:
// the keys of our own making are lower case with underscores (file_index,
// lost_bytes); the statistics keep their names (Sequences, FrameRates) and
// the objects their names (Container, NotRead). Output without the key is
// of form 1, with FileIndex, FileOffset, LostBytes and the like.
inline constexpr int JsonFormatVersion = 2;
// Hexadecimal digits of the fault sets.
inline constexpr int SequenceFaultDigits = 4; // 16-bit set
inline constexpr int PictureFaultDigits = 8;  // 32-bit set

// What a run left behind, as the report needs it.
struct TRunResult {
    bool Completed = false;
    std::string Status;                      // "Complete: Total time ..." or "ERROR: ..."
    int FilesUsed = 0;                       // files the engine reached; 0 without engine
    const TStatistics* Statistics = nullptr; // null when the engine could not be built
    const TTimeline* Timeline = nullptr;     // null when the engine could not be built
    // The container that was demultiplexed and its faults: both null for an
    // elementary stream.
    const TContainerProbe* Container = nullptr;
    const TContainerFaults* ContainerFaults = nullptr;
    // The last sequence when the run ended inside it, and what a run that
    // stopped at a sequence_end_code did not read.
    std::optional<TUnclosedSequence> Unclosed = std::nullopt;
    std::optional<TNotRead> NotRead = std::nullopt;
};

// The status line of an ended run, as the window shows it after the run:
// "Complete: Total time ..." or "ERROR: ...", with the run's elapsed time
// as it reads now. Empty for a run that has not ended.
std::string RunStatusText(const TAnalysisRun& run);
// The run as the report texts take it, with the given status line (the
// window passes the one it shows).
TRunResult RunResultOf(const TAnalysisRun& run, std::string status);

// "Not counted: N pictures of the last sequence, which has no
// sequence_end_code; its sequence_header_code is in file F at byte O" (F
// counts from 0, as the report's other lines do).
std::string UnclosedSequenceText(const TUnclosedSequence& unclosed);
// "Not read: N bytes after the sequence_end_code, from file F at byte O on"
// and whether a sequence_header_code follows it directly; for a program or
// transport stream the bytes are the container's, from the packet that holds
// the sequence_end_code on. container is null for an elementary stream.
std::string NotReadText(const TNotRead& notRead, const TContainerProbe* container);
// "Likely cause: MPEG-1 video ..." when the run found a sequence header but
// never a sequence extension after it, and counted no sequence; else empty.
std::string LikelyCauseText(const TRunResult& result);
// The lines about what the run did not count or read, for the report after
// its status line; empty when it counted and read everything.
std::vector<std::string> NotCountedLines(const TRunResult& result);
// The same for the window's Timeline page, which shows the pictures the
// Summary does not count.
std::vector<std::string> TimelineEndLines(const TRunResult& result);

// The Control group, the Summary memo ("Details") and the fault memo
// ("Cummulative Stream Errors/Glitches") after the run, one string per line,
// then the cadences with their rows wrapped to width columns.
std::vector<std::string> TextReportLines(const TRunResult& result, std::size_t width = DefaultTextWidth);

// One JSON document with the run's statistics and status, over several
// lines ending in a newline.
std::string JsonReport(const TRunResult& result, const std::vector<std::string>& files);
// The same document on a single line (no newline), for JSON Lines, with
// firstMembers (JSON members, each ended by ", ") ahead of its own.
std::string JsonReportLine(const TRunResult& result, const std::vector<std::string>& files,
                           std::string_view firstMembers = {});
// A JSON string literal, quotes included: control characters escaped,
// valid UTF-8 kept, every invalid byte replaced by U+FFFD.
std::string JsonString(std::string_view text);
// What the window's Save Report writes to fileName: the JSON document when
// the name ends in JsonReportExtension (any letter case), otherwise the
// text lines, each ended by a newline, as telvarin-report prints them.
std::string SavedReport(const TRunResult& result, const std::vector<std::string>& files, const std::string& fileName);
inline constexpr const char* JsonReportExtension = ".json";

// The window's Save Report action and its messages.
inline constexpr const char* SaveReportCaption = "Save Report...";
inline constexpr const char* SaveReportTitle = "Save Report";
inline constexpr const char* TextReportFilter = "Text files (*.txt)";
inline constexpr const char* JsonReportFilter = "JSON files (*.json)";
inline constexpr const char* TextReportExtension = ".txt";
// "Unable to write " + path + ": " + reason
std::string UnableToWriteText(const std::string& path, const std::string& reason);

// True when text ends with ending, ASCII letter case ignored.
bool EndsWithIgnoringCase(std::string_view text, std::string_view ending);

} // namespace Telvarin
