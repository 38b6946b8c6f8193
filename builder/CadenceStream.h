// Sequences written from their pictures in display order, for tests of the
// cadence: each picture with its coding type, structure and display flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "StreamBuilder.h"

namespace Telvarin::Builder {

// One picture at its display position. Defaults: an interlaced I frame,
// top field first.
struct DisplayPicture {
    std::uint32_t picture_coding_type = IntraCoded;
    std::uint32_t picture_structure = FramePicture;
    std::uint32_t progressive_frame = 0;
    std::uint32_t repeat_first_field = 0;
    std::uint32_t top_field_first = 1;
};

// Writes sequence_header(), sequence_extension() with the given
// progressive_sequence, a GOP header and the pictures in stream order equal
// to display order. temporal_reference counts frames: the two fields of a
// pair share one. The fields tied to the display flags are set so that the
// pictures carry no fault: frame_pred_frame_dct and chroma_420_type follow
// progressive_frame on frame pictures, and field pictures get
// top_field_first 0 (ISO/IEC 13818-2, 6.3.10).
StreamBuilder& DisplaySequence(StreamBuilder& b, const std::vector<DisplayPicture>& pictures,
                               bool progressive_sequence = false);

// count progressive frames with 3:2 pulldown flags, I then P, starting at
// the frame `start` of the cycle T B T | B T | B T B | T B (0 to 3).
std::vector<DisplayPicture> PulldownFrames(std::size_t count, std::size_t start);

} // namespace Telvarin::Builder
