// Invariant checks of the fuzz targets: a broken invariant is a finding, so
// it aborts and libFuzzer saves the input.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace Telvarin::Fuzz {

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line)
{
    std::fprintf(stderr, "telvarin fuzz: invariant broken at %s:%d: %s\n", file, line, condition);
    std::abort();
}

} // namespace Telvarin::Fuzz

#define FUZZ_CHECK(condition)                                                                                          \
    ((condition) ? static_cast<void>(0) : ::Telvarin::Fuzz::CheckFailed(#condition, __FILE__, __LINE__))
