// telvarin-fix OPERATION... -o OUT INPUT...: rewrites display flags and
// proves the result with the engine's own analysis.
#pragma once

#include <atomic>
#include <iosfwd>
#include <string>
#include <vector>

namespace Telvarin {

// Exit statuses.
inline constexpr int FixWritten = 0; // written and verified (or a dry run done)
inline constexpr int FixFailed = 1;  // refused or failed: nothing left behind
inline constexpr int FixUsage = 2;   // bad arguments or outputs

// Runs the program on its arguments (without the program's name). terminal:
// stderr is a terminal, which gets a progress line. stop: set from outside
// (a signal) to end the run with nothing written.
int RunFix(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool terminal,
           const std::atomic<bool>* stop = nullptr);

} // namespace Telvarin
