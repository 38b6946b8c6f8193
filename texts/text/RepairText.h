// Texts of a flag rewrite, shared by telvarin-fix and the window: what a
// rewrite changes (the dry run's text), what it left, and the before/after of
// its proof side by side.
#pragma once

#include <string>
#include <vector>

#include "repair/FlagRewriter.h"
#include "repair/RepairProof.h"

namespace Telvarin {

// "Would change" (dry run) or "Changed": the count per flag, the first
// places, the pictures left as they were and why.
std::vector<std::string> RepairPlanLines(const TRepairPlan& plan, const std::vector<std::string>& inputs, bool dryRun);

// Cadence names, timeline shares, field-order and cadence events and faults
// of the input and the output, in two columns.
std::vector<std::string> BeforeAfterLines(const TRunFacts& before, const TRunFacts& after);

// "film 78.2 %, interlaced-tff 21.8 %" from a run's display seconds; "none"
// when nothing took time.
std::string ModeSharesText(const TRunFacts& facts);

} // namespace Telvarin
