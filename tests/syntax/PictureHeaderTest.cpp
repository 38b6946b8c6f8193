// Reading picture_header() and picture_coding_extension() from built streams.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "SyntaxTestSupport.h"
#include "analysis/TelvarinReader.h"
#include "syntax/Faults.h"

namespace Telvarin::Test {
namespace {

// A frame picture without any fault in an interlaced sequence.
PictureCodingExtensionFields CleanFrame()
{
    // The defaults give a frame picture with top_field_first 1, all four f_code values 15 and the
    // remaining flags 0. In an interlaced 4:2:0 sequence the tests expect no fault for that mix,
    // so a case built on it can list just the faults that its own changes add.
    return {};
}

// A field picture without any fault.
PictureCodingExtensionFields CleanField(std::uint32_t picture_structure)
{
    PictureCodingExtensionFields extension;
    extension.picture_structure = picture_structure;
    // The default is 1, and a field picture with top_field_first 1 gets pcFieldTopFieldFirst (see
    // StructureAndProgressiveRules), so it has to be cleared here. The argument isn't checked:
    // PairingOutcomeTable also passes FramePicture and 0 through this function to build its other
    // rows.
    extension.top_field_first = 0;
    return extension;
}

// Leaves the other header fields at their defaults. These include 7 for both f_codes, the value at
// which P and B pictures raise neither pcForwardFCode nor pcBackwardFCode, so tests that expect
// Faults 0 for such pictures depend on it.
PictureHeaderFields Coded(std::uint32_t picture_coding_type)
{
    PictureHeaderFields header;
    header.picture_coding_type = picture_coding_type;
    return header;
}

TEST(PictureHeaderRead, IntraFrameGivesTheSeventeenBytesAndEveryField)
{
    const auto parse = ParsePicture(StreamBuilder().Picture());
    const TPictureHeader& p = parse.Picture;
    // temporal_reference 0, I, vbv_delay 0xFFFF; extension f_codes 15,
    // frame picture, top_field_first 1.
    const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x01, 0x00, 0x00, 0x0F, 0xFF, 0xF8, 0x00,
                                                0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x00};
    EXPECT_EQ(p.HeaderBytes, expected);
    EXPECT_EQ(p.temporal_reference, 0u);
    EXPECT_EQ(p.picture_coding_type, IntraCoded);
    EXPECT_EQ(p.vbv_delay, 0xFFFFu);
    EXPECT_FALSE(p.full_pel_forward_vector);
    EXPECT_EQ(p.forward_f_code, 7u);
    EXPECT_FALSE(p.full_pel_backward_vector);
    EXPECT_EQ(p.backward_f_code, 7u);
    EXPECT_EQ(p.padding_before_extension, 0u);
    EXPECT_EQ(p.extension_start_code, 0x000001B5u);
    EXPECT_EQ(p.extension_start_code_identifier, 8u);
    EXPECT_EQ(p.f_code[0][0], 15u);
    EXPECT_EQ(p.f_code[0][1], 15u);
    EXPECT_EQ(p.f_code[1][0], 15u);
    EXPECT_EQ(p.f_code[1][1], 15u);
    EXPECT_EQ(p.intra_dc_precision, 0u);
    EXPECT_EQ(p.picture_structure, FramePicture);
    EXPECT_TRUE(p.top_field_first);
    EXPECT_FALSE(p.repeat_first_field);
    EXPECT_FALSE(p.progressive_frame);
    EXPECT_FALSE(p.composite_display_flag);
    EXPECT_EQ(p.padding_before_next_start_code, 0u);
    EXPECT_EQ(p.Faults, 0u);
    EXPECT_EQ(parse.Outcome, bpNone);
    EXPECT_EQ(parse.Following, FirstSliceBytes) << "the reader must stand right after the extension";
}

// Many fields differ from the defaults and from their neighbours, so a field read at the wrong
// offset or stored in the wrong member shows up. The B header has 37 bits, the closing extra bit
// and 2 padding bits, which is 5 bytes; with the composite fields the extension takes 7, and 4 + 5
// + 4 + 7 gives the 20 expected bytes.
TEST(PictureHeaderRead, BidirectionalPictureWithCompositeDisplayMatchesItsBits)
{
    PictureHeaderFields header;
    header.temporal_reference = 0x3FF;
    header.picture_coding_type = BidirectionallyPredictiveCoded;
    header.vbv_delay = 0x1234;
    header.full_pel_forward_vector = 1;
    // These three bits, 101, straddle two bytes: 10 ends the byte 0xA6 and the last 1 is the top
    // bit of the following 0x91. The rest of that 0x91 is full_pel_backward_vector 0,
    // backward_f_code 010, the closing extra bit 0 and the padding 01.
    header.forward_f_code = 5;
    header.full_pel_backward_vector = 0;
    header.backward_f_code = 2;
    header.padding = 1;
    PictureCodingExtensionFields extension;
    // The f_codes follow the identifier 8 nibble by nibble, which gives 81 23 4x. The low nibble
    // of 0x49 is 9, made of intra_dc_precision 10 and picture_structure 01.
    extension.f_code[0][0] = 1;
    extension.f_code[0][1] = 2;
    extension.f_code[1][0] = 3;
    extension.f_code[1][1] = 4;
    extension.intra_dc_precision = 2;
    extension.picture_structure = TopField;
    // From here to chroma_420_type the eight flags alternate between 0 and 1 in stream order and
    // form the byte 0x55. Two neighbours read in the wrong order would therefore fail their checks
    // below.
    extension.top_field_first = 0;
    extension.frame_pred_frame_dct = 1;
    extension.concealment_motion_vectors = 0;
    extension.q_scale_type = 1;
    extension.intra_vlc_format = 0;
    extension.alternate_scan = 1;
    extension.repeat_first_field = 0;
    extension.chroma_420_type = 1;
    extension.progressive_frame = 1;
    extension.composite_display_flag = 1;
    extension.v_axis = 1;
    extension.field_sequence = 5;
    extension.sub_carrier = 0;
    // The last two composite fields cross byte borders. 0xF5 ends with the first bit of 1010101,
    // 0x56 holds its other six bits and the first two of 10100011, and 0x8E holds the remaining
    // six bits above the padding 10.
    extension.burst_amplitude = 0x55;
    extension.sub_carrier_phase = 0xA3;
    extension.padding = 2;

    const auto parse = ParsePicture(StreamBuilder().Picture(header, extension));
    const TPictureHeader& p = parse.Picture;
    const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x01, 0x00, 0xFF, 0xD8, 0x91, 0xA6, 0x91, 0x00,
                                                0x00, 0x01, 0xB5, 0x81, 0x23, 0x49, 0x55, 0xF5, 0x56, 0x8E};
    EXPECT_EQ(p.HeaderBytes, expected);
    EXPECT_EQ(p.temporal_reference, 0x3FFu);
    EXPECT_EQ(p.picture_coding_type, BidirectionallyPredictiveCoded);
    EXPECT_EQ(p.vbv_delay, 0x1234u);
    EXPECT_TRUE(p.full_pel_forward_vector);
    EXPECT_EQ(p.forward_f_code, 5u);
    EXPECT_FALSE(p.full_pel_backward_vector);
    EXPECT_EQ(p.backward_f_code, 2u);
    EXPECT_EQ(p.padding_before_extension, 1u);
    EXPECT_EQ(p.f_code[0][0], 1u);
    EXPECT_EQ(p.f_code[0][1], 2u);
    EXPECT_EQ(p.f_code[1][0], 3u);
    EXPECT_EQ(p.f_code[1][1], 4u);
    EXPECT_EQ(p.intra_dc_precision, 2u);
    EXPECT_EQ(p.picture_structure, TopField);
    EXPECT_FALSE(p.top_field_first);
    EXPECT_TRUE(p.frame_pred_frame_dct);
    EXPECT_FALSE(p.concealment_motion_vectors);
    EXPECT_TRUE(p.q_scale_type);
    EXPECT_FALSE(p.intra_vlc_format);
    EXPECT_TRUE(p.alternate_scan);
    EXPECT_FALSE(p.repeat_first_field);
    EXPECT_TRUE(p.chroma_420_type);
    EXPECT_TRUE(p.progressive_frame);
    EXPECT_TRUE(p.composite_display_flag);
    EXPECT_EQ(p.padding_before_next_start_code, 2u);
    // Seven faults must be joined in one mask. pcChroma420Type is absent because chroma_420_type
    // equals progressive_frame, and pcProgressiveWithoutFramePred is absent because
    // frame_pred_frame_dct is 1. Padding other than 0 is a fault, yet its value is stored and
    // reading goes on to the end of the extension.
    EXPECT_EQ(p.Faults, pcFieldFramePredFrameDct | pcFieldProgressiveFrame | pcPaddingBeforeExtension |
                            pcPaddingBeforeStartCode | pcFullPelForward | pcForwardFCode | pcBackwardFCode);
    EXPECT_EQ(parse.Following, FirstSliceBytes);
}

TEST(PictureHeaderRead, FCodesAndFullPelFlagsByCodingType)
{
    struct Case {
        const char* what;
        PictureHeaderFields header;
        std::size_t headerBytes;
        // From here on the members are what the reader must report, which differs from the values
        // in header when the coding type leaves a field out.
        bool full_pel_forward_vector;
        std::uint32_t forward_f_code;
        bool full_pel_backward_vector;
        std::uint32_t backward_f_code;
        std::uint32_t faults;
    };
    auto header = [](std::uint32_t type, std::uint32_t fpf, std::uint32_t ffc, std::uint32_t fpb, std::uint32_t bfc) {
        PictureHeaderFields h;
        h.picture_coding_type = type;
        h.full_pel_forward_vector = fpf;
        h.forward_f_code = ffc;
        h.full_pel_backward_vector = fpb;
        h.backward_f_code = bfc;
        return h;
    };
    const Case cases[] = {
        {"I: nothing coded, 7 and 7", header(IntraCoded, 1, 3, 1, 3), 17, false, 7, false, 7, 0},
        {"P with 7", header(PredictiveCoded, 0, 7, 0, 7), 18, false, 7, false, 7, 0},
        {"P with forward 3", header(PredictiveCoded, 0, 3, 1, 1), 18, false, 3, false, 7, pcForwardFCode},
        {"P full pel", header(PredictiveCoded, 1, 7, 0, 7), 18, true, 7, false, 7, pcFullPelForward},
        {"P forward 1 (low bit in next byte)", header(PredictiveCoded, 0, 1, 0, 7), 18, false, 1, false, 7,
         pcForwardFCode},
        {"P forward 6", header(PredictiveCoded, 0, 6, 0, 7), 18, false, 6, false, 7, pcForwardFCode},
        {"B with 7 and 7", header(BidirectionallyPredictiveCoded, 0, 7, 0, 7), 18, false, 7, false, 7, 0},
        {"B backward 2", header(BidirectionallyPredictiveCoded, 0, 7, 0, 2), 18, false, 7, false, 2, pcBackwardFCode},
        {"B both 0, both full pel", header(BidirectionallyPredictiveCoded, 1, 0, 1, 0), 18, true, 0, true, 0,
         pcFullPelForward | pcFullPelBackward | pcForwardFCode | pcBackwardFCode},
        {"B full pel backward", header(BidirectionallyPredictiveCoded, 0, 7, 1, 7), 18, false, 7, true, 7,
         pcFullPelBackward},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // CleanFrame() adds no fault, so the whole Faults value can be compared. The rows with P
        // or B and no fault also need the default context to say that the sequence already has a
        // picture, otherwise pcFirstNotI would be set.
        const auto parse = ParsePicture(StreamBuilder().Picture(c.header, CleanFrame()));
        const TPictureHeader& p = parse.Picture;
        EXPECT_EQ(p.HeaderBytes.size(), c.headerBytes);
        EXPECT_EQ(p.full_pel_forward_vector, c.full_pel_forward_vector);
        EXPECT_EQ(p.forward_f_code, c.forward_f_code);
        EXPECT_EQ(p.full_pel_backward_vector, c.full_pel_backward_vector);
        EXPECT_EQ(p.backward_f_code, c.backward_f_code);
        EXPECT_EQ(p.padding_before_extension, 0u);
        EXPECT_EQ(p.Faults, c.faults);
        EXPECT_EQ(parse.Following, FirstSliceBytes);
    }
}

// Extra information is a run of 9-bit groups, a 1 bit and then a data byte, closed by a single 0
// bit. The reader has to move by whole groups: taking a data bit for the leading bit would end the
// run early or late and shift the extension that follows.
TEST(PictureHeaderRead, ExtraInformationBytesAreWalkedForEveryCodingType)
{
    // Bits before the first extra_bit_picture: 29 for I, 33 for P, 37 for B.
    struct TypeCase {
        std::uint32_t type;
        // The values are 10 + 3 + 16 = 29 for I, with 4 more for the forward flag and f_code in P
        // and another 4 for the backward pair in B.
        std::size_t bitsBefore;
    };
    const TypeCase types[] = {{IntraCoded, 29}, {PredictiveCoded, 33}, {BidirectionallyPredictiveCoded, 37}};
    const std::vector<std::vector<std::uint8_t>> extras = {
        {0x00}, {0xFF}, {0x80, 0x01}, {0xFF, 0xFF, 0xFF}, {0x01, 0x00, 0x80, 0x7F, 0xFE, 0x55, 0xAA, 0x00, 0xFF}};
    for (const TypeCase& t : types) {
        for (const auto& extra : extras) {
            for (std::uint32_t padding : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "type " << t.type << ", " << extra.size() << " bytes, first "
                                                << int(extra[0]) << ", padding " << padding);
                PictureHeaderFields header = Coded(t.type);
                header.temporal_reference = 0x2AA;
                header.extra_information_picture = extra;
                header.padding = padding;
                // One P byte gives 33 + 9 + 1 = 43 bits. That leaves 5 padding bits and makes 6
                // header bytes.
                const std::size_t headerBits = t.bitsBefore + 9 * extra.size() + 1;
                const std::size_t paddingBits = (8 - headerBits % 8) % 8;
                const std::uint32_t expectedPadding = paddingBits == 0 ? 0 : padding;

                // BottomField and intra_dc_precision 3 differ from the defaults, so the checks on
                // them show that the extension was decoded at the right place after a header of
                // varying length.
                PictureCodingExtensionFields extension = CleanField(BottomField);
                extension.intra_dc_precision = 3;
                const auto parse = ParsePicture(StreamBuilder().Picture(header, extension));
                const TPictureHeader& p = parse.Picture;
                EXPECT_EQ(p.HeaderBytes.size(), 4 + (headerBits + paddingBits) / 8 + 9);
                EXPECT_EQ(p.temporal_reference, 0x2AAu);
                EXPECT_EQ(p.picture_coding_type, t.type);
                EXPECT_EQ(p.padding_before_extension, expectedPadding);
                EXPECT_EQ(p.Faults, expectedPadding != 0 ? std::uint32_t{pcPaddingBeforeExtension} : 0u);
                EXPECT_EQ(p.extension_start_code, 0x000001B5u);
                EXPECT_EQ(p.picture_structure, BottomField);
                EXPECT_EQ(p.intra_dc_precision, 3u);
                EXPECT_EQ(parse.Following, FirstSliceBytes);
            }
        }
    }
}

// Padding is what remains of the last header byte below the closing extra bit, so its width runs
// from 0 to 6 bits here. The value must be cut out with the width that fits the coding type and
// the number of extra bytes.
TEST(PictureHeaderRead, PaddingBeforeTheExtensionSitsBelowTheFinalExtraBit)
{
    struct Case {
        const char* what;
        std::uint32_t type;
        std::vector<std::uint8_t> extra;
        std::uint32_t padding;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"I: bits 1..0 of p3", IntraCoded, {}, 3, 3},
        {"I: one extra byte, padding is bit 0 of it", IntraCoded, {0x5A}, 1, 1},
        {"P: bits 5..0 of the byte ending forward_f_code", PredictiveCoded, {}, 0x3F, 0x3F},
        {"P: one value", PredictiveCoded, {}, 0x21, 0x21},
        {"B: bits 1..0 of the byte holding backward_f_code", BidirectionallyPredictiveCoded, {}, 2, 2},
        {"B: one extra byte, padding is bit 0 of it", BidirectionallyPredictiveCoded, {0xC3}, 1, 1},
        {"P: one extra byte, bits 4..0", PredictiveCoded, {0x3C}, 0x11, 0x11},
        {"I: two extra bytes end on the boundary, no padding bits", IntraCoded, {0xFF, 0xFF}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureHeaderFields header = Coded(c.type);
        header.extra_information_picture = c.extra;
        header.padding = c.padding;
        const auto parse = ParsePicture(StreamBuilder().Picture(header, CleanFrame()));
        EXPECT_EQ(parse.Picture.padding_before_extension, c.expected);
        // Masking keeps the comparison to the one bit under test, which must be set exactly when
        // the stored padding isn't 0.
        EXPECT_EQ(parse.Picture.Faults & pcPaddingBeforeExtension,
                  c.expected != 0 ? std::uint32_t{pcPaddingBeforeExtension} : 0u);
        EXPECT_EQ(parse.Following, FirstSliceBytes);
    }
}

// The composite fields have 1 + 3 + 1 + 7 + 8 = 20 bits. With them the extension grows from 34 to
// 54 bits, so its size goes from 5 to 7 bytes and its padding from 6 bits to 2. A reader that
// ignored the flag would stop two bytes early and take the padding from the wrong byte.
TEST(PictureHeaderRead, CompositeDisplayFieldsAreReadPast)
{
    struct Case {
        std::uint32_t composite_display_flag;
        std::uint32_t fieldsAllOnes;
        std::uint32_t padding;
        std::size_t headerBytes;
        std::uint32_t expected;
    };
    // 0x20 sets just the padding bit next to composite_display_flag, and 0x3F fills all six. The
    // row with ones and padding 0 has a 1 bit directly above the padding, so a mask that is one
    // bit too wide would report a fault.
    const Case cases[] = {
        {0, 0, 0, 17, 0}, {0, 0, 0x3F, 17, 0x3F}, {0, 0, 0x20, 17, 0x20}, {1, 0, 0, 19, 0},
        {1, 1, 0, 19, 0}, {1, 1, 3, 19, 3},       {1, 0, 1, 19, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "composite " << c.composite_display_flag << ", ones " << c.fieldsAllOnes
                                        << ", padding " << c.padding);
        PictureCodingExtensionFields extension = CleanFrame();
        extension.composite_display_flag = c.composite_display_flag;
        if (c.fieldsAllOnes) {
            extension.v_axis = 1;
            extension.field_sequence = 7;
            extension.sub_carrier = 1;
            extension.burst_amplitude = 0x7F;
            extension.sub_carrier_phase = 0xFF;
        }
        extension.padding = c.padding;
        const auto parse = ParsePicture(StreamBuilder().Picture({}, extension));
        EXPECT_EQ(parse.Picture.composite_display_flag, c.composite_display_flag != 0);
        EXPECT_EQ(parse.Picture.HeaderBytes.size(), c.headerBytes);
        EXPECT_EQ(parse.Picture.padding_before_next_start_code, c.expected);
        EXPECT_EQ(parse.Picture.Faults, c.expected != 0 ? std::uint32_t{pcPaddingBeforeStartCode} : 0u);
        EXPECT_EQ(parse.Following, FirstSliceBytes);
    }
}

// pendingField tells the reader whether an earlier field still waits for its partner: 0 for none,
// 1 for a top field and 2 for a bottom field. The opposite field completes the pair and gives
// bpNone. A field of the same parity or a frame leaves the waiting field alone and gives bpOrphan.
TEST(PictureHeaderRead, PairingOutcomeTable)
{
    struct Case {
        std::uint32_t picture_structure;
        unsigned pendingField;
        TBrokenPair outcome;
    };
    // With a top field pending (1), BottomField gives bpNone while TopField and FramePicture give
    // bpOrphan. The reserved structure 0 is neither field nor frame, so it gives bpNone for all
    // three states.
    const Case cases[] = {
        {TopField, 0, bpNone},
        {TopField, 1, bpOrphan},
        {TopField, 2, bpNone},
        {BottomField, 0, bpNone},
        {BottomField, 1, bpNone},
        {BottomField, 2, bpOrphan},
        {FramePicture, 0, bpNone},
        {FramePicture, 1, bpOrphan},
        {FramePicture, 2, bpOrphan},
        {0, 0, bpNone},
        {0, 1, bpNone},
        {0, 2, bpNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "structure " << c.picture_structure << ", pending " << c.pendingField);
        PictureCodingExtensionFields extension = CleanField(c.picture_structure);
        const auto parse = ParsePicture(StreamBuilder().Picture({}, extension), {false, 1, c.pendingField});
        EXPECT_EQ(parse.Outcome, c.outcome);
        EXPECT_EQ(parse.Picture.picture_structure, c.picture_structure);
    }
}

// The argument check must come before any reading. Otherwise a caller that catches the exception
// would be left with a partly filled picture and a reader that has moved on.
TEST(PictureHeaderRead, PendingFieldOutsideItsThreeStatesIsRejected)
{
    const StreamBuilder stream = StreamBuilder().Picture();
    TempDir dir;
    TFileReader reader(WriteSplit(dir, stream.Data()));
    // Leaves the reader at the first byte of the start code, not behind it, because
    // ReadPictureHeader reads the start code itself and keeps it in HeaderBytes. The GetByte()
    // check below relies on this position.
    reader.FindStartCode(PictureValue);
    TPictureHeader picture;
    EXPECT_THROW(ReadPictureHeader(picture, reader, false, 1, 3), std::invalid_argument);
    EXPECT_TRUE(picture.HeaderBytes.empty());
    EXPECT_EQ(reader.GetByte(), 0x00u) << "nothing may be read before the check";
}

TEST(PictureHeaderRead, CodingTypeRulesDependOnThePlaceInTheSequence)
{
    struct Case {
        std::uint32_t type;
        std::size_t picturesInSequence;
        std::uint32_t faults;
    };
    const Case cases[] = {
        {IntraCoded, 0, 0},
        {PredictiveCoded, 0, pcFirstNotI},
        {BidirectionallyPredictiveCoded, 0, pcFirstNotI},
        {PredictiveCoded, 1, 0},
        {BidirectionallyPredictiveCoded, 7, 0},
        {IntraCoded, 3, 0},
        {DcIntraCoded, 0, pcCodingType},
        {0, 0, pcCodingType},
        {5, 0, pcCodingType},
        {7, 2, pcCodingType},
        {DcIntraCoded, 4, pcCodingType},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " after " << c.picturesInSequence << " pictures");
        const auto parse =
            ParsePicture(StreamBuilder().Picture(Coded(c.type), CleanFrame()), {false, c.picturesInSequence, 0});
        EXPECT_EQ(parse.Picture.Faults, c.faults);
        EXPECT_EQ(parse.Picture.picture_coding_type, c.type);
    }
}

TEST(PictureHeaderRead, OtherCodingTypesAreParsedLikeIntra)
{
    for (std::uint32_t type : {ForbiddenCodingType, DcIntraCoded, 5u, 6u, 7u}) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        PictureHeaderFields header = Coded(type);
        header.extra_information_picture = {0xF0};
        header.padding = 0;
        PictureCodingExtensionFields extension = CleanField(TopField);
        // This is the last of the four f_code values. With 9 in place of the default 15, a header
        // read four bits too long or too short would no longer match.
        extension.f_code[1][1] = 9;
        const auto parse = ParsePicture(StreamBuilder().Picture(header, extension));
        const TPictureHeader& p = parse.Picture;
        EXPECT_EQ(p.HeaderBytes.size(), 18u);
        EXPECT_EQ(p.forward_f_code, 7u);
        EXPECT_EQ(p.backward_f_code, 7u);
        EXPECT_EQ(p.f_code[1][1], 9u);
        EXPECT_EQ(p.picture_structure, TopField);
        EXPECT_EQ(p.Faults, pcCodingType);
        EXPECT_EQ(parse.Following, FirstSliceBytes);
    }
}

// Each row lists the complete set of faults, so a rule that fires where it shouldn't fails the
// test as surely as one that stays silent. The rules aren't exclusive and their bits add up, with
// one exception: a reserved picture_structure switches off the rules for fields.
TEST(PictureHeaderRead, StructureAndProgressiveRules)
{
    struct Case {
        const char* what;
        bool progressive_sequence;
        std::uint32_t picture_structure, top_field_first, repeat_first_field, progressive_frame, frame_pred_frame_dct,
            chroma_420_type;
        std::uint32_t faults;
    };
    // A field with progressive_frame 1 gets two faults in either row: with frame_pred_frame_dct 0
    // it breaks pcProgressiveWithoutFramePred, and with 1 it breaks pcFieldFramePredFrameDct. The
    // reserved structure with the other flags at 1 gives pcPictureStructure alone, as 0 doesn't
    // count as a field. top_field_first without repeat_first_field is a fault in a progressive
    // sequence, but not in an interlaced one.
    const Case cases[] = {
        {"interlaced frame", false, FramePicture, 1, 0, 0, 0, 0, 0},
        {"progressive frame", false, FramePicture, 0, 0, 1, 1, 1, 0},
        {"progressive frame, repeat", false, FramePicture, 1, 1, 1, 1, 1, 0},
        {"progressive sequence: tff without repeat", true, FramePicture, 1, 0, 1, 1, 1, pcTopFieldFirstWithoutRepeat},
        {"progressive sequence: tff with repeat", true, FramePicture, 1, 1, 1, 1, 1, 0},
        {"progressive sequence: plain frame", true, FramePicture, 0, 0, 1, 1, 1, 0},
        {"progressive sequence: interlaced frame", true, FramePicture, 0, 0, 0, 1, 0, pcProgressiveSequenceInterlaced},
        {"progressive sequence: interlaced, tff, no repeat", true, FramePicture, 1, 0, 0, 0, 0,
         pcTopFieldFirstWithoutRepeat | pcProgressiveSequenceInterlaced},
        {"repeat without progressive_frame", false, FramePicture, 1, 1, 0, 0, 0, pcRepeatWithoutProgressive},
        {"top field", false, TopField, 0, 0, 0, 0, 0, 0},
        {"bottom field", false, BottomField, 0, 0, 0, 0, 0, 0},
        {"field with top_field_first", false, TopField, 1, 0, 0, 0, 0, pcFieldTopFieldFirst},
        {"field with frame_pred_frame_dct", false, BottomField, 0, 0, 0, 1, 0, pcFieldFramePredFrameDct},
        {"field with repeat_first_field", false, BottomField, 0, 1, 0, 0, 0,
         pcFieldRepeatFirstField | pcRepeatWithoutProgressive},
        {"field with progressive_frame, no frame_pred", false, TopField, 0, 0, 1, 0, 1,
         pcFieldProgressiveFrame | pcProgressiveWithoutFramePred},
        {"field with progressive_frame and frame_pred", false, TopField, 0, 0, 1, 1, 1,
         pcFieldProgressiveFrame | pcFieldFramePredFrameDct},
        {"reserved structure", false, 0, 1, 0, 0, 0, 0, pcPictureStructure},
        {"reserved structure is not a field", false, 0, 1, 1, 1, 1, 1, pcPictureStructure},
        {"progressive_frame with chroma_420_type 0", false, FramePicture, 0, 0, 1, 1, 0, pcChroma420Type},
        {"interlaced with chroma_420_type 1", false, FramePicture, 0, 0, 0, 0, 1, pcChroma420Type},
        {"progressive_frame without frame_pred", false, FramePicture, 0, 0, 1, 0, 1, pcProgressiveWithoutFramePred},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureCodingExtensionFields extension;
        extension.picture_structure = c.picture_structure;
        extension.top_field_first = c.top_field_first;
        extension.repeat_first_field = c.repeat_first_field;
        extension.progressive_frame = c.progressive_frame;
        extension.frame_pred_frame_dct = c.frame_pred_frame_dct;
        extension.chroma_420_type = c.chroma_420_type;
        // The context has one earlier picture and no pending field, so no fault can come from the
        // place in the sequence, and progressive_sequence is the part that varies.
        const auto parse = ParsePicture(StreamBuilder().Picture({}, extension), {c.progressive_sequence, 1, 0});
        const TPictureHeader& p = parse.Picture;
        EXPECT_EQ(p.Faults, c.faults);
        EXPECT_EQ(p.picture_structure, c.picture_structure);
        EXPECT_EQ(p.top_field_first, c.top_field_first != 0);
        EXPECT_EQ(p.repeat_first_field, c.repeat_first_field != 0);
        EXPECT_EQ(p.progressive_frame, c.progressive_frame != 0);
        EXPECT_EQ(p.frame_pred_frame_dct, c.frame_pred_frame_dct != 0);
        EXPECT_EQ(p.chroma_420_type, c.chroma_420_type != 0);
    }
}

// chroma_420_type equals progressive_frame in a 4:2:0 sequence; in 4:2:2 and
// 4:4:4 it is 0 (6.3.10), so a progressive frame there has no fault.
TEST(PictureHeaderRead, Chroma420TypeFollowsProgressiveFrameIn420Only)
{
    struct Case {
        std::uint32_t chroma_format, progressive_frame, chroma_420_type;
        std::uint32_t faults;
    };
    const Case cases[] = {
        {1, 1, 1, 0}, {1, 0, 0, 0}, {1, 1, 0, pcChroma420Type}, {1, 0, 1, pcChroma420Type}, {2, 1, 0, 0}, {2, 0, 0, 0},
        {3, 1, 0, 0}, {3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "chroma_format " << c.chroma_format << ", progressive_frame "
                                          << c.progressive_frame << ", chroma_420_type " << c.chroma_420_type);
        PictureCodingExtensionFields extension;
        extension.top_field_first = 0;
        extension.progressive_frame = c.progressive_frame;
        // Follows progressive_frame so that pcProgressiveWithoutFramePred stays out of the result
        // and chroma_420_type is the one rule that can fire.
        extension.frame_pred_frame_dct = c.progressive_frame;
        extension.chroma_420_type = c.chroma_420_type;
        PictureContext context;
        context.chroma_format = c.chroma_format;
        EXPECT_EQ(ParsePicture(StreamBuilder().Picture({}, extension), context).Picture.Faults, c.faults);
    }
}

// The driver passes the sequence's chroma_format to the picture parser.
TEST(PictureHeaderRead, AProgressive422SequenceHasNoChroma420TypeGlitch)
{
    // 4:2:0 serves as the control. The same pictures must raise pcChroma420Type there, which shows
    // that the 4:2:2 run gives 0 because of the format it was passed and not because the rule was
    // never applied.
    for (const std::uint32_t chroma_format : {1u, 2u}) {
        SCOPED_TRACE(chroma_format);
        SequenceExtensionFields sequenceExtension;
        sequenceExtension.progressive_sequence = 1;
        sequenceExtension.chroma_format = chroma_format;
        PictureCodingExtensionFields extension;
        // The sequence is progressive and repeat_first_field is 0, so the default 1 would add
        // pcTopFieldFirstWithoutRepeat to PictureFaults.
        extension.top_field_first = 0;
        extension.progressive_frame = 1;
        extension.frame_pred_frame_dct = 1;
        extension.chroma_420_type = 0; // as 6.3.10 has it in 4:2:2
        PictureHeaderFields second;
        second.temporal_reference = 1;
        StreamBuilder b;
        b.Sequence({}, sequenceExtension).Gop().Picture({}, extension).Picture(second, extension).SequenceEnd();
        TempDir dir;
        TTelvarinReader engine({dir.Write("422.m2v", b.Data())}, DefaultStepSize);
        // Step() does the work in portions and returns true once it has finished, so the loop
        // needs no body. The statistics are read after that.
        while (!engine.Step()) {
        }
        // Must hold before the faults are looked at: an engine that found no sequence would also
        // report 0 faults and would pass the 4:2:2 case without parsing a picture.
        ASSERT_EQ(engine.Statistics.Sequences, 1u);
        const std::uint32_t expected = chroma_format == ChromaFormat420 ? std::uint32_t{pcChroma420Type} : 0u;
        // Both pictures break the same rule in the 4:2:0 run, yet the expected value holds the bit
        // once: PictureFaults is a mask over the pictures, not a sum.
        EXPECT_EQ(engine.Statistics.PictureFaults, expected);
    }
}

// Zero bytes may stand before a start code. They are no fault and don't show in
// extension_start_code, but HeaderBytes keeps them, so the size is 4 + 5 + 9 = 18 for the P header
// and extension, plus the number of zeros.
TEST(PictureHeaderRead, ZeroStuffingBeforeTheCodingExtensionIsAccepted)
{
    for (std::size_t zeros : {1u, 4u}) {
        SCOPED_TRACE(testing::Message() << zeros << " zeros");
        const auto parse = ParsePicture(StreamBuilder()
                                            .PictureHeader(Coded(PredictiveCoded))
                                            .Zeros(zeros)
                                            .PictureCodingExtension(CleanFrame())
                                            .Slice());
        EXPECT_EQ(parse.Picture.extension_start_code, 0x000001B5u);
        EXPECT_EQ(parse.Picture.Faults, 0u);
        EXPECT_EQ(parse.Picture.HeaderBytes.size(), 18 + zeros);
        EXPECT_EQ(parse.Following, FirstSliceBytes);
    }
}

// The coding extension finally parsed, unlike the defaults.
PictureCodingExtensionFields LaterExtension()
{
    // BottomField, intra_dc_precision 1 and q_scale_type 1 replace the defaults of a frame
    // picture, 0 and 0. A test can therefore tell from the parsed picture which of two extensions
    // in its stream was used.
    PictureCodingExtensionFields extension = CleanField(BottomField);
    extension.intra_dc_precision = 1;
    extension.q_scale_type = 1;
    return extension;
}

// The start code is the right one and just the identifier is wrong, so pcExtensionIdentifier is
// set without pcExtensionStartCode. The reader then searches for the next picture coding
// extension, and the identifier 8 checked below comes from that one.
TEST(PictureHeaderRead, QuantMatrixExtensionWhereTheCodingExtensionBelongsIsFlaggedAndSkipped)
{
    const auto parse = ParsePicture(
        StreamBuilder().PictureHeader().Extension(3, {0x00, 0x00}).PictureCodingExtension(LaterExtension()).Slice());
    const TPictureHeader& p = parse.Picture;
    EXPECT_EQ(p.extension_start_code, 0x000001B5u);
    EXPECT_EQ(p.extension_start_code_identifier, 8u);
    EXPECT_EQ(p.Faults, pcExtensionIdentifier);
    EXPECT_EQ(p.picture_structure, BottomField);
    EXPECT_EQ(p.intra_dc_precision, 1u);
    EXPECT_TRUE(p.q_scale_type);
    const std::vector<std::uint8_t> header = StreamBuilder().PictureHeader().Data();
    const std::vector<std::uint8_t> later = StreamBuilder().PictureCodingExtension(LaterExtension()).Data();
    // 0x30 is the byte with identifier 3 in its high nibble. It is kept because the reader had to
    // take it to see the mismatch, while the rest of that extension is passed over in the search
    // and dropped. Its two zero bytes run into the next start code, of which exactly 00 00 01 B5
    // must be kept.
    EXPECT_EQ(p.HeaderBytes, Concat({header, {0x00, 0x00, 0x01, 0xB5, 0x30}, later}));
    EXPECT_EQ(parse.Following, FirstSliceBytes);
}

// The search doesn't stop at slices or at the next picture, so the result mixes two pictures: the
// header fields come from the first and the extension fields from the second. The different
// temporal_reference values and coding types show that the second header was not parsed over the
// first.
TEST(PictureHeaderRead, MissingCodingExtensionSearchesPastSlicesAndPictures)
{
    PictureHeaderFields first;
    first.temporal_reference = 1;
    PictureHeaderFields second;
    second.temporal_reference = 2;
    second.picture_coding_type = PredictiveCoded;
    const auto parse = ParsePicture(StreamBuilder()
                                        .PictureHeader(first)
                                        .Slice(1)
                                        .Slice(2)
                                        .PictureHeader(second)
                                        .PictureCodingExtension(LaterExtension())
                                        .SequenceEnd());
    const TPictureHeader& p = parse.Picture;
    // extension_start_code keeps what stood in place of the extension, here slice 1, and isn't
    // overwritten by the start code found later. pcExtensionStartCode would be hard to trace back
    // without it.
    EXPECT_EQ(p.extension_start_code, 0x00000101u);
    EXPECT_EQ(p.Faults, pcExtensionStartCode);
    EXPECT_EQ(p.temporal_reference, 1u);
    EXPECT_EQ(p.picture_coding_type, IntraCoded);
    EXPECT_EQ(p.picture_structure, BottomField);
    // The 8 bytes of the first header, the 4 of the slice start code that was looked at and the 9
    // of the extension found. Nothing of the second header is kept.
    EXPECT_EQ(p.HeaderBytes.size(), 8u + 4u + 9u);
    EXPECT_EQ(parse.Following, SequenceEndBytes);
}

// The stray byte makes the reader take 12 00 00 01 B5 as one wrong start code. The real start code
// is used up by that, so the search can't see the extension it belongs to and goes on to the next
// picture's. BottomField proves it, since CleanFrame() would have given FramePicture.
TEST(PictureHeaderRead, ByteBeforeTheCodingExtensionStartCodeLosesThatExtension)
{
    const auto parse = ParsePicture(StreamBuilder()
                                        .PictureHeader()
                                        .Bytes({0x12})
                                        .PictureCodingExtension(CleanFrame())
                                        .Slice()
                                        .PictureHeader()
                                        .PictureCodingExtension(LaterExtension())
                                        .SequenceEnd());
    EXPECT_EQ(parse.Picture.extension_start_code, 0x120001B5u);
    EXPECT_EQ(parse.Picture.Faults, pcExtensionStartCode);
    EXPECT_EQ(parse.Picture.picture_structure, BottomField);
    EXPECT_EQ(parse.Following, SequenceEndBytes);
}

// ReadPictureHeader adds its bits to Faults and never clears it, so a caller may set bits before
// the call. The stream has no fault of its own, which is why the preset bit must come back alone.
TEST(PictureHeaderRead, ExistingFaultBitsAreKept)
{
    const StreamBuilder stream = StreamBuilder().Picture();
    TempDir dir;
    TFileReader reader(WriteSplit(dir, stream.Data()));
    reader.FindStartCode(PictureValue);
    TPictureHeader picture;
    picture.Faults = pcTopFieldAlone;
    ReadPictureHeader(picture, reader, false, 1, 0);
    EXPECT_EQ(picture.Faults, pcTopFieldAlone);
}

// The input is a list of files read as one stream, and a file border may fall inside a start code,
// a header field or stuffing. The unsplit parse is the reference for all the others.
TEST(PictureHeaderRead, SplittingTheInputAnywhereChangesNothing)
{
    PictureHeaderFields header = Coded(BidirectionallyPredictiveCoded);
    header.temporal_reference = 77;
    header.extra_information_picture = {0xFF, 0x00};
    // The header has 37 + 18 + 1 = 56 bits and ends on a byte border, so no padding bits exist.
    // The 24 kept bytes are 4 + 7 for the header, 2 zeros and 4 + 7 for the extension with its
    // composite fields; the leading 0x99 isn't among them.
    header.padding = 0;
    PictureCodingExtensionFields extension = CleanField(TopField);
    extension.composite_display_flag = 1;
    extension.sub_carrier_phase = 0x3C;
    const StreamBuilder stream =
        StreamBuilder().Bytes({0x99}).PictureHeader(header).Zeros(2).PictureCodingExtension(extension).Slice();
    const auto whole = ParsePicture(stream);
    // Offsets: 1 picture_start_code, 5 p0, 9..11 the B byte and the extra
    // information, 12..13 stuffing, 14..17 extension start code, 18 e, 24 c6.
    ASSERT_EQ(whole.Picture.HeaderBytes.size(), 24u);
    // Neighbouring cuts such as 8, 9, 10, 11 produce files of a single byte, so the reader has to
    // change files several times within one field group. The offsets count from 0x99 at 0 and hold
    // just for the layout that the size check above confirms.
    const std::vector<std::vector<std::size_t>> cutSets = {
        {3}, {5, 6}, {8, 9, 10, 11}, {12, 13}, {14, 16, 17}, {18, 19, 20, 21, 22, 23, 24}, {1, 25}};
    for (const auto& cuts : cutSets) {
        SCOPED_TRACE(testing::Message() << "first cut at " << cuts.front() << " of " << cuts.size());
        const auto split = ParsePicture(stream, {}, cuts);
        EXPECT_EQ(split.Picture.HeaderBytes, whole.Picture.HeaderBytes);
        EXPECT_EQ(split.Picture.temporal_reference, 77u);
        EXPECT_EQ(split.Picture.picture_structure, TopField);
        EXPECT_EQ(split.Picture.Faults, 0u);
        EXPECT_EQ(split.Following, FirstSliceBytes);
    }
}

} // namespace
} // namespace Telvarin::Test
