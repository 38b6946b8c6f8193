// Layout of the fuzz inputs, shared by the fuzz targets and the program
// that writes their seed corpora.
//
// Engine input:   [files] [cut A hi] [cut A lo] [cut B hi] [cut B lo] [step] stream...
//   files  1 + (byte % 3) input files;
//   cut A, cut B  16-bit fractions of the stream length (value * length / 65536)
//                 where the stream is split between files (sorted; equal cuts or
//                 a cut at 0 or at the end give empty files);
//   step   step size byte % 21 (0 must be refused by the engine).
//   In the stream, the byte pair [E7] [k] stands for a run of (k & 0x7F) *
//   256 KiB bytes, 0x00 when bit 7 of k is clear and 0xFF when it is set:
//   the long zero stuffing and extra_information_picture of hostile streams
//   from a small input. The cuts fall in the stream before expansion; a pair
//   cut in two, or past ExpandedMaxStream, stays as it is.
// Picture header input: [flags] [pictures] bytes after 00 00 01 00...
//   flags  bits 1..0: pendingField (3 reads as 0), bit 2: progressive_sequence;
//   pictures  number of pictures the sequence already holds.
// Sequence header input: the bytes after 00 00 01 B3.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Telvarin::Fuzz {

inline constexpr std::size_t EngineInputHeaderSize = 6;
inline constexpr std::size_t EngineMaxFiles = 3;
inline constexpr unsigned EngineStepSizeModulo = 21;
inline constexpr unsigned CutFractionBits = 16;
inline constexpr std::size_t PictureInputHeaderSize = 2;

inline constexpr std::uint8_t RunMarker = 0xE7;
inline constexpr std::uint8_t RunOfOnesBit = 0x80;
inline constexpr std::uint8_t RunLengthMask = 0x7F;
inline constexpr std::size_t RunUnit = 256u << 10;
inline constexpr std::size_t ExpandedMaxStream = 48u << 20;

// The pair that expands into a run of units * RunUnit bytes of 0x00 or 0xFF.
inline std::vector<std::uint8_t> RunPair(std::uint8_t units, bool ones)
{
    return {RunMarker, static_cast<std::uint8_t>((units & RunLengthMask) | (ones ? RunOfOnesBit : 0))};
}

// Bounded work per input: longer inputs are dropped without a look.
inline constexpr std::size_t EngineMaxInput = 4u << 20;
inline constexpr std::size_t HeaderMaxInput = 256u << 10;

struct TEngineInput {
    std::size_t FileCount = 1;
    std::size_t Cuts[EngineMaxFiles - 1] = {0, 0}; // ascending offsets into Stream
    unsigned StepSize = 20;
    const std::uint8_t* Stream = nullptr;
    std::size_t StreamSize = 0;
};

inline std::size_t CutFromFraction(std::uint32_t fraction, std::size_t length)
{
    return static_cast<std::size_t>((static_cast<std::uint64_t>(fraction) * length) >> CutFractionBits);
}

// The smallest fraction that gives exactly offset (offset <= length).
inline std::uint32_t FractionForCut(std::size_t offset, std::size_t length)
{
    if (length == 0)
        return 0;
    const std::uint64_t scaled = static_cast<std::uint64_t>(offset) << CutFractionBits;
    std::uint64_t fraction = (scaled + length - 1) / length;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(fraction, 0xFFFF));
}

inline bool DecodeEngineInput(const std::uint8_t* data, std::size_t size, TEngineInput& input)
{
    if (size < EngineInputHeaderSize)
        return false;
    input.FileCount = 1 + data[0] % EngineMaxFiles;
    input.Stream = data + EngineInputHeaderSize;
    input.StreamSize = size - EngineInputHeaderSize;
    std::size_t cutA = CutFromFraction(static_cast<std::uint32_t>(data[1] << 8 | data[2]), input.StreamSize);
    std::size_t cutB = CutFromFraction(static_cast<std::uint32_t>(data[3] << 8 | data[4]), input.StreamSize);
    if (input.FileCount < 3)
        cutB = input.StreamSize;
    if (input.FileCount < 2)
        cutA = input.StreamSize;
    if (cutB < cutA)
        std::swap(cutA, cutB);
    input.Cuts[0] = cutA;
    input.Cuts[1] = cutB;
    input.StepSize = data[5] % EngineStepSizeModulo;
    return true;
}

// Builds an engine input that splits stream at the given offsets (at most
// two, ascending) and runs it with the given step size.
inline std::vector<std::uint8_t> EncodeEngineInput(const std::vector<std::uint8_t>& stream,
                                                   const std::vector<std::size_t>& cuts, unsigned stepSize)
{
    std::vector<std::uint8_t> out(EngineInputHeaderSize);
    out[0] = static_cast<std::uint8_t>(std::min<std::size_t>(cuts.size(), EngineMaxFiles - 1));
    std::uint32_t fractions[2] = {0, 0};
    for (std::size_t i = 0; i < cuts.size() && i < 2; ++i)
        fractions[i] = FractionForCut(cuts[i], stream.size());
    out[1] = static_cast<std::uint8_t>(fractions[0] >> 8);
    out[2] = static_cast<std::uint8_t>(fractions[0]);
    out[3] = static_cast<std::uint8_t>(fractions[1] >> 8);
    out[4] = static_cast<std::uint8_t>(fractions[1]);
    out[5] = static_cast<std::uint8_t>(stepSize % EngineStepSizeModulo);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

struct TPictureInput {
    unsigned PendingField = 0;
    bool ProgressiveSequence = false;
    std::size_t PicturesInSequence = 0;
    const std::uint8_t* Bytes = nullptr;
    std::size_t Size = 0;
};

inline bool DecodePictureInput(const std::uint8_t* data, std::size_t size, TPictureInput& input)
{
    if (size < PictureInputHeaderSize)
        return false;
    input.PendingField = (data[0] & 0x03) == 3 ? 0 : data[0] & 0x03;
    input.ProgressiveSequence = (data[0] & 0x04) != 0;
    input.PicturesInSequence = data[1];
    input.Bytes = data + PictureInputHeaderSize;
    input.Size = size - PictureInputHeaderSize;
    return true;
}

inline std::vector<std::uint8_t> EncodePictureInput(unsigned pendingField, bool progressive_sequence,
                                                    std::uint8_t picturesInSequence,
                                                    const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::uint8_t> out;
    out.push_back(static_cast<std::uint8_t>((pendingField & 0x03) | (progressive_sequence ? 0x04 : 0x00)));
    out.push_back(picturesInSequence);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

} // namespace Telvarin::Fuzz
