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

} // namespace Telvarin::Fuzz
