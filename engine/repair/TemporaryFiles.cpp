/*
 * Makes hidden files beside their outputs, flushes written copies to disk and deletes leftovers.
 * The name CreateTemporaryFile returns is what RemoveTemporaryFiles later unlinks.
 */
#include "repair/TemporaryFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace Telvarin {

std::string CreateTemporaryFile(const std::string& output)
{
    const std::filesystem::path path(output);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    // Output "v/a.mpg" gives "v/.a.mpg.XXXXXX"; mkstemp then overwrites the six X's in place, so
    // pattern ends up holding the real name.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0)
        throw std::runtime_error("Cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    // The copy gets the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    ::close(descriptor);
    return pattern;
}

bool SyncAndClose(int descriptor)
{
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    const bool closed = ::close(descriptor) == 0;
    // close runs even after a failed fsync, to release the descriptor, and may change errno, so
    // fsync's error is put back.
    if (!synced)
        errno = error;
    return synced && closed;
}

void RemoveTemporaryFiles(std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        if (!name.empty())
            ::unlink(name.c_str());
    }
    names.clear();
}

} // namespace Telvarin
