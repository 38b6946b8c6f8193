// Display order and cadence of the first pictures of a sequence.
#pragma once

#include <cstdint>

namespace Telvarin {

struct TSequenceHeader;

// Bit i of each mask describes the picture at display position i (0..31).
struct TCadence {
    std::uint32_t CodingTypeBit0 = 0;
    std::uint32_t CodingTypeBit1 = 0;
    std::uint32_t StructureBit0 = 0;
    std::uint32_t StructureBit1 = 0;
    std::uint32_t ProgressiveFrame = 0;
    std::uint32_t RepeatFirstField = 0;
    std::uint32_t TopFieldFirst = 0;
    bool ProgressiveSequence = false;

    friend bool operator==(const TCadence&, const TCadence&) = default;
};

inline constexpr unsigned CadenceWindow = 64;    // pictures sorted, in stream order
inline constexpr unsigned CadencePositions = 32; // display positions recorded

// Fills cadence (which must start all zero) from the sequence; false when
// the spread of temporal_reference values in one of the window's groups of
// pictures gives no display order (QuarterDisplayKeys).
bool AnalyseCadence(TCadence& cadence, const TSequenceHeader& sequence);

} // namespace Telvarin
