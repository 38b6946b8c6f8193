// Start codes of ISO/IEC 13818-2 (6.2.1, Table 6-1): the value byte that
// follows the 00 00 01 prefix.
#pragma once

#include <cstdint>

namespace Telvarin {

inline constexpr std::uint8_t PictureStartCodeValue = 0x00;
inline constexpr std::uint8_t FirstSliceStartCodeValue = 0x01;
inline constexpr std::uint8_t LastSliceStartCodeValue = 0xAF;
inline constexpr std::uint8_t UserDataStartCodeValue = 0xB2;
inline constexpr std::uint8_t SequenceHeaderCodeValue = 0xB3;
inline constexpr std::uint8_t ExtensionStartCodeValue = 0xB5;
inline constexpr std::uint8_t SequenceEndCodeValue = 0xB7;
inline constexpr std::uint8_t GroupStartCodeValue = 0xB8;

// The whole 32-bit extension_start_code.
inline constexpr std::uint32_t ExtensionStartCode = 0x000001B5;

} // namespace Telvarin
