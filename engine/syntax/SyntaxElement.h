// The syntax elements of ISO/IEC 13818-2 that the flag rewrite changes in
// place, as the header syntax (HeaderSyntax.h) names them for its walkers.
#pragma once

#include <cstdint>

namespace Telvarin {

enum TSyntaxElement : std::uint8_t {
    seFrameRateCode,       // sequence_header()
    seProgressiveSequence, // sequence_extension()
    seTimeCode,            // group_of_pictures_header()
    seTopFieldFirst,       // picture_coding_extension()
    seRepeatFirstField,
    seProgressiveFrame,
    SyntaxElementKinds,
};

} // namespace Telvarin
