// The patched copy: plain read() and write() of whole buffers, the patches
// applied in the buffer before it is written.
#include "repair/PatchedCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "repair/TemporaryFiles.h"
#include "stream/ByteSource.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"

namespace Telvarin {

TPatchedCopy::TPatchedCopy(const std::vector<std::string>& inputs, const std::vector<std::string>& temporaries,
                           std::vector<std::pair<std::size_t, int>>& unsynced)
    : Inputs(inputs), Temporaries(temporaries), Unsynced(unsynced), Buffer(new std::uint8_t[BufferBytes])
{
}

TPatchedCopy::~TPatchedCopy()
{
    CloseFiles();
}

void TPatchedCopy::Patch(const TPatch& patch)
{
    const TLocation reached{Current, Copied};
    if (patch.At < reached || (!Patches.empty() && !(Patches.back().At < patch.At)))
        throw std::logic_error("flag rewrite: patches out of order");
    Patches.push_back(patch);
    // Held patches are bounded: past the limit the copy goes up to the
    // latest of them, which is decided like everything before it.
    if (Patches.size() >= PatchesHeld)
        CopyTo({patch.At.FileIndex, patch.At.FileOffset + 1}, true);
}

void TPatchedCopy::Finish()
{
    CopyTo({static_cast<std::int32_t>(Inputs.size()), 0}, true);
    if (!Patches.empty())
        throw std::logic_error("flag rewrite: patches past the last file");
    CloseFiles();
}

// Copies the files before target's whole, then its own up to target's
// offset: exactly when exact, else in whole buffers only, the rest being
// copied when the pass has decided further.
void TPatchedCopy::CopyTo(const TLocation& target, bool exact)
{
    while (Current < target.FileIndex) {
        Open();
        CopyRange(-1);
        CloseCurrent();
        ++Current;
        Copied = Allocated = 0;
    }
    if (Current >= static_cast<std::int32_t>(Inputs.size()) || target.FileIndex < Current)
        return;
    Open();
    std::int64_t offset = target.FileOffset;
    if (!exact)
        offset = Copied +
                 (offset - Copied) / static_cast<std::int64_t>(BufferBytes) * static_cast<std::int64_t>(BufferBytes);
    if (offset > Copied)
        CopyRange(offset);
}

// Copies up to offset (the end of the file when -1) through the buffer,
// the patches that fall in it applied there.
void TPatchedCopy::CopyRange(std::int64_t offset)
{
    while (offset < 0 || Copied < offset) {
        if (Abort.load(std::memory_order_relaxed))
            throw std::runtime_error("flag rewrite: the copy was stopped");
        std::size_t want = BufferBytes;
        if (offset >= 0)
            want = static_cast<std::size_t>(std::min<std::int64_t>(offset - Copied, BufferBytes));
        const std::size_t got = ReadSome(Buffer.get(), want);
        if (got == 0) {
            if (offset >= 0)
                throw file_read_error(std::string(FileReadErrorMessage) + ": " + Name() +
                                      " ended before the flags the rewrite changes");
            return;
        }
        const std::int64_t end = Copied + static_cast<std::int64_t>(got);
        while (!Patches.empty() && Patches.front().At.FileIndex == Current && Patches.front().At.FileOffset < end) {
            const TPatch& patch = Patches.front();
            std::uint8_t& byte = Buffer[static_cast<std::size_t>(patch.At.FileOffset - Copied)];
            byte = static_cast<std::uint8_t>((byte & ~patch.Mask) | (patch.Bits & patch.Mask));
            Patches.pop_front();
        }
        WriteAll(Buffer.get(), got);
        Copied = end;
    }
}

void TPatchedCopy::Open()
{
    if (In >= 0 || Source)
        return;
    const auto i = static_cast<std::size_t>(Current);
    // A registered byte source (a disc's title in play order) is read
    // through its stream; its copy is one file like any other.
    std::uint64_t sourceBytes = 0;
    if (RegisteredByteSource(Inputs[i]) && MeasureRegularFile(Inputs[i], sourceBytes))
        Source = std::make_unique<TFileStream>(Inputs[i]);
    else
        In = ::open(Inputs[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (In < 0 && !Source)
        throw file_open_error(std::string(FileOpenErrorMessage) + ": " + Inputs[i]);
    Out = ::open(Temporaries[i].c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (Out < 0)
        throw std::runtime_error("Cannot write " + Temporaries[i] + ": " + std::strerror(errno));
    Copied = 0;
    Allocated = 0;
    if (In >= 0)
        ::posix_fadvise(In, 0, 0, POSIX_FADV_SEQUENTIAL);
    // The copy's space taken at once, its size left to what is written:
    // a disk too small fails here instead of after most of the copy, and
    // the writes find their blocks allocated.
    struct stat s {};
    if (Source)
        s.st_size = static_cast<off_t>(sourceBytes);
    else if (::fstat(In, &s) != 0)
        s.st_size = 0;
    if (s.st_size > 0) {
        int result = 0;
        do
            result = ::fallocate(Out, FALLOC_FL_KEEP_SIZE, 0, s.st_size);
        while (result != 0 && errno == EINTR);
        if (result == 0)
            Allocated = s.st_size;
        else if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EIO)
            throw std::runtime_error("Cannot write " + Temporaries[i] + ": " + std::strerror(errno));
        // Other failures: the file system allocates as the copy is written.
    }
}

std::size_t TPatchedCopy::ReadSome(std::uint8_t* data, std::size_t count)
{
    if (Source)
        return Source->Read(data, count);
    for (;;) {
        const ssize_t got = ::read(In, data, count);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw file_read_error(std::string(FileReadErrorMessage) + ": " + Name());
    }
}

void TPatchedCopy::WriteAll(const std::uint8_t* data, std::size_t count)
{
    while (count != 0) {
        const ssize_t put = ::write(Out, data, count);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("Cannot write " + Temporary() + ": " + std::strerror(errno));
        }
        data += put;
        count -= static_cast<std::size_t>(put);
    }
}

void TPatchedCopy::CloseCurrent()
{
    if (!Patches.empty() && Patches.front().At.FileIndex == Current)
        throw file_read_error(std::string(FileReadErrorMessage) + ": " + Name() +
                              " ended before the flags the rewrite changes");
    // A file that ended before its size when opened gives back the space
    // taken beyond its end.
    if (Allocated > Copied && ::ftruncate(Out, Copied) != 0)
        throw std::runtime_error("Cannot write " + Temporary() + ": " + std::strerror(errno));
    if (In >= 0)
        ::close(In);
    In = -1;
    Source.reset();
    if (Out < 0)
        return;
    // Synced when committed, after the proof: starting the write-back
    // here (sync_file_range) blocks the pass on the disk's queue.
    Unsynced.emplace_back(static_cast<std::size_t>(Current), Out);
    Out = -1;
    // A long list of inputs holds only so many descriptors.
    if (Unsynced.size() > UnsyncedKept) {
        const auto [index, descriptor] = Unsynced.front();
        Unsynced.erase(Unsynced.begin());
        if (!SyncAndClose(descriptor))
            throw std::runtime_error("Cannot write " + Temporaries[index] + ": " + std::strerror(errno));
    }
}

void TPatchedCopy::CloseFiles()
{
    Source.reset();
    if (In >= 0)
        ::close(In);
    if (Out >= 0)
        ::close(Out);
    In = Out = -1;
}

} // namespace Telvarin
