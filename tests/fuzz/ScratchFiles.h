// Scratch files of a fuzz process: the engine reads only named files, so
// every input is written to an in-memory file (memfd) that the engine opens
// by its /proc/self/fd name. Nothing touches a file system, and the files
// are kept open from one input to the next, only rewritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Telvarin::Fuzz {

// Writes size bytes to the scratch file with the given short name
// (replacing what it held) and returns the name to open it by. Aborts if
// the write fails: a fuzz run must not go on with a file that does not hold
// the input.
std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size);
// The same with every run pair of the engine input (FuzzInput.h) written as
// its run, while budget (bytes of runs still allowed) lasts; the budget is
// used up by the runs written.
std::string WriteScratchFileWithRuns(const char* name, const std::uint8_t* data, std::size_t size, std::size_t& budget);

} // namespace Telvarin::Fuzz
