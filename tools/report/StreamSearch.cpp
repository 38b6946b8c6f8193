#include "StreamSearch.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/stat.h>

#include "stream/DvdTitle.h"
#include "stream/FileStream.h"
#include "text/ContainerText.h"
#include "text/ReportText.h"

namespace Telvarin {
namespace {

namespace fs = std::filesystem;

bool IsTitleSetPart(std::string_view fileName)
{
    // Every part is a .VOB: other names are passed without making a list.
    return EndsWithIgnoringCase(fileName, ".vob") &&
           !VobTitleSet(std::string(fileName), {std::string(fileName)}).empty();
}

// The last part of a path, as fs::path::filename() gives it, without
// making a path.
std::string_view FileNameOf(std::string_view path)
{
    const std::size_t separator = path.rfind(fs::path::preferred_separator);
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The files as streams: each title set's parts of one folder joined, at the
// place of the first of them; every other file a stream of its own (its
// name moved, not copied).
std::vector<TStreamFiles> GroupTitleSets(std::vector<std::string> files)
{
    // Title set parts by folder, for VobTitleSet to choose from.
    std::vector<bool> isPart(files.size());
    std::map<std::string, std::vector<std::string>> partsByFolder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        isPart[i] = IsTitleSetPart(FileNameOf(files[i]));
        if (!isPart[i])
            continue;
        const fs::path path(files[i]);
        partsByFolder[path.parent_path().string()].push_back(path.filename().string());
    }
    std::vector<TStreamFiles> streams;
    streams.reserve(files.size());
    std::map<std::string, bool> taken; // parts already in a stream
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string& file = files[i];
        if (!isPart[i]) {
            streams.emplace_back().push_back(std::move(file));
            continue;
        }
        if (taken.count(file) != 0)
            continue;
        const fs::path path(file);
        const fs::path folder = path.parent_path();
        TStreamFiles set;
        for (const std::string& part : VobTitleSet(path.filename().string(), partsByFolder[folder.string()])) {
            const std::string partPath = folder.empty() ? part : (folder / part).string();
            if (taken.emplace(partPath, true).second)
                set.push_back(partPath);
        }
        if (set.empty())
            set.push_back(file);
        streams.push_back(std::move(set));
    }
    return streams;
}

// The type of a folder's entry, from the listing (d_type) where it gives
// one: only a link, or an entry of a file system that gives no type, costs
// a stat. A link is followed to a file, never to a folder.
struct TEntryKind {
    bool Folder = false;  // a folder itself, not a link to one
    bool Regular = false; // a regular file, or a link to one
};

TEntryKind EntryKind(int folder, const dirent& entry, bool wanted)
{
    TEntryKind kind;
    unsigned char type = entry.d_type;
    struct stat status {};
    if (type == DT_UNKNOWN && ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(status.st_mode)   ? DT_DIR
               : S_ISREG(status.st_mode) ? DT_REG
               : S_ISLNK(status.st_mode) ? DT_LNK
                                         : 0;
    kind.Folder = type == DT_DIR;
    kind.Regular = type == DT_REG;
    // Where a link leads is looked at only for a name the search wants.
    if (type == DT_LNK && wanted)
        kind.Regular = ::fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
    return kind;
}

// A folder that cannot be listed is a stream of its own, its name and why
// kept in unlisted.
void SearchFolder(const std::string& folder, std::vector<std::string>& files, TUnlistedFolders& unlisted)
{
    const auto notListed = [&](int error) {
        files.push_back(folder);
        unlisted[folder] = UnableToListText(folder, error);
    };
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        notListed(errno);
        return;
    }
    struct TFound {
        std::string Name;
        bool Folder = false;
    };
    std::vector<TFound> found;
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            failure = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Disc images are checked title by title.
        const bool wanted = IsStreamFileName(name) || EndsWithIgnoringCase(name, ".iso");
        const TEntryKind kind = EntryKind(::dirfd(listing.get()), *entry, wanted);
        if (kind.Folder || (wanted && kind.Regular))
            found.push_back({std::string(name), kind.Folder});
    }
    if (failure != 0) { // the listing broke off: the folder is not searched in part
        notListed(failure);
        return;
    }
    // In name order (the order of the whole paths too, as they share their
    // folder), each path the folder's, a separator unless it ends in one,
    // and the name.
    // Pointers are sorted; the entries stay where they are.
    std::vector<const TFound*> order(found.size());
    std::transform(found.begin(), found.end(), order.begin(), [](const TFound& entry) { return &entry; });
    std::sort(order.begin(), order.end(), [](const TFound* a, const TFound* b) { return a->Name < b->Name; });
    const std::string prefix =
        folder.ends_with(fs::path::preferred_separator) ? folder : folder + fs::path::preferred_separator;
    for (const TFound* entry : order) {
        // A disc's folder is one entry: its titles are the streams.
        if (entry->Folder && !IsDvdPath(prefix + entry->Name))
            SearchFolder(prefix + entry->Name, files, unlisted);
        else
            files.push_back(prefix + entry->Name);
    }
}

} // namespace

std::string UnableToListText(const std::string& folder, int error)
{
    return "Unable to list the folder " + folder + ": " + std::strerror(error);
}

std::vector<TStreamFiles> CollectStreams(const std::vector<std::string>& paths, TUnlistedFolders* unlisted)
{
    std::vector<std::string> files;
    TUnlistedFolders notListed;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error) && !IsDvdPath(path))
            SearchFolder(path, files, unlisted != nullptr ? *unlisted : notListed);
        else
            files.push_back(path);
    }
    return GroupTitleSets(std::move(files));
}

bool ReadPathList(std::istream& in, bool nul, std::vector<std::string>& paths)
{
    for (std::string path; std::getline(in, path, nul ? '\0' : '\n');) {
        if (!nul && path.ends_with('\r'))
            path.pop_back();
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    return !in.bad();
}

} // namespace Telvarin
