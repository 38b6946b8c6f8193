// The timeline in the report: the "timeline" object of --json.
#include "text/TimelineJson.h"

#include <charconv>
#include <sstream>

#include "analysis/Timeline.h"
#include "text/ContainerText.h"
#include "text/ReportText.h"
#include "text/TimelineText.h"

namespace Telvarin {

namespace {

// The shortest text that reads back as the same double.
std::string JsonNumber(double value)
{
    char text[32];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string JsonTimeCode(const TTimeCode& code)
{
    return code.Present ? JsonString(TimeCodeText(code)) : "null";
}

} // namespace

std::string JsonTimeline(const TTimeline& timeline)
{
    std::ostringstream json;
    json << "{\n    \"shares\": {";
    bool first = true;
    for (const auto& [mode, share] : TimelineShares(timeline)) {
        json << (first ? "" : ", ") << JsonString(TimelineModeName(mode)) << ": " << JsonNumber(share);
        first = false;
    }
    json << "},\n    \"segments\": [";
    first = true;
    for (const TTimelineSegment& segment : TimelineSegments(timeline)) {
        json << (first ? "\n      " : ",\n      ") << "{\"mode\": " << JsonString(TimelineModeName(segment.Mode))
             << ", \"first_picture\": " << segment.First.Picture << ", \"pictures\": " << segment.Pictures
             << ", \"start_seconds\": " << JsonNumber(segment.First.Seconds)
             << ", \"end_seconds\": " << JsonNumber(segment.EndSeconds)
             << ", \"time_code\": " << JsonTimeCode(segment.First.TimeCode)
             << ", \"file_index\": " << segment.First.Location.FileIndex
             << ", \"offset\": " << segment.First.Location.FileOffset << "}";
        first = false;
    }
    json << "],\n    \"events\": [";
    first = true;
    for (const TTimelineEvent& event : timeline.Events()) {
        json << (first ? "\n      " : ",\n      ") << "{\"kind\": " << JsonString(TimelineEventName(event.Kind))
             << ", \"picture\": " << event.Place.Picture << ", \"seconds\": " << JsonNumber(event.Place.Seconds)
             << ", \"time_code\": " << JsonTimeCode(event.Place.TimeCode)
             << ", \"file_index\": " << event.Place.Location.FileIndex
             << ", \"offset\": " << event.Place.Location.FileOffset;
        if (IsContainerMapChange(event)) {
            const TContainerMapChange change = ContainerEventMapChange(event);
            json << ", \"map_change\": {\"old_pid\": " << change.OldPid << ", \"new_pid\": " << change.NewPid
                 << ", \"version\": " << change.Version << "}";
        }
        else if (event.Kind == tkContainer) {
            const TContainerFault fault = ContainerEventFault(event);
            json << ", \"fault\": " << JsonString(ContainerFaultName(fault));
            if (fault == cfContinuityGap)
                json << ", \"lost_bytes\": " << ContainerEventLostBytes(event);
        }
        json << ", \"details\": " << JsonString(TimelineEventDetails(event)) << "}";
        first = false;
    }
    json << "],\n    \"segments_not_kept\": " << timeline.SegmentsNotKept() << ",\n    \"events_not_kept\": {";
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
        const auto k = static_cast<TTimelineEventKind>(kind);
        json << (kind == 0 ? "" : ", ") << JsonString(TimelineEventName(k)) << ": " << timeline.EventsNotKept(k);
    }
    json << "}\n  }";
    return json.str();
}

} // namespace Telvarin
