// 3:2 pulldown (ISO/IEC 13818-2, 6.3.10): film at 24 (or 23.976) frames a
// second shown at 30 (or 29.97) through top_field_first and
// repeat_first_field. Over display order, a cycle of four film frames shows
// 3, 2, 3 and 2 fields, each field of the opposite parity to the one
// before: T B T | B T | B T B | T B. Four film frames fill ten fields, five
// frames of the video rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "FrameRate.h"

namespace Telvarin {

// A film frame's place in the cycle: its flags and the fields the frames
// before it in the cycle show.
struct TPulldownPhase {
    bool top_field_first = false;
    bool repeat_first_field = false;
    std::uint32_t FieldsBefore = 0;
};

inline constexpr TPulldownPhase PulldownCycle[] = {
    {true, true, 0},   // T B T
    {false, false, 3}, // B T
    {false, true, 5},  // B T B
    {true, false, 8},  // T B
};
inline constexpr std::uint32_t PulldownPhases = 4;
inline constexpr std::uint32_t PulldownCycleFields = 10;
inline constexpr std::uint32_t PulldownCycleFrames = PulldownCycleFields / 2;

// The film rates and the video rates that 3:2 pulldown shows them at
// (frame_rate_code, Table 6-4).
struct TPulldownRates {
    std::uint32_t Film = 0;
    std::uint32_t Video = 0;
};
inline constexpr TPulldownRates PulldownRates[] = {
    {FrameRate23976, FrameRate2997},
    {FrameRate24, FrameRate30},
};

// The pictures a second that time_code counts at the film rates and at the
// video rates (6.3.8).
inline constexpr std::int64_t FilmTimeCodeRate = 24;
inline constexpr std::int64_t VideoTimeCodeRate = 30;

// The phase of film frame k (k counted over display order from a frame of
// phase 0).
constexpr const TPulldownPhase& PulldownPhaseOf(std::int64_t k)
{
    return PulldownCycle[static_cast<std::size_t>((k % PulldownPhases + PulldownPhases) % PulldownPhases)];
}

// The first video frame during which film frame k starts.
std::int64_t PulldownFrame(std::int64_t k);
// The film frame that starts during video frame n (the inverse of
// PulldownFrame for the frames it gives).
std::int64_t FilmFrame(std::int64_t n);

} // namespace Telvarin
