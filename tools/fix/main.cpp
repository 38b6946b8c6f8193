// telvarin-fix OPERATION... -o OUT INPUT...
#include <atomic>
#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "Fix.h"

namespace {

std::atomic<bool> StopRequested{false};

extern "C" void RequestStop(int)
{
    StopRequested.store(true);
}

} // namespace

int main(int argc, char** argv)
{
    // An interrupted run removes what it wrote: the signal only asks the
    // rewrite to stop at its next group of pictures.
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    return Telvarin::RunFix(arguments, std::cout, std::cerr, ::isatty(STDERR_FILENO) != 0, &StopRequested);
}
