// group_of_pictures_header() of ISO/IEC 13818-2 (6.2.2.6).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "TimeCode.h"

namespace Telvarin {

// The bytes after the group_start_code: 25 bits of time_code, closed_gop,
// broken_link, then zero bits up to the byte boundary.
inline constexpr std::size_t GroupOfPicturesHeaderBytes = 4;

// time_code's fields (TTimeCodeFields), then the group's flags.
struct TGroupOfPicturesHeader : TTimeCodeFields {
    bool closed_gop = false;
    bool broken_link = false;
};

// Parses the header from the bytes that follow 00 00 01 B8.
TGroupOfPicturesHeader ParseGroupOfPicturesHeader(std::span<const std::uint8_t, GroupOfPicturesHeaderBytes> bytes);

} // namespace Telvarin
