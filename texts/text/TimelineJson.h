// The timeline in the report's JSON document: its "timeline" object.
#pragma once

#include "text/JsonText.h"

namespace Telvarin {

class TTimeline;
struct TTimeCode;

// A time_code as its text ("00:00:19;28"), or null without one.
void AppendJsonTimeCode(TJsonText& json, const TTimeCode& code);

// Appends {"shares": {...}, "segments": [...], "events": [...],
// "segments_not_kept": n, "events_not_kept": {...}}, indented for the
// report's document.
void AppendJsonTimeline(TJsonText& json, const TTimeline& timeline);

} // namespace Telvarin
