// Where a byte of the input is: the file's index in the list and the byte
// offset in that file.
#pragma once

#include <compare>
#include <cstdint>

namespace Telvarin {

struct TLocation {
    std::int32_t FileIndex = -1;
    std::int64_t FileOffset = -1;
    friend bool operator==(const TLocation&, const TLocation&) = default;
    // Byte order in the listed files.
    friend auto operator<=>(const TLocation&, const TLocation&) = default;
};

} // namespace Telvarin
