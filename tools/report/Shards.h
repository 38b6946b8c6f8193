// --shard K/N: which share of a batch each stream belongs to, the same on
// every machine and every run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Report.h"
#include "StreamSearch.h"

namespace Telvarin {

// "K/N" with 0 <= K < N <= MaximumShards.
inline constexpr std::uint32_t MaximumShards = 1000000;
std::optional<TShard> ParseShard(const std::string& text);
// The share a stream belongs to: FNV-1a (64 bits) of its paths, each ended
// by a NUL, modulo the count. The same on every machine and every run.
std::uint64_t StreamHash(const TStreamFiles& files);
bool InShard(const TStreamFiles& files, const TShard& shard);

} // namespace Telvarin
