// Scratch files of a fuzz process: the engine reads only named files, so
// every input is written to a folder on tmpfs (/dev/shm) when there is one,
// else under the system's temporary folder. The folder and its files are
// removed when the process exits normally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Telvarin::Fuzz {

// Writes size bytes to the scratch file with the given short name
// (replacing it) and returns its full path. Aborts if the write fails: a
// fuzz run must not go on with a file that does not hold the input.
std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size);
// The same with every run pair of the engine input (FuzzInput.h) written as
// its run, while budget (bytes of runs still allowed) lasts; the budget is
// used up by the runs written.
std::string WriteScratchFileWithRuns(const char* name, const std::uint8_t* data, std::size_t size, std::size_t& budget);

} // namespace Telvarin::Fuzz
