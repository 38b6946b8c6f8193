#include "ScratchFiles.h"

#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <vector>

namespace Telvarin::Fuzz {

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::perror(what);
    std::abort();
}

// One in-memory file per short name, created on first use and emptied for
// every input. The descriptors stay open for the life of the process.
struct TScratchFile {
    int Descriptor = -1;
    std::string Path;
};

const TScratchFile& ScratchFile(const char* name)
{
    static std::map<std::string, TScratchFile> files;
    TScratchFile& file = files[name];
    if (file.Descriptor < 0) {
        file.Descriptor = ::memfd_create(name, MFD_CLOEXEC);
        if (file.Descriptor < 0)
            Fail("telvarin fuzz: memfd_create");
        file.Path = "/proc/self/fd/" + std::to_string(file.Descriptor);
    }
    return file;
}

int EmptyScratchFile(const TScratchFile& file)
{
    if (::ftruncate(file.Descriptor, 0) != 0 || ::lseek(file.Descriptor, 0, SEEK_SET) != 0)
        Fail("telvarin fuzz: empty scratch file");
    return file.Descriptor;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0)
            Fail("telvarin fuzz: write scratch file");
        written += static_cast<std::size_t>(n);
    }
}

// Writes a run of 0x00 or 0xFF; 0xFF in pieces of one unit, so that no block
// of its size is held. A run of zeros is a hole: the file is only made longer, which reads back as
// zeros without the system copying or keeping them.
void WriteRun(int fd, std::uint8_t value, std::size_t size)
{
    if (value == 0) {
        const off_t end = ::lseek(fd, 0, SEEK_CUR) + static_cast<off_t>(size);
        if (::ftruncate(fd, end) != 0 || ::lseek(fd, end, SEEK_SET) != end)
            Fail("telvarin fuzz: extend scratch file");
        return;
    }
    static const std::vector<std::uint8_t> ones(RunUnit, 0xFF);
    const std::vector<std::uint8_t>& unit = ones;
    for (std::size_t left = size; left > 0; left -= std::min(left, RunUnit))
        WriteAll(fd, unit.data(), std::min(left, RunUnit));
}

} // namespace

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    // Written over the previous input and then cut to its size: the file
    // keeps its memory pages, where emptying it first gave them back to the
    // system only to take new ones for the write.
    const TScratchFile& file = ScratchFile(name);
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::pwrite(file.Descriptor, data + written, size - written, static_cast<off_t>(written));
        if (n <= 0)
            Fail("telvarin fuzz: write scratch file");
        written += static_cast<std::size_t>(n);
    }
    if (::ftruncate(file.Descriptor, static_cast<off_t>(size)) != 0)
        Fail("telvarin fuzz: cut scratch file");
    return file.Path;
}

std::string WriteScratchFileWithRuns(const char* name, const std::uint8_t* data, std::size_t size, std::size_t& budget)
{
    const TScratchFile& file = ScratchFile(name);
    const int fd = EmptyScratchFile(file);
    std::size_t begin = 0; // bytes before it are written
    for (std::size_t i = 0; i + 1 < size; ++i) {
        if (data[i] != RunMarker)
            continue;
        const std::size_t run = (data[i + 1] & RunLengthMask) * RunUnit;
        if (run > budget)
            continue;
        WriteAll(fd, data + begin, i - begin);
        WriteRun(fd, (data[i + 1] & RunOfOnesBit) != 0 ? 0xFF : 0x00, run);
        budget -= run;
        begin = i + 2;
        ++i;
    }
    WriteAll(fd, data + begin, size - begin);
    return file.Path;
}

} // namespace Telvarin::Fuzz
