// frame_rate_code of sequence_header() (ISO/IEC 13818-2, 6.3.3, Table 6-4):
// the frame_rate_value of each code. 0 is forbidden, 9 to 15 are reserved.
#pragma once

#include <cstdint>
#include <iterator>

namespace Telvarin {

inline constexpr std::uint32_t FrameRate23976 = 1;
inline constexpr std::uint32_t FrameRate24 = 2;
inline constexpr std::uint32_t FrameRate25 = 3;
inline constexpr std::uint32_t FrameRate2997 = 4;
inline constexpr std::uint32_t FrameRate30 = 5;
inline constexpr std::uint32_t FrameRate50 = 6;
inline constexpr std::uint32_t FrameRate5994 = 7;
inline constexpr std::uint32_t FrameRate60 = 8;

// frame_rate_value as a fraction, and how the system names it.
struct TFrameRate {
    std::uint32_t Numerator = 0;
    std::uint32_t Denominator = 1;
    const char* Label = nullptr;
};

// By frame_rate_code; the forbidden 0 has no rate.
inline constexpr TFrameRate FrameRates[] = {
    {0, 1, nullptr},             // forbidden
    {24000, 1001, "23.976 fps"}, // FrameRate23976
    {24, 1, "24 fps"},           // FrameRate24
    {25, 1, "25 fps"},           // FrameRate25
    {30000, 1001, "29.97 fps"},  // FrameRate2997
    {30, 1, "30 fps"},           // FrameRate30
    {50, 1, "50 fps"},           // FrameRate50
    {60000, 1001, "59.94 fps"},  // FrameRate5994
    {60, 1, "60 fps"},           // FrameRate60
};
// The codes 0 to FrameRateCodes - 1 that the table holds.
inline constexpr std::uint32_t FrameRateCodes = static_cast<std::uint32_t>(std::size(FrameRates));

// The rate of a code; none for the forbidden and reserved ones.
constexpr const TFrameRate* FrameRateOf(std::uint32_t frame_rate_code)
{
    return frame_rate_code >= FrameRate23976 && frame_rate_code < FrameRateCodes ? &FrameRates[frame_rate_code]
                                                                                 : nullptr;
}

} // namespace Telvarin
