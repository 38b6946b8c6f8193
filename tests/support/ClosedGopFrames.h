// A short stream shape many tests share: one sequence of frames in a closed
// GOP, an I picture and P pictures in display order.
#pragma once

#include <cstdint>

#include "StreamBuilder.h"

namespace Telvarin::Test {

// A sequence of count frames in one closed GOP, top field first or not.
inline Builder::StreamBuilder& Frames(Builder::StreamBuilder& b, std::uint32_t count, bool topFieldFirst = true)
{
    b.Sequence().Gop({0, 1, 0});
    Builder::PictureCodingExtensionFields extension;
    extension.top_field_first = topFieldFirst ? 1 : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Builder::PictureHeaderFields header;
        header.temporal_reference = i;
        header.picture_coding_type = i == 0 ? IntraCoded : PredictiveCoded;
        b.Picture(header, extension);
    }
    return b;
}

} // namespace Telvarin::Test
