// The repair that sets top_field_first as the pictures show it: the plan
// from the content check of the input, and the proof on the output.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ContentCheck.h"
#include "stream/Location.h"

namespace Telvarin {

struct TContentFieldPlan {
    TContentResult Content; // the input's check
    // The top_field_first of each frame picture whose pictures tell a field
    // order, by where its start code begins.
    std::map<TLocation, bool> TopFirst;
    // The segments that keep their flags: no evidence, or progressive.
    std::vector<TContentSegment> Kept;
    // The lookup for TRepairOptions::FieldFirstAt.
    std::function<std::optional<bool>(const TLocation&)> Lookup() const;
};

// Checks the input's pictures (every one decoded) and plans the field order
// of each frame picture from them.
TContentFieldPlan PlanFieldOrderFromContent(const std::vector<std::string>& inputs, const TContentOptions& options);

// The field-order findings the content check of the output gives (in the
// options' mode);
// failure says why the check could not run to its end.
std::vector<TContentFinding> FieldOrderFindingsLeft(const std::vector<std::string>& outputs,
                                                    const TContentOptions& options, std::string& failure);

} // namespace Telvarin
