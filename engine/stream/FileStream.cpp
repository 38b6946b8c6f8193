#include "stream/FileStream.h"

#include "stream/FileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Telvarin {

namespace {

// Closes a descriptor that is still being checked, keeping errno out of it.
void Discard(int descriptor)
{
    const int savedErrno = errno;
    ::close(descriptor);
    errno = savedErrno;
}

} // namespace

TFileStream::TFileStream(const std::string& name)
{
    // Linux offers no sharing mode that keeps other writers out, so the file
    // is simply opened read-only; nothing here ever writes to it.
    // O_NONBLOCK keeps the open of a named pipe without a writer (or of a
    // device) from blocking; such entries are refused right after fstat.
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        throw file_open_error(FileOpenErrorMessage);

    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        Discard(descriptor);
        throw file_open_error(FileOpenErrorMessage);
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        Discard(descriptor);
        throw file_open_error(FileOpenErrorMessage);
    }
    // Only a hint for the kernel's read-ahead; a failure changes nothing.
    (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    Descriptor = descriptor;
}

TFileStream::~TFileStream()
{
    if (Descriptor >= 0)
        ::close(Descriptor);
}

std::size_t TFileStream::Read(std::uint8_t* data, std::size_t count)
{
    for (;;) {
        const ssize_t done = ::read(Descriptor, data, count);
        if (done >= 0)
            return static_cast<std::size_t>(done);
        if (errno != EINTR)
            throw file_read_error(FileReadErrorMessage);
    }
}

bool MeasureRegularFile(const std::string& name, std::uint64_t& bytes)
{
    struct stat entry {};
    if (::stat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return false;
    // Between the stat and the open the entry may have been replaced, so the
    // open does not wait either and the descriptor is checked again.
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    if (!regular)
        return false;
    bytes = static_cast<std::uint64_t>(status.st_size);
    return true;
}

} // namespace Telvarin
