// The timeline in the report's JSON document: its "timeline" object.
#pragma once

#include <string>

namespace Telvarin {

class TTimeline;

// {"shares": {...}, "segments": [...], "events": [...], "segments_not_kept": n,
//  "events_not_kept": {...}}, indented for the report's document.
std::string JsonTimeline(const TTimeline& timeline);

} // namespace Telvarin
