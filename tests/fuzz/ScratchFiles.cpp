#include "ScratchFiles.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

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

} // namespace

std::string WriteScratchFile(const char* name, const std::uint8_t* data, std::size_t size)
{
    std::string path = ScratchDir() + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("telvarin fuzz: open scratch file");
        std::abort();
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            std::perror("telvarin fuzz: write scratch file");
            std::abort();
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
}

} // namespace Telvarin::Fuzz
