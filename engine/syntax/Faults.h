// Stream errors and glitches of sequences and pictures: one bit per rule.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Telvarin {

// Sequence fault bits (TSequenceHeader::Faults, 16 bits).
enum TSequenceFault : std::uint16_t {
    sqHeaderMarkerBit = 0x0001,
    sqConstrainedParameters = 0x0002,
    sqExtensionStartCode = 0x0004,
    sqExtensionIdentifier = 0x0008,
    sqProfileAndLevel = 0x0010,
    sqChromaFormat = 0x0020,
    sqExtensionMarkerBit = 0x0040,
    sqFrameRateExtensionN = 0x0080,
    sqFrameRateExtensionD = 0x0100,
    sqNoPictures = 0x0200,
    sqPictureErrors = 0x0400,
    sqPictureGlitches = 0x0800,
};

// Picture fault bits (TPictureHeader::Faults, 32 bits).
enum TPictureFault : std::uint32_t {
    pcFirstNotI = 0x00000001,
    pcCodingType = 0x00000002,
    pcTopFieldAlone = 0x00000004,
    pcBottomFieldAlone = 0x00000008,
    pcFieldTopFieldFirst = 0x00000010,
    pcFieldFramePredFrameDct = 0x00000020,
    pcFieldRepeatFirstField = 0x00000040,
    pcFieldProgressiveFrame = 0x00000080,
    pcPictureStructure = 0x00000100,
    pcTopFieldFirstWithoutRepeat = 0x00000200,
    pcChroma420Type = 0x00000400,
    pcProgressiveWithoutFramePred = 0x00000800,
    pcProgressiveSequenceInterlaced = 0x00001000,
    pcRepeatWithoutProgressive = 0x00002000,
    pcPaddingBeforeExtension = 0x00004000,
    pcExtensionStartCode = 0x00008000,
    pcExtensionIdentifier = 0x00010000,
    pcPaddingBeforeStartCode = 0x00020000,
    pcFullPelForward = 0x00040000,
    pcFullPelBackward = 0x00080000,
    pcForwardFCode = 0x00100000,
    pcBackwardFCode = 0x00200000,
};

inline constexpr std::uint16_t SequenceGlitchMask = 0x0832;
inline constexpr std::uint32_t PictureGlitchMask = 0x003C0C2C;
inline constexpr std::uint16_t SequenceErrorMask = static_cast<std::uint16_t>(~SequenceGlitchMask); // 0xF7CD
inline constexpr std::uint32_t PictureErrorMask = ~PictureGlitchMask;                               // 0xFFC3F3D3

constexpr bool SequenceHasErrors(std::uint16_t faults)
{
    return (faults & SequenceErrorMask) != 0;
}
constexpr bool SequenceHasGlitchesOnly(std::uint16_t faults)
{
    return faults != 0 && !SequenceHasErrors(faults);
}
constexpr bool PictureHasErrors(std::uint32_t faults)
{
    return (faults & PictureErrorMask) != 0;
}
constexpr bool PictureHasGlitchesOnly(std::uint32_t faults)
{
    return faults != 0 && !PictureHasErrors(faults);
}

// One rule: its bit, its name as in the code, and its message.
struct TFaultRule {
    std::uint32_t Bit;
    const char* Name;
    const char* Message;
};

// The rules in listing order: errors first, then glitches.
std::span<const TFaultRule> SequenceFaultRules();
std::span<const TFaultRule> PictureFaultRules();

struct TSequenceHeader;
struct TPictureHeader;

// What a picture's rules see beyond its own header.
struct TPictureContext {
    bool progressive_sequence = false;
    bool FirstInSequence = false;
    std::uint32_t chroma_format = 0;
};

// The faults that the fields of a header read whole show, by the rules of
// the tables: the rules that their parsers and the driver decide while
// reading (the extension's start, a sequence's pictures, a field's partner)
// are not among them.
std::uint16_t SequenceFieldFaults(const TSequenceHeader& sequence);
std::uint32_t PictureFieldFaults(const TPictureHeader& picture, const TPictureContext& context);

// The messages of the set bits, one per line, in listing order.
std::vector<std::string> SequenceFaultMessages(std::uint16_t faults);
std::vector<std::string> PictureFaultMessages(std::uint32_t faults);

} // namespace Telvarin
