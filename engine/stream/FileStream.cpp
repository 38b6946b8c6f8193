#include "stream/FileStream.h"

#include "stream/ByteSource.h"
#include "stream/FileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Telvarin {

namespace {

// Closes a descriptor that is still being checked, keeping errno out of it.
void Discard(int descriptor)
{
    const int savedErrno = errno;
    ::close(descriptor);
    errno = savedErrno;
}

// Standard input cannot be read twice: the bytes the looks before a run
// read are kept here for the opens after them.
struct TStandardInputHead {
    std::mutex Mutex;
    std::vector<std::uint8_t> Bytes;
    bool Sealed = false;
    bool Passed = false; // a sealed stream read past Bytes, which are gone
};

TStandardInputHead& StandardInputHead()
{
    static TStandardInputHead head;
    return head;
}

// One read() of the descriptor; interrupted calls are retried.
std::size_t ReadDescriptor(int descriptor, std::uint8_t* data, std::size_t count)
{
    for (;;) {
        const ssize_t done = ::read(descriptor, data, count);
        if (done >= 0)
            return static_cast<std::size_t>(done);
        if (errno != EINTR)
            throw file_read_error(FileReadErrorMessage);
    }
}

} // namespace

void SealStandardInput()
{
    TStandardInputHead& head = StandardInputHead();
    const std::lock_guard lock(head.Mutex);
    head.Sealed = true;
}

void ReleaseStandardInput()
{
    TStandardInputHead& head = StandardInputHead();
    const std::lock_guard lock(head.Mutex);
    std::vector<std::uint8_t>().swap(head.Bytes);
    head.Sealed = false;
    head.Passed = false;
}

TFileStream::TFileStream(const std::string& name)
{
    if (std::shared_ptr<TByteSource> source = RegisteredByteSource(name)) [[unlikely]] {
        Source = std::move(source);
        return;
    }
    if (name == StandardInputName) {
        TStandardInputHead& head = StandardInputHead();
        const std::lock_guard lock(head.Mutex);
        struct stat status {};
        if (head.Passed || ::fstat(STDIN_FILENO, &status) != 0 || S_ISDIR(status.st_mode) || ::isatty(STDIN_FILENO))
            throw file_open_error(FileOpenErrorMessage);
        Descriptor = STDIN_FILENO;
        Input = true;
        ReadsOn = head.Sealed;
        return;
    }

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
    // Reads wait as usual from here on. F_SETFL sets only the status flags
    // (O_APPEND, O_ASYNC, O_DIRECT, O_NOATIME, O_NONBLOCK), none of which
    // but O_NONBLOCK the open set: 0 clears it without reading them first.
    if (::fcntl(descriptor, F_SETFL, 0) != 0) {
        Discard(descriptor);
        throw file_open_error(FileOpenErrorMessage);
    }
    // Only a hint for the kernel's read-ahead, which matters for a file
    // longer than the reader's block (read whole by one call otherwise); a
    // failure changes nothing.
    if (static_cast<std::uint64_t>(status.st_size) > TFileReader::ReadAheadSize)
        (void)::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
    Descriptor = descriptor;
    KnownSize = static_cast<std::uint64_t>(status.st_size);
}

TFileStream::~TFileStream()
{
    if (Descriptor >= 0 && !Input)
        ::close(Descriptor);
}

std::size_t TFileStream::Read(std::uint8_t* data, std::size_t count)
{
    if (Input) [[unlikely]]
        return ReadInput(data, count);
    if (Source) [[unlikely]] {
        const std::size_t done = Source->ReadAt(SourceRead, data, count);
        SourceRead += done;
        return done;
    }
    const std::size_t done = ReadDescriptor(Descriptor, data, count);
    Offset += done;
    return done;
}

std::size_t TFileStream::ReadHeld(std::uint8_t* data, std::size_t count)
{
    const std::uint64_t offset = Offset;
    std::size_t done = Read(data, count);
    if (Input || Source || done == 0)
        return done;
    // A read that meets a truncation of the file may copy bytes the kernel
    // is clearing past the new end: a large page-cache folio is zeroed from
    // the cut on before it is split. When the file has shrunk, its size
    // after the read says which bytes it still holds; the rest are dropped,
    // and the next read starts at the new end. Only a shrink counts: files
    // of the proc file system report a size of 0 and still hand out bytes.
    struct stat status {};
    if (::fstat(Descriptor, &status) != 0)
        return done;
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size < KnownSize && size < offset + done) {
        done = size > offset ? static_cast<std::size_t>(size - offset) : 0;
        Offset = offset + done;
        (void)::lseek(Descriptor, static_cast<off_t>(Offset), SEEK_SET);
    }
    KnownSize = size;
    return done;
}

std::size_t TFileStream::ReadInput(std::uint8_t* data, std::size_t count)
{
    TStandardInputHead& head = StandardInputHead();
    std::unique_lock lock(head.Mutex);
    if (InputRead < head.Bytes.size()) {
        const std::size_t kept = std::min<std::size_t>(count, head.Bytes.size() - InputRead);
        std::memcpy(data, head.Bytes.data() + InputRead, kept);
        InputRead += kept;
        return kept;
    }
    if (ReadsOn) {
        // The run's own stream: what it reads now nobody reads again.
        head.Passed = true;
        if (!head.Bytes.empty())
            std::vector<std::uint8_t>().swap(head.Bytes);
        lock.unlock();
        const std::size_t done = ReadDescriptor(Descriptor, data, count);
        InputRead += done;
        return done;
    }
    // A look before the run: kept for the opens after it, up to the limit.
    const std::size_t room = StandardInputKept - std::min(StandardInputKept, head.Bytes.size());
    if (room == 0)
        return 0;
    const std::size_t done = ReadDescriptor(Descriptor, data, std::min(count, room));
    head.Bytes.insert(head.Bytes.end(), data, data + done);
    InputRead += done;
    return done;
}

bool MeasureRegularFile(const std::string& name, std::uint64_t& bytes)
{
    if (const std::shared_ptr<TByteSource> source = RegisteredByteSource(name)) {
        bytes = source->Size();
        return true;
    }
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

bool RegularFileSize(const std::string& name, std::uint64_t& bytes)
{
    if (const std::shared_ptr<TByteSource> source = RegisteredByteSource(name)) {
        bytes = source->Size();
        return true;
    }
    struct stat entry {};
    if (::stat(name.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode))
        return false;
    bytes = static_cast<std::uint64_t>(entry.st_size);
    return true;
}

} // namespace Telvarin
