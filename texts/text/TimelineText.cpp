// Texts of the timeline: mode and event names, the shares, the rows of the
// segment and event tables and their aligned lines.
#include "text/TimelineText.h"

#include <algorithm>

#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "text/CadenceGeometry.h"
#include "text/ContainerText.h"
#include "text/ProgressText.h"

namespace Telvarin {

namespace {

// Indexed by TTimelineMode, so the order has to follow the enumeration. The size is fixed by
// TimelineModeCount: a surplus name does not compile, but a missing one leaves a null pointer at
// the end.
constexpr const char* ModeNames[TimelineModeCount] = {
    "progressive", "film", "interlaced-tff", "interlaced-bff", "field-tff", "field-bff", "mixed",
};
// Indexed by TTimelineEventKind, in its order. The names are also the keys of "events_not_kept" in
// the JSON report, so two kinds must not share a name.
constexpr const char* EventNames[TimelineEventKindCount] = {
    "field-order", "cadence", "mode", "format", "broken-link", "fault", "end-code", "container",
};
constexpr std::uint32_t FieldOrange = 0xFFA500;
constexpr std::uint32_t MixedGrey = 0xB0B0B0;
// Top-first and bottom-first modes share a colour on purpose of the table's layout:
// TimelineModeHatched is what tells the two apart.
constexpr std::uint32_t ModeColours[TimelineModeCount] = {
    CadenceAqua, CadenceLime, CadenceYellow, CadenceYellow, FieldOrange, FieldOrange, MixedGrey,
};
constexpr int SecondsDecimals = 3;
constexpr int ShareDecimals = 1;
constexpr double Percent = 100.0;
constexpr const char* NoTimeCode = "-";
constexpr const char* FaultSeparator = "; ";

// Repeated-field bit of a pattern frame: three fields, else two.
constexpr const char* RepeatedFields = "3";
constexpr const char* PlainFields = "2";

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

// The last two decimal digits of value.
std::string TwoDigits(unsigned value)
{
    constexpr unsigned Base = 10;
    // Cutting to two digits first keeps the quotient at 9 or less, so each part is one digit
    // character: 7 gives "07", 123 gives "23".
    value %= Base * Base;
    return {static_cast<char>('0' + value / Base), static_cast<char>('0' + value % Base)};
}

std::string FormatText(const TTimelineFormat& format)
{
    // The extension fields hold numerator and denominator less one, as in the MPEG-2 sequence
    // extension. Both 0 mean a factor of 1/1, which is left out; n = 1 and d = 0 add " x2/1" after
    // the frame rate.
    std::string text = FrameRateLabel(format.frame_rate_code);
    if (format.frame_rate_extension_n != 0 || format.frame_rate_extension_d != 0)
        text += " x" + Number(format.frame_rate_extension_n + 1) + "/" + Number(format.frame_rate_extension_d + 1);
    return text + " " + Number(format.horizontal_size) + "x" + Number(format.vertical_size) + " " +
           AspectRatioLabel(format.aspect_ratio_information);
}

std::string JoinMessages(const std::vector<std::string>& messages)
{
    // The separator goes before a message once there is text, so one message stands alone and an
    // empty list gives an empty string.
    std::string text;
    for (const std::string& message : messages)
        text += (text.empty() ? "" : FaultSeparator) + message;
    return text;
}

} // namespace

const char* TimelineModeName(TTimelineMode mode)
{
    // A value outside the table gives an empty string rather than a read past its end, so callers
    // can build a std::string from the result unchecked.
    return mode < TimelineModeCount ? ModeNames[mode] : "";
}

const char* TimelineEventName(TTimelineEventKind kind)
{
    return kind < TimelineEventKindCount ? EventNames[kind] : "";
}

std::uint32_t TimelineModeColour(TTimelineMode mode)
{
    // A value outside the table is drawn like the mixed mode.
    return mode < TimelineModeCount ? ModeColours[mode] : MixedGrey;
}

bool TimelineModeHatched(TTimelineMode mode)
{
    return mode == tmInterlacedBff || mode == tmFieldBff;
}

std::string TimeCodeText(const TTimeCode& code)
{
    if (!code.Present)
        return NoTimeCode;
    // Each field is cut to two digits. Hours 0, minutes 0, seconds 19 and pictures 28 give
    // "00:00:19;28" with the drop-frame flag and "00:00:19:28" without it.
    return TwoDigits(code.hours) + ":" + TwoDigits(code.minutes) + ":" + TwoDigits(code.seconds) +
           (code.drop_frame_flag ? ";" : ":") + TwoDigits(code.pictures);
}

std::string SecondsText(double seconds)
{
    return FormatNumber(seconds, SecondsDecimals);
}

std::string CadencePatternText(std::uint32_t period, std::uint32_t bits)
{
    // Looks for the lowest set bit, the first frame with a repeated field. The period must not
    // exceed 32, the number of bits, as a longer shift is undefined. A period of 0 skips both
    // loops and gives an empty string.
    std::uint32_t first = 0;
    while (first < period && (bits >> first & 1u) == 0)
        ++first;
    if (first == period)
        first = 0;
    std::string text;
    for (std::uint32_t k = 0; k < period; ++k) {
        // Reads the pattern as a ring that starts at that frame. With period 2 and bits 10 in
        // binary, first is 1: frame 1 gives "3", then frame 0 gives "2", so the text is "3:2", the
        // same as for bits 01.
        const std::uint32_t frame = (first + k) % period;
        text += (k == 0 ? "" : ":");
        text += (bits >> frame & 1u) != 0 ? RepeatedFields : PlainFields;
    }
    return text;
}

std::string TimelineEventDetails(const TTimelineEvent& event)
{
    // One overload for each payload type. std::visit needs a match for each alternative, so a new
    // payload does not compile until it has its text here. Place is a reference into the event,
    // which is enough because the visitor lives no longer than the visit itself.
    struct TDetails {
        const TTimelinePlace& Place;
        std::string operator()(const TFieldOrderEvent& e) const
        {
            return e.Parity == 1 ? "top field follows a top field" : "bottom field follows a bottom field";
        }
        std::string operator()(const TCadenceEvent& e) const
        {
            // A resumption has no direction to report, so UnexpectedRepeat is read for a break
            // alone.
            if (e.Change == cdResume)
                return CadencePatternText(e.Period, e.Pattern) + " picks up again";
            return CadencePatternText(e.Period, e.Pattern) + " leaves its period: " +
                   (e.UnexpectedRepeat ? "3 fields where 2 were due" : "2 fields where 3 were due");
        }
        std::string operator()(const TModeEvent& e) const
        {
            std::string text = TimelineModeName(e.Mode);
            // NoTimelineMode marks a segment with no mode before it. It is tested before the cast
            // because it is not a mode with a name.
            if (e.Previous != NoTimelineMode)
                text += std::string(" after ") + TimelineModeName(static_cast<TTimelineMode>(e.Previous));
            return text;
        }
        std::string operator()(const TFormatEvent& e) const
        {
            return FormatText(e.Before) + " to " + FormatText(e.After);
        }
        std::string operator()(const TBrokenLinkEvent& e) const
        {
            if (e.Cause == blBrokenLink)
                return "broken_link set";
            if (e.Cause == blOpenAtStart)
                return "open GOP at the start of the run: its first B pictures refer to a GOP that is not there";
            return "open GOP after a join of files: its first B pictures refer to a GOP that is not there";
        }
        std::string operator()(const TFaultEvent& e) const
        {
            // Faults holds picture bits or sequence bits, and Picture says which. The two sets
            // have separate message tables, and the sequence's is asked with 16 bits.
            if (e.Picture)
                return "Picture: " + JoinMessages(PictureFaultMessages(e.Faults));
            return "Sequence: " + JoinMessages(SequenceFaultMessages(static_cast<std::uint16_t>(e.Faults)));
        }
        std::string operator()(const TEndCodeEvent&) const
        {
            return "sequence_end_code read through: the stream goes on";
        }
        std::string operator()(const TContainerFaultEvent& e) const
        {
            std::string text = ContainerFaultName(e.Fault);
            // Without a loss the fault's name stands alone. The picture number comes from the
            // event's place, which is why the visitor carries it.
            if (e.LostBytes != 0)
                text +=
                    ": at least " + Number(e.LostBytes) + " bytes of video lost from picture " + Number(Place.Picture);
            return text;
        }
        std::string operator()(const TMapChangeEvent& e) const
        {
            return MapChangeText({Place.Location, e.OldPid, e.NewPid, e.Version});
        }
    };
    return std::visit(TDetails{event.Place}, event.Payload);
}

std::vector<std::pair<TTimelineMode, double>> TimelineShares(const TTimeline& timeline)
{
    const std::array<double, TimelineModeCount> seconds = timeline.ModeSeconds();
    double total = 0;
    for (const double s : seconds)
        total += s;
    std::vector<std::pair<TTimelineMode, double>> shares;
    // With no display time there is nothing to divide by, and the empty list is what
    // TimelineSharesText and the report read as "no shares".
    if (total <= 0)
        return shares;
    // Modes that took no time are left out. Film with 30 s and progressive with 10 s give 0.75 and
    // 0.25.
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode)
        if (seconds[mode] > 0)
            shares.emplace_back(static_cast<TTimelineMode>(mode), seconds[mode] / total);
    // The list was built in mode order, and the stable sort keeps that order among equal shares,
    // so the same timeline gives the same text each time.
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return shares;
}

std::string TimelineSharesText(const TTimeline& timeline)
{
    std::string text;
    // Each share is formatted by itself, so the figures need not add up to 100: three equal modes
    // show 33.3 % each.
    for (const auto& [mode, share] : TimelineShares(timeline))
        text += (text.empty() ? "" : ", ") + std::string(TimelineModeName(mode)) + " " +
                FormatNumber(share * Percent, ShareDecimals) + " %";
    return text;
}

std::vector<TTimelineSegment> TimelineSegments(const TTimeline& timeline)
{
    // Returns copies, so the result can be changed or kept without touching the timeline. The open
    // segments come last, which puts the segment table in the same order as the JSON list.
    std::vector<TTimelineSegment> segments(timeline.Segments().begin(), timeline.Segments().end());
    for (const TTimelineSegment& open : timeline.OpenSegments())
        segments.push_back(open);
    return segments;
}

TTimelineSegmentRow TimelineSegmentRow(const TTimelineSegment& segment)
{
    // The values fill the row's members by position. They are strings throughout, so two swapped
    // values still compile and would show up under the wrong heading.
    return {TimelineModeName(segment.Mode),
            Number(segment.First.Picture),
            Number(segment.Pictures),
            SecondsText(segment.First.Seconds),
            SecondsText(segment.EndSeconds),
            TimeCodeText(segment.First.TimeCode),
            std::to_string(segment.First.Location.FileIndex),
            std::to_string(segment.First.Location.FileOffset)};
}

TTimelineEventRow TimelineEventRow(const TTimelineEvent& event)
{
    // By position again: this order, that of TTimelineEventRow and that of TimelineEventHeadings
    // have to change together.
    return {SecondsText(event.Place.Seconds),
            TimeCodeText(event.Place.TimeCode),
            Number(event.Place.Picture),
            std::to_string(event.Place.Location.FileIndex),
            std::to_string(event.Place.Location.FileOffset),
            TimelineEventName(event.Kind),
            TimelineEventDetails(event)};
}

std::vector<std::string> TimelineEventHeadings()
{
    // One heading for each cell of an event row, in the order in which TimelineReportLines lays
    // out the cells. Its alignment flags count on these seven columns too.
    return {"Time (s)", "Time code", "Picture", "File", "Offset", "Event", "Details"};
}

std::string TimelineAxisText(double seconds, double step)
{
    constexpr double Minute = 60;
    constexpr std::uint64_t SecondsPerMinute = 60;
    constexpr std::uint64_t SecondsPerHour = 3600;
    // The distance between ticks picks the form, not the time itself, so the labels of one axis
    // look alike. Below one second apart, neighbouring ticks need a decimal to differ: step 0.5
    // gives "2.5 s", step 10 gives "30 s".
    if (step < Minute)
        return FormatNumber(seconds, step < 1 ? 1 : 0) + " s";
    // Rounds to whole seconds before splitting, so that 119.6 becomes 0:02:00 and not 0:01:60. The
    // conversion to unsigned expects a time that is not negative. For 3725.6 the whole is 3726: 1
    // hour, 62 % 60 = 2 minutes and 6 seconds, "1:02:06".
    const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
    return Number(whole / SecondsPerHour) + ":" + TwoDigits(static_cast<unsigned>(whole / SecondsPerMinute % 60)) +
           ":" + TwoDigits(static_cast<unsigned>(whole % SecondsPerMinute));
}

std::string TimelineSegmentTip(const TTimelineSegment& segment)
{
    const TTimelineSegmentRow row = TimelineSegmentRow(segment);
    // The last picture is first + count - 1: from picture 10, 5 pictures reach 14. A segment
    // without pictures subtracts nothing, so it shows its first picture twice instead of wrapping
    // below 0.
    return row.Mode + "\nPictures " + row.FirstPicture + " to " +
           Number(segment.First.Picture + segment.Pictures - (segment.Pictures > 0 ? 1 : 0)) + " (" + row.Pictures +
           ")\n" + row.Start + " s to " + row.End + " s\nTime code " + row.TimeCode + "\nFile " + row.File +
           ", offset " + row.Offset;
}

std::string TimelineEventTip(const TTimelineEvent& event)
{
    // Built from the table row, so the tip and the event table show the same figures.
    const TTimelineEventRow row = TimelineEventRow(event);
    return row.Event + " at " + row.Time + " s, picture " + row.Picture + "\n" + row.Details + "\nTime code " +
           row.TimeCode + "\nFile " + row.File + ", offset " + row.Offset;
}

std::string TimelineNotKeptText(const TTimeline& timeline)
{
    std::string text;
    if (timeline.SegmentsNotKept() != 0)
        text = Number(timeline.SegmentsNotKept()) + " segments";
    // Kinds that lost nothing are passed over, giving for example "Not kept: 3 segments, 12 fault
    // events".
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
        const std::uint64_t count = timeline.EventsNotKept(static_cast<TTimelineEventKind>(kind));
        if (count != 0)
            text += (text.empty() ? "" : ", ") + Number(count) + " " +
                    TimelineEventName(static_cast<TTimelineEventKind>(kind)) + " events";
    }
    // The prefix is added last and just to a text with content; TimelineReportLines tests for
    // empty to leave the section out.
    return text.empty() ? text : "Not kept: " + text;
}

std::vector<std::string> AlignColumns(const std::vector<std::vector<std::string>>& rows,
                                      const std::vector<bool>& rightAligned)
{
    // rightAligned sets the number of columns. Cells beyond it are dropped, and a row may be
    // shorter than it.
    std::vector<std::size_t> widths(rightAligned.size(), 0);
    // The width of a column is its longest cell, counted in bytes. Headings count as well when
    // they are passed as a row. This pass has to finish before the first line is built, or the
    // padding below could come out negative.
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
            const std::string padding(widths[c] - row[c].size(), ' ');
            if (c != 0)
                line += "  ";
            // A left-aligned last cell gets no padding, so lines do not end in blanks. With
            // columns left and right, the rows "a", "10" and "bbb", "5" become "a    10" and "bbb
            // 5".
            const bool last = c + 1 == row.size();
            line += rightAligned[c] ? padding + row[c] : row[c] + (last ? "" : padding);
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> TimelineReportLines(const TTimeline& timeline)
{
    std::vector<std::string> lines;
    lines.emplace_back("Timeline");
    const std::string shares = TimelineSharesText(timeline);
    lines.push_back("Shares: " + (shares.empty() ? std::string("none") : shares));

    const std::vector<TTimelineSegment> segments = TimelineSegments(timeline);
    lines.emplace_back();
    lines.push_back("Segments: " + Number(segments.size()));
    // The headings are the first row, so they widen the columns like any other cell and line up
    // with them.
    std::vector<std::vector<std::string>> rows = {
        {"Mode", "First picture", "Pictures", "Start (s)", "End (s)", "Time code", "File", "Offset"}};
    for (const TTimelineSegment& segment : segments) {
        const TTimelineSegmentRow r = TimelineSegmentRow(segment);
        rows.push_back({r.Mode, r.FirstPicture, r.Pictures, r.Start, r.End, r.TimeCode, r.File, r.Offset});
    }
    // One flag for each of the eight columns: numbers right, mode and time code left. A column
    // without a flag would vanish from the report.
    for (std::string& line : AlignColumns(rows, {false, true, true, true, true, false, true, true}))
        lines.push_back(std::move(line));

    lines.emplace_back();
    lines.push_back("Events: " + Number(timeline.Events().size()));
    // Replaces the segment rows, so the widths of the event table start afresh.
    rows = {TimelineEventHeadings()};
    for (const TTimelineEvent& event : timeline.Events()) {
        const TTimelineEventRow r = TimelineEventRow(event);
        rows.push_back({r.Time, r.TimeCode, r.Picture, r.File, r.Offset, r.Event, r.Details});
    }
    // Details is last and left-aligned, so one long text does not pad the other lines.
    for (std::string& line : AlignColumns(rows, {true, false, true, true, true, false, false}))
        lines.push_back(std::move(line));

    // The blank line belongs to this section and is added just when something was dropped.
    if (const std::string notKept = TimelineNotKeptText(timeline); !notKept.empty()) {
        lines.emplace_back();
        lines.push_back(notKept);
    }
    return lines;
}

} // namespace Telvarin
