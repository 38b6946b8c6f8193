// sequence_header() and sequence_extension() of ISO/IEC 13818-2 (6.2.2.1
// and 6.2.2.3).
#pragma once

#include <cstdint>
#include <vector>

#include "PictureHeader.h"

namespace Telvarin {

class TFileReader;

// Sums over the pictures of a sequence that its record does not keep.
struct TPicturesNotKept {
    std::uint32_t Count = 0;
    std::uint32_t Frames = 0; // top fields and frame pictures: each starts a frame
    std::uint32_t ProgressiveFrames = 0;
    std::uint32_t Faults = 0; // union of their Faults
    std::uint64_t HeaderBytesNotKept = 0;
};

struct TSequenceHeader {
    std::uint32_t SequenceNumber = 0;
    std::vector<TPictureHeader> Pictures;
    std::uint32_t horizontal_size = 0;
    std::uint32_t vertical_size = 0;
    std::uint32_t aspect_ratio_information = 0;
    std::uint32_t frame_rate_code = 0;
    std::uint32_t bit_rate = 0;
    bool progressive_sequence = false;
    bool low_delay = false;
    bool header_marker_bit = false;
    std::uint32_t vbv_buffer_size = 0;
    bool constrained_parameters_flag = false;
    bool load_intra_quantiser_matrix = false;
    bool load_non_intra_quantiser_matrix = false;
    std::uint32_t extension_start_code = 0;
    std::uint32_t extension_start_code_identifier = 0;
    std::uint32_t profile_and_level_indication = 0;
    std::uint32_t chroma_format = 0;
    bool extension_marker_bit = false;
    std::uint32_t frame_rate_extension_n = 0;
    std::uint32_t frame_rate_extension_d = 0;
    std::vector<std::uint8_t> HeaderBytes;
    // Zero stuffing read for the header beyond the HeaderBytesLimit that
    // HeaderBytes keeps.
    std::uint64_t HeaderBytesNotKept = 0;
    std::uint16_t Faults = 0;

    // Where the 00 00 01 B3 of this sequence begins in the input: the file's
    // index in the list and the byte offset in that file. Set by the driver.
    TLocation Start;

    // The pictures past the first PicturesKeptLimit, which Pictures does
    // not keep: parsed, checked and counted like the others.
    TPicturesNotKept PicturesNotKept;
};

// Reads a sequence_header() and its sequence_extension() after the caller
// consumed 00 00 01 B3.
void ReadSequenceHeader(TSequenceHeader& sequence, TFileReader& reader);

} // namespace Telvarin
