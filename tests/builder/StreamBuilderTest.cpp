// The test-stream builder: exact bits of the structures it has no parser
// for, and headers with random field values that read back unchanged.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "SyntaxTestSupport.h"

namespace Telvarin::Test {
namespace {

// The expected bytes are worked out by hand, so the builder is not checked against itself. Fields
// go in with the highest bit first and are filled up to whole bytes: the 25 bits of 0x1ABCDEF
// moved up by seven give D5 E6 F7 80, and closed_gop adds 0x40 to the last byte.
TEST(StreamBuilderBits, SmallStructures)
{
    EXPECT_EQ(StreamBuilder().StartCode(0xB3).Zeros(2).SequenceEnd().Data(),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x00, 0x00, 0x01, 0xB7}));
    // time_code 0x1ABCDEF, closed_gop 1, broken_link 0, five zero bits.
    EXPECT_EQ(StreamBuilder().Gop({0x1ABCDEF, 1, 0}).Data(),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB8, 0xD5, 0xE6, 0xF7, 0xC0}));
    // Identifier 3, then the payload shifted by four bits.
    EXPECT_EQ(StreamBuilder().Extension(3, {0xAB, 0xCD}).Data(),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB5, 0x3A, 0xBC, 0xD0}));
    // Identifier 2, video_format 2, no colour description, 720 x 480.
    EXPECT_EQ(StreamBuilder().SequenceDisplayExtension().Data(),
              (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB5, 0x24, 0x0B, 0x42, 0x0F, 0x00}));
    EXPECT_EQ(StreamBuilder().UserData({1, 2}).Data(), (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xB2, 1, 2}));
    EXPECT_EQ(StreamBuilder().Bytes({7}).Size(), 1u);
}

// A zero byte in the filler could combine with its neighbours into 00 00 01, and a parser would
// see a start code that nobody wrote.
TEST(StreamBuilderBits, SliceFillerNeverHoldsAZeroByte)
{
    // Length 0 leaves the bare start code. Length 300 is more than the 256 values of a byte, so
    // filler that simply counted upwards would come round to zero within it.
    for (std::size_t length : {0u, 1u, 16u, 300u}) {
        const auto data = StreamBuilder().Slice(0xAF, length).Data();
        ASSERT_EQ(data.size(), 4 + length);
        EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 4),
                  (std::vector<std::uint8_t>{0x00, 0x00, 0x01, 0xAF}));
        EXPECT_EQ(std::count(data.begin() + 4, data.end(), 0), 0) << length << " bytes";
    }
    // A whole picture: one start code each for header, extension and slice.
    const auto picture = StreamBuilder().Picture().Data();
    // The sum i + 2 is compared with the size, and not i with size - 2, because the unsigned
    // difference would wrap for data shorter than two bytes.
    std::size_t prefixes = 0;
    for (std::size_t i = 0; i + 2 < picture.size(); ++i)
        prefixes += picture[i] == 0 && picture[i + 1] == 0 && picture[i + 2] == 1;
    EXPECT_EQ(prefixes, 3u);
}

class RandomFields {
public:
    // With a fixed seed std::mt19937 yields the same numbers on every platform, so a failing round
    // can be repeated. The order of the calls is part of that: one more draw changes all values
    // after it.
    explicit RandomFields(std::uint32_t seed) : Engine(seed) {}
    std::uint32_t Bits(unsigned width)
    {
        // The mask is made in 64 bits so that a width of 32 is still a valid shift. Bits(3) gives
        // 0 to 7.
        return static_cast<std::uint32_t>(Engine() & ((std::uint64_t{1} << width) - 1));
    }
    std::uint8_t Byte() { return static_cast<std::uint8_t>(Bits(8)); }
    // Ascending, distinct cut offsets inside (0, size): no empty file.
    std::vector<std::size_t> Cuts(std::size_t size)
    {
        // The set sorts the offsets and drops duplicates, so the loop goes on until it has count
        // different ones, 0 to 7 of them. The remainder plus one lies between 1 and size - 1. The
        // stream therefore needs at least count inner offsets, which the header streams of these
        // tests have; a size of 2 or less gives no cuts.
        std::set<std::size_t> cuts;
        const std::size_t count = Bits(3);
        while (cuts.size() < count && size > 2)
            cuts.insert(1 + Engine() % (size - 1));
        return {cuts.begin(), cuts.end()};
    }

private:
    std::mt19937 Engine;
};

TEST(StreamBuilderRoundTrip, RandomSequenceHeadersReadBackUnchanged)
{
    RandomFields random(20261216);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        // Each field gets as many random bits as it has in the stream, so reserved codes and
        // marker bits of 0 turn up too. The parser has to hand them back as they are.
        SequenceHeaderFields h;
        h.horizontal_size_value = random.Bits(12);
        h.vertical_size_value = random.Bits(12);
        h.aspect_ratio_information = random.Bits(4);
        h.frame_rate_code = random.Bits(4);
        h.bit_rate_value = random.Bits(18);
        h.marker_bit = random.Bits(1);
        h.vbv_buffer_size_value = random.Bits(10);
        h.constrained_parameters_flag = random.Bits(1);
        h.load_intra_quantiser_matrix = random.Bits(1);
        h.load_non_intra_quantiser_matrix = random.Bits(1);
        // Filled whether or not the load flags are set. When a flag is set, its matrix takes part
        // in the comparison of HeaderBytes below.
        for (auto& value : h.intra_quantiser_matrix)
            value = random.Byte();
        for (auto& value : h.non_intra_quantiser_matrix)
            value = random.Byte();
        SequenceExtensionFields x;
        x.profile_and_level_indication = random.Bits(8);
        x.progressive_sequence = random.Bits(1);
        x.chroma_format = random.Bits(2);
        x.horizontal_size_extension = random.Bits(2);
        x.vertical_size_extension = random.Bits(2);
        x.bit_rate_extension = random.Bits(12);
        x.marker_bit = random.Bits(1);
        x.vbv_buffer_size_extension = random.Bits(8);
        x.low_delay = random.Bits(1);
        x.frame_rate_extension_n = random.Bits(2);
        x.frame_rate_extension_d = random.Bits(5);

        // Kept apart from the full stream because HeaderBytes must hold exactly this much. The end
        // code is added to a copy, which gives the parser a next start code to stop at.
        const StreamBuilder built = StreamBuilder().Sequence(h, x);
        const StreamBuilder stream = StreamBuilder(built).SequenceEnd();
        // The random cuts spread the same bytes over up to eight files, so a boundary may fall
        // inside a start code or a field.
        const auto parse = ParseSequence(stream, random.Cuts(stream.Size()));
        const TSequenceHeader& s = parse.Sequence;
        EXPECT_EQ(s.HeaderBytes, built.Data());
        // The extension holds the bits above the twelve of the header: 720 with an extension of 1
        // is 720 + 4096 = 4816. The bit rate is joined in the same way above bit 18, the buffer
        // size above bit 10.
        EXPECT_EQ(s.horizontal_size, h.horizontal_size_value + (x.horizontal_size_extension << 12));
        EXPECT_EQ(s.vertical_size, h.vertical_size_value + (x.vertical_size_extension << 12));
        EXPECT_EQ(s.aspect_ratio_information, h.aspect_ratio_information);
        EXPECT_EQ(s.frame_rate_code, h.frame_rate_code);
        EXPECT_EQ(s.bit_rate, h.bit_rate_value + (x.bit_rate_extension << 18));
        EXPECT_EQ(s.header_marker_bit, h.marker_bit != 0);
        EXPECT_EQ(s.vbv_buffer_size, h.vbv_buffer_size_value + (x.vbv_buffer_size_extension << 10));
        EXPECT_EQ(s.constrained_parameters_flag, h.constrained_parameters_flag != 0);
        EXPECT_EQ(s.load_intra_quantiser_matrix, h.load_intra_quantiser_matrix);
        EXPECT_EQ(s.load_non_intra_quantiser_matrix, h.load_non_intra_quantiser_matrix);
        EXPECT_EQ(s.extension_start_code, 0x000001B5u);
        EXPECT_EQ(s.extension_start_code_identifier, 1u);
        EXPECT_EQ(s.profile_and_level_indication, x.profile_and_level_indication);
        EXPECT_EQ(s.progressive_sequence, x.progressive_sequence != 0);
        EXPECT_EQ(s.chroma_format, x.chroma_format);
        EXPECT_EQ(s.extension_marker_bit, x.marker_bit != 0);
        EXPECT_EQ(s.low_delay, x.low_delay != 0);
        EXPECT_EQ(s.frame_rate_extension_n, x.frame_rate_extension_n);
        EXPECT_EQ(s.frame_rate_extension_d, x.frame_rate_extension_d);
        // The end code is still there to be read: the parser stopped right behind the extension
        // and took nothing of what follows.
        EXPECT_EQ(parse.Following, SequenceEndBytes);
    }
}

TEST(StreamBuilderRoundTrip, RandomPictureHeadersReadBackUnchanged)
{
    RandomFields random(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        PictureHeaderFields h;
        h.temporal_reference = random.Bits(10);
        h.picture_coding_type = random.Bits(3);
        h.vbv_delay = random.Bits(16);
        h.full_pel_forward_vector = random.Bits(1);
        h.forward_f_code = random.Bits(3);
        h.full_pel_backward_vector = random.Bits(1);
        h.backward_f_code = random.Bits(3);
        // Between none and three extra bytes. Their number also shifts the end of the header
        // within its last byte, which varies the padding.
        h.extra_information_picture.resize(random.Bits(2));
        for (auto& byte : h.extra_information_picture)
            byte = random.Byte();
        h.padding = random.Bits(8);
        PictureCodingExtensionFields x;
        for (auto& direction : x.f_code)
            for (auto& code : direction)
                code = random.Bits(4);
        x.intra_dc_precision = random.Bits(2);
        x.picture_structure = random.Bits(2);
        x.top_field_first = random.Bits(1);
        x.frame_pred_frame_dct = random.Bits(1);
        x.concealment_motion_vectors = random.Bits(1);
        x.q_scale_type = random.Bits(1);
        x.intra_vlc_format = random.Bits(1);
        x.alternate_scan = random.Bits(1);
        x.repeat_first_field = random.Bits(1);
        x.chroma_420_type = random.Bits(1);
        x.progressive_frame = random.Bits(1);
        x.composite_display_flag = random.Bits(1);
        x.v_axis = random.Bits(1);
        x.field_sequence = random.Bits(3);
        x.sub_carrier = random.Bits(1);
        x.burst_amplitude = random.Bits(7);
        x.sub_carrier_phase = random.Bits(8);
        x.padding = random.Bits(6);

        const bool p = h.picture_coding_type == PredictiveCoded;
        const bool b = h.picture_coding_type == BidirectionallyPredictiveCoded;
        // The fixed part is 10 bits of temporal_reference, 3 of type and 16 of vbv_delay. P adds
        // one vector flag with its f_code, B adds two; each extra byte comes with a bit in front
        // of it, and a closing bit ends the list.
        const std::size_t headerBits = 29 + (p ? 4 : 0) + (b ? 8 : 0) + 9 * h.extra_information_picture.size() + 1;
        const unsigned paddingBits = static_cast<unsigned>((8 - headerBits % 8) % 8);
        const std::uint32_t padding = h.padding & ((1u << paddingBits) - 1);
        // After its start code the extension has 34 bits, which leaves 6 to fill. The composite
        // display fields add 20, and 54 bits leave 2. The random padding is cut down to what fits.
        const std::uint32_t trailingPadding = x.padding & (x.composite_display_flag ? 0x03u : 0x3Fu);

        const StreamBuilder built = StreamBuilder().PictureHeader(h).PictureCodingExtension(x);
        const StreamBuilder stream = StreamBuilder(built).Slice();
        const auto parse = ParsePicture(stream, {}, random.Cuts(stream.Size()));
        const TPictureHeader& r = parse.Picture;
        // The raw bytes also cover the composite display fields and the extra bytes, which are not
        // compared one by one below.
        EXPECT_EQ(r.HeaderBytes, built.Data());
        EXPECT_EQ(r.temporal_reference, h.temporal_reference);
        EXPECT_EQ(r.picture_coding_type, h.picture_coding_type);
        EXPECT_EQ(r.vbv_delay, h.vbv_delay);
        EXPECT_EQ(r.full_pel_forward_vector, (p || b) && h.full_pel_forward_vector);
        // These fields are in the stream for P and B pictures alone. For other types the random
        // value is never written, and the parser must report 7 instead. The backward code follows
        // the same rule for B pictures.
        EXPECT_EQ(r.forward_f_code, p || b ? h.forward_f_code : 7u);
        EXPECT_EQ(r.full_pel_backward_vector, b && h.full_pel_backward_vector);
        EXPECT_EQ(r.backward_f_code, b ? h.backward_f_code : 7u);
        EXPECT_EQ(r.padding_before_extension, padding);
        EXPECT_EQ(r.extension_start_code, 0x000001B5u);
        EXPECT_EQ(r.extension_start_code_identifier, 8u);
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                EXPECT_EQ(r.f_code[i][j], x.f_code[i][j]) << "f_code[" << i << "][" << j << "]";
        EXPECT_EQ(r.intra_dc_precision, x.intra_dc_precision);
        EXPECT_EQ(r.picture_structure, x.picture_structure);
        EXPECT_EQ(r.top_field_first, x.top_field_first != 0);
        EXPECT_EQ(r.frame_pred_frame_dct, x.frame_pred_frame_dct != 0);
        EXPECT_EQ(r.concealment_motion_vectors, x.concealment_motion_vectors != 0);
        EXPECT_EQ(r.q_scale_type, x.q_scale_type != 0);
        EXPECT_EQ(r.intra_vlc_format, x.intra_vlc_format != 0);
        EXPECT_EQ(r.alternate_scan, x.alternate_scan != 0);
        EXPECT_EQ(r.repeat_first_field, x.repeat_first_field != 0);
        EXPECT_EQ(r.chroma_420_type, x.chroma_420_type != 0);
        EXPECT_EQ(r.progressive_frame, x.progressive_frame != 0);
        EXPECT_EQ(r.composite_display_flag, x.composite_display_flag != 0);
        EXPECT_EQ(r.padding_before_next_start_code, trailingPadding);
        // The slice's start code is the next thing to read, so the parser took the padding of the
        // extension and nothing after it.
        EXPECT_EQ(parse.Following, FirstSliceBytes);
    }
}

} // namespace
} // namespace Telvarin::Test
