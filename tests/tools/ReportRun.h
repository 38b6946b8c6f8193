// Runs of the report in the test process, with a clock that always reads
// 1.234 seconds, and their exit code, standard output and standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Report.h"

namespace Telvarin::Test {

inline constexpr std::uint32_t FixedElapsedMs = 1234;
inline constexpr const char* FixedElapsed = "1.234 seconds";

inline std::function<TElapsedClock()> FixedClock()
{
    return [] { return TElapsedClock([] { return FixedElapsedMs; }); };
}

struct TRun {
    int Code = -1;
    std::string Out;
    std::string Err;
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        std::istringstream in(Out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

inline TRun Report(const std::vector<std::string>& arguments)
{
    std::ostringstream out, err;
    TRun run;
    run.Code = RunReport(arguments, out, err, false, FixedClock());
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

} // namespace Telvarin::Test
