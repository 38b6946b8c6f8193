// The syntax of the headers of ISO/IEC 13818-2 that the engine reads: one
// function template per syntax structure, one line per syntax element with
// its width in bits, in the standard's order (6.2.2.1, 6.2.2.3, 6.2.2.6,
// 6.2.3, 6.2.3.1; time_code in TimeCode.h). The start codes before them are
// consumed by the caller.
//
// A syntax walker S goes through a structure with:
//   Element(field, width)           the next element, into the record's field
//   Element(field, width, element)  the same, for an element the flag
//                                   rewrite changes in place
//   Extends(field, width, lowBits)  an extension that gives a value read
//                                   before its high bits
//   Mark(element, width)            where a group of elements begins
//   Skip(width)                     an element that is not kept
//   NextBits(width)                 nextbits(), without reading
//   SkipRunOfOnes(groupBits)        may pass over a run of 0xFF bytes at
//                                   once (see TBitReader)
//   BitsToBoundary()                the bits left to the byte boundary
//   ExtensionStart(...)             next_start_code() and the
//                                   extension_start_code of an extension;
//                                   false when the walk cannot go on
// TBitReader (BitReader.h) reads a header from the stream into its record;
// TSyntaxLocator (SyntaxLocator.h) walks a header's kept bytes and notes
// where the named elements stand, for the flag rewrite. The rules the
// fields must follow are in Faults.cpp.
#pragma once

#include <cstdint>

#include "Faults.h"
#include "GroupOfPicturesHeader.h"
#include "HeaderBytes.h"
#include "PictureHeader.h"
#include "SequenceHeader.h"
#include "SyntaxElement.h"
#include "TimeCode.h"

namespace Telvarin {

// The extensions are the high bits of the values they extend (6.3.3,
// 6.3.5): horizontal_size_value and vertical_size_value take 12 bits,
// bit_rate_value 18, vbv_buffer_size_value 10.
inline constexpr unsigned SizeValueBits = 12;
inline constexpr unsigned BitRateValueBits = 18;
inline constexpr unsigned VbvBufferSizeValueBits = 10;

inline constexpr unsigned QuantiserMatrixValues = 64;

// An extra_bit_picture '1' and its extra_information_picture.
inline constexpr unsigned ExtraInformationGroupBits = 1 + 8;

// sequence_header() after sequence_header_code. The record keeps the whole
// sizes and rates: sequence_extension() adds their high bits.
template <typename S> [[gnu::always_inline]] inline void SequenceHeaderSyntax(S& s, TSequenceHeader& sequence)
{
    s.Element(sequence.horizontal_size, SizeValueBits); // horizontal_size_value
    s.Element(sequence.vertical_size, SizeValueBits);   // vertical_size_value
    s.Element(sequence.aspect_ratio_information, 4);
    s.Element(sequence.frame_rate_code, 4, seFrameRateCode);
    s.Element(sequence.bit_rate, BitRateValueBits);              // bit_rate_value
    s.Element(sequence.header_marker_bit, 1);                    // marker_bit
    s.Element(sequence.vbv_buffer_size, VbvBufferSizeValueBits); // vbv_buffer_size_value
    s.Element(sequence.constrained_parameters_flag, 1);
    // The quantiser matrices are passed over, not decoded: they stay in the
    // raw copy only.
    s.Element(sequence.load_intra_quantiser_matrix, 1);
    if (sequence.load_intra_quantiser_matrix) {
        for (unsigned i = 0; i < QuantiserMatrixValues; ++i)
            s.Skip(8); // intra_quantiser_matrix[i]
    }
    s.Element(sequence.load_non_intra_quantiser_matrix, 1);
    if (sequence.load_non_intra_quantiser_matrix) {
        for (unsigned i = 0; i < QuantiserMatrixValues; ++i)
            s.Skip(8); // non_intra_quantiser_matrix[i]
    }
}

// sequence_extension(), from the next_start_code() that ends
// sequence_header(). When something else stands where it must begin, the
// reader notes the fault and goes on to the next sequence_extension().
template <typename S> [[gnu::always_inline]] inline void SequenceExtensionSyntax(S& s, TSequenceHeader& sequence)
{
    if (!s.ExtensionStart(SequenceExtensionId, sequence.extension_start_code, sequence.Faults, sqExtensionStartCode,
                          sqExtensionIdentifier))
        return;
    s.Element(sequence.extension_start_code_identifier, 4);
    s.Element(sequence.profile_and_level_indication, 8);
    s.Element(sequence.progressive_sequence, 1, seProgressiveSequence);
    s.Element(sequence.chroma_format, 2);
    s.Extends(sequence.horizontal_size, 2, SizeValueBits);          // horizontal_size_extension
    s.Extends(sequence.vertical_size, 2, SizeValueBits);            // vertical_size_extension
    s.Extends(sequence.bit_rate, 12, BitRateValueBits);             // bit_rate_extension
    s.Element(sequence.extension_marker_bit, 1);                    // marker_bit
    s.Extends(sequence.vbv_buffer_size, 8, VbvBufferSizeValueBits); // vbv_buffer_size_extension
    s.Element(sequence.low_delay, 1);
    s.Element(sequence.frame_rate_extension_n, 2);
    s.Element(sequence.frame_rate_extension_d, 5);
}

// group_of_pictures_header() after group_start_code; the zero bits of
// next_start_code() that end it are not read.
template <typename S>
[[gnu::always_inline]] inline void GroupOfPicturesHeaderSyntax(S& s, TGroupOfPicturesHeader& group)
{
    s.Mark(seTimeCode, TimeCodeBits); // time_code 25
    TimeCodeSyntax(s, group);
    s.Element(group.closed_gop, 1);
    s.Element(group.broken_link, 1);
}

// picture_header() after picture_start_code, up to its next_start_code().
template <typename S> [[gnu::always_inline]] inline void PictureHeaderSyntax(S& s, TPictureHeader& picture)
{
    s.Element(picture.temporal_reference, 10);
    s.Element(picture.picture_coding_type, 3);
    s.Element(picture.vbv_delay, 16);
    const std::uint32_t type = picture.picture_coding_type;
    // The fields that this picture does not hold take the value that
    // MPEG-2 streams give them.
    picture.full_pel_forward_vector = false;
    picture.forward_f_code = UnusedPictureHeaderFCode;
    picture.full_pel_backward_vector = false;
    picture.backward_f_code = UnusedPictureHeaderFCode;
    if (type == PredictiveCoded || type == BidirectionallyPredictiveCoded) {
        s.Element(picture.full_pel_forward_vector, 1);
        s.Element(picture.forward_f_code, 3);
    }
    if (type == BidirectionallyPredictiveCoded) {
        s.Element(picture.full_pel_backward_vector, 1);
        s.Element(picture.backward_f_code, 3);
    }
    while (s.NextBits(1) == 1) {
        s.Skip(1);                                  // extra_bit_picture '1'
        s.Skip(8);                                  // extra_information_picture: not kept
        s.SkipRunOfOnes(ExtraInformationGroupBits); // a run of 0xFF bytes at once
    }
    s.Skip(1); // extra_bit_picture '0'
    // next_start_code(): the bits up to the byte boundary.
    s.Element(picture.padding_before_extension, s.BitsToBoundary());
}

// picture_coding_extension(), from the zero stuffing before its
// extension_start_code. When something else stands where it must begin,
// the reader notes the fault and goes on to the next
// picture_coding_extension().
template <typename S> [[gnu::always_inline]] inline void PictureCodingExtensionSyntax(S& s, TPictureHeader& picture)
{
    if (!s.ExtensionStart(PictureCodingExtensionId, picture.extension_start_code, picture.Faults, pcExtensionStartCode,
                          pcExtensionIdentifier))
        return;
    s.Element(picture.extension_start_code_identifier, 4);
    s.Element(picture.f_code[0][0], 4); // forward horizontal
    s.Element(picture.f_code[0][1], 4); // forward vertical
    s.Element(picture.f_code[1][0], 4); // backward horizontal
    s.Element(picture.f_code[1][1], 4); // backward vertical
    s.Element(picture.intra_dc_precision, 2);
    s.Element(picture.picture_structure, 2);
    s.Element(picture.top_field_first, 1, seTopFieldFirst);
    s.Element(picture.frame_pred_frame_dct, 1);
    s.Element(picture.concealment_motion_vectors, 1);
    s.Element(picture.q_scale_type, 1);
    s.Element(picture.intra_vlc_format, 1);
    s.Element(picture.alternate_scan, 1);
    s.Element(picture.repeat_first_field, 1, seRepeatFirstField);
    s.Element(picture.chroma_420_type, 1);
    s.Element(picture.progressive_frame, 1, seProgressiveFrame);
    s.Element(picture.composite_display_flag, 1);
    if (picture.composite_display_flag) {
        s.Skip(1); // v_axis: not kept
        s.Skip(3); // field_sequence: not kept
        s.Skip(1); // sub_carrier: not kept
        s.Skip(7); // burst_amplitude: not kept
        s.Skip(8); // sub_carrier_phase: not kept
    }
    // next_start_code(): the bits up to the byte boundary.
    s.Element(picture.padding_before_next_start_code, s.BitsToBoundary());
}

} // namespace Telvarin
