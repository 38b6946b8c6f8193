// picture_header() and picture_coding_extension() of ISO/IEC 13818-2
// (6.2.3 and 6.2.3.1), read byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Telvarin {

class TFileReader;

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
    std::int32_t StartFileIndex = -1;
    std::int64_t StartFileOffset = -1;
};

// Whether the field waiting for its partner is left alone by this picture.
enum TBrokenPair { bpNone, bpOrphan };

// Reads a picture_header() and its picture_coding_extension() after the
// caller consumed 00 00 01 00. pendingField: 0 none, 1 top field waiting,
// 2 bottom field waiting.
TBrokenPair ReadPictureHeader(TPictureHeader& picture, TFileReader& reader, bool progressive_sequence,
                              std::size_t picturesInSequence, unsigned pendingField);

} // namespace Telvarin
