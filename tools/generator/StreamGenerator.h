// Writes long, realistic MPEG-2 video elementary streams (ISO/IEC 13818-2)
// for measurements: closed GOPs of 12 to 15 frame pictures, each GOP led by
// a sequence_header() and sequence_extension(), 3:2 pulldown flags, a slice
// per macroblock row whose data looks like compressed data, and a
// sequence_end_code.
#pragma once

#include <cstdint>
#include <string>

namespace Telvarin {

inline constexpr std::uint64_t DefaultGeneratedStreamBytes = std::uint64_t{1} << 30; // 1 GiB
inline constexpr std::uint32_t DefaultSliceBytesPerPicture = 40000;                  // about 40 KB
inline constexpr std::uint32_t GeneratorMinGopLength = 12;
inline constexpr std::uint32_t GeneratorMaxGopLength = 15;
inline constexpr std::uint32_t GeneratorSlicesPerPicture = 30; // 480 lines / 16

// What the slice data between the slice start codes is made of.
enum class TSlicePayload {
    // Uniformly random bytes with start-code emulation removed as an encoder
    // avoids it (no 00 00 00 and no 00 00 01), so 00 00 pairs still occur
    // about once in 65,536 bytes and a 01 about once in 256: what a
    // start-code search meets in a real encoder's stream.
    Encoder,
    // Random bytes without any 00 00 pair (the generator's first form).
    NoZeroPairs,
};

struct TGeneratorOptions {
    // Size of the stream in bytes. Met exactly unless it is below the size
    // of one sequence with one picture (see MinimumStreamBytes()).
    std::uint64_t TotalBytes = DefaultGeneratedStreamBytes;
    // Average slice payload per picture (each picture varies by +-25%).
    std::uint32_t SliceBytesPerPicture = DefaultSliceBytesPerPicture;
    std::uint64_t Seed = 1;
    TSlicePayload Payload = TSlicePayload::Encoder;
};

struct TGeneratorResult {
    std::uint64_t Bytes = 0;
    std::uint32_t Sequences = 0;
    std::uint32_t Pictures = 0;
    // Pictures per GOP length 12..15 (index = length), the last GOP of a
    // stream may be shorter and is counted at its own length.
    std::uint32_t GopLengths[GeneratorMaxGopLength + 1] = {};
};

// The smallest stream the generator writes: one sequence, one picture.
std::uint64_t MinimumStreamBytes();

// Writes the stream to path (created or truncated). Throws
// std::runtime_error when the file cannot be written and
// std::invalid_argument for a zero picture size.
TGeneratorResult GenerateStream(const std::string& path, const TGeneratorOptions& options);

// Parses a size such as 1073741824, 100M, 4G, 512K, 1GiB (binary units).
// Returns false for anything else, zero included.
bool ParseByteSize(const std::string& text, std::uint64_t& bytes);

} // namespace Telvarin
