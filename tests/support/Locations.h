// Locations in test expectations: where a stream offset lands when the
// stream is cut into files, and a readable form for failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "stream/Location.h"

namespace Telvarin {

// Found by argument-dependent lookup.
inline void PrintTo(const TLocation& location, std::ostream* out)
{
    *out << "file " << location.FileIndex << " offset " << location.FileOffset;
}

namespace Test {

// Where a stream offset lands when the stream is cut into files at cuts.
inline TLocation LocationOf(std::size_t offset, const std::vector<std::size_t>& cuts)
{
    std::size_t file = 0, begin = 0;
    while (file < cuts.size() && cuts[file] <= offset)
        begin = cuts[file++];
    return {static_cast<std::int32_t>(file), static_cast<std::int64_t>(offset - begin)};
}

} // namespace Test
} // namespace Telvarin
