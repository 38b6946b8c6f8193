// The temporary files a rewrite writes its copies to, hidden beside their
// outputs so that a rename puts them in place.
#pragma once

#include <string>
#include <vector>

namespace Telvarin {

// Creates an empty file ".NAME.XXXXXX" in output's folder, with the
// permissions a new file gets, and returns its name. Throws
// std::runtime_error when the folder takes no new file.
std::string CreateTemporaryFile(const std::string& output);

// Makes a written copy durable: fsync, then close. False (errno set) when
// either failed.
bool SyncAndClose(int descriptor);

// Removes the files named (empty names are skipped) and empties the list.
void RemoveTemporaryFiles(std::vector<std::string>& names);

} // namespace Telvarin
