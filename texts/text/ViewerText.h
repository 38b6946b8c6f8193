// Texts of the Sequence Viewer: the list items, the value labels and the
// two memos with every parsed field, the faults and a hex dump of the
// header bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Telvarin {

struct TSequenceHeader;
struct TPictureHeader;

inline constexpr const char* StreamErrorsText = "STREAM ERRORS";
inline constexpr const char* StreamGlitchesText = "STREAM GLITCHES";
inline constexpr const char* UnknownText = "unknown";

// letter + " Sequence " + number: "A Sequence 0".
std::string SequenceItemText(char letter, std::uint32_t sequenceNumber);
// The mark of a picture: " " without faults, "E" with errors, "G" otherwise.
std::string PictureMark(std::uint32_t faults);
// mark + " Picture " + index: " Picture 3".
std::string PictureItemText(std::uint32_t faults, std::size_t index);
// The items of PictureComboBox for a sequence, in stream order.
std::vector<std::string> PictureItemTexts(const TSequenceHeader& sequence);

// The picture to select after a change of sequence: the remembered index
// when the new list has that many items, else 0; -1 for an empty list.
int KeptPictureIndex(int rememberedIndex, std::size_t pictureCount);

std::string AspectRatioText(std::uint32_t aspect_ratio_information);
std::string FrameRateText(std::uint32_t frame_rate_code, std::uint32_t frame_rate_extension_n,
                          std::uint32_t frame_rate_extension_d);
// bit_rate is in units of 400 bit/s: 24500 gives "9,800 kbps".
std::string BitRateText(std::uint32_t bit_rate);
std::string ProfileAndLevelText(std::uint32_t profile_and_level_indication);
std::string ChromaFormatText(std::uint32_t chroma_format);
std::string PictureStructureText(std::uint32_t picture_structure);
std::string PictureCodingTypeText(std::uint32_t picture_coding_type);

// "Offset 0x0010:" + " XX" per byte, 16 bytes a line.
std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> bytes);
// The line after the hex dump of a header that did not keep all its bytes:
// "5,000 more bytes of stuffing or extra information not kept".
std::string HeaderBytesNotKeptText(std::uint64_t count);
// The line after the memo of a sequence whose record did not keep all its
// pictures: "262,144 pictures listed; 10 more
// pictures of this sequence were counted but not kept".
std::string PicturesNotKeptText(std::size_t kept, std::uint64_t notKept);

struct TSequenceViewTexts {
    std::string Size;        // SequenceSizeLabel
    std::string AspectRatio; // SequenceAspectRatioLabel
    std::string FrameRate;   // SequenceFrameRateLabel
    std::string BitRate;     // SequenceBitRateLabel
    std::string Progressive; // SequenceProgressiveLabel
    std::string LowDelay;    // SequenceLowDelayLabel
    bool ErrorVisible = false;
    std::string Error; // SequenceErrorLabel
    std::vector<std::string> MemoLines;
};

struct TPictureViewTexts {
    std::string Structure;        // PictureStructureLabel
    std::string CodingType;       // PictureCodingLabel
    std::string Progressive;      // PictureProgressiveLabel
    std::string RepeatFirstField; // PictureRFFLabel
    std::string TopFieldFirst;    // PictureTFFLabel
    bool ErrorVisible = false;
    std::string Error; // PictureErrorLabel
    std::vector<std::string> MemoLines;
};

TSequenceViewTexts BuildSequenceView(const TSequenceHeader& sequence);
TPictureViewTexts BuildPictureView(const TPictureHeader& picture);

} // namespace Telvarin
