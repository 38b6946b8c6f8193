// picture_header() and picture_coding_extension() of ISO/IEC 13818-2
// (6.2.3 and 6.2.3.1).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "stream/Location.h"

namespace Telvarin {

class TFileReader;

// picture_coding_type (6.3.9, Table 6-12). 0 is forbidden and 4 (the
// D pictures of ISO/IEC 11172-2) shall not be used; like the reserved 5 to
// 7 they are faults and are read as I pictures are, without f_codes.
inline constexpr std::uint32_t ForbiddenCodingType = 0;
inline constexpr std::uint32_t IntraCoded = 1;
inline constexpr std::uint32_t PredictiveCoded = 2;
inline constexpr std::uint32_t BidirectionallyPredictiveCoded = 3;
inline constexpr std::uint32_t DcIntraCoded = 4;

// picture_structure (6.3.10, Table 6-14).
inline constexpr std::uint32_t ReservedStructure = 0;
inline constexpr std::uint32_t TopField = 1;
inline constexpr std::uint32_t BottomField = 2;
inline constexpr std::uint32_t FramePicture = 3;

// chroma_format of sequence_extension() (6.3.5, Table 6-5): 1 is 4:2:0.
inline constexpr std::uint32_t ChromaFormat420 = 1;

// forward_f_code and backward_f_code of picture_header() (3 bits each) are
// not used by ISO/IEC 13818-2 and shall be '111' (6.3.9); picture_header()
// holds them only for P and B pictures, and the record gives this value to
// the ones it does not hold.
inline constexpr std::uint32_t UnusedPictureHeaderFCode = 7;
// An f_code[s][t] of picture_coding_extension() (4 bits) that is not used
// (all four of an I picture, the backward ones of a P picture) shall be
// '1111' (6.3.10).
inline constexpr std::uint32_t UnusedFCode = 15;

// The fields take the smallest type that holds their coded width, so that a
// sequence can keep many pictures.
struct TPictureHeader {
    std::uint8_t picture_coding_type = 0;
    std::uint8_t picture_structure = 0;
    bool top_field_first = false;
    bool repeat_first_field = false;
    bool progressive_frame = false;
    std::uint16_t temporal_reference = 0;
    std::uint16_t vbv_delay = 0;
    bool full_pel_forward_vector = false;
    std::uint8_t forward_f_code = 0;
    bool full_pel_backward_vector = false;
    std::uint8_t backward_f_code = 0;
    std::uint8_t padding_before_extension = 0;
    std::uint32_t extension_start_code = 0;
    std::uint8_t extension_start_code_identifier = 0;
    std::uint8_t f_code[2][2] = {{0, 0}, {0, 0}};
    std::uint8_t intra_dc_precision = 0;
    bool frame_pred_frame_dct = false;
    bool concealment_motion_vectors = false;
    bool q_scale_type = false;
    bool intra_vlc_format = false;
    bool alternate_scan = false;
    bool chroma_420_type = false;
    bool composite_display_flag = false;
    std::uint8_t padding_before_next_start_code = 0;
    std::vector<std::uint8_t> HeaderBytes;
    // Bytes read for the header beyond the HeaderBytesLimit that HeaderBytes
    // keeps: zero stuffing or extra_information_picture.
    std::uint64_t HeaderBytesNotKept = 0;
    std::uint32_t Faults = 0;

    // Where the 00 00 01 00 of this picture begins in the input: the file's
    // index in the list and the byte offset in that file. Set by the driver.
    TLocation Start;
    // A group_of_pictures_header came after the previous picture of the
    // sequence (or after the sequence header): this picture opens a group,
    // and temporal_reference counts from 0 again (6.3.9). Set by the driver.
    bool FollowsGroupHeader = false;
};

// Whether the field waiting for its partner is left alone by this picture.
enum TBrokenPair { bpNone, bpOrphan };

// Reads a picture_header() and its picture_coding_extension() after the
// caller consumed 00 00 01 00. pendingField: 0 none, 1 top field waiting,
// 2 bottom field waiting. chroma_format is the sequence's: chroma_420_type
// follows progressive_frame only in a 4:2:0 sequence (6.3.10).
TBrokenPair ReadPictureHeader(TPictureHeader& picture, TFileReader& reader, bool progressive_sequence,
                              std::size_t picturesInSequence, unsigned pendingField,
                              std::uint32_t chroma_format = ChromaFormat420);

} // namespace Telvarin
