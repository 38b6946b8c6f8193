// The texts of --each: each stream's line (text or JSON), the header, the
// total and the progress line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Report.h"
#include "StreamCheck.h"

namespace Telvarin {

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

// "film 78.2 %, interlaced-tff 21.8 %; events: field-order 2, cadence 1"
std::string StreamTimelineText(const TTimeline& timeline);
// The stream's JSON line: the members a merge needs (the state, the bytes,
// display microseconds of each mode and the event counts) ahead of the
// run's own document; content when --content checked the pictures.
std::string StreamJsonLine(const TStreamResult& result, const TTimeline* timeline, const TRunResult& run,
                           const TContentResult* content = nullptr);

} // namespace Telvarin
