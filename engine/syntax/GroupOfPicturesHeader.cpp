// group_of_pictures_header() of ISO/IEC 13818-2 (6.2.2.6), read through its
// syntax (HeaderSyntax.h) from the bytes the caller took.
#include "GroupOfPicturesHeader.h"

#include "HeaderSyntax.h"
#include "SyntaxLocator.h"

namespace Telvarin {

TGroupOfPicturesHeader ParseGroupOfPicturesHeader(std::span<const std::uint8_t, GroupOfPicturesHeaderBytes> bytes)
{
    TSyntaxLocator bits(bytes, 0);
    TGroupOfPicturesHeader group;
    GroupOfPicturesHeaderSyntax(bits, group);
    // The remaining five bits are next_start_code() zero stuffing.
    return group;
}

} // namespace Telvarin
