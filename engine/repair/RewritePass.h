// The rewrite pass: one pass over the listed files through the reader, the
// start-code scanner and the demultiplexer, deciding the new flags.
#pragma once

#include <string>
#include <vector>

#include "repair/FlagRewriter.h"

namespace Telvarin {

class TCopyThread;

// Decides the new flags of inputs into plan (which starts empty) and, when
// copy is given, hands it the patches and the places up to which the copy
// may go, then finishes the copy. Throws repair_refused (also when
// options.Progress stops the pass), container_error or the reader's errors.
void RunRewritePass(const std::vector<std::string>& inputs, const TRepairOptions& options, TRepairPlan& plan,
                    TCopyThread* copy);

} // namespace Telvarin
