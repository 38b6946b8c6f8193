// The locator walks the same header syntax as the reader: on headers of
// every shape the parser reads, the bits it points at in the header's copy
// hold the values the reader read, and a header whose extension is not
// where it belongs gives no places.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "SyntaxTestSupport.h"
#include "syntax/Faults.h"
#include "syntax/GroupOfPicturesHeader.h"
#include "syntax/SyntaxLocator.h"

namespace Telvarin::Test {
namespace {

// The width bits at bit of bytes, most significant first.
std::uint32_t BitsAt(const std::vector<std::uint8_t>& bytes, std::size_t bit, unsigned width)
{
    std::uint32_t value = 0;
    for (std::size_t i = bit; i < bit + width; ++i)
        value = value << 1 | (bytes.at(i / 8) >> (7 - i % 8) & 1u);
    return value;
}

std::uint32_t ElementIn(const std::vector<std::uint8_t>& bytes, const TSyntaxLocator& located, TSyntaxElement element)
{
    const auto place = located.Place(element);
    EXPECT_TRUE(place.has_value());
    return place ? BitsAt(bytes, place->Bit, place->Width) : 0xFFFFFFFFu;
}

struct PictureShape {
    const char* Name;
    PictureHeaderFields Header;
    PictureCodingExtensionFields Extension;
    std::size_t ZerosBeforeExtension;
};

std::vector<PictureShape> PictureShapes()
{
    std::vector<PictureShape> shapes;
    PictureHeaderFields intra;
    PictureHeaderFields predicted;
    predicted.picture_coding_type = PredictiveCoded;
    PictureHeaderFields bidirectional;
    bidirectional.picture_coding_type = BidirectionallyPredictiveCoded;
    PictureHeaderFields extra = bidirectional;
    // extra_information_picture that looks like an extension start code.
    extra.extra_information_picture = {0x00, 0x00, 0x01, 0xB5, 0x80, 0xFF, 0xFF};
    PictureCodingExtensionFields repeat;
    repeat.top_field_first = 1;
    repeat.repeat_first_field = 1;
    repeat.progressive_frame = 1;
    PictureCodingExtensionFields bottomFirst;
    bottomFirst.top_field_first = 0;
    bottomFirst.repeat_first_field = 1;
    bottomFirst.progressive_frame = 0;
    PictureCodingExtensionFields composite = repeat;
    composite.composite_display_flag = 1;
    composite.top_field_first = 0;
    composite.sub_carrier_phase = 0xFF;
    PictureCodingExtensionFields field;
    field.picture_structure = BottomField;
    field.top_field_first = 0;
    field.progressive_frame = 1;
    shapes.push_back({"I picture", intra, repeat, 0});
    shapes.push_back({"P picture", predicted, bottomFirst, 0});
    shapes.push_back({"B picture, zero stuffing", bidirectional, repeat, 5});
    shapes.push_back({"extra_information_picture", extra, bottomFirst, 0});
    shapes.push_back({"composite display", predicted, composite, 2});
    shapes.push_back({"field picture", intra, field, 0});
    return shapes;
}

TEST(SyntaxLocator, PlacesOfAPictureHoldWhatTheReaderRead)
{
    for (const PictureShape& shape : PictureShapes()) {
        SCOPED_TRACE(shape.Name);
        StreamBuilder stream;
        stream.PictureHeader(shape.Header).Zeros(shape.ZerosBeforeExtension);
        stream.PictureCodingExtension(shape.Extension).Slice();
        const PictureParse parse = ParsePicture(stream);
        const TPictureHeader& p = parse.Picture;
        const TSyntaxLocator located = LocatePictureHeader(p.HeaderBytes);
        EXPECT_EQ(ElementIn(p.HeaderBytes, located, seTopFieldFirst), p.top_field_first);
        EXPECT_EQ(ElementIn(p.HeaderBytes, located, seRepeatFirstField), p.repeat_first_field);
        EXPECT_EQ(ElementIn(p.HeaderBytes, located, seProgressiveFrame), p.progressive_frame);
        EXPECT_EQ(p.top_field_first, shape.Extension.top_field_first);
        EXPECT_EQ(p.repeat_first_field, shape.Extension.repeat_first_field);
        EXPECT_EQ(p.progressive_frame, shape.Extension.progressive_frame);
    }
}

TEST(SyntaxLocator, PlacesOfASequenceHoldWhatTheReaderReadPastMatricesThatLookLikeStartCodes)
{
    SequenceHeaderFields header;
    header.frame_rate_code = 1;
    header.load_intra_quantiser_matrix = true;
    header.load_non_intra_quantiser_matrix = true;
    // Aligned in the stream, the non-intra matrix begins a byte after a
    // whole number of bytes: 00 00 01 B5 1x there is not the extension.
    header.intra_quantiser_matrix.fill(0x10);
    header.non_intra_quantiser_matrix = {0x00, 0x00, 0x01, 0xB5, 0x10, 0x00, 0x00, 0x01, 0xB5, 0x10};
    SequenceExtensionFields extension;
    extension.progressive_sequence = 1;
    for (const bool intra : {false, true}) {
        SCOPED_TRACE(intra ? "both matrices" : "non-intra matrix");
        header.load_intra_quantiser_matrix = intra;
        StreamBuilder stream;
        stream.Sequence(header, extension);
        const SequenceParse parse = ParseSequence(stream, {}, 0);
        const TSequenceHeader& s = parse.Sequence;
        ASSERT_EQ(s.Faults, 0u);
        const TSyntaxLocator located = LocateSequenceHeader(s.HeaderBytes);
        EXPECT_EQ(ElementIn(s.HeaderBytes, located, seFrameRateCode), 1u);
        EXPECT_EQ(ElementIn(s.HeaderBytes, located, seProgressiveSequence), 1u);
        // The extension's progressive_sequence: 4 + 8 bits into the byte
        // after 00 00 01 B5, which ends the copy's last 6 bytes.
        EXPECT_EQ(located.Place(seProgressiveSequence)->Bit, 8 * (s.HeaderBytes.size() - 6) + 12);
    }
}

TEST(SyntaxLocator, AnExtensionNotWhereItBelongsHasNoPlaces)
{
    // Something else where picture_coding_extension() must begin: the
    // reader searched on, so its copy does not hold the bytes between.
    StreamBuilder picture;
    picture.PictureHeader().UserData().PictureCodingExtension().Slice();
    const PictureParse parse = ParsePicture(picture);
    ASSERT_NE(parse.Picture.Faults & pcExtensionStartCode, 0u);
    EXPECT_FALSE(LocatePictureHeader(parse.Picture.HeaderBytes).Place(seTopFieldFirst).has_value());

    StreamBuilder sequence;
    sequence.SequenceHeader().Extension(0x2).SequenceExtension();
    const SequenceParse read = ParseSequence(sequence, {}, 0);
    ASSERT_NE(read.Sequence.Faults & sqExtensionIdentifier, 0u);
    EXPECT_FALSE(LocateSequenceHeader(read.Sequence.HeaderBytes).Place(seProgressiveSequence).has_value());
}

TEST(SyntaxLocator, TimeCodeIsTheGroupHeadersFirstTwentyFiveBits)
{
    const std::vector<std::uint8_t> bytes = {0x8D, 0x3E, 0xED, 0xE0}; // drop, 03:19:55;27, closed, broken
    const TGroupOfPicturesHeader group = ParseGroupOfPicturesHeader(std::span<const std::uint8_t, 4>(bytes.data(), 4));
    EXPECT_TRUE(group.drop_frame_flag);
    EXPECT_EQ(group.time_code_hours, 3u);
    EXPECT_EQ(group.time_code_minutes, 19u);
    EXPECT_TRUE(group.marker_bit);
    EXPECT_EQ(group.time_code_seconds, 55u);
    EXPECT_EQ(group.time_code_pictures, 27u);
    EXPECT_TRUE(group.closed_gop);
    EXPECT_TRUE(group.broken_link);
    const auto place = LocateGroupOfPicturesHeader(bytes).Place(seTimeCode);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(place->Bit, 0u);
    EXPECT_EQ(place->Width, 25u);
    EXPECT_EQ(PackTimeCode(group), BitsAt(bytes, 0, 25));
}

} // namespace
} // namespace Telvarin::Test
