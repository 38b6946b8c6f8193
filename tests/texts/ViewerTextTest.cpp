// Texts of the sequence and picture viewers.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "syntax/SequenceHeader.h"
#include "text/ProgressText.h"
#include "text/ViewerText.h"

namespace Telvarin {
namespace Build = Telvarin::Builder;

namespace {

using Lines = std::vector<std::string>;

// Each byte is 0xA0 plus its index, so a dump shows at once which bytes it holds and in what
// order: Counting(22) ends with 0xB5. The cast wraps past 0xFF, which starts with the 97th byte;
// the tests here stay at 32 or fewer.
std::vector<std::uint8_t> Counting(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    return bytes;
}

// The first list is taken by value, so the caller's list stays as it was. HexDumpLines relies on
// this, as it extends the same sixteen-byte line twice.
Lines Concat(Lines first, const Lines& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Every "=" of a memo stands in the same column.
void ExpectAlignedEquals(const Lines& lines)
{
    // The column comes from a whole label with its padding: 28 characters and 5 spaces put the "="
    // at index 33. The longest label in the expected memos, extension_start_code_indentifier, has
    // 32 characters and so still leaves one space.
    const std::size_t column = std::string("profile_and_level_indication     ").size();
    for (const std::string& line : lines) {
        // Blank lines and dump lines have no "=" to align. A colon before the first " = " marks a
        // line that is no field, such as a fault text; with no " = " at all, find gives npos and a
        // colon anywhere is enough. A colon in the value, as in "= 4:2:2", comes later, so that
        // line is still checked.
        if (line.empty() || line.rfind("Offset 0x", 0) == 0 || line.find(':') < line.find(" = "))
            continue;
        // The search finds the space before the "=", hence the + 1. A line with neither a colon
        // nor " = " gives npos + 1, which is 0, and fails here.
        EXPECT_EQ(line.find(" = ") + 1, column) << line;
    }
}

TEST(ViewerText, HexDumpLines)
{
    // No bytes give no line at all, not a line with an offset and nothing after it.
    EXPECT_TRUE(HexDumpLines({}).empty());
    EXPECT_EQ(HexDumpLines(Counting(1)), Lines{"Offset 0x0000: A0"});
    const Lines sixteen = {"Offset 0x0000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF"};
    // A full row of 16 must not be followed by an empty row for offset 0x0010.
    EXPECT_EQ(HexDumpLines(Counting(16)), sixteen);
    EXPECT_EQ(HexDumpLines(Counting(22)), Concat(sixteen, {"Offset 0x0010: B0 B1 B2 B3 B4 B5"}));
    EXPECT_EQ(HexDumpLines(Counting(32)),
              Concat(sixteen, {"Offset 0x0010: B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF"}));
    // Small values keep two digits, and 0xFF must not be sign-extended into a longer number.
    const std::vector<std::uint8_t> small = {0x00, 0x0F, 0xFF};
    EXPECT_EQ(HexDumpLines(small), Lines{"Offset 0x0000: 00 0F FF"});
    // 0x10005 bytes are 0x1000 full rows and a last row of 5, so 0x1001 lines. The last offset
    // needs five digits: four is the least width, not a limit.
    const Lines big = HexDumpLines(std::vector<std::uint8_t>(0x10005, 0x5A));
    ASSERT_EQ(big.size(), 0x1001u);
    EXPECT_EQ(big.back(), "Offset 0x10000: 5A 5A 5A 5A 5A");
}

TEST(ViewerText, FrameRates)
{
    struct Case {
        std::uint32_t Code, N, D;
        const char* Expected;
    };
    // With N and D both 0 the plain name of the code is expected. Otherwise the base rate is
    // multiplied by (N + 1) / (D + 1) and shown with three decimals: code 8 with 3 and 31 is 60 *
    // 4 / 32 = 7.500. Code 4 with 1 and 1 has a factor of 1 and still takes the three decimals. A
    // code outside 1 to 8 stays unknown whatever N and D are.
    const Case cases[] = {
        {1, 0, 0, "23.976 fps"}, {2, 0, 0, "24 fps"},      {3, 0, 0, "25 fps"},     {4, 0, 0, "29.97 fps"},
        {5, 0, 0, "30 fps"},     {6, 0, 0, "50 fps"},      {7, 0, 0, "59.94 fps"},  {8, 0, 0, "60 fps"},
        {0, 0, 0, "unknown"},    {9, 0, 0, "unknown"},     {15, 1, 1, "unknown"},   {0, 1, 0, "unknown"},
        {2, 1, 0, "48.000 fps"}, {4, 1, 1, "29.970 fps"},  {8, 3, 31, "7.500 fps"}, {1, 0, 1, "11.988 fps"},
        {3, 0, 2, "8.333 fps"},  {6, 3, 0, "200.000 fps"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameRateText(c.Code, c.N, c.D), c.Expected) << c.Code << " " << c.N << "/" << c.D;
}

TEST(ViewerText, AspectRatiosBitRatesAndChroma)
{
    // The index is the code. The last entry, code 5, stands for the first value past the named
    // ones, and 15 below is the largest that four bits hold.
    const char* aspects[] = {"unknown", "1:1 sq sample (illegal)", "4:3", "16:9", "2.21:1 (illegal)", "unknown"};
    for (std::uint32_t code = 0; code < 6; ++code)
        EXPECT_EQ(AspectRatioText(code), aspects[code]) << code;
    EXPECT_EQ(AspectRatioText(15), "unknown");

    // The value counts units of 400 bits per second: 24500 * 400 = 9,800,000, shown as 9,800 kbps.
    EXPECT_EQ(BitRateText(24500), "9,800 kbps");
    EXPECT_EQ(BitRateText(0), "0 kbps");
    EXPECT_EQ(BitRateText(1), "0 kbps"); // 0.4
    EXPECT_EQ(BitRateText(2), "1 kbps"); // 0.8
    // The largest 30-bit value gives 429,496,729.2 kbps, rounded down. In bits per second this no
    // longer fits 32 bits, so a 32-bit product by 400 would show a wrong rate.
    EXPECT_EQ(BitRateText(0x3FFFFFFF), "429,496,729 kbps");

    // Code 4 is more than a two-bit field can hold; it checks that the lookup stays within its
    // names for such a value.
    const char* chroma[] = {"unknown", "4:2:0", "4:2:2", "4:4:4", "unknown"};
    for (std::uint32_t code = 0; code < 5; ++code)
        EXPECT_EQ(ChromaFormatText(code), chroma[code]) << code;
}

TEST(ViewerText, ProfileAndLevel)
{
    struct Case {
        std::uint32_t Value;
        const char* Expected;
    };
    // The low four bits choose the level and the three above them the profile: 0x26 is profile 2,
    // Spatially Scalable, at level 6, High 1440. An unnamed half is unknown by itself, as in 0x4F
    // and 0x08. With the top bit set the whole text is unknown, so 0xC8 isn't read as 0x48
    // although its lower seven bits are the same.
    const Case cases[] = {
        {0x48, "Main Profile@Main Level"},
        {0x4F, "Main Profile@unknown Level"},
        {0x80, "unknown"},
        {0xC8, "unknown"},
        {0xFF, "unknown"},
        {0x14, "High Profile@High Level"},
        {0x26, "Spatially Scalable Profile@High 1440 Level"},
        {0x3A, "SNR Scalable Profile@Low Level"},
        {0x58, "Simple Profile@Main Level"},
        {0x08, "unknown Profile@Main Level"},
        {0x68, "unknown Profile@Main Level"},
        {0x44, "Main Profile@High Level"},
        {0x40, "Main Profile@unknown Level"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProfileAndLevelText(c.Value), c.Expected) << std::hex << c.Value;
}

TEST(ViewerText, PictureLabelsAndItems)
{
    // All four values of a two-bit field are tried, and below all eight of a three-bit one, so no
    // value a stream can carry there is left without a text.
    const char* structures[] = {"unknown", "Top field", "Bottom field", "Frame"};
    for (std::uint32_t s = 0; s < 4; ++s)
        EXPECT_EQ(PictureStructureText(s), structures[s]);
    const char* types[] = {"unknown", "I", "P", "B", "D (illegal)", "unknown", "unknown", "unknown"};
    for (std::uint32_t t = 0; t < 8; ++t)
        EXPECT_EQ(PictureCodingTypeText(t), types[t]);

    // The letter in front is a blank without faults, G for glitches and E for errors. The two
    // characters are kept for the blank too, so the names line up in a list.
    EXPECT_EQ(PictureItemText(0, 0), "  Picture 0");
    EXPECT_EQ(PictureItemText(pcFirstNotI, 3), "E Picture 3");
    EXPECT_EQ(PictureItemText(pcTopFieldAlone, 12), "G Picture 12");
    // An error outweighs a glitch: pcTopFieldAlone by itself gives G above, and together with
    // pcCodingType the letter is E.
    EXPECT_EQ(PictureItemText(pcTopFieldAlone | pcCodingType, 7), "E Picture 7");
    EXPECT_EQ(SequenceItemText('A', 0), "A Sequence 0");
    // The largest 32-bit number must come out unsigned, not as -1.
    EXPECT_EQ(SequenceItemText('Z', 4294967295u), "Z Sequence 4294967295");

    // The numbers in the list are the positions in Pictures, counted from 0, and each letter comes
    // from that picture's own Faults.
    TSequenceHeader s;
    s.Pictures.resize(3);
    s.Pictures[1].Faults = pcFullPelForward;
    s.Pictures[2].Faults = pcRepeatWithoutProgressive;
    EXPECT_EQ(PictureItemTexts(s), (Lines{"  Picture 0", "G Picture 1", "E Picture 2"}));
}

TEST(ViewerText, PictureIndexKeptOrReset)
{
    struct Case {
        int Remembered;
        std::size_t Count;
        int Expected;
    };
    // A remembered index is kept while it is below the count: 7 of 8 stays, but 8 of 8 is one past
    // the end and goes back to 0. An empty list gives -1, even for a remembered 0. A remembered -1
    // becomes 0 as soon as there are pictures.
    const Case cases[] = {{11, 12, 11}, {11, 8, 0}, {7, 8, 7},  {8, 8, 0},
                          {0, 1, 0},    {0, 0, -1}, {3, 0, -1}, {-1, 4, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(KeptPictureIndex(c.Remembered, c.Count), c.Expected) << c.Remembered << " of " << c.Count;
}

// The record is filled by hand, so the view can be tested without the parser. Faults is left at
// its default, and each test sets the ones it needs. Several tests share these values, so a change
// here changes their expected texts.
TSequenceHeader HandMadeSequence()
{
    TSequenceHeader s;
    s.horizontal_size = 1920;
    s.vertical_size = 1088;
    s.aspect_ratio_information = 3;
    // Code 2 is 24 fps, and n = 1 with d = 0 doubles it to the 48.000 fps the view expects.
    s.frame_rate_code = 2;
    s.frame_rate_extension_n = 1;
    s.frame_rate_extension_d = 0;
    // 200000 units of 400 bits per second are 80,000 kbps.
    s.bit_rate = 200000;
    s.progressive_sequence = true;
    s.low_delay = false;
    // The buffer size counts units of 2 kB, so 1000 is shown as 2,000 kB.
    s.vbv_buffer_size = 1000;
    s.load_intra_quantiser_matrix = true;
    s.load_non_intra_quantiser_matrix = true;
    s.extension_start_code = 0x000001B5;
    s.extension_start_code_identifier = 1;
    // Profile 4 is Main, while level 0xF has no name, so one line of the memo shows a known and an
    // unknown half together.
    s.profile_and_level_indication = 0x4F;
    s.chroma_format = 2;
    // 22 bytes make one full row of the dump and one short row of 6.
    s.HeaderBytes = Counting(22);
    return s;
}

TEST(ViewerText, SequenceViewWithFaults)
{
    TSequenceHeader s = HandMadeSequence();
    // With errors among the faults, the heading says STREAM ERRORS.
    s.Faults = sqFrameRateExtensionN | sqChromaFormat | sqProfileAndLevel;
    const TSequenceViewTexts texts = BuildSequenceView(s);
    EXPECT_EQ(texts.Size, "1920x1088");
    EXPECT_EQ(texts.AspectRatio, "16:9");
    EXPECT_EQ(texts.FrameRate, "48.000 fps");
    EXPECT_EQ(texts.BitRate, "80,000 kbps");
    EXPECT_EQ(texts.Progressive, "true");
    EXPECT_EQ(texts.LowDelay, "false");
    EXPECT_TRUE(texts.ErrorVisible);
    EXPECT_EQ(texts.Error, "STREAM ERRORS");

    const Lines faults = ListSequenceFaults(s.Faults);
    // One line for each of the three flags. The texts themselves are taken from
    // ListSequenceFaults, so this test checks their place in the memo and not their wording.
    ASSERT_EQ(faults.size(), 3u);
    // The memo runs in a fixed order: faults, a blank line, the fields, a blank line, the dump.
    // The comparison is exact, so a field added to the memo or moved in it must be added or moved
    // here too.
    const Lines expected = Concat(faults, {
                                              "",
                                              "profile_and_level_indication     = Main Profile@unknown Level",
                                              "chroma_format                    = 4:2:2",
                                              "vbv_buffer_size                  = 2,000 kB",
                                              "load_intra_quantiser_matrix      = true",
                                              "load_non_intra_quantiser_matrix  = true",
                                              "extension_start_code             = 0x000001B5",
                                              "extension_start_code_indentifier = 0x01",
                                              "frame_rate_extension_n           = 1",
                                              "frame_rate_extension_d           = 0",
                                              "",
                                              "Offset 0x0000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
                                              "Offset 0x0010: B0 B1 B2 B3 B4 B5",
                                          });
    EXPECT_EQ(texts.MemoLines, expected);
    ExpectAlignedEquals(texts.MemoLines);
}

TEST(ViewerText, SequenceViewWithoutFaultsAndUnknownValues)
{
    // Faults is not touched, so this also shows that a new record starts without any.
    TSequenceHeader s = HandMadeSequence();
    s.aspect_ratio_information = 0;
    // Code 12 names no rate. The record still has n = 1, and the text must be unknown rather than
    // a rate made from the extension alone.
    s.frame_rate_code = 12;
    // The top bit is set, so neither half is named and the line has a single unknown.
    s.profile_and_level_indication = 0x85;
    s.chroma_format = 0;
    s.load_intra_quantiser_matrix = false;
    // Start code and identifier are shown as read, even when they are not those of a sequence
    // extension. The identifier has two digits, so 0xA becomes 0x0A.
    s.extension_start_code = 0x000001B2;
    s.extension_start_code_identifier = 0xA;
    s.low_delay = true;
    s.progressive_sequence = false;
    s.HeaderBytes.clear();
    const TSequenceViewTexts texts = BuildSequenceView(s);
    EXPECT_EQ(texts.AspectRatio, "unknown");
    EXPECT_EQ(texts.FrameRate, "unknown");
    EXPECT_EQ(texts.Progressive, "false");
    EXPECT_EQ(texts.LowDelay, "true");
    EXPECT_FALSE(texts.ErrorVisible);
    // Without faults the first field opens the memo, with no blank line before it. The blank line
    // after the fields stays although there are no header bytes to dump.
    const Lines expected = {
        "profile_and_level_indication     = unknown",  "chroma_format                    = unknown",
        "vbv_buffer_size                  = 2,000 kB", "load_intra_quantiser_matrix      = false",
        "load_non_intra_quantiser_matrix  = true",     "extension_start_code             = 0x000001B2",
        "extension_start_code_indentifier = 0x0A",     "frame_rate_extension_n           = 1",
        "frame_rate_extension_d           = 0",        "",
    };
    EXPECT_EQ(texts.MemoLines, expected);
}

TEST(ViewerText, GlitchOnlySequenceShowsGlitches)
{
    TSequenceHeader s = HandMadeSequence();
    // Both flags are glitches. The error text is still visible, but its wording is the milder one,
    // and the memo still opens with the faults.
    s.Faults = sqConstrainedParameters | sqPictureGlitches;
    const TSequenceViewTexts texts = BuildSequenceView(s);
    EXPECT_TRUE(texts.ErrorVisible);
    EXPECT_EQ(texts.Error, "STREAM GLITCHES");
    EXPECT_EQ(texts.MemoLines.front(), ListSequenceFaults(s.Faults).front());
}

// Neighbouring flags of the memo mostly alternate between true and false, and the four f_code
// values all differ, so two lines that took each other's value would show up in the comparison.
TPictureHeader HandMadePicture()
{
    TPictureHeader q;
    q.picture_coding_type = BidirectionallyPredictiveCoded;
    q.picture_structure = BottomField;
    q.top_field_first = false;
    q.repeat_first_field = true;
    q.progressive_frame = true;
    // 1023 is the largest value of a ten-bit field and is shown in decimal.
    q.temporal_reference = 1023;
    // A value below 0x100 shows that the text is padded to four digits, 0x00AB.
    q.vbv_delay = 0xAB;
    q.full_pel_forward_vector = true;
    q.full_pel_backward_vector = false;
    q.forward_f_code = 7;
    q.backward_f_code = 3;
    q.padding_before_extension = 5;
    q.extension_start_code = 0x000001B5;
    q.extension_start_code_identifier = 8;
    q.f_code[0][0] = 0xF;
    q.f_code[0][1] = 0x1;
    q.f_code[1][0] = 0xA;
    q.f_code[1][1] = 0x0;
    // The precision is shown as 8 plus this code, so 3 becomes 11 bits.
    q.intra_dc_precision = 3;
    q.frame_pred_frame_dct = true;
    q.concealment_motion_vectors = false;
    q.q_scale_type = true;
    q.intra_vlc_format = false;
    q.alternate_scan = true;
    q.chroma_420_type = false;
    q.composite_display_flag = true;
    q.padding_before_next_start_code = 2;
    q.HeaderBytes = Counting(32);
    return q;
}

TEST(ViewerText, PictureViewWithFaults)
{
    TPictureHeader q = HandMadePicture();
    // pcFullPelForward alone is a glitch, as the G in PictureLabelsAndItems shows. With the
    // padding error beside it the heading must say STREAM ERRORS.
    q.Faults = pcPaddingBeforeExtension | pcFullPelForward;
    const TPictureViewTexts texts = BuildPictureView(q);
    EXPECT_EQ(texts.Structure, "Bottom field");
    EXPECT_EQ(texts.CodingType, "B");
    EXPECT_EQ(texts.Progressive, "true");
    EXPECT_EQ(texts.RepeatFirstField, "true");
    EXPECT_EQ(texts.TopFieldFirst, "false");
    EXPECT_TRUE(texts.ErrorVisible);
    EXPECT_EQ(texts.Error, "STREAM ERRORS");

    const Lines faults = ListPictureFaults(q.Faults);
    ASSERT_EQ(faults.size(), 2u);
    // Structure, coding type and the three flags checked above have texts of their own and are not
    // repeated in the memo. The 32 bytes fill two rows exactly, so no third row may follow.
    const Lines expected = Concat(faults, {
                                              "",
                                              "temporal_reference               = 1023",
                                              "vbv_delay                        = 0x00AB",
                                              "full_pel_forward_vector          = true",
                                              "full_pel_backward_vector         = false",
                                              "forward_f_code                   = 7",
                                              "backward_f_code                  = 3",
                                              "padding before extension         = 5",
                                              "extension_start_code             = 0x000001B5",
                                              "extension_start_code_indentifier = 0x08",
                                              "f_code[0][0] forward horizonal   = 0xF",
                                              "f_code[0][1] forward vertical    = 0x1",
                                              "f_code[1][0] backward horizonal  = 0xA",
                                              "f_code[1][1] backward vertical   = 0x0",
                                              "intra_dc_precision               = 11 bits",
                                              "frame_pred_frame_dct             = true",
                                              "concealment_motion_vectors       = false",
                                              "q_scale_type                     = true",
                                              "intra_vlc_format                 = false",
                                              "alternate_scan                   = true",
                                              "chroma_420_type                  = false",
                                              "composite_display_flag           = true",
                                              "padding before next start code   = 2",
                                              "",
                                              "Offset 0x0000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
                                              "Offset 0x0010: B0 B1 B2 B3 B4 B5 B6 B7 B8 B9 BA BB BC BD BE BF",
                                          });
    EXPECT_EQ(texts.MemoLines, expected);
    ExpectAlignedEquals(texts.MemoLines);
}

TEST(ViewerText, PictureViewGlitchesAndUnknowns)
{
    TPictureHeader q = HandMadePicture();
    q.picture_structure = 0;
    q.picture_coding_type = 0;
    q.Faults = pcChroma420Type;
    const TPictureViewTexts texts = BuildPictureView(q);
    EXPECT_EQ(texts.Structure, "unknown");
    EXPECT_EQ(texts.CodingType, "unknown");
    EXPECT_TRUE(texts.ErrorVisible);
    EXPECT_EQ(texts.Error, "STREAM GLITCHES");
    // The same record without its fault: the heading goes, and the memo starts directly with its
    // first field.
    q.Faults = 0;
    const TPictureViewTexts clean = BuildPictureView(q);
    EXPECT_FALSE(clean.ErrorVisible);
    EXPECT_EQ(clean.MemoLines.front(), "temporal_reference               = 1023");
}

// The texts of records that the engine parsed from builder streams.
class ViewerTextOverEngine : public testing::Test {
protected:
    // The fixture is built anew for each test, so the files of one test are not seen by another,
    // and the folder lasts as long as the engine may read from it.
    Build::TempDir Dir;

    // Steps the engine through the stream and gathers what each step leaves in Sequences. The
    // records are copied, so they outlive the engine, which ends with this call.
    std::vector<TSequenceHeader> Parse(const std::vector<std::uint8_t>& stream)
    {
        TTelvarinReader engine(Build::WriteSplit(Dir, stream), DefaultStepSize);
        std::vector<TSequenceHeader> all;
        bool end = false;
        while (!end) {
            end = engine.Step();
            // This stands after the step and before the loop looks at end, so the sequences of the
            // last step are kept too. It counts on Sequences holding just the new ones after each
            // step; otherwise the size checks of the callers would find duplicates.
            all.insert(all.end(), engine.Sequences.begin(), engine.Sequences.end());
        }
        return all;
    }
};

TEST_F(ViewerTextOverEngine, SequenceWithBothMatricesAndFaults)
{
    Build::SequenceHeaderFields header;
    header.load_intra_quantiser_matrix = true;
    header.load_non_intra_quantiser_matrix = true;
    for (std::size_t i = 0; i < 64; ++i) {
        // The values run from 8 to 71, so none of them is zero.
        header.intra_quantiser_matrix[i] = static_cast<std::uint8_t>(8 + i);
        header.non_intra_quantiser_matrix[i] = 16;
    }
    header.constrained_parameters_flag = 1; // glitch
    Build::SequenceExtensionFields extension;
    // With n and d both 1 the factor is 2 / 2: the rate stays 29.97 but is shown as 29.970 fps,
    // the form with an extension.
    extension.frame_rate_extension_n = 1; // error
    extension.frame_rate_extension_d = 1;
    Build::StreamBuilder b;
    b.Sequence(header, extension).Gop().Picture().SequenceEnd();
    const std::vector<TSequenceHeader> sequences = Parse(b.Data());
    ASSERT_EQ(sequences.size(), 1u);
    const TSequenceHeader& s = sequences[0];
    // The mask lets other faults of the built stream pass; the test needs these two, one glitch
    // and one error, and ERRORS below must win.
    ASSERT_EQ(s.Faults & (sqConstrainedParameters | sqFrameRateExtensionN),
              sqConstrainedParameters | sqFrameRateExtensionN);

    const TSequenceViewTexts texts = BuildSequenceView(s);
    EXPECT_EQ(texts.Size, "720x480");
    EXPECT_EQ(texts.AspectRatio, "4:3");
    EXPECT_EQ(texts.FrameRate, "29.970 fps");
    EXPECT_EQ(texts.BitRate, "9,800 kbps");
    EXPECT_EQ(texts.Error, "STREAM ERRORS");

    const Lines faults = ListSequenceFaults(s.Faults);
    const Lines& memo = texts.MemoLines;
    // Beyond the faults there are 11 lines: a blank one, nine fields and another blank one.
    // Greater than, not equal, because at least one dump line must follow. This check also keeps
    // the indexing below within the memo.
    ASSERT_GT(memo.size(), faults.size() + 11);
    EXPECT_EQ(Lines(memo.begin(), memo.begin() + static_cast<long>(faults.size())), faults);
    // Counts from the first line after the faults, so the numbers below don't depend on how many
    // faults the stream has.
    const auto at = [&](std::size_t i) { return memo[faults.size() + i]; };
    EXPECT_EQ(at(0), "");
    EXPECT_EQ(at(1), "profile_and_level_indication     = Main Profile@Main Level");
    EXPECT_EQ(at(2), "chroma_format                    = 4:2:0");
    EXPECT_EQ(at(3), "vbv_buffer_size                  = 224 kB");
    EXPECT_EQ(at(4), "load_intra_quantiser_matrix      = true");
    EXPECT_EQ(at(5), "load_non_intra_quantiser_matrix  = true");
    EXPECT_EQ(at(6), "extension_start_code             = 0x000001B5");
    EXPECT_EQ(at(7), "extension_start_code_indentifier = 0x01");
    EXPECT_EQ(at(8), "frame_rate_extension_n           = 1");
    EXPECT_EQ(at(9), "frame_rate_extension_d           = 1");
    EXPECT_EQ(at(10), "");
    // The dump covers every header byte, both matrices included.
    ASSERT_GE(s.HeaderBytes.size(), 12u + 128u);
    // Skips the faults and the 11 lines checked above; all the rest must be the dump, as this
    // record has nothing left out.
    const Lines dump(memo.begin() + static_cast<long>(faults.size() + 11), memo.end());
    EXPECT_EQ(dump, HexDumpLines(s.HeaderBytes));
    // Rounds up to whole rows: 140 bytes would give 155 / 16 = 9 lines, the last one with 12
    // bytes.
    EXPECT_EQ(dump.size(), (s.HeaderBytes.size() + 15) / 16);
    // The 26 characters are the 15 of the offset and its spacing and the 11 of four bytes. They
    // show that the kept bytes begin with the start code itself.
    EXPECT_EQ(dump.front().substr(0, 26), "Offset 0x0000: 00 00 01 B3");
}

TEST_F(ViewerTextOverEngine, PictureWithCompositeDisplayFields)
{
    Build::PictureCodingExtensionFields extension;
    // The flag brings 20 more bits into the extension, the fields set below. They must be read as
    // fields: the padding before the next start code is expected to be 0.
    extension.composite_display_flag = 1;
    extension.v_axis = 1;
    extension.field_sequence = 5;
    extension.sub_carrier = 1;
    extension.burst_amplitude = 0x55;
    extension.sub_carrier_phase = 0xAA;
    extension.intra_dc_precision = 2;
    Build::StreamBuilder b;
    b.Sequence().Gop().Picture({}, extension).SequenceEnd();
    const std::vector<TSequenceHeader> sequences = Parse(b.Data());
    ASSERT_EQ(sequences.size(), 1u);
    ASSERT_EQ(sequences[0].Pictures.size(), 1u);
    const TPictureHeader& q = sequences[0].Pictures[0];
    const TPictureViewTexts texts = BuildPictureView(q);
    EXPECT_EQ(texts.Structure, "Frame");
    EXPECT_EQ(texts.CodingType, "I");
    EXPECT_EQ(texts.TopFieldFirst, "true");
    const Lines& memo = texts.MemoLines;
    // Compares whole lines, so the spaces before the "=" count as well. The place in the memo is
    // left open here; PictureViewWithFaults checks the order.
    const auto has = [&](const std::string& line) { return std::find(memo.begin(), memo.end(), line) != memo.end(); };
    EXPECT_TRUE(has("composite_display_flag           = true"));
    EXPECT_TRUE(has("padding before next start code   = 0"));
    EXPECT_TRUE(has("intra_dc_precision               = 10 bits"));
    EXPECT_TRUE(has("vbv_delay                        = 0xFFFF"));
    EXPECT_TRUE(has("extension_start_code_indentifier = 0x08"));
    EXPECT_TRUE(has("f_code[0][0] forward horizonal   = 0xF"));
    const Lines dump = HexDumpLines(q.HeaderBytes);
    // Without this an empty dump would match the empty tail of the memo and the comparison below
    // would prove nothing.
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ(Lines(memo.end() - static_cast<long>(dump.size()), memo.end()), dump);
    EXPECT_EQ(dump.front().substr(0, 26), "Offset 0x0000: 00 00 01 00");
    ExpectAlignedEquals(memo);
}

TEST(ViewerText, WhatTheRecordsDidNotKeepIsSaidAfterTheDumpAndTheMemo)
{
    TSequenceHeader s = HandMadeSequence();
    s.HeaderBytes = Counting(18);
    // A large count shows the grouping by thousands; the picture below has a count of 1 for the
    // singular "byte".
    s.HeaderBytesNotKept = 1073741824;
    s.Pictures.resize(3);
    // The three listed pictures are not part of this count; the text gives the two numbers apart.
    s.PicturesNotKept.Count = 4737856;
    s.Pictures[0].HeaderBytes = Counting(16);
    s.Pictures[0].HeaderBytesNotKept = 1;

    const Lines sequenceMemo = BuildSequenceView(s).MemoLines;
    ASSERT_GE(sequenceMemo.size(), 5u);
    // The note about the bytes follows the last dump row directly, while the one about the
    // pictures is set off by a blank line and closes the memo.
    const Lines sequenceTail(sequenceMemo.end() - 5, sequenceMemo.end());
    EXPECT_EQ(sequenceTail, (Lines{
                                "Offset 0x0000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
                                "Offset 0x0010: B0 B1",
                                "1,073,741,824 more bytes of stuffing or extra information not kept",
                                "",
                                "3 pictures listed; 4,737,856 more pictures of this sequence were counted but not kept",
                            }));

    const Lines pictureMemo = BuildPictureView(s.Pictures[0]).MemoLines;
    ASSERT_GE(pictureMemo.size(), 2u);
    EXPECT_EQ(pictureMemo[pictureMemo.size() - 2], "Offset 0x0000: A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF");
    EXPECT_EQ(pictureMemo.back(), "1 more byte of stuffing or extra information not kept");

    // A record that kept everything says nothing of the kind.
    for (const std::string& line : BuildSequenceView(HandMadeSequence()).MemoLines)
        EXPECT_EQ(line.find("not kept"), std::string::npos) << line;
}

} // namespace
} // namespace Telvarin
