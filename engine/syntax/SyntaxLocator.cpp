/*
 * Each function runs the shared header syntax over bytes in memory and returns the walker for the
 * places it marked, while the header record filled on the way is thrown away.
 */
#include "SyntaxLocator.h"

#include "HeaderSyntax.h"

namespace Telvarin {

namespace {

// 00 00 01 and the value byte, at the start of a kept copy.
constexpr std::size_t StartCodeBits = 32;

} // namespace

TSyntaxLocator LocateSequenceHeader(std::span<const std::uint8_t> copy)
{
    TSyntaxLocator locator(copy, StartCodeBits);
    TSequenceHeader sequence;
    SequenceHeaderSyntax(locator, sequence);
    // Goes on from the bit where the sequence header ended, so the order matters.
    SequenceExtensionSyntax(locator, sequence);
    return locator;
}

TSyntaxLocator LocatePictureHeader(std::span<const std::uint8_t> copy)
{
    TSyntaxLocator locator(copy, StartCodeBits);
    TPictureHeader picture;
    PictureHeaderSyntax(locator, picture);
    PictureCodingExtensionSyntax(locator, picture);
    return locator;
}

TSyntaxLocator LocateGroupOfPicturesHeader(std::span<const std::uint8_t> bytes)
{
    TSyntaxLocator locator(bytes, 0);
    TGroupOfPicturesHeader group;
    GroupOfPicturesHeaderSyntax(locator, group);
    return locator;
}

} // namespace Telvarin
