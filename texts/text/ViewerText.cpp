/*
 * Turns the fields of a parsed sequence or picture header into display strings. BuildSequenceView
 * and BuildPictureView fill a struct of label texts by calling the small code-to-text functions,
 * then build a memo in a fixed order: fault lines, named fields, an empty line and the hex dump. A
 * code that the tables do not hold becomes UnknownText instead of an error, so a damaged header
 * can still be shown. The functions keep no state between calls, so they can be called in any
 * order.
 */
#include "ViewerText.h"

#include <algorithm>
#include <array>
#include <utility>

#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "syntax/FrameRate.h"
#include "syntax/SequenceHeader.h"
#include "text/ProgressText.h"

namespace Telvarin {

namespace {

constexpr std::size_t HexDumpBytesPerLine = 16;
constexpr int HexDumpOffsetDigits = 4;
constexpr int ByteDigits = 2;
constexpr int StartCodeDigits = 8;
constexpr int IdentifierDigits = 2;
// An f_code is a 4-bit field, so one hex digit holds it.
constexpr int FCodeDigits = 1;
constexpr int VbvDelayDigits = 4;

// The units are long double so that a 32-bit field is widened before it is multiplied; a large
// bit_rate times 400 would not fit in 32 bits.
constexpr long double BitRateUnit = 400;       // bit_rate counts 400 bit/s
constexpr long double KiloPerUnit = 0.001;     // bit/s to kbit/s
constexpr long double VbvBufferUnitKBytes = 2; // vbv_buffer_size counts 16 kbit
constexpr int FrameRateDecimals = 3;
// intra_dc_precision is stored as the number of bits above 8: 0 means 8 bits and 3 means 11.
constexpr std::uint32_t IntraDcPrecisionBase = 8;

// profile_and_level_indication (ISO/IEC 13818-2, 8.1): bit 7 escape,
// bits 6..4 profile, bits 3..0 level.
constexpr std::uint32_t ProfileEscapeBit = 0x80;
constexpr unsigned ProfileShift = 4;
constexpr std::uint32_t ProfileMask = 0x7;
constexpr std::uint32_t LevelMask = 0xF;

// Text of a code from a table indexed from firstCode; "unknown" outside.
template <std::size_t N>
std::string TableText(const std::array<const char*, N>& table, std::uint32_t firstCode, std::uint32_t code)
{
    // The lower bound is tested first because the subtraction is unsigned and would wrap below
    // firstCode. With firstCode 1 and the four AspectRatios, code 4 reads entry 3, while codes 0
    // and 5 give "unknown".
    if (code < firstCode || code - firstCode >= N)
        return UnknownText;
    return table[code - firstCode];
}

// The tables below are read with firstCode 1, so an entry's position is its code minus 1.
// Inserting or reordering an entry changes the label of the codes after it.
constexpr std::array<const char*, 4> AspectRatios = {"1:1 sq sample (illegal)", "4:3", "16:9", "2.21:1 (illegal)"};
constexpr std::array<const char*, 5> Profiles = {"High", "Spatially Scalable", "SNR Scalable", "Main", "Simple"};
constexpr std::array<const char*, 3> ChromaFormats = {"4:2:0", "4:2:2", "4:4:4"};
constexpr std::array<const char*, 3> PictureStructures = {"Top field", "Bottom field", "Frame"};
constexpr std::array<const char*, 4> CodingTypes = {"I", "P", "B", "D (illegal)"};

std::string LevelText(std::uint32_t level)
{
    // The level codes are even numbers with gaps between them, so a switch fits better than
    // TableText. A smaller code means a higher level.
    switch (level) {
    case 4:
        return "High";
    case 6:
        return "High 1440";
    case 8:
        return "Main";
    case 10:
        return "Low";
    default:
        return UnknownText;
    }
}

std::string Hex(std::uint64_t value, int digits)
{
    return "0x" + FormatHex(value, digits);
}

// The fault lines and the empty line after them, when there are faults.
void AppendFaultLines(std::vector<std::string>& lines, std::vector<std::string> faultLines)
{
    // Returning early also leaves out the separating empty line, so a memo without fault lines
    // starts directly with its fields.
    if (faultLines.empty())
        return;
    // faultLines is the function's own copy, so its strings can be moved out.
    for (std::string& line : faultLines)
        lines.push_back(std::move(line));
    lines.emplace_back();
}

// The dump, and a line for the bytes the header did not keep, if any.
void AppendHexDump(std::vector<std::string>& lines, const std::vector<std::uint8_t>& bytes, std::uint64_t notKept)
{
    for (std::string& line : HexDumpLines(bytes))
        lines.push_back(std::move(line));
    // A count of 0 means the dump is complete, and no closing line is added.
    if (notKept != 0)
        lines.push_back(HeaderBytesNotKeptText(notKept));
}

} // namespace

std::string SequenceItemText(char letter, std::uint32_t sequenceNumber)
{
    // The letter is made into a string first; adding a char to a literal would move the pointer
    // instead of joining text.
    return std::string(1, letter) + " Sequence " + std::to_string(sequenceNumber);
}

std::string PictureMark(std::uint32_t faults)
{
    // No faults still gives one character, so marked and unmarked items keep the same length
    // before the word Picture.
    if (faults == 0)
        return " ";
    // Errors outrank glitches: a picture with both kinds is marked "E", and "G" is left for faults
    // that PictureHasErrors does not count as errors.
    return PictureHasErrors(faults) ? "E" : "G";
}

std::string PictureItemText(std::uint32_t faults, std::size_t index)
{
    return PictureMark(faults) + " Picture " + std::to_string(index);
}

std::vector<std::string> PictureItemTexts(const TSequenceHeader& sequence)
{
    std::vector<std::string> items;
    items.reserve(sequence.Pictures.size());
    // An item's position equals the picture's index in Pictures, so a selected item can be used
    // directly to find its picture.
    for (std::size_t i = 0; i < sequence.Pictures.size(); ++i)
        items.push_back(PictureItemText(sequence.Pictures[i].Faults, i));
    return items;
}

int KeptPictureIndex(int rememberedIndex, std::size_t pictureCount)
{
    if (pictureCount == 0)
        return -1;
    // The sign is tested before the cast, which would turn a negative index into a huge one. With
    // 10 pictures, 9 is kept, while 10 and -1 both fall back to 0.
    if (rememberedIndex >= 0 && static_cast<std::size_t>(rememberedIndex) < pictureCount)
        return rememberedIndex;
    return 0;
}

std::string AspectRatioText(std::uint32_t aspect_ratio_information)
{
    return TableText(AspectRatios, 1, aspect_ratio_information);
}

std::string FrameRateText(std::uint32_t frame_rate_code, std::uint32_t frame_rate_extension_n,
                          std::uint32_t frame_rate_extension_d)
{
    // A code without a rate gives a null pointer, which must be handled before Label, Numerator or
    // Denominator is read.
    const TFrameRate* rate = FrameRateOf(frame_rate_code);
    if (rate == nullptr)
        return UnknownText;
    // Without an extension the rate is the table's own, so its ready label is used and nothing is
    // calculated.
    if (frame_rate_extension_n == 0 && frame_rate_extension_d == 0)
        return rate->Label;
    // frame_rate = frame_rate_value * (frame_rate_extension_n + 1) / (frame_rate_extension_d + 1)
    const long double frame_rate_value =
        static_cast<long double>(rate->Numerator) / static_cast<long double>(rate->Denominator);
    // The extension fields hold one less than their factor, so zero means 1 and the divisor cannot
    // be zero. A rate of 30/1 with n = 1 and d = 0 gives 30 * 2 / 1 = 60. The conversion to long
    // double keeps the fraction of rates such as 30000/1001.
    const long double value = frame_rate_value * (static_cast<long double>(frame_rate_extension_n) + 1) /
                              (static_cast<long double>(frame_rate_extension_d) + 1);
    return FormatNumber(value, FrameRateDecimals) + " fps";
}

std::string BitRateText(std::uint32_t bit_rate)
{
    // For example, 15000 * 400 * 0.001 = 6000 kbit/s. No decimals are shown, so a rate that is not
    // a whole number of kbit/s loses its fraction here.
    return FormatNumber(bit_rate * BitRateUnit * KiloPerUnit, 0) + " kbps";
}

std::string ProfileAndLevelText(std::uint32_t profile_and_level_indication)
{
    // The escape bit gives the remaining bits another meaning, so it is tested before they are
    // split into profile and level.
    if (profile_and_level_indication & ProfileEscapeBit)
        return UnknownText;
    const std::uint32_t profile = (profile_and_level_indication >> ProfileShift) & ProfileMask;
    const std::uint32_t level = profile_and_level_indication & LevelMask;
    // 0x48 splits into profile 4 and level 8 and gives "Main Profile@Main Level". The halves are
    // looked up separately, so 0x45 still names its profile: "Main Profile@unknown Level".
    return TableText(Profiles, 1, profile) + " Profile@" + LevelText(level) + " Level";
}

std::string ChromaFormatText(std::uint32_t chroma_format)
{
    return TableText(ChromaFormats, 1, chroma_format);
}

std::string PictureStructureText(std::uint32_t picture_structure)
{
    return TableText(PictureStructures, 1, picture_structure);
}

std::string PictureCodingTypeText(std::uint32_t picture_coding_type)
{
    return TableText(CodingTypes, 1, picture_coding_type);
}

std::vector<std::string> HexDumpLines(std::span<const std::uint8_t> bytes)
{
    std::vector<std::string> lines;
    // Empty input gives no lines. 20 bytes give two: offset 0x0000 with 16 bytes and offset 0x0010
    // with the last 4.
    for (std::size_t offset = 0; offset < bytes.size(); offset += HexDumpBytesPerLine) {
        std::string line = "Offset " + Hex(offset, HexDumpOffsetDigits) + ":";
        // The end is clamped to the size so that a short last line does not read past the bytes;
        // it is not padded.
        const std::size_t end = std::min(bytes.size(), offset + HexDumpBytesPerLine);
        for (std::size_t i = offset; i < end; ++i)
            line += " " + FormatHex(bytes[i], ByteDigits);
        lines.push_back(std::move(line));
    }
    return lines;
}

std::string HeaderBytesNotKeptText(std::uint64_t count)
{
    return FormatNumber(static_cast<long double>(count), 0) + (count == 1 ? " more byte" : " more bytes") +
           " of stuffing or extra information not kept";
}

std::string PicturesNotKeptText(std::size_t kept, std::uint64_t notKept)
{
    return FormatNumber(static_cast<long double>(kept), 0) + " pictures listed; " +
           FormatNumber(static_cast<long double>(notKept), 0) +
           " more pictures of this sequence were counted but not kept";
}

TSequenceViewTexts BuildSequenceView(const TSequenceHeader& s)
{
    TSequenceViewTexts texts;
    texts.Size = std::to_string(s.horizontal_size) + "x" + std::to_string(s.vertical_size);
    texts.AspectRatio = AspectRatioText(s.aspect_ratio_information);
    texts.FrameRate = FrameRateText(s.frame_rate_code, s.frame_rate_extension_n, s.frame_rate_extension_d);
    texts.BitRate = BitRateText(s.bit_rate);
    texts.Progressive = BoolText(s.progressive_sequence);
    texts.LowDelay = BoolText(s.low_delay);
    texts.ErrorVisible = s.Faults != 0;
    // Error gets a text even when Faults is 0, so ErrorVisible decides whether it means anything.
    texts.Error = SequenceHasErrors(s.Faults) ? StreamErrorsText : StreamGlitchesText;

    std::vector<std::string>& m = texts.MemoLines;
    if (s.Faults != 0)
        AppendFaultLines(m, ListSequenceFaults(s.Faults));
    // The names are padded by hand so that the equals signs line up in a fixed-width font. The
    // longest name has 32 characters, and a new line needs the same padding.
    m.push_back("profile_and_level_indication     = " + ProfileAndLevelText(s.profile_and_level_indication));
    m.push_back("chroma_format                    = " + ChromaFormatText(s.chroma_format));
    // One unit is 16 * 1024 bits, or 2 kB, so a vbv_buffer_size of 112 shows as 224 kB.
    m.push_back("vbv_buffer_size                  = " + FormatNumber(s.vbv_buffer_size * VbvBufferUnitKBytes, 0) +
                " kB");
    m.push_back("load_intra_quantiser_matrix      = " + BoolText(s.load_intra_quantiser_matrix));
    m.push_back("load_non_intra_quantiser_matrix  = " + BoolText(s.load_non_intra_quantiser_matrix));
    m.push_back("extension_start_code             = " + Hex(s.extension_start_code, StartCodeDigits));
    m.push_back("extension_start_code_indentifier = " + Hex(s.extension_start_code_identifier, IdentifierDigits));
    m.push_back("frame_rate_extension_n           = " + std::to_string(s.frame_rate_extension_n));
    m.push_back("frame_rate_extension_d           = " + std::to_string(s.frame_rate_extension_d));
    m.emplace_back();
    AppendHexDump(m, s.HeaderBytes, s.HeaderBytesNotKept);
    // The listed number is the size of Pictures itself, so it agrees with the items
    // PictureItemTexts makes for the same sequence.
    if (s.PicturesNotKept.Count != 0) {
        m.emplace_back();
        m.push_back(PicturesNotKeptText(s.Pictures.size(), s.PicturesNotKept.Count));
    }
    return texts;
}

TPictureViewTexts BuildPictureView(const TPictureHeader& q)
{
    TPictureViewTexts texts;
    texts.Structure = PictureStructureText(q.picture_structure);
    texts.CodingType = PictureCodingTypeText(q.picture_coding_type);
    texts.Progressive = BoolText(q.progressive_frame);
    texts.RepeatFirstField = BoolText(q.repeat_first_field);
    texts.TopFieldFirst = BoolText(q.top_field_first);
    texts.ErrorVisible = q.Faults != 0;
    // As in BuildSequenceView, this text is filled in whether or not there are faults;
    // ErrorVisible tells if it applies.
    texts.Error = PictureHasErrors(q.Faults) ? StreamErrorsText : StreamGlitchesText;

    std::vector<std::string>& m = texts.MemoLines;
    if (q.Faults != 0)
        AppendFaultLines(m, ListPictureFaults(q.Faults));
    m.push_back("temporal_reference               = " + std::to_string(q.temporal_reference));
    // Four hex digits cover the 16-bit field and make 0xFFFF, the value used with variable bit
    // rate, easy to recognise.
    m.push_back("vbv_delay                        = " + Hex(q.vbv_delay, VbvDelayDigits));
    m.push_back("full_pel_forward_vector          = " + BoolText(q.full_pel_forward_vector));
    m.push_back("full_pel_backward_vector         = " + BoolText(q.full_pel_backward_vector));
    m.push_back("forward_f_code                   = " + std::to_string(q.forward_f_code));
    m.push_back("backward_f_code                  = " + std::to_string(q.backward_f_code));
    m.push_back("padding before extension         = " + std::to_string(q.padding_before_extension));
    m.push_back("extension_start_code             = " + Hex(q.extension_start_code, StartCodeDigits));
    m.push_back("extension_start_code_indentifier = " + Hex(q.extension_start_code_identifier, IdentifierDigits));
    // The first index is the direction (0 forward, 1 backward) and the second the component (0
    // horizontal, 1 vertical). The value 0xF marks a vector range that is not used.
    m.push_back("f_code[0][0] forward horizonal   = " + Hex(q.f_code[0][0], FCodeDigits));
    m.push_back("f_code[0][1] forward vertical    = " + Hex(q.f_code[0][1], FCodeDigits));
    m.push_back("f_code[1][0] backward horizonal  = " + Hex(q.f_code[1][0], FCodeDigits));
    m.push_back("f_code[1][1] backward vertical   = " + Hex(q.f_code[1][1], FCodeDigits));
    // The sum is formed before to_string, so a stored 2 shows as "10 bits".
    m.push_back("intra_dc_precision               = " + std::to_string(q.intra_dc_precision + IntraDcPrecisionBase) +
                " bits");
    m.push_back("frame_pred_frame_dct             = " + BoolText(q.frame_pred_frame_dct));
    m.push_back("concealment_motion_vectors       = " + BoolText(q.concealment_motion_vectors));
    m.push_back("q_scale_type                     = " + BoolText(q.q_scale_type));
    m.push_back("intra_vlc_format                 = " + BoolText(q.intra_vlc_format));
    m.push_back("alternate_scan                   = " + BoolText(q.alternate_scan));
    m.push_back("chroma_420_type                  = " + BoolText(q.chroma_420_type));
    m.push_back("composite_display_flag           = " + BoolText(q.composite_display_flag));
    m.push_back("padding before next start code   = " + std::to_string(q.padding_before_next_start_code));
    m.emplace_back();
    AppendHexDump(m, q.HeaderBytes, q.HeaderBytesNotKept);
    return texts;
}

} // namespace Telvarin
