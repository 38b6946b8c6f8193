/*
 * Puts the rewritten stream of a DVD title back into a copy of the disc's files. One function
 * opens the title and registers it, so that the rewrite can read it by name. After the rewrite the
 * other one copies the VIDEO_TS files, walks the title piece by piece, compares the rewritten
 * bytes with the title's own and writes the runs that differ. It works in a temporary folder,
 * which gets its final name by a rename as the last step and is removed on failure.
 */
#include "DiscFix.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Telvarin {

namespace {

namespace fs = std::filesystem;

// Sectors compared and written at once.
constexpr std::uint32_t ChunkSectors = 512;

// Owns one file descriptor: the constructor opens it or throws, the destructor closes it. It
// cannot be copied, as two owners would close the same descriptor twice.
class TDescriptor {
public:
    TDescriptor(const std::string& name, int flags) : Name(name), Value(::open(name.c_str(), flags | O_CLOEXEC))
    {
        if (Value < 0)
            throw std::runtime_error("Cannot open " + name + ": " + std::strerror(errno));
    }
    ~TDescriptor()
    {
        if (Value >= 0)
            ::close(Value);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    // Fills all of data or throws. pread may return less than asked, so pointer, offset and count
    // move on by what came. An interrupted call is repeated; 0 bytes means the file ended before
    // count was reached, which is an error here.
    void ReadAt(std::uint8_t* data, std::size_t count, std::uint64_t offset) const
    {
        while (count != 0) {
            const ssize_t got = ::pread(Value, data, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw std::runtime_error(
                    "Cannot read " + Name +
                    (got < 0 ? ": " + std::string(std::strerror(errno)) : std::string(": it ended early")));
            data += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
    }
    // Writes all of data or throws, going on after a short write in the same way as ReadAt.
    void WriteAt(const std::uint8_t* data, std::size_t count, std::uint64_t offset) const
    {
        while (count != 0) {
            const ssize_t put = ::pwrite(Value, data, count, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                throw std::runtime_error("Cannot write " + Name + ": " + std::strerror(errno));
            data += put;
            offset += static_cast<std::uint64_t>(put);
            count -= static_cast<std::size_t>(put);
        }
    }
    void Sync() const
    {
        if (::fsync(Value) != 0)
            throw std::runtime_error("Cannot write " + Name + ": " + std::strerror(errno));
    }

private:
    std::string Name;
    int Value;
};

} // namespace

// The stream's name is built from info.Number, the title really opened, because title may be 0. A
// dvd_error becomes a std::runtime_error with the path in front.
void PrepareDiscFix(const std::string& path, int title, int angle, TDiscFix& fix)
{
    try {
        fix.Disc = std::make_unique<TDvdDisc>(path);
        fix.Title = fix.Disc->OpenTitle(title == 0 ? fix.Disc->LongestTitle() : title, angle);
    }
    catch (const dvd_error& error) {
        throw std::runtime_error(path + ": " + error.what());
    }
    const TDvdTitleInfo& info = fix.Title->Info();
    fix.Registration =
        std::make_unique<TByteSourceRegistration>(DvdStreamName(path, info.Number, angle, info.Angles), fix.Title);
}

void WriteDiscCopy(const TDiscFix& fix, const std::string& rewritten, const std::string& output)
{
    // A folder's files are copied; an image's are read out of it.
    const fs::path source = fix.Disc->IsImage() ? fs::path() : fs::path(DvdVideoTsFolder(fix.Disc->Path()));
    const fs::path target(output);
    const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The temporary folder lies beside the target because a rename cannot cross file systems.
    // mkdtemp puts the final name into the string itself, so the pattern must be writable.
    std::string pattern = (parent / (target.filename().string() + ".partial-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("Cannot write " + output + ": " + std::strerror(errno));
    const fs::path partial(pattern);
    try {
        // The folder made for the copy is private until it is renamed: it
        // then gets what the user's file mode mask gives a new folder.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // mkdtemp creates the folder with mode 0700; a mask of 022 turns it into 0755.
        if (::chmod(partial.c_str(), 0777 & ~mask) != 0)
            throw std::runtime_error("Cannot write " + output + ": " + std::strerror(errno));
        const fs::path copy = partial / "VIDEO_TS";
        fs::create_directory(copy);
        // An empty source marks an image, which has no folder to copy from.
        if (source.empty())
            fix.Disc->ExtractVideoTs(copy.string());
        else
            for (const fs::directory_entry& entry : fs::directory_iterator(source))
                if (entry.is_regular_file())
                    fs::copy_file(entry.path(), copy / entry.path().filename());

        const TDescriptor stream(rewritten, O_RDONLY);
        std::map<std::string, std::unique_ptr<TDescriptor>> copies;
        const auto open = [](auto& files, const std::string& name, int flags) -> const TDescriptor& {
            // A copied file is opened at its first change and then kept open under its path, so
            // later runs in it reuse the descriptor.
            auto& file = files[name];
            if (!file)
                file = std::make_unique<TDescriptor>(name, flags);
            return *file;
        };
        std::vector<std::uint8_t> wanted, original, written;
        for (const TDvdPiece& piece : fix.Title->Pieces()) {
            for (std::uint32_t done = 0; done < piece.Sectors;) {
                // A run of sectors inside one VOB file.
                const TDvdPlace place = fix.Title->PlaceOfSector(piece.Sector + done);
                std::uint32_t sectors = std::min(piece.Sectors - done, ChunkSectors);
                // One write must stay in one file, so the run shrinks until its last sector lies
                // in the file of its first. If 300 of 512 sectors belong to this file, it ends at
                // 300. At least one sector remains, so the outer loop moves on.
                while (sectors > 1 && fix.Title->PlaceOfSector(piece.Sector + done + sectors - 1).File != place.File)
                    --sectors;
                const std::size_t bytes = static_cast<std::size_t>(sectors) * DvdSectorSize;
                const std::string name = fs::path(place.File).filename().string();
                wanted.resize(bytes);
                original.resize(bytes);
                written.resize(bytes);
                stream.ReadAt(wanted.data(), bytes, piece.Logical + std::uint64_t{done} * DvdSectorSize);
                // The sectors as the disc holds them, read as the title read them.
                const std::uint64_t logical = piece.Logical + std::uint64_t{done} * DvdSectorSize;
                // ReadAt may give fewer bytes than asked, so it is called until the run is full.
                for (std::size_t got = 0; got < bytes;) {
                    const std::size_t n = fix.Title->ReadAt(logical + got, original.data() + got, bytes - got);
                    if (n == 0)
                        throw std::runtime_error(fix.Disc->Path() + ": the title ended early");
                    got += n;
                }
                // A run the rewrite left as it was needs no write, and its file is not opened for
                // it.
                if (wanted != original) {
                    const TDescriptor& out = open(copies, (copy / name).string(), O_RDWR);
                    out.ReadAt(written.data(), bytes, place.FileOffset);
                    // A sector played twice: its first rewrite must hold for
                    // the second playing too.
                    for (std::size_t i = 0; i < bytes; ++i)
                        if (written[i] != original[i] && written[i] != wanted[i])
                            throw std::runtime_error(
                                name + ": sector " + std::to_string(place.Sector + i / DvdSectorSize) +
                                " is played twice by title " + std::to_string(fix.Title->Info().Number) +
                                " and would need other flags the second time; no copy was written");
                    out.WriteAt(wanted.data(), bytes, place.FileOffset);
                }
                done += sectors;
            }
        }
        // Closes the written files before they are synced through new descriptors. Files and
        // folder are flushed before the rename, so that the final name does not appear ahead of
        // the data.
        copies.clear();
        for (const fs::directory_entry& entry : fs::directory_iterator(copy))
            TDescriptor(entry.path().string(), O_RDONLY).Sync();
        TDescriptor(copy.string(), O_RDONLY | O_DIRECTORY).Sync();
        // Never over a folder that came meanwhile.
        if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
            throw std::runtime_error("Cannot write " + output + ": " + std::strerror(errno));
    }
    catch (...) {
        // The error_code form keeps a failed removal from throwing and so replacing the exception
        // passed on below.
        std::error_code ignored;
        fs::remove_all(partial, ignored);
        throw;
    }
}

} // namespace Telvarin
