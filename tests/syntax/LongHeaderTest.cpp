// Headers made long by zero stuffing or extra_information_picture: the raw
// copy keeps its first HeaderBytesLimit bytes and counts the rest, while the
// fields, fault bits and padding stay those of a byte-by-byte read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamBuilder.h"
#include "SyntaxTestSupport.h"
#include "syntax/Faults.h"
#include "syntax/HeaderBytes.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

constexpr std::size_t Limit = HeaderBytesLimit;
constexpr std::size_t ReadSize = TFileReader::BufferSize;

// The first bytes of a built stream, as many as a raw copy keeps of a
// header that long.
std::vector<std::uint8_t> KeptPrefix(const StreamBuilder& built, std::size_t headerLength)
{
    const std::size_t kept = std::min(headerLength, Limit);
    return {built.Data().begin(), built.Data().begin() + static_cast<std::ptrdiff_t>(kept)};
}

// Stuffing lengths around the limit and across buffers; with cuts the files
// end inside the run.
struct StuffingCase {
    std::size_t zeros;
    std::vector<std::size_t> cuts;
};
const StuffingCase StuffingCases[] = {
    {0, {}},          {Limit - 40, {}},  {Limit - 22, {}}, // the copy just full
    {Limit - 21, {}}, {Limit + 500, {}}, {3 * ReadSize, {}}, {3 * ReadSize, {20, 100, Limit + 7, 2 * ReadSize}},
};

TEST(LongHeaders, ZeroStuffingBeforeTheSequenceExtensionIsCountedPastTheLimit)
{
    for (const StuffingCase& c : StuffingCases) {
        SCOPED_TRACE(testing::Message() << c.zeros << " zeros, " << c.cuts.size() << " cuts");
        StreamBuilder built;
        built.SequenceHeader().Zeros(c.zeros).SequenceExtension().SequenceEnd();
        const auto parse = ParseSequence(built, c.cuts);
        const TSequenceHeader& s = parse.Sequence;
        const std::size_t length = 22 + c.zeros;
        EXPECT_EQ(s.HeaderBytes, KeptPrefix(built, length));
        EXPECT_EQ(s.HeaderBytesNotKept, length - s.HeaderBytes.size());
        EXPECT_EQ(s.extension_start_code, 0x000001B5u);
        EXPECT_EQ(s.extension_start_code_identifier, 1u);
        EXPECT_EQ(s.Faults, 0u);
        EXPECT_EQ(parse.Following, SequenceEndBytes);
    }
}

TEST(LongHeaders, ZeroStuffingBeforeTheCodingExtensionIsCountedPastTheLimit)
{
    for (const StuffingCase& c : StuffingCases) {
        SCOPED_TRACE(testing::Message() << c.zeros << " zeros, " << c.cuts.size() << " cuts");
        PictureHeaderFields header;
        header.picture_coding_type = PredictiveCoded;
        header.forward_f_code = 7;
        PictureCodingExtensionFields extension;
        extension.picture_structure = FramePicture;
        extension.padding = 5;
        StreamBuilder built;
        built.PictureHeader(header).Zeros(c.zeros).PictureCodingExtension(extension).Slice();
        const auto parse = ParsePicture(built, {}, c.cuts);
        const TPictureHeader& p = parse.Picture;
        const std::size_t length = 18 + c.zeros;
        EXPECT_EQ(p.HeaderBytes, KeptPrefix(built, length));
        EXPECT_EQ(p.HeaderBytesNotKept, length - p.HeaderBytes.size());
        EXPECT_EQ(p.extension_start_code, 0x000001B5u);
        EXPECT_EQ(p.padding_before_next_start_code, 5u);
        EXPECT_EQ(p.Faults, std::uint32_t{pcPaddingBeforeStartCode});
        EXPECT_EQ(parse.Following, FirstSliceBytes);
    }
}

// A run of 0xFF after extra_bit_picture 1 is all extra_bit_picture 1 and
// extra information: the walk ends only after the run, wherever its
// extra_bit_picture bits fall.
TEST(LongHeaders, RunsOfExtraInformationEndWhereAByteByByteWalkEnds)
{
    // Bits before the first extra_bit_picture: 29 for I, 33 for P, 37 for B.
    struct TypeCase {
        std::uint32_t type;
        std::size_t bitsBefore;
    };
    const TypeCase types[] = {{IntraCoded, 29}, {PredictiveCoded, 33}, {BidirectionallyPredictiveCoded, 37}};
    std::vector<std::size_t> counts;
    for (std::size_t n = 1; n <= 20; ++n)
        counts.push_back(n);
    for (std::size_t n : {Limit - 20, Limit - 12, Limit + 3, 2 * ReadSize + 4, 2 * ReadSize + 5})
        counts.push_back(n);
    for (const TypeCase& t : types) {
        for (const std::size_t count : counts) {
            for (const std::uint32_t padding : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "type " << t.type << ", " << count << " bytes, padding " << padding);
                PictureHeaderFields header;
                header.picture_coding_type = t.type;
                header.temporal_reference = 0x155;
                header.extra_information_picture.assign(count, 0xFF);
                header.padding = padding;
                const std::size_t headerBits = t.bitsBefore + 9 * count + 1;
                const std::size_t paddingBits = (8 - headerBits % 8) % 8;
                const std::uint32_t expectedPadding = paddingBits == 0 ? 0 : padding;
                PictureCodingExtensionFields extension;
                extension.picture_structure = FramePicture;
                StreamBuilder built;
                built.Picture(header, extension);

                const auto parse = ParsePicture(built);
                const TPictureHeader& p = parse.Picture;
                const std::size_t length = 4 + (headerBits + paddingBits) / 8 + 9;
                EXPECT_EQ(p.HeaderBytes, KeptPrefix(built, length));
                EXPECT_EQ(p.HeaderBytesNotKept, length - p.HeaderBytes.size());
                EXPECT_EQ(p.temporal_reference, 0x155u);
                EXPECT_EQ(p.padding_before_extension, expectedPadding);
                EXPECT_EQ(p.extension_start_code, 0x000001B5u);
                EXPECT_EQ(p.Faults & (pcPaddingBeforeExtension | pcExtensionStartCode),
                          expectedPadding != 0 ? std::uint32_t{pcPaddingBeforeExtension} : 0u);
                EXPECT_EQ(parse.Following, FirstSliceBytes);
            }
        }
    }
}

} // namespace
} // namespace Telvarin::Test
