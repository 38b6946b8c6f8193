// picture_header() (6.2.3) and picture_coding_extension() (6.2.3.1) of
// ISO/IEC 13818-2, one line per syntax element with its width in bits.
#include "PictureHeader.h"

#include <stdexcept>

#include "BitReader.h"
#include "Faults.h"
#include "HeaderBytes.h"
#include "stream/FileReader.h"

namespace Telvarin {

namespace {

// Room for the longest header without stuffing: 4 + 5 + 4 + 5 + 2 bytes,
// with a little to spare. Many pictures may be kept: every byte counts.
constexpr std::size_t PictureHeaderBytesReserve = 24;

// The caller's pairing state: 0 no field, 1 a top field, 2 a bottom field
// waits for its partner.
constexpr unsigned BottomFieldPending = 2;

// An extra_bit_picture '1' and its extra_information_picture.
constexpr unsigned ExtraInformationGroupBits = 1 + 8;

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

} // namespace

TBrokenPair ReadPictureHeader(TPictureHeader& picture, TFileReader& reader, bool progressive_sequence,
                              std::size_t picturesInSequence, unsigned pendingField, std::uint32_t chroma_format)
{
    if (pendingField > BottomFieldPending)
        throw std::invalid_argument("ReadPictureHeader: pending field must be 0, 1 or 2");

    picture.HeaderBytes.reserve(PictureHeaderBytesReserve);
    THeaderBytes bytes(reader, picture.HeaderBytes, picture.HeaderBytesNotKept);
    bytes.AppendStartCode(PictureStartCodeValue); // picture_start_code 32: consumed by the caller
    TBitReader bits(bytes);
    // The field rules' faults, added to the record once the header is read.
    std::uint32_t faults = 0;

    // picture_header()
    bits.Read(picture.temporal_reference, 10);
    bits.Read(picture.picture_coding_type, 3);
    const std::uint32_t type = picture.picture_coding_type;
    if (type != IntraCoded && type != PredictiveCoded && type != BidirectionallyPredictiveCoded)
        faults |= pcCodingType;
    if ((type == PredictiveCoded || type == BidirectionallyPredictiveCoded) && picturesInSequence == 0)
        faults |= pcFirstNotI;
    bits.Read(picture.vbv_delay, 16);
    // The fields that this picture does not hold take the value that
    // MPEG-2 streams give them.
    picture.full_pel_forward_vector = false;
    picture.forward_f_code = UnusedPictureHeaderFCode;
    picture.full_pel_backward_vector = false;
    picture.backward_f_code = UnusedPictureHeaderFCode;
    if (type == PredictiveCoded || type == BidirectionallyPredictiveCoded) {
        bits.Read(picture.full_pel_forward_vector, 1);
        if (picture.full_pel_forward_vector)
            faults |= pcFullPelForward;
        bits.Read(picture.forward_f_code, 3);
        if (picture.forward_f_code != UnusedPictureHeaderFCode)
            faults |= pcForwardFCode;
    }
    if (type == BidirectionallyPredictiveCoded) {
        bits.Read(picture.full_pel_backward_vector, 1);
        if (picture.full_pel_backward_vector)
            faults |= pcFullPelBackward;
        bits.Read(picture.backward_f_code, 3);
        if (picture.backward_f_code != UnusedPictureHeaderFCode)
            faults |= pcBackwardFCode;
    }
    while (bits.NextBits(1) == 1) {
        bits.Skip(1);                                  // extra_bit_picture '1'
        bits.Skip(8);                                  // extra_information_picture: not kept
        bits.SkipRunOfOnes(ExtraInformationGroupBits); // a run of 0xFF bytes at scanner speed
    }
    bits.Skip(1); // extra_bit_picture '0'
    // next_start_code(): the bits up to the byte boundary.
    bits.Read(picture.padding_before_extension, bits.BitsToBoundary());
    if (picture.padding_before_extension != 0)
        faults |= pcPaddingBeforeExtension;

    // extension_start_code 32 and the byte that holds
    // extension_start_code_identifier; when something else stands there,
    // the search goes on to the next picture_coding_extension().
    const std::uint8_t identifierByte = ReadExtensionAt(bytes, PictureCodingExtensionId, picture.extension_start_code,
                                                        picture.Faults, pcExtensionStartCode, pcExtensionIdentifier);

    // picture_coding_extension()
    bits.Continue(identifierByte);
    bits.Read(picture.extension_start_code_identifier, 4);
    bits.Read(picture.f_code[0][0], 4); // forward horizontal
    bits.Read(picture.f_code[0][1], 4); // forward vertical
    bits.Read(picture.f_code[1][0], 4); // backward horizontal
    bits.Read(picture.f_code[1][1], 4); // backward vertical
    bits.Read(picture.intra_dc_precision, 2);
    bits.Read(picture.picture_structure, 2);
    const bool field = IsField(picture.picture_structure);
    if (picture.picture_structure == ReservedStructure)
        faults |= pcPictureStructure;
    bits.Read(picture.top_field_first, 1);
    if (field && picture.top_field_first)
        faults |= pcFieldTopFieldFirst;
    bits.Read(picture.frame_pred_frame_dct, 1);
    if (field && picture.frame_pred_frame_dct)
        faults |= pcFieldFramePredFrameDct;
    bits.Read(picture.concealment_motion_vectors, 1);
    bits.Read(picture.q_scale_type, 1);
    bits.Read(picture.intra_vlc_format, 1);
    bits.Read(picture.alternate_scan, 1);
    bits.Read(picture.repeat_first_field, 1);
    if (field && picture.repeat_first_field)
        faults |= pcFieldRepeatFirstField;
    if (picture.top_field_first && progressive_sequence && !picture.repeat_first_field)
        faults |= pcTopFieldFirstWithoutRepeat;
    bits.Read(picture.chroma_420_type, 1);
    bits.Read(picture.progressive_frame, 1);
    if (field && picture.progressive_frame)
        faults |= pcFieldProgressiveFrame;
    // In 4:2:0 chroma_420_type equals progressive_frame; in 4:2:2 and 4:4:4
    // it is 0 whatever progressive_frame says (6.3.10).
    if (chroma_format == ChromaFormat420 && picture.chroma_420_type != picture.progressive_frame)
        faults |= pcChroma420Type;
    if (picture.progressive_frame && !picture.frame_pred_frame_dct)
        faults |= pcProgressiveWithoutFramePred;
    if (!picture.progressive_frame && progressive_sequence)
        faults |= pcProgressiveSequenceInterlaced;
    if (!picture.progressive_frame && picture.repeat_first_field)
        faults |= pcRepeatWithoutProgressive;
    bits.Read(picture.composite_display_flag, 1);
    if (picture.composite_display_flag) {
        bits.Skip(1); // v_axis: not kept
        bits.Skip(3); // field_sequence: not kept
        bits.Skip(1); // sub_carrier: not kept
        bits.Skip(7); // burst_amplitude: not kept
        bits.Skip(8); // sub_carrier_phase: not kept
    }
    // next_start_code(): the bits up to the byte boundary.
    bits.Read(picture.padding_before_next_start_code, bits.BitsToBoundary());
    if (picture.padding_before_next_start_code != 0)
        faults |= pcPaddingBeforeStartCode;

    picture.Faults |= faults;
    return PairingOutcome(picture.picture_structure, pendingField);
}

} // namespace Telvarin
