// telvarin-report --each: every stream (a file, or a DVD title set) checked
// on its own on several threads, one line per stream as it finishes.
#pragma once

#include <iosfwd>

#include "BatchText.h"
#include "Report.h"
#include "Shards.h"
#include "StreamCheck.h"
#include "StreamSearch.h"

namespace Telvarin {

inline constexpr unsigned MaximumJobs = 256;

// The whole of --each: options.Files are the listed paths.
int RunEach(const TReportOptions& options, std::ostream& out, std::ostream& err, bool progressOnError,
            const TStartClock& startClock);

} // namespace Telvarin
