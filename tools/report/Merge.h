// telvarin-report --merge: one archive summary of the JSON Lines that
// --each --json runs wrote, over any number of shares.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "content/ContentCheck.h"

#include "Batch.h"
#include "analysis/Timeline.h"

namespace Telvarin {

// Files named in each list of the summary, at most.
inline constexpr std::size_t MergeTopFiles = 20;
// Invalid lines named, at most; all are counted.
inline constexpr std::size_t MergeInvalidLinesNamed = 20;

struct TMergeCount {
    std::uint64_t Count = 0;
    std::string Stream;
};

// The summary so far. Memory grows with the streams only by their names
// (to count a stream given twice once) and the lists of failing, refused
// and unreadable streams.
class TArchiveSummary {
public:
    // One line of an input; source and line number name it when invalid.
    void AddLine(std::string_view line, const std::string& source, std::uint64_t lineNumber);
    // An input that could not be read, or held nothing: a gap in the summary.
    void AddGap(const std::string& source, const std::string& reason);

    std::vector<std::string> TextLines() const;
    std::string Json() const;
    // 0 when every input was read, every line was valid and no stream
    // failed, otherwise 1.
    int ExitCode() const { return Gaps.empty() && InvalidLines == 0 && Failing.empty() ? 0 : 1; }

    std::uint64_t Streams = 0;
    std::array<std::uint64_t, StreamStateCount> States{};
    std::uint64_t Sequences = 0, Pictures = 0, Bytes = 0;
    std::array<std::uint64_t, TimelineModeCount> ModeMicroseconds{};
    // Most field-order breaks, cadence breaks and faults, largest first.
    std::vector<TMergeCount> FieldOrderBreaks, CadenceBreaks, Faults;
    std::vector<std::pair<std::string, std::string>> Unreadable, Refused; // stream, status
    std::uint64_t InvalidLines = 0;
    std::vector<std::string> InvalidLinesNamed;            // "file:line: why"
    std::vector<std::pair<std::string, std::string>> Gaps; // input, why
    // Streams whose verdict is FAIL, or without a verdict whose state fails
    // --each (no end code, error, refused, ...): the stream and its verdict,
    // or its state. All are kept.
    std::vector<std::pair<std::string, std::string>> Failing;
    // Lines of a stream already counted, the first ones named ("file:line:
    // stream"), and inputs given twice (read once).
    // Lines of --each --content runs: the pictures of each kind of content,
    // and the streams with field-order findings (stream, count).
    std::uint64_t ContentStreams = 0;
    std::array<std::uint64_t, ContentKinds> ContentPictures{};
    std::vector<std::pair<std::string, std::string>> FieldOrderStreams;
    std::uint64_t DuplicateLines = 0;
    std::vector<std::string> DuplicateStreams;
    std::vector<std::string> DuplicateInputs;

private:
    std::unordered_set<std::string> SeenStreams;
    // The "Content" object of a line, when it has one.
    void AddContent(std::string_view line, const std::string& stream);
};

// The whole of --merge: options.Files are the JSON Lines files, "-" for
// standard input.
int RunMerge(const TReportOptions& options, std::ostream& out, std::ostream& err);

} // namespace Telvarin
