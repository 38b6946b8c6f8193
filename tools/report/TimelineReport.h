// The timeline in the report: the "timeline" object of --json.
#pragma once

#include <string>

namespace Telvarin {

class TTimeline;

// {"shares": {...}, "segments": [...], "events": [...], "segments_not_kept": n,
//  "events_not_kept": {...}}, indented for the report's document.
std::string JsonTimeline(const TTimeline& timeline);

} // namespace Telvarin
