// Reading sequence_header() and sequence_extension() from built streams.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "SyntaxTestSupport.h"
#include "syntax/Faults.h"

namespace Telvarin::Test {
namespace {

// The start code shared by all extensions. Which extension follows is told by the high four bits
// of the next byte, so these four bytes alone don't identify a sequence extension.
const std::vector<std::uint8_t> ExtensionStart = {0x00, 0x00, 0x01, 0xB5};

// A matrix whose first value has its top bit set and whose values differ,
// so that a shifted or misplaced copy cannot pass.
std::array<std::uint8_t, 64> Matrix(std::uint8_t first)
{
    // Values wrap at 256: with first 0x81, element 1 is 0x84 and element 43 is 129 + 129 - 256 =
    // 2. As 3 is odd, the 64 values stay distinct even after wrapping.
    std::array<std::uint8_t, 64> matrix{};
    for (std::size_t i = 0; i < matrix.size(); ++i)
        matrix[i] = static_cast<std::uint8_t>(first + 3 * i);
    return matrix;
}

// Returns the last count bytes. count must not exceed bytes.size(), or the first iterator would
// lie before the start of the vector. The braces pick the constructor from two iterators, because
// an iterator can't become a std::uint8_t element.
std::vector<std::uint8_t> Tail(const std::vector<std::uint8_t>& bytes, std::size_t count)
{
    return {bytes.end() - static_cast<std::ptrdiff_t>(count), bytes.end()};
}

// The 22 bytes are two start codes of 4, a header of 8 and an extension of 6. Without matrices the
// header has exactly 64 bits and the extension 48, so neither needs padding. 720 is 0x2D0 and 480
// is 0x1E0, which together give 2D 01 E0. In 14 82 the identifier 1 is followed by 0x48 across the
// byte border, and the final 2 holds progressive_sequence 0 and chroma_format 01.
TEST(SequenceHeaderRead, PlainHeaderAndExtensionGiveTheTwentyTwoBytesAndEveryField)
{
    const auto parse = ParseSequence(StreamBuilder().Sequence().SequenceEnd());
    const TSequenceHeader& s = parse.Sequence;

    // 720x480, aspect 2, frame rate 4, bit rate 24500, vbv 112, MP@ML 4:2:0.
    const std::vector<std::uint8_t> expected = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x01, 0xE0, 0x24, 0x17, 0xED, 0x23,
                                                0x80, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
    EXPECT_EQ(s.HeaderBytes, expected);
    EXPECT_EQ(s.horizontal_size, 720u);
    EXPECT_EQ(s.vertical_size, 480u);
    EXPECT_EQ(s.aspect_ratio_information, 2u);
    EXPECT_EQ(s.frame_rate_code, 4u);
    EXPECT_EQ(s.bit_rate, 24500u);
    EXPECT_TRUE(s.header_marker_bit);
    EXPECT_EQ(s.vbv_buffer_size, 112u);
    EXPECT_FALSE(s.constrained_parameters_flag);
    EXPECT_FALSE(s.load_intra_quantiser_matrix);
    EXPECT_FALSE(s.load_non_intra_quantiser_matrix);
    EXPECT_EQ(s.extension_start_code, 0x000001B5u);
    EXPECT_EQ(s.extension_start_code_identifier, 1u);
    EXPECT_EQ(s.profile_and_level_indication, 0x48u);
    EXPECT_FALSE(s.progressive_sequence);
    EXPECT_EQ(s.chroma_format, 1u);
    EXPECT_TRUE(s.extension_marker_bit);
    EXPECT_FALSE(s.low_delay);
    EXPECT_EQ(s.frame_rate_extension_n, 0u);
    EXPECT_EQ(s.frame_rate_extension_d, 0u);
    EXPECT_EQ(s.Faults, 0u);
    // Reading the header gives a sequence without pictures; nothing from the stream behind the
    // extension is added to it.
    EXPECT_TRUE(s.Pictures.empty());
    EXPECT_EQ(parse.Following, SequenceEndBytes) << "the reader must stand right after the extension";
}

// A matrix adds 64 bytes, so the sizes are 22, 86 and 150. The reader doesn't decode the matrices,
// but it has to step over them and keep their bytes, and it must find
// load_non_intra_quantiser_matrix behind the first one when that is present.
TEST(SequenceHeaderRead, QuantiserMatricesAreReadPastInEveryCombination)
{
    struct Case {
        bool intra;
        bool non_intra;
        std::size_t headerBytes;
    };
    const Case cases[] = {{false, false, 22}, {true, false, 86}, {false, true, 86}, {true, true, 150}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "intra " << c.intra << " non-intra " << c.non_intra);
        SequenceHeaderFields header;
        header.load_intra_quantiser_matrix = c.intra;
        header.intra_quantiser_matrix = Matrix(0x81); // bit 0 of s7 becomes 1
        header.load_non_intra_quantiser_matrix = c.non_intra;
        header.non_intra_quantiser_matrix = Matrix(0x10);
        SequenceExtensionFields extension;
        extension.progressive_sequence = 1;
        extension.low_delay = 1;
        // This field is the last five bits of the extension. It gives the one expected fault and,
        // with progressive_sequence near the start, shows that the extension was read in step
        // after matrices of any combination.
        extension.frame_rate_extension_d = 3;

        const auto parse = ParseSequence(StreamBuilder().Sequence(header, extension).SequenceEnd());
        const TSequenceHeader& s = parse.Sequence;
        EXPECT_EQ(s.HeaderBytes.size(), c.headerBytes);
        EXPECT_EQ(s.load_intra_quantiser_matrix, c.intra);
        EXPECT_EQ(s.load_non_intra_quantiser_matrix, c.non_intra);
        EXPECT_TRUE(s.progressive_sequence);
        EXPECT_TRUE(s.low_delay);
        EXPECT_EQ(s.frame_rate_extension_d, 3u);
        EXPECT_EQ(s.Faults, sqFrameRateExtensionD);
        EXPECT_EQ(parse.Following, SequenceEndBytes);

        if (c.intra) {
            // intra_quantiser_matrix starts at bit 0 of s7 (byte 11).
            EXPECT_EQ(s.HeaderBytes[11] & 0x01, header.intra_quantiser_matrix[0] >> 7);
            // The matrix starts one bit before a byte border, so each stored byte joins the low
            // seven bits of one value with the top bit of the next. The loop stops at 63 because
            // the last value has no successor in the matrix.
            for (std::size_t i = 0; i + 1 < 64; ++i) {
                // The shift works on int and can reach the ninth bit, which the cast drops. With
                // 0x81 and 0x84 the byte is 0x102 | 1 = 0x103, cut to 0x03.
                const auto expected = static_cast<std::uint8_t>(header.intra_quantiser_matrix[i] << 1 |
                                                                header.intra_quantiser_matrix[i + 1] >> 7);
                ASSERT_EQ(s.HeaderBytes[12 + i], expected) << "intra matrix byte " << i;
            }
            // The last matrix byte has one bit left, and load_non_intra_quantiser_matrix is stored
            // there. Value 63 is 0x3E, so the byte is 0x7C without the second matrix and 0x7D with
            // it.
            EXPECT_EQ(s.HeaderBytes[75],
                      static_cast<std::uint8_t>(header.intra_quantiser_matrix[63] << 1 | (c.non_intra ? 1 : 0)));
        }
        if (c.non_intra) {
            // The second matrix is aligned to bytes either way. Without the first one its load
            // flag is the lowest bit of byte 11, so it starts at 12; with it the flag is the
            // lowest bit of byte 75, so it starts at 76. That is why a plain copy can be compared
            // here.
            const std::size_t begin = c.intra ? 76 : 12;
            const std::vector<std::uint8_t> copied(s.HeaderBytes.begin() + static_cast<std::ptrdiff_t>(begin),
                                                   s.HeaderBytes.begin() + static_cast<std::ptrdiff_t>(begin + 64));
            EXPECT_EQ(copied, std::vector<std::uint8_t>(header.non_intra_quantiser_matrix.begin(),
                                                        header.non_intra_quantiser_matrix.end()));
        }
        // The last ten bytes are the extension start code and its 6 payload bytes, counted from
        // the end because the matrices move the start.
        EXPECT_EQ(std::vector<std::uint8_t>(s.HeaderBytes.end() - 10, s.HeaderBytes.end() - 6), ExtensionStart);
    }
}

// The first 12 bytes are the header with its start code. With 7 zeros, bytes 12 to 20 are 0,
// counting the two that belong to the start code, 01 is at 21, B5 at 22, and the size is 29.
TEST(SequenceHeaderRead, ZeroStuffingBeforeTheExtensionIsAcceptedAndKept)
{
    for (std::size_t zeros : {0u, 1u, 2u, 7u}) {
        SCOPED_TRACE(testing::Message() << zeros << " stuffing zeros");
        const auto parse =
            ParseSequence(StreamBuilder().SequenceHeader().Zeros(zeros).SequenceExtension().SequenceEnd());
        const TSequenceHeader& s = parse.Sequence;
        EXPECT_EQ(s.extension_start_code, 0x000001B5u);
        EXPECT_EQ(s.Faults, 0u);
        EXPECT_EQ(s.HeaderBytes.size(), 22 + zeros);
        // The stuffing sits between the header and 00 00 01 B5.
        for (std::size_t i = 12; i < 12 + zeros + 2; ++i)
            EXPECT_EQ(s.HeaderBytes[i], 0u) << "byte " << i;
        EXPECT_EQ(s.HeaderBytes[14 + zeros], 0x01u);
        EXPECT_EQ(s.HeaderBytes[15 + zeros], 0xB5u);
        EXPECT_EQ(parse.Following, SequenceEndBytes);
    }
}

// The extension that is finally parsed, with values unlike the defaults.
SequenceExtensionFields LaterExtension()
{
    // horizontal_size_extension 1 adds 1 << 12 = 4096 to the header's horizontal_size_value. None
    // of the three values breaks a rule, so a test that finds this extension sees just the fault
    // for what stood before it.
    SequenceExtensionFields extension;
    extension.progressive_sequence = 1;
    extension.horizontal_size_extension = 1;
    extension.low_delay = 1;
    return extension;
}

std::vector<std::uint8_t> LaterExtensionBytes()
{
    // Ten bytes with the start code, built on their own so that the tests can compare them with
    // the end of HeaderBytes.
    return StreamBuilder().SequenceExtension(LaterExtension()).Data();
}

// The wrong start code is noted once, stays in extension_start_code and sets the fault. The
// identifier and all extension fields come from the extension found by the search, so the two
// start code members don't describe the same place in the stream.
TEST(SequenceHeaderRead, UserDataWhereTheExtensionBelongsIsFlaggedAndSkipped)
{
    const auto parse =
        ParseSequence(StreamBuilder().SequenceHeader().UserData().SequenceExtension(LaterExtension()).SequenceEnd());
    const TSequenceHeader& s = parse.Sequence;
    EXPECT_EQ(s.extension_start_code, 0x000001B2u);
    EXPECT_EQ(s.extension_start_code_identifier, 1u);
    EXPECT_EQ(s.Faults, sqExtensionStartCode);
    EXPECT_TRUE(s.progressive_sequence);
    EXPECT_TRUE(s.low_delay);
    EXPECT_EQ(s.horizontal_size, 720u + 4096u);
    // Header, the start code looked at (no identifier byte), then the
    // extension found; the user data bytes passed in the search are not kept.
    const std::vector<std::uint8_t> header = StreamBuilder().SequenceHeader().Data();
    EXPECT_EQ(s.HeaderBytes, Concat({header, {0x00, 0x00, 0x01, 0xB2}, LaterExtensionBytes()}));
    EXPECT_EQ(parse.Following, SequenceEndBytes);
}

// Here the start code fits and the identifier doesn't, so extension_start_code is the normal
// 0x000001B5 and the fault bit is the only sign of the detour. One byte more is kept than for a
// wrong start code, since the identifier had to be read.
TEST(SequenceHeaderRead, OtherExtensionWhereTheSequenceExtensionBelongsIsFlaggedAndSkipped)
{
    const auto parse = ParseSequence(StreamBuilder()
                                         .SequenceHeader()
                                         .SequenceDisplayExtension()
                                         .UserData()
                                         .SequenceExtension(LaterExtension())
                                         .SequenceEnd());
    const TSequenceHeader& s = parse.Sequence;
    EXPECT_EQ(s.extension_start_code, 0x000001B5u);
    EXPECT_EQ(s.extension_start_code_identifier, 1u);
    EXPECT_EQ(s.Faults, sqExtensionIdentifier);
    EXPECT_TRUE(s.progressive_sequence);
    const std::vector<std::uint8_t> header = StreamBuilder().SequenceHeader().Data();
    // Byte 4 is the first after the start code. Its low nibble belongs to fields of the display
    // extension, so the byte is taken from the builder, and the check on the high nibble confirms
    // that it carries identifier 2.
    const std::uint8_t displayIdentifierByte = StreamBuilder().SequenceDisplayExtension().Data()[4];
    EXPECT_EQ(displayIdentifierByte >> 4, 2);
    EXPECT_EQ(s.HeaderBytes, Concat({header, ExtensionStart, {displayIdentifierByte}, LaterExtensionBytes()}));
    EXPECT_EQ(parse.Following, SequenceEndBytes);
}

TEST(SequenceHeaderRead, ByteBeforeTheExtensionStartCodeLosesThatExtension)
{
    // 12 00 00 01 B5: read as the start code 0x120001B5, which consumes the
    // extension's own start code, so the search finds the next extension.
    SequenceExtensionFields first;
    // If this extension were parsed after all, chroma_format would be 2 and sqChromaFormat would
    // be set. Both checks below would fail.
    first.chroma_format = 2;
    const auto parse = ParseSequence(StreamBuilder()
                                         .SequenceHeader()
                                         .Bytes({0x12})
                                         .SequenceExtension(first)
                                         .Gop()
                                         .PictureHeader()
                                         .SequenceExtension(LaterExtension())
                                         .SequenceEnd());
    const TSequenceHeader& s = parse.Sequence;
    EXPECT_EQ(s.extension_start_code, 0x120001B5u);
    EXPECT_EQ(s.Faults, sqExtensionStartCode);
    EXPECT_EQ(s.chroma_format, 1u);
    EXPECT_TRUE(s.progressive_sequence);
    const std::vector<std::uint8_t> header = StreamBuilder().SequenceHeader().Data();
    EXPECT_EQ(s.HeaderBytes, Concat({header, {0x12, 0x00, 0x00, 0x01, 0xB5}, LaterExtensionBytes()}));
    EXPECT_EQ(parse.Following, SequenceEndBytes);
}

// The search passes a group header, a whole picture and a second sequence header. The picture
// contains an extension start code with identifier 8, so matching the start code isn't enough and
// the identifier has to be 1. The second header isn't parsed either: its 352 doesn't replace 720.
TEST(SequenceHeaderRead, SearchForTheExtensionRunsPastLaterSequenceHeaders)
{
    SequenceHeaderFields second;
    second.horizontal_size_value = 352;
    const auto parse = ParseSequence(StreamBuilder()
                                         .SequenceHeader()
                                         .Gop()
                                         .Picture()
                                         .SequenceHeader(second)
                                         .SequenceExtension(LaterExtension())
                                         .SequenceEnd());
    const TSequenceHeader& s = parse.Sequence;
    EXPECT_EQ(s.extension_start_code, 0x000001B8u);
    EXPECT_EQ(s.Faults, sqExtensionStartCode);
    EXPECT_EQ(s.horizontal_size, 720u + 4096u) << "the first header's size with the later extension";
    EXPECT_EQ(Tail(s.HeaderBytes, 10), LaterExtensionBytes());
}

// The search has no limit but the end of the input, so a stream without the extension ends in
// file_eof_error. The fault is set before the search begins, which lets a caller that catches the
// exception still see the reason in Faults.
TEST(SequenceHeaderRead, StreamWithoutSequenceExtensionRunsOutOfInput)
{
    const StreamBuilder stream = StreamBuilder().SequenceHeader().Gop().Picture().SequenceEnd();
    TempDir dir;
    TFileReader reader(WriteSplit(dir, stream.Data(), {20}));
    reader.FindStartCode(SequenceHeaderValue);
    TSequenceHeader sequence;
    EXPECT_THROW(ReadSequenceHeader(sequence, reader), file_eof_error);
    EXPECT_EQ(sequence.Faults & sqExtensionStartCode, sqExtensionStartCode);
}

// The extension carries the upper bits of four header values: 2 bits above 12 for each size, 12
// above 18 for bit_rate and 8 above 10 for vbv_buffer_size. Parts joined with a wrong shift or
// with the wrong partner give a different number. None of the results is judged, so Faults stays
// 0.
TEST(SequenceHeaderRead, ExtensionsWidenSizesBitRateAndBuffer)
{
    struct Case {
        SequenceHeaderFields header;
        SequenceExtensionFields extension;
        std::uint32_t horizontal_size, vertical_size, bit_rate, vbv_buffer_size;
    };
    // The parameters come in three groups of four: header values, extension values and expected
    // results, each in the order horizontal, vertical, bit rate, buffer.
    auto make = [](std::uint32_t h, std::uint32_t v, std::uint32_t br, std::uint32_t vbv, std::uint32_t he,
                   std::uint32_t ve, std::uint32_t bre, std::uint32_t vbve, std::uint32_t eh, std::uint32_t ev,
                   std::uint32_t ebr, std::uint32_t evbv) {
        Case c;
        c.header.horizontal_size_value = h;
        c.header.vertical_size_value = v;
        c.header.bit_rate_value = br;
        c.header.vbv_buffer_size_value = vbv;
        c.extension.horizontal_size_extension = he;
        c.extension.vertical_size_extension = ve;
        c.extension.bit_rate_extension = bre;
        c.extension.vbv_buffer_size_extension = vbve;
        c.horizontal_size = eh;
        c.vertical_size = ev;
        c.bit_rate = ebr;
        c.vbv_buffer_size = evbv;
        return c;
    };
    // The first four rows set one extension at a time to show that it reaches its own value. The
    // fifth fills every bit: 0xFFF with 3 << 12 is 0x3FFF. The last sets just the top bit in three
    // of the extensions, as in (2 << 12) + 1 = 8193.
    const Case cases[] = {
        make(720, 576, 1000, 100, 1, 0, 0, 0, 4096 + 720, 576, 1000, 100),
        make(720, 576, 1000, 100, 0, 2, 0, 0, 720, 8192 + 576, 1000, 100),
        make(720, 576, 1000, 100, 0, 0, 1, 0, 720, 576, 262144 + 1000, 100),
        make(720, 576, 1000, 100, 0, 0, 0, 1, 720, 576, 1000, 1024 + 100),
        make(0xFFF, 0xFFF, 0x3FFFF, 0x3FF, 3, 3, 0xFFF, 0xFF, 0x3FFF, 0x3FFF, 0x3FFFFFFF, 0x3FFFF),
        make(1, 1, 1, 1, 2, 1, 0x800, 0x80, 8193, 4097, (0x800u << 18) + 1, (0x80u << 10) + 1),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "expected " << c.horizontal_size << "x" << c.vertical_size);
        const auto parse = ParseSequence(StreamBuilder().Sequence(c.header, c.extension).SequenceEnd());
        EXPECT_EQ(parse.Sequence.horizontal_size, c.horizontal_size);
        EXPECT_EQ(parse.Sequence.vertical_size, c.vertical_size);
        EXPECT_EQ(parse.Sequence.bit_rate, c.bit_rate);
        EXPECT_EQ(parse.Sequence.vbv_buffer_size, c.vbv_buffer_size);
        EXPECT_EQ(parse.Sequence.Faults, 0u);
    }
}

// Starts from a header without faults and breaks one rule per case, so the whole of Faults can be
// compared with a single bit. A new rule in the reader needs a case here and may change the
// expected value of "all at once".
TEST(SequenceHeaderRead, EachFieldRuleSetsExactlyItsBit)
{
    struct Case {
        const char* what;
        SequenceHeaderFields header;
        SequenceExtensionFields extension;
        std::uint16_t faults;
    };
    std::vector<Case> cases;
    cases.push_back({"correct MP@ML 4:2:0", {}, {}, 0});
    {
        Case c{"header marker_bit 0", {}, {}, sqHeaderMarkerBit};
        c.header.marker_bit = 0;
        cases.push_back(c);
    }
    {
        Case c{"constrained_parameters_flag 1", {}, {}, sqConstrainedParameters};
        c.header.constrained_parameters_flag = 1;
        cases.push_back(c);
    }
    // The rule accepts 0x48 alone. 0x49 and 0x58 differ from it in one bit and in one nibble, so a
    // test on part of the byte wouldn't be enough.
    for (std::uint32_t pli : {0x44u, 0x88u, 0x58u, 0x00u, 0x49u}) {
        Case c{"profile_and_level_indication not MP@ML", {}, {}, sqProfileAndLevel};
        c.extension.profile_and_level_indication = pli;
        cases.push_back(c);
    }
    for (std::uint32_t chroma : {0u, 2u, 3u}) {
        Case c{"chroma_format not 4:2:0", {}, {}, sqChromaFormat};
        c.extension.chroma_format = chroma;
        cases.push_back(c);
    }
    {
        Case c{"extension marker_bit 0", {}, {}, sqExtensionMarkerBit};
        c.extension.marker_bit = 0;
        cases.push_back(c);
    }
    for (std::uint32_t n : {1u, 3u}) {
        Case c{"frame_rate_extension_n", {}, {}, sqFrameRateExtensionN};
        c.extension.frame_rate_extension_n = n;
        cases.push_back(c);
    }
    // 1, 16 and 31 set the lowest bit, the highest bit and all five bits of the field. The rule
    // must look at the full width, as any value but 0 is a fault.
    for (std::uint32_t d : {1u, 16u, 31u}) {
        Case c{"frame_rate_extension_d", {}, {}, sqFrameRateExtensionD};
        c.extension.frame_rate_extension_d = d;
        cases.push_back(c);
    }
    {
        // The number has seven bits set, one for each of the seven rules broken below. Written as
        // a literal instead of joined names, it also fixes the numeric values of the fault bits.
        Case c{"all at once", {}, {}, 0x01F3};
        c.header.marker_bit = 0;
        c.header.constrained_parameters_flag = 1;
        c.extension.profile_and_level_indication = 0x44;
        c.extension.chroma_format = 2;
        c.extension.marker_bit = 0;
        c.extension.frame_rate_extension_n = 2;
        c.extension.frame_rate_extension_d = 1;
        cases.push_back(c);
    }
    {
        // The reader stores aspect_ratio_information and frame_rate_code as they are and raises no
        // fault for them, so code that uses them as an index has to check the range itself.
        Case c{"out-of-range codes are stored, not judged", {}, {}, 0};
        c.header.aspect_ratio_information = 0;
        c.header.frame_rate_code = 15;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parse = ParseSequence(StreamBuilder().Sequence(c.header, c.extension).SequenceEnd());
        EXPECT_EQ(parse.Sequence.Faults, c.faults);
        EXPECT_EQ(parse.Sequence.profile_and_level_indication, c.extension.profile_and_level_indication);
        EXPECT_EQ(parse.Sequence.chroma_format, c.extension.chroma_format);
        EXPECT_EQ(parse.Sequence.aspect_ratio_information, c.header.aspect_ratio_information);
        EXPECT_EQ(parse.Sequence.frame_rate_code, c.header.frame_rate_code);
    }
}

// As in the picture reader, new bits are added to Faults and existing ones stay. Clearing it in
// ReadSequenceHeader would lose what the caller had recorded.
TEST(SequenceHeaderRead, ExistingFaultBitsAreKept)
{
    const StreamBuilder stream = StreamBuilder().Sequence().SequenceEnd();
    TempDir dir;
    TFileReader reader(WriteSplit(dir, stream.Data()));
    reader.FindStartCode(SequenceHeaderValue);
    TSequenceHeader sequence;
    sequence.Faults = sqNoPictures;
    ReadSequenceHeader(sequence, reader);
    EXPECT_EQ(sequence.Faults, sqNoPictures);
}

TEST(SequenceHeaderRead, SplittingTheInputAnywhereChangesNothing)
{
    SequenceHeaderFields header;
    header.load_intra_quantiser_matrix = true;
    header.intra_quantiser_matrix = Matrix(0x90);
    SequenceExtensionFields extension;
    extension.vertical_size_extension = 1;
    // The zero directly before the start code makes a run of three zeros. HeaderBytes must begin
    // with the last two of them, which the size of 4 + 72 + 4 + 6 = 86 confirms.
    const StreamBuilder stream = StreamBuilder().Bytes({0x47, 0x00}).Sequence(header, extension).SequenceEnd();
    const auto whole = ParseSequence(stream);
    ASSERT_EQ(whole.Sequence.HeaderBytes.size(), 86u);

    // Offsets: 2 sequence_header_code, 6 s0, 13 s7, 77 the 64th matrix byte,
    // 78..81 the extension start code, 82 e, 87 x5.
    const std::vector<std::vector<std::size_t>> cutSets = {
        {4}, {6, 7, 8}, {13, 14}, {77}, {78, 79, 80, 81}, {82, 83, 84, 85, 86, 87}, {2, 40, 78, 88}};
    for (const auto& cuts : cutSets) {
        SCOPED_TRACE(testing::Message() << "first cut at " << cuts.front() << " of " << cuts.size());
        const auto split = ParseSequence(stream, cuts);
        EXPECT_EQ(split.Sequence.HeaderBytes, whole.Sequence.HeaderBytes);
        // 480 comes from the header and 4096 from vertical_size_extension 1, so the sum needs
        // correct bits from both sides of the matrix.
        EXPECT_EQ(split.Sequence.vertical_size, 480u + 4096u);
        EXPECT_EQ(split.Sequence.load_intra_quantiser_matrix, true);
        EXPECT_EQ(split.Sequence.Faults, 0u);
        EXPECT_EQ(split.Following, SequenceEndBytes);
    }
}

TEST(SequenceHeaderRead, ZeroStuffingSplitAcrossFiles)
{
    // The 3 stuffing zeros and the 2 of the start code form a run of five. The reader has to carry
    // its count of zeros from file to file; starting anew at a border would miss the start code or
    // lose kept bytes. The size is 12 + 3 + 10 = 25.
    const StreamBuilder stream = StreamBuilder().SequenceHeader().Zeros(3).SequenceExtension().SequenceEnd();
    // 12 is the first byte after the header; the zero run spans two cuts.
    const auto parse = ParseSequence(stream, {13, 15, 16});
    EXPECT_EQ(parse.Sequence.extension_start_code, 0x000001B5u);
    EXPECT_EQ(parse.Sequence.HeaderBytes.size(), 25u);
    EXPECT_EQ(parse.Sequence.Faults, 0u);
}

} // namespace
} // namespace Telvarin::Test
