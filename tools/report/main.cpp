// telvarin-report FILE...: the window's analysis without the window.
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "OutputWidth.h"
#include "Report.h"

// Hands the arguments after the program name to RunReport, with the standard streams, a clock and
// the output width, and returns its result as the exit status.
int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Telvarin::RunReport(arguments, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0,
                               Telvarin::SteadyElapsedClock, Telvarin::OutputWidth(STDOUT_FILENO));
}
