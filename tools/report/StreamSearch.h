// The streams of the listed paths and folders: stream files found in
// folders, a DVD title set's VOB parts joined, list files read.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "text/ContainerText.h"

namespace Telvarin {

// One stream of a batch: a single file, or the VOB files of one DVD title
// set in playing order.
using TStreamFiles = std::vector<std::string>;

// The streams of the listed paths, in order: a named file as it is named
// (whatever its name); a folder gives the regular files under it whose
// names end in a StreamExtensions entry, searched recursively in name order
// without following links to folders. The parts VTS_nn_1.VOB, VTS_nn_2.VOB,
// ... of one title set in one folder, found or named, are one stream, placed
// where its first part is. A folder that cannot be listed (or whose listing
// breaks off) is listed itself, and unlisted, when given, maps its name to
// the UnableToListText() that says why.
using TUnlistedFolders = std::map<std::string, std::string>;
std::vector<TStreamFiles> CollectStreams(const std::vector<std::string>& paths, TUnlistedFolders* unlisted = nullptr);
// "Unable to list the folder F: " and the system's message for error.
std::string UnableToListText(const std::string& folder, int error);

// The paths of a list file: one a line ('\n', a '\r' before it dropped), or
// NUL-separated with nul; empty entries are skipped. False, with a message,
// when the list cannot be read.
bool ReadPathList(std::istream& in, bool nul, std::vector<std::string>& paths);

} // namespace Telvarin
