/*
 * Builds the text that --each prints, from the per-stream result to the batch total.
 * StreamHeaderLine and StreamLine share the column widths and the Padded helper, which measures
 * with DisplayWidth, so titles and values stand under each other whatever script a file name is
 * in. StreamJsonLine puts the members that a merge reads in front of the run's own JSON.
 * TBatchTotal::Add gathers counts from finished results, and TotalLine writes them out.
 * BatchProgressText needs nothing but its arguments.
 */
#include "BatchText.h"

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cwchar>
#include <wchar.h>

#include "analysis/Timeline.h"
#include "format/NumberFormat.h"
#include "text/ContentText.h"
#include "text/JsonText.h"
#include "text/ProgressText.h"
#include "text/TerminalText.h"
#include "text/TimelineText.h"

namespace Telvarin {
namespace {

// The header and the stream lines apply the same cap, so they agree on where STATUS begins
// whatever nameWidth is passed.
constexpr std::size_t MaximumNameWidth = 60; // longer names push their line out of line
constexpr int StatusWidth = 21;              // "not read to the end" and two blanks
constexpr int VerdictWidth = 9;
constexpr int CountWidth = 10;
// The length of the title PROGRESSIVE. The column is padded to one more, which leaves a blank
// before the title.
constexpr int ShareWidth = 11;
// Only the header uses this. A stream's line takes the width from its two hex texts and the slash,
// so CADENCE lines up only while both agree.
constexpr int FaultWidth = 13;
constexpr double BytesPerMegabyte = 1e6;
constexpr int MegabyteDecimals = 1;
constexpr std::uint32_t MillisecondsPerSecond = 1000;
constexpr std::uint32_t SecondsPerMinute = 60;
constexpr double MicrosecondsPerSecond = 1e6;

std::string Megabytes(std::uint64_t bytes)
{
    return FormatNumber(static_cast<long double>(bytes) / BytesPerMegabyte, MegabyteDecimals) + " MB";
}

// Blanks are counted in columns, not bytes: "é" padded to 3 gets two blanks although it is two
// bytes long. Text already wider is returned whole, not cut.
std::string Padded(std::string text, std::size_t width, bool right)
{
    const std::size_t shown = DisplayWidth(text);
    if (shown < width)
        text.insert(right ? text.begin() : text.end(), width - shown, ' ');
    return text;
}

// "1:05" or "0:07"
std::string MinutesText(std::uint64_t seconds)
{
    // There is no hour part: 65 gives "1:05" and 3700 gives "61:40".
    const std::uint64_t rest = seconds % SecondsPerMinute;
    return std::to_string(seconds / SecondsPerMinute) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

// Events of each kind, the ones the limits did not keep included.
std::array<std::uint64_t, TimelineEventKindCount> EventCounts(const TTimeline& timeline)
{
    std::array<std::uint64_t, TimelineEventKindCount> counts{};
    for (const TTimelineEvent& event : timeline.Events())
        ++counts[event.Kind];
    // Events() alone would count too few once the timeline has reached a limit.
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind)
        counts[kind] += timeline.EventsNotKept(static_cast<TTimelineEventKind>(kind));
    return counts;
}

// Whole microseconds: sums over shards then do not depend on the order.
std::int64_t JsonMicroseconds(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * MicrosecondsPerSecond));
}

} // namespace

std::string StreamTimelineText(const TTimeline& timeline)
{
    // Kinds that did not occur are left out. A timeline with neither time nor events gives "no
    // display time; events: none".
    const std::string shares = TimelineSharesText(timeline);
    std::string text = shares.empty() ? std::string("no display time") : shares;
    const auto counts = EventCounts(timeline);
    std::string events;
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
        if (counts[kind] != 0)
            events += (events.empty() ? "" : ", ") +
                      std::string(TimelineEventName(static_cast<TTimelineEventKind>(kind))) + " " +
                      std::to_string(counts[kind]);
    }
    return text + "; events: " + (events.empty() ? std::string("none") : events);
}

// The stream's line: the fields a merge needs, ahead of the run's own
// document: the state, the bytes, display microseconds of each mode and the
// event counts.
std::string StreamJsonLine(const TStreamResult& result, const TTimeline* timeline, const TRunResult& run,
                           const TContentResult* content)
{
    // The members are put together apart from the run's document and must end in ", " (or the next
    // member would run into them). Each optional piece below brings its own separator for that
    // reason.
    std::string members;
    TJsonText json(members, true);
    json << "\"stream\": ";
    // TLineReader::MemberOf in Merge.cpp looks for these names with exact case, so renaming one
    // here needs the same change there.
    json.String(StreamName(result.Files)) << ", \"state\": ";
    json.String(StreamStateName(result.State)) << ", \"bytes\": " << result.Bytes;
    // The verdict's text for the merge, and the verdict itself.
    if (result.Verdict) {
        json << ", \"verdict\": ";
        json.String(VerdictValue(*result.Verdict)) << ", \"Verdict\": " << VerdictJson(*result.Verdict);
    }
    json << ", \"mode_microseconds\": {";
    // Without a timeline a default one stands in, so both objects are still written and the loops
    // need no second path.
    const TTimeline none;
    const TTimeline& t = timeline != nullptr ? *timeline : none;
    const auto seconds = t.ModeSeconds();
    bool first = true;
    // Modes without display time are left out, so the comma depends on a flag and not on the
    // index. The event loop further down writes every kind, zeros too, and can test the index.
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
        if (seconds[mode] <= 0)
            continue;
        json << (first ? "" : ", ");
        json.String(TimelineModeName(static_cast<TTimelineMode>(mode))) << ": " << JsonMicroseconds(seconds[mode]);
        first = false;
    }
    json << "}, \"event_counts\": {";
    const auto counts = EventCounts(t);
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
        json << (kind == 0 ? "" : ", ");
        json.String(TimelineEventName(static_cast<TTimelineEventKind>(kind))) << ": " << counts[kind];
    }
    json << "}, ";
    if (content != nullptr) {
        // TArchiveSummary::AddContent searches the line for this name, colon, blank and an opening
        // brace, so the spacing matters as well as the name.
        json << "\"Content\": ";
        AppendJsonContent(json, *content);
        json << ", ";
    }
    json << FilesBytesMember(result.Files);
    return JsonReportLine(run, result.Files, members);
}

std::string StreamName(const TStreamFiles& files)
{
    // Three files whose first is "a.vob" give "a.vob +2"; an empty list gives an empty name.
    if (files.empty())
        return {};
    return files.size() == 1 ? files[0] : files[0] + " +" + std::to_string(files.size() - 1);
}

std::size_t DisplayWidth(std::string_view text)
{
    // The widths come from the C library's UTF-8 locale, chosen here so that
    // they do not depend on the user's: wide East Asian characters take two
    // columns, combining marks none.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    // Bytes of the form 10xxxxxx continue a character and are not counted: "é" is C3 A9 and counts
    // once.
    if (utf8 == locale_t{}) // one column per character
        return static_cast<std::size_t>(std::count_if(
            text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    // Both mbrtowc and wcwidth follow the thread's current locale. The loop has no early return,
    // so the previous one is put back every time.
    const locale_t previous = ::uselocale(utf8); // for this thread alone
    std::size_t width = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
        wchar_t character = 0;
        const std::size_t length = std::mbrtowc(&character, text.data() + i, text.size() - i, &state);
        // The value -1 means an invalid sequence and -2 one cut off by the end of the text. The
        // conversion state must be cleared afterwards, or the next byte would be read as a
        // continuation of the bad one.
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) || length == 0) {
            // A byte that is no character, or a NUL: one column, as a
            // terminal shows its replacement.
            state = {};
            ++width;
            ++i;
            continue;
        }
        // wcwidth gives -1 for a character that is not printable. It is raised to 0 first, since
        // the cast would turn it into a huge width.
        width += static_cast<std::size_t>(std::max(::wcwidth(character), 0));
        i += length;
    }
    ::uselocale(previous);
    return width;
}

bool IsUtf8(std::string_view text)
{
    // Each pass removes one whole sequence, so the loop ends. An empty text counts as valid.
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string PercentEscaped(std::string_view name)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // A blank is escaped too: "a b%" becomes "a%20b%25". The byte is unsigned here so that
        // values from 0x80 up compare and shift correctly as table indexes.
        if (byte > 0x20 && byte < 0x7F && byte != '%')
            text += c;
        else {
            text += '%';
            text += Digits[byte >> 4];
            text += Digits[byte & 0x0F];
        }
    }
    return text;
}

std::string FilesBytesMember(const std::vector<std::string>& files)
{
    // One name that fails is enough to list them all, so positions here match those in the list of
    // files.
    if (std::all_of(files.begin(), files.end(), [](const std::string& file) { return IsUtf8(file); }))
        return {};
    std::string member = "\"files_bytes\": [";
    for (std::size_t i = 0; i < files.size(); ++i)
        member += (i ? ", " : "") + JsonString(PercentEscaped(files[i]));
    return member + "], ";
}

std::string StreamHeaderLine(std::size_t nameWidth, bool verdict)
{
    // Titles and widths must follow the order used in StreamLine. That function decides about the
    // verdict column from the result itself, so the flag given here has to match the results.
    return Padded("FILE", std::min(nameWidth, MaximumNameWidth), false) + "  " + Padded("STATUS", StatusWidth, false) +
           (verdict ? Padded("VERDICT", VerdictWidth, false) : std::string()) + Padded("SEQUENCES", CountWidth, true) +
           Padded("PICTURES", CountWidth, true) + Padded("PROGRESSIVE", ShareWidth + 1, true) + "  " +
           Padded("FAULTS", FaultWidth, false) + "  CADENCE";
}

std::string StreamLine(const TStreamResult& r, std::size_t nameWidth)
{
    // Without frames there is no share to compute, and a dash is shown.
    const std::string share = r.Frames == 0 ? "-" : FormatPercent(r.ProgressiveFrames, r.Frames) + "%";
    // The name goes through TerminalText before it is padded, so the width is measured on what is
    // really shown.
    std::string line = Padded(TerminalText(StreamName(r.Files)), std::min(nameWidth, MaximumNameWidth), false) + "  " +
                       Padded(StreamStateName(r.State), StatusWidth, false) +
                       (r.Verdict ? Padded(r.Verdict->Pass ? "PASS" : "FAIL", VerdictWidth, false) : std::string()) +
                       Padded(std::to_string(r.Sequences), CountWidth, true) +
                       Padded(std::to_string(r.Pictures), CountWidth, true) + Padded(share, ShareWidth + 1, true) +
                       "  " + FormatHex(r.SequenceFaults, SequenceFaultDigits) + "/" +
                       FormatHex(r.PictureFaults, PictureFaultDigits) + "  " + (r.Cadence.empty() ? "-" : r.Cadence);
    // The parts of free length come after the fixed columns, where they cannot push anything out
    // of line.
    if (!r.Timeline.empty())
        line += "  " + r.Timeline;
    if (!r.Content.empty())
        line += "  " + r.Content;
    if (r.State != TStreamState::Complete)
        line += "  " + TerminalText(r.Status);
    if (r.Verdict && !r.Verdict->Pass)
        line += "  FAIL: " + TerminalText(VerdictReasons(*r.Verdict));
    return line;
}

void TBatchTotal::Add(const TStreamResult& result)
{
    // No lock is taken here, so callers on several threads must make their calls one at a time.
    ++Streams;
    ++States[static_cast<std::size_t>(result.State)];
    Sequences += result.Sequences;
    Pictures += result.Pictures;
    Bytes += result.Bytes;
    // The numerically larger exit code counts as the worse one.
    ExitCode = std::max(ExitCode, StreamExitCode(result));
}

std::string TotalLine(const TBatchTotal& total, std::uint32_t elapsedMilliseconds)
{
    // States with a count of zero are written too, so the line has the same fields every time.
    std::string line = std::to_string(total.Streams) + " streams:";
    for (std::size_t i = 0; i < StreamStateCount; ++i)
        line += std::string(i == 0 ? " " : ", ") + std::to_string(total.States[i]) + " " +
                StreamStateName(static_cast<TStreamState>(i));
    return line + "; " + std::to_string(total.Sequences) + " sequences, " + std::to_string(total.Pictures) +
           " pictures, " + Megabytes(total.Bytes) + " in " + ElapsedText(elapsedMilliseconds);
}

std::string BatchProgressText(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone, std::uint64_t bytes,
                              std::uint32_t elapsedMilliseconds)
{
    std::string text = std::to_string(filesDone) + "/" + std::to_string(files) + " files, " + Megabytes(bytesDone) +
                       " of " + Megabytes(bytes);
    // With no time or no bytes the rate cannot be computed or would be zero, and the divisions
    // below need it positive.
    if (elapsedMilliseconds == 0 || bytesDone == 0)
        return text;
    const double seconds = static_cast<double>(elapsedMilliseconds) / MillisecondsPerSecond;
    const double rate = static_cast<double>(bytesDone) / seconds; // bytes per second
    // More bytes done than expected count as nothing left, where the unsigned difference would
    // wrap around. Example: 30 MB of 90 MB in 10000 ms is 3 MB/s, so 60 MB remain and the text
    // ends in "3.0 MB/s, 0:20 left".
    const double left = static_cast<double>(bytes > bytesDone ? bytes - bytesDone : 0) / rate;
    return text + ", " + Megabytes(static_cast<std::uint64_t>(rate)) + "/s, " +
           MinutesText(static_cast<std::uint64_t>(left + 0.5)) + " left";
}

} // namespace Telvarin
