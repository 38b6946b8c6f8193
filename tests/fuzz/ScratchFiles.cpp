#include "ScratchFiles.h"

#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace Telvarin::Fuzz {

namespace {

const char* const TmpfsRoot = "/dev/shm";

std::string MakeScratchDir()
{
    std::error_code error;
    std::filesystem::path root = TmpfsRoot;
    if (!std::filesystem::is_directory(root, error) || ::access(TmpfsRoot, W_OK) != 0)
        root = std::filesystem::temp_directory_path();
    std::string pattern = (root / "telvarin-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("telvarin fuzz: mkdtemp");
        std::abort();
    }
    return pattern;
}

struct TScratchDir {
    std::string Path = MakeScratchDir();
    ~TScratchDir()
    {
        std::error_code error;
        std::filesystem::remove_all(Path, error);
    }
};

const std::string& ScratchDir()
{
    static TScratchDir dir;
    return dir.Path;
}

int OpenScratchFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("telvarin fuzz: open scratch file");
        std::abort();
    }
    return fd;
}

void WriteAll(int fd, const std::uint8_t* data, std::size_t size)
{
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            std::perror("telvarin fuzz: write scratch file");
            std::abort();
        }
        written += static_cast<std::size_t>(n);
    }
}

// Writes a run in pieces of one unit, so that no block of its size is held.
void WriteRun(int fd, std::uint8_t value, std::size_t size)
{
    static const std::vector<std::uint8_t> zeros(RunUnit, 0x00);
    static const std::vector<std::uint8_t> ones(RunUnit, 0xFF);
    const std::vector<std::uint8_t>& unit = value == 0 ? zeros : ones;
    for (std::size_t left = size; left > 0; left -= std::min(left, RunUnit))
        WriteAll(fd, unit.data(), std::min(left, RunUnit));
}

} // namespace

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::string path = ScratchDir() + "/" + name;
    const int fd = OpenScratchFile(path);
    WriteAll(fd, data, size);
    ::close(fd);
    return path;
}

std::string WriteScratchFileWithRuns(const char* name, const std::uint8_t* data, std::size_t size, std::size_t& budget)
{
    std::string path = ScratchDir() + "/" + name;
    const int fd = OpenScratchFile(path);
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
    ::close(fd);
    return path;
}

} // namespace Telvarin::Fuzz
