// The output commit: the checks of the output names, the sync of the
// copies and the renames that put them in place.
#include "repair/OutputCommit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "repair/FlagRewriter.h"
#include "repair/TemporaryFiles.h"

namespace Telvarin {

void CheckRepairOutputs(const std::vector<std::string>& inputs, const std::vector<std::string>& outputs, bool force)
{
    if (outputs.size() != inputs.size())
        throw repair_usage_error("one output is needed for each input");
    std::vector<std::pair<dev_t, ino_t>> identities;
    for (const std::string& input : inputs) {
        struct stat s {};
        if (::stat(input.c_str(), &s) == 0)
            identities.emplace_back(s.st_dev, s.st_ino);
    }
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const std::filesystem::path output(outputs[i]);
        const std::filesystem::path folder = output.has_parent_path() ? output.parent_path() : ".";
        struct stat f {};
        if (::stat(folder.c_str(), &f) != 0 || !S_ISDIR(f.st_mode))
            throw repair_usage_error(outputs[i] + ": its folder does not exist");
        struct stat s {};
        // stat() follows links and resolves '..': the file the name leads to.
        if (::stat(output.c_str(), &s) == 0) {
            for (const auto& [dev, ino] : identities) {
                if (s.st_dev == dev && s.st_ino == ino)
                    throw repair_usage_error(outputs[i] + " is one of the inputs: the output must be a new file");
            }
            if (S_ISDIR(s.st_mode))
                throw repair_usage_error(outputs[i] + " is a folder");
            if (!force)
                throw repair_usage_error(outputs[i] + " exists (--force replaces it)");
        }
        else {
            struct stat l {};
            if (::lstat(output.c_str(), &l) == 0 && !force)
                throw repair_usage_error(outputs[i] + " exists (--force replaces it)");
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (outputs[j] == outputs[i])
                throw repair_usage_error(outputs[i] + " is named for two inputs");
        }
    }
}

bool SyncCopies(std::vector<std::pair<std::size_t, int>>& unsynced, const std::vector<std::string>& outputs,
                const std::function<bool()>& stopped)
{
    // The data goes to the disk a piece at a time, the next piece started
    // before the one before it is waited for, so that a stop is seen within
    // a piece's time even on a slow disk; fsync then makes the rest durable.
    constexpr off_t Piece = off_t{32} << 20;
    constexpr unsigned WaitFor = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    while (!unsynced.empty()) {
        const auto [index, descriptor] = unsynced.back();
        struct stat s {};
        const off_t size = ::fstat(descriptor, &s) == 0 ? s.st_size : 0;
        for (off_t at = 0; at < size; at += Piece) {
            if (stopped && stopped())
                return false;
            // Failures here come back from fsync below.
            ::sync_file_range(descriptor, at, Piece, SYNC_FILE_RANGE_WRITE);
            if (at != 0)
                ::sync_file_range(descriptor, at - Piece, Piece, WaitFor);
        }
        unsynced.pop_back();
        if (!SyncAndClose(descriptor))
            throw std::runtime_error("Cannot write " + outputs[index] + ": " + std::strerror(errno));
    }
    return true;
}

namespace {

// How a commit put a copy in place.
enum class TPlaced : std::uint8_t {
    Not,
    Created,  // the output did not exist
    Swapped,  // exchanged with the file it replaces, which is now under the temporary name
    Replaced, // renamed over the file it replaces (the file system cannot exchange two files)
};

bool SwapFiles(const std::string& a, const std::string& b)
{
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

// Puts the copy at temporary in place as output; 0, or the errno of the
// failure.
int PlaceCopy(const std::string& temporary, const std::string& output, bool force, TPlaced& placed)
{
    placed = TPlaced::Not;
    if (force) {
        struct stat s {};
        const bool existed = ::lstat(output.c_str(), &s) == 0;
        // The replaced file is kept until every copy is in place.
        if (existed && SwapFiles(temporary, output)) {
            placed = TPlaced::Swapped;
            return 0;
        }
        if (::rename(temporary.c_str(), output.c_str()) != 0)
            return errno;
        placed = existed ? TPlaced::Replaced : TPlaced::Created;
        return 0;
    }
    // Never over a file that appeared meanwhile.
    if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, output.c_str(), RENAME_NOREPLACE) == 0) {
        placed = TPlaced::Created;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    if (::link(temporary.c_str(), output.c_str()) != 0)
        return errno;
    ::unlink(temporary.c_str());
    placed = TPlaced::Created;
    return 0;
}

std::string Listed(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}

void SyncFolder(const std::string& output)
{
    const std::filesystem::path path(output);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
}

} // namespace

void PlaceCopies(std::vector<std::string>& temporaries, const std::vector<std::string>& outputs, bool force)
{
    std::vector<TPlaced> placed(temporaries.size(), TPlaced::Not);
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        const int error = PlaceCopy(temporaries[i], outputs[i], force, placed[i]);
        if (error == 0)
            continue;
        // Taken back in reverse order: created outputs removed, swapped
        // ones swapped back (the copy is then under its temporary name
        // again, removed with the others).
        std::vector<std::string> takenBack, written;
        for (std::size_t j = i; j-- > 0;) {
            bool back = false;
            if (placed[j] == TPlaced::Created)
                back = ::unlink(outputs[j].c_str()) == 0;
            else if (placed[j] == TPlaced::Swapped) {
                back = SwapFiles(temporaries[j], outputs[j]);
                if (!back)
                    temporaries[j].clear(); // it holds the replaced file: kept
            }
            (back ? takenBack : written).push_back(outputs[j]);
        }
        std::reverse(takenBack.begin(), takenBack.end());
        std::reverse(written.begin(), written.end());
        for (std::size_t j = 0; j < i; ++j)
            SyncFolder(outputs[j]);
        std::string message = "Cannot write " + outputs[i] + ": " + std::strerror(error);
        if (written.empty())
            message += "; nothing was written" + (takenBack.empty()
                                                      ? std::string()
                                                      : " (" + Listed(takenBack) + ", written before it, " +
                                                            (takenBack.size() == 1 ? "was" : "were") + " taken back)");
        else
            message += "; written before it and not taken back: " + Listed(written);
        throw repair_commit_error(message, written);
    }
    for (std::size_t i = 0; i < temporaries.size(); ++i) {
        // The file a copy replaced, kept until now under the copy's
        // temporary name.
        if (placed[i] == TPlaced::Swapped)
            ::unlink(temporaries[i].c_str());
        if (i == 0 ||
            std::filesystem::path(outputs[i]).parent_path() != std::filesystem::path(outputs[i - 1]).parent_path())
            SyncFolder(outputs[i]);
    }
    temporaries.clear();
}

} // namespace Telvarin
