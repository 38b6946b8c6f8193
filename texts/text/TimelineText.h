// Texts of the timeline: mode and event names, the shares, the rows of the
// segment and event tables and their aligned lines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Timeline.h"

namespace Telvarin {

// "progressive", "film", "interlaced-tff", "interlaced-bff", "field-tff",
// "field-bff", "mixed".
const char* TimelineModeName(TTimelineMode mode);
// "field-order", "cadence", "mode", "format", "broken-link", "fault",
// "end-code", "container".
const char* TimelineEventName(TTimelineEventKind kind);

// hh:mm:ss:ff, with ';' before the pictures for a drop-frame time_code;
// "-" without a GOP.
std::string TimeCodeText(const TTimeCode& code);
// Seconds with three decimals in the number format.
std::string SecondsText(double seconds);
// A pulldown pattern as the fields its frames show, from the first frame
// with a repeated field: period 2, bits 01 give "3:2".
std::string CadencePatternText(std::uint32_t period, std::uint32_t bits);
std::string TimelineEventDetails(const TTimelineEvent& event);

// Modes with display time and their share of the whole (0 to 1), largest
// first; empty when nothing has taken time.
std::vector<std::pair<TTimelineMode, double>> TimelineShares(const TTimeline& timeline);
// "film 78.2 %, interlaced-tff 21.8 %"; empty without shares.
std::string TimelineSharesText(const TTimeline& timeline);

// All segments: the kept ones, then those still open.
std::vector<TTimelineSegment> TimelineSegments(const TTimeline& timeline);

struct TTimelineSegmentRow {
    std::string Mode, FirstPicture, Pictures, Start, End, TimeCode, File, Offset;
};
TTimelineSegmentRow TimelineSegmentRow(const TTimelineSegment& segment);

struct TTimelineEventRow {
    std::string Time, TimeCode, Picture, File, Offset, Event, Details;
};
TTimelineEventRow TimelineEventRow(const TTimelineEvent& event);
// Headings of the event table, in the row's order.
std::vector<std::string> TimelineEventHeadings();

// Colours of the window's strip (RGB): the cadence key's aqua, lime and
// yellow for progressive, film and interlaced; orange for field pictures,
// grey for mixed. The bottom-field-first modes are drawn hatched.
std::uint32_t TimelineModeColour(TTimelineMode mode);
bool TimelineModeHatched(TTimelineMode mode);

// A label of the strip's time axis, for ticks step seconds apart: seconds
// ("2.5 s", "30 s") under a minute apart, else h:mm:ss.
std::string TimelineAxisText(double seconds, double step);

// Tool tips of the window's strip.
std::string TimelineSegmentTip(const TTimelineSegment& segment);
std::string TimelineEventTip(const TTimelineEvent& event);

// "Not kept: ..." when the limits dropped segments or events, else empty.
std::string TimelineNotKeptText(const TTimeline& timeline);

// Rows of cells as lines, each column padded to its widest cell (right-
// aligned where asked), two blanks between columns.
std::vector<std::string> AlignColumns(const std::vector<std::vector<std::string>>& rows,
                                      const std::vector<bool>& rightAligned);

// The shares, the segments and the events as aligned lines.
std::vector<std::string> TimelineReportLines(const TTimeline& timeline);

} // namespace Telvarin
