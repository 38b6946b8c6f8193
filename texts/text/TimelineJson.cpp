// The timeline in the report: the "timeline" object of --json.
#include "text/TimelineJson.h"

#include "analysis/Timeline.h"
#include "text/ContainerText.h"
#include "text/ReportText.h"
#include "text/TimelineText.h"

namespace Telvarin {

void AppendJsonTimeCode(TJsonText& json, const TTimeCode& code)
{
    // A missing time code becomes JSON null, so a reader of the report never meets the "-" that
    // TimeCodeText gives for the tables.
    if (code.Present)
        json.String(TimeCodeText(code));
    else
        json << "null";
}

// Writes the object's value alone: the caller has to put the "timeline" key before it and any
// comma after it. Keys and indentation are literal text here, so the braces and quotes have to
// balance across the separate writes below.
void AppendJsonTimeline(TJsonText& json, const TTimeline& timeline)
{
    json << "{\n    \"shares\": {";
    // JSON allows no comma after the last item, so each item writes its separator before itself.
    // The flag is set again before each list; left false, a list would open with a comma.
    bool first = true;
    for (const auto& [mode, share] : TimelineShares(timeline)) {
        json << (first ? "" : ", ");
        json.String(TimelineModeName(mode)) << ": ";
        json.Number(share);
        first = false;
    }
    json << "},\n    \"segments\": [";
    first = true;
    // The open segments are in this list too, after the kept ones, so a run that is still going on
    // also reports its latest segments.
    for (const TTimelineSegment& segment : TimelineSegments(timeline)) {
        json << (first ? "\n      " : ",\n      ") << "{\"mode\": ";
        json.String(TimelineModeName(segment.Mode))
            << ", \"first_picture\": " << segment.First.Picture << ", \"pictures\": " << segment.Pictures
            << ", \"start_seconds\": ";
        json.Number(segment.First.Seconds) << ", \"end_seconds\": ";
        json.Number(segment.EndSeconds) << ", \"time_code\": ";
        AppendJsonTimeCode(json, segment.First.TimeCode);
        json << ", \"file_index\": " << segment.First.Location.FileIndex
             << ", \"offset\": " << segment.First.Location.FileOffset << "}";
        first = false;
    }
    json << "],\n    \"events\": [";
    first = true;
    for (const TTimelineEvent& event : timeline.Events()) {
        json << (first ? "\n      " : ",\n      ") << "{\"kind\": ";
        json.String(TimelineEventName(event.Kind)) << ", \"picture\": " << event.Place.Picture << ", \"seconds\": ";
        json.Number(event.Place.Seconds) << ", \"time_code\": ";
        AppendJsonTimeCode(json, event.Place.TimeCode);
        json << ", \"file_index\": " << event.Place.Location.FileIndex
             << ", \"offset\": " << event.Place.Location.FileOffset;
        // A container event carries either a map change or a container fault. Events with another
        // payload get neither key, just their details.
        if (const auto* change = std::get_if<TMapChangeEvent>(&event.Payload)) {
            json << ", \"map_change\": {\"old_pid\": " << change->OldPid << ", \"new_pid\": " << change->NewPid
                 << ", \"version\": " << change->Version << "}";
        }
        else if (const auto* fault = std::get_if<TContainerFaultEvent>(&event.Payload)) {
            json << ", \"fault\": ";
            json.String(ContainerFaultName(fault->Fault));
            // For a continuity gap the key is written even when the count is 0, while the details
            // text mentions lost bytes just when there are some.
            if (fault->Fault == cfContinuityGap)
                json << ", \"lost_bytes\": " << fault->LostBytes;
        }
        json << ", \"details\": ";
        json.String(TimelineEventDetails(event)) << "}";
        first = false;
    }
    json << "],\n    \"segments_not_kept\": " << timeline.SegmentsNotKept() << ",\n    \"events_not_kept\": {";
    // Kinds with a count of 0 are written as well, so the object has the same keys in every
    // report.
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
        const auto k = static_cast<TTimelineEventKind>(kind);
        json << (kind == 0 ? "" : ", ");
        json.String(TimelineEventName(k)) << ": " << timeline.EventsNotKept(k);
    }
    json << "}\n  }";
}

} // namespace Telvarin
