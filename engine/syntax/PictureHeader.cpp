// picture_header() and picture_coding_extension() of ISO/IEC 13818-2, taken
// apart byte by byte. Bit 7 is the most significant bit of a byte.
#include "PictureHeader.h"

#include <stdexcept>

#include "Faults.h"
#include "HeaderBytes.h"
#include "stream/FileReader.h"

namespace Telvarin {

namespace {

// Room for the longest header without stuffing: 4 + 5 + 4 + 5 + 2 bytes,
// with a little to spare. Many pictures may be kept: every byte counts.
constexpr std::size_t PictureHeaderBytesReserve = 24;

// picture_coding_type (Table 6-12).
constexpr std::uint32_t IntraCoded = 1;
constexpr std::uint32_t PredictiveCoded = 2;
constexpr std::uint32_t BidirectionallyPredictiveCoded = 3;

// picture_structure (Table 6-14).
constexpr std::uint32_t TopField = 1;
constexpr std::uint32_t BottomField = 2;
constexpr std::uint32_t ReservedStructure = 0;

// The caller's pairing state: 0 no field, 1 a top field, 2 a bottom field
// waits for its partner.
constexpr unsigned BottomFieldPending = 2;

// forward_f_code and backward_f_code where picture_header() has none.
constexpr std::uint32_t UnusedFCode = 7;

constexpr bool Bit(std::uint32_t byte, int n)
{
    return ((byte >> n) & 1u) != 0;
}

// Where the variable part of picture_header() stands: L is the current byte
// and n the position in L of the next unread bit (below 0: none left).
struct TBitCursor {
    std::uint8_t L;
    int n;
};

// picture_header() after picture_start_code, up to and including the
// f_codes of P and B pictures.
TBitCursor ReadPictureHeaderFields(TPictureHeader& picture, THeaderBytes& bytes)
{
    const std::uint8_t p0 = bytes.Read();
    const std::uint8_t p1 = bytes.Read();
    const std::uint8_t p2 = bytes.Read();
    const std::uint8_t p3 = bytes.Read();

    picture.temporal_reference = std::uint32_t{p0} << 2 | p1 >> 6;                          // p0 7..0, p1 7..6
    picture.picture_coding_type = (p1 >> 3) & 0x07u;                                        // p1 5..3
    picture.vbv_delay = std::uint32_t{p1 & 0x07u} << 13 | std::uint32_t{p2} << 5 | p3 >> 3; // p1 2..0, p2, p3 7..3

    picture.full_pel_forward_vector = false;
    picture.forward_f_code = UnusedFCode;
    picture.full_pel_backward_vector = false;
    picture.backward_f_code = UnusedFCode;

    if (picture.picture_coding_type == PredictiveCoded) {
        const std::uint8_t L = bytes.Read();
        picture.full_pel_forward_vector = Bit(p3, 2);                     // p3 2
        picture.forward_f_code = std::uint32_t{p3 & 0x03u} << 1 | L >> 7; // p3 1..0, L 7
        return {L, 6};
    }
    if (picture.picture_coding_type == BidirectionallyPredictiveCoded) {
        const std::uint8_t L = bytes.Read();
        picture.full_pel_forward_vector = Bit(p3, 2);                     // p3 2
        picture.forward_f_code = std::uint32_t{p3 & 0x03u} << 1 | L >> 7; // p3 1..0, L 7
        picture.full_pel_backward_vector = Bit(L, 6);                     // L 6
        picture.backward_f_code = (L >> 3) & 0x07u;                       // L 5..3
        return {L, 2};
    }
    return {p3, 2}; // I pictures and the codes that are parsed like them
}

constexpr std::uint8_t AllBitsSet = 0xFF;
// An extra_bit_picture and its extra_information_picture take 9 bits.
constexpr std::uint64_t ExtraInformationBits = 9;
constexpr int HighestBit = 7;

// In a run of 0xFF bytes every extra_bit_picture is 1, and the walk below
// stays in the run to its end. n is the position of the next
// extra_bit_picture in the byte read last (-1: bit 7 of the byte after);
// after `run` more bytes of the run it is the bit the walk reaches in the
// last of them, from 7 (its first bit) down to -1.
int BitAfterRunOfOnes(int n, std::uint64_t run)
{
    // distance: from bit 7 of the byte read last to the next
    // extra_bit_picture. One byte further on, the same bit is 8 bits closer
    // and the later ones follow every 9 bits: modulo 9 the distance grows
    // by 1 per byte.
    const auto distance = static_cast<std::uint64_t>(HighestBit - n);
    return HighestBit - static_cast<int>((distance + run) % ExtraInformationBits);
}

// while (nextbits() == '1') { extra_bit_picture; extra_information_picture }
// extra_bit_picture /* 0 */ — then the bits up to the byte boundary.
void ReadExtraInformation(TPictureHeader& picture, THeaderBytes& bytes, TBitCursor cursor)
{
    for (;;) {
        if (cursor.n < 0) {
            cursor.L = bytes.Read();
            cursor.n += 8;
        }
        if (!Bit(cursor.L, cursor.n))
            break; // the final extra_bit_picture
        // extra_information_picture: the n bits below bit n, then the top
        // 8 - n bits of the next byte. It is not kept.
        cursor.L = bytes.Read();
        cursor.n -= 1;
        if (cursor.L == AllBitsSet)
            cursor.n = BitAfterRunOfOnes(cursor.n, bytes.ReadRun(AllBitsSet));
    }
    picture.padding_before_extension = static_cast<std::uint8_t>(cursor.L & ((1u << cursor.n) - 1u));
}

// picture_coding_extension() from its first byte e after 00 00 01 B5.
void ReadPictureCodingExtensionFields(TPictureHeader& picture, THeaderBytes& bytes, std::uint8_t e)
{
    const std::uint8_t c1 = bytes.Read();
    const std::uint8_t c2 = bytes.Read();
    const std::uint8_t c3 = bytes.Read();
    const std::uint8_t c4 = bytes.Read();

    picture.extension_start_code_identifier = e >> 4; // e 7..4
    picture.f_code[0][0] = e & 0x0Fu;                 // e 3..0   forward horizontal
    picture.f_code[0][1] = c1 >> 4;                   // c1 7..4  forward vertical
    picture.f_code[1][0] = c1 & 0x0Fu;                // c1 3..0  backward horizontal
    picture.f_code[1][1] = c2 >> 4;                   // c2 7..4  backward vertical
    picture.intra_dc_precision = (c2 >> 2) & 0x03u;   // c2 3..2
    picture.picture_structure = c2 & 0x03u;           // c2 1..0
    picture.top_field_first = Bit(c3, 7);             // c3 7
    picture.frame_pred_frame_dct = Bit(c3, 6);        // c3 6
    picture.concealment_motion_vectors = Bit(c3, 5);  // c3 5
    picture.q_scale_type = Bit(c3, 4);                // c3 4
    picture.intra_vlc_format = Bit(c3, 3);            // c3 3
    picture.alternate_scan = Bit(c3, 2);              // c3 2
    picture.repeat_first_field = Bit(c3, 1);          // c3 1
    picture.chroma_420_type = Bit(c3, 0);             // c3 0
    picture.progressive_frame = Bit(c4, 7);           // c4 7
    picture.composite_display_flag = Bit(c4, 6);      // c4 6

    if (!picture.composite_display_flag) {
        picture.padding_before_next_start_code = c4 & 0x3Fu; // c4 5..0
        return;
    }
    // v_axis, field_sequence, sub_carrier, burst_amplitude and
    // sub_carrier_phase: c4 5..0, c5 7..0, c6 7..2. Not kept.
    bytes.Read();                                        // c5
    const std::uint8_t c6 = bytes.Read();                // c6
    picture.padding_before_next_start_code = c6 & 0x03u; // c6 1..0
}

constexpr bool IsField(std::uint32_t picture_structure)
{
    return picture_structure == TopField || picture_structure == BottomField;
}

// Whether this picture leaves the waiting field without its partner: only a
// field of the opposite parity completes the pair.
TBrokenPair PairingOutcome(std::uint32_t picture_structure, unsigned pendingField)
{
    // [picture_structure][pendingField]
    static constexpr TBrokenPair Outcomes[4][3] = {
        /* reserved */ {bpNone, bpNone, bpNone},
        /* top      */ {bpNone, bpOrphan, bpNone},
        /* bottom   */ {bpNone, bpNone, bpOrphan},
        /* frame    */ {bpNone, bpOrphan, bpOrphan},
    };
    return Outcomes[picture_structure][pendingField];
}

std::uint32_t PictureFieldFaults(const TPictureHeader& picture, bool progressive_sequence,
                                 std::size_t picturesInSequence)
{
    const std::uint32_t type = picture.picture_coding_type;
    const bool field = IsField(picture.picture_structure);
    std::uint32_t faults = 0;
    if ((type == PredictiveCoded || type == BidirectionallyPredictiveCoded) && picturesInSequence == 0)
        faults |= pcFirstNotI;
    if (type != IntraCoded && type != PredictiveCoded && type != BidirectionallyPredictiveCoded)
        faults |= pcCodingType;
    if (field && picture.top_field_first)
        faults |= pcFieldTopFieldFirst;
    if (field && picture.frame_pred_frame_dct)
        faults |= pcFieldFramePredFrameDct;
    if (field && picture.repeat_first_field)
        faults |= pcFieldRepeatFirstField;
    if (field && picture.progressive_frame)
        faults |= pcFieldProgressiveFrame;
    if (picture.picture_structure == ReservedStructure)
        faults |= pcPictureStructure;
    if (picture.top_field_first && progressive_sequence && !picture.repeat_first_field)
        faults |= pcTopFieldFirstWithoutRepeat;
    if (picture.chroma_420_type != picture.progressive_frame)
        faults |= pcChroma420Type;
    if (picture.progressive_frame && !picture.frame_pred_frame_dct)
        faults |= pcProgressiveWithoutFramePred;
    if (!picture.progressive_frame && progressive_sequence)
        faults |= pcProgressiveSequenceInterlaced;
    if (!picture.progressive_frame && picture.repeat_first_field)
        faults |= pcRepeatWithoutProgressive;
    if (picture.padding_before_extension != 0)
        faults |= pcPaddingBeforeExtension;
    if (picture.padding_before_next_start_code != 0)
        faults |= pcPaddingBeforeStartCode;
    if (picture.full_pel_forward_vector)
        faults |= pcFullPelForward;
    if (picture.full_pel_backward_vector)
        faults |= pcFullPelBackward;
    if (picture.forward_f_code != UnusedFCode)
        faults |= pcForwardFCode;
    if (picture.backward_f_code != UnusedFCode)
        faults |= pcBackwardFCode;
    return faults;
}

} // namespace

TBrokenPair ReadPictureHeader(TPictureHeader& picture, TFileReader& reader, bool progressive_sequence,
                              std::size_t picturesInSequence, unsigned pendingField)
{
    if (pendingField > BottomFieldPending)
        throw std::invalid_argument("ReadPictureHeader: pending field must be 0, 1 or 2");

    picture.HeaderBytes.reserve(PictureHeaderBytesReserve);
    THeaderBytes bytes(reader, picture.HeaderBytes, picture.HeaderBytesNotKept);
    bytes.AppendStartCode(PictureStartCodeValue); // consumed by the caller

    const TBitCursor cursor = ReadPictureHeaderFields(picture, bytes);
    ReadExtraInformation(picture, bytes, cursor);

    const TExtensionStart start = ReadExtensionStart(bytes);
    picture.extension_start_code = start.extension_start_code;
    std::uint8_t e = start.FirstByte;
    if (start.extension_start_code_identifier != PictureCodingExtensionId) {
        picture.Faults |=
            start.extension_start_code != ExtensionStartCode ? pcExtensionStartCode : pcExtensionIdentifier;
        e = SearchExtension(bytes, PictureCodingExtensionId);
    }

    ReadPictureCodingExtensionFields(picture, bytes, e);
    const TBrokenPair outcome = PairingOutcome(picture.picture_structure, pendingField);
    picture.Faults |= PictureFieldFaults(picture, progressive_sequence, picturesInSequence);
    return outcome;
}

} // namespace Telvarin
