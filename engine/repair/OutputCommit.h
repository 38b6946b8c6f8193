// Putting a rewrite's copies in place: synced to the disk, then renamed to
// their outputs, all of them or none.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Telvarin {

// Makes the copies still open in unsynced durable (fsync), a piece at a
// time, closing each; outputs names them in errors. Returns false, with the
// copies not yet synced left in unsynced, when stopped() says so. Throws
// std::runtime_error when a copy cannot be written.
bool SyncCopies(std::vector<std::pair<std::size_t, int>>& unsynced, const std::vector<std::string>& outputs,
                const std::function<bool()>& stopped);

// Renames each synced copy in temporaries to its output (replacing only with
// force), then syncs the outputs' folders; temporaries is emptied. When a
// rename fails, the outputs put in place before it are taken back and
// repair_commit_error says which could not be; a temporary name that then
// holds a replaced file is cleared so that it is kept.
void PlaceCopies(std::vector<std::string>& temporaries, const std::vector<std::string>& outputs, bool force);

} // namespace Telvarin
