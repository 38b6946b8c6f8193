// Texts of the progress panel, the Summary page and the status line.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "StreamBuilder.h"
#include "analysis/Statistics.h"
#include "analysis/TelvarinReader.h"
#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "text/ProgressText.h"

using namespace Telvarin;
using Strings = std::vector<std::string>;

namespace {

// Checks the texts shown while files are read and after a run: the percentage of the progress bar,
// the status and message texts, the fault lists and the whole Summary. Most tests call a text
// function directly or fill a TStatistics by hand and pass it to BuildSummaryTexts, so that counts
// can be chosen freely. The last test gets its statistics from the engine instead, over a stream
// it builds itself. The expected percentages have a decimal point, so the fixture sets the
// separators before each test.
class ProgressTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetNumberSeparators({",", "."}); }
};

// ---- Progress bar ----

struct TProgressCase {
    const char* Name;
    std::vector<std::uint64_t> SizesInBytes;
    // May equal the number of files, which stands for a finished run.
    int FileIndex;
    // Counted in bytes from the start of the current file, unlike the sizes handed to
    // ProgressPercent, which are in units.
    std::uint64_t Position;
    int Expected;
};

// Running totals with one entry more than sizes: {10, 10} gives {0, 10, 20}. Entry i is what lies
// before file i, and the last entry is the total.
std::vector<std::uint64_t> Starts(const std::vector<std::uint64_t>& sizes)
{
    std::vector<std::uint64_t> starts{0};
    for (std::uint64_t size : sizes)
        starts.push_back(starts.back() + size);
    return starts;
}

// Up to 65535 units the result is (done * 100 + 1) / (total + 1), rounded down, where done is the
// units of the earlier files plus those read of the current one. For 1,200 of 1,500 bytes that is
// (100 + 1) / 2 = 50, so a single small file read to its end shows 50, and 100 comes with the
// finished run.
TEST_F(ProgressTextTest, ProgressPercentFollowsTheUnitArithmetic)
{
    constexpr std::uint64_t SixGigabytes = 6'000'000'000ULL;
    // A position of 8'193 would be 8 units, but the file has 1, so 1 is used. Bytes short of a
    // full unit are dropped: 999 counts as 0. In the 6 GB case nearly read, done is 5,940,000 and
    // 5,940,001 / 60,000 gives 99.
    const TProgressCase cases[] = {
        {"first call of a run", {1'500}, 0, 0, 0},
        {"1,500 bytes read up to 1,200", {1'500}, 0, 1'200, 50},
        {"position past the file's units is capped", {1'500}, 0, 8'193, 50},
        {"position below one unit adds nothing", {5'000}, 0, 999, 0},
        {"second of two files", {10'000, 10'000}, 1, 5'000, 71}, // (15 * 100 + 1) / 21
        {"finished run is 100 whatever the sizes", {10'000, 10'000}, 2, 0, 100},
        {"above 65535 units: (done + 1) / (total / 100)", {100'000'000, 100'000'000}, 1, 0, 50},
        {"a 6 GB file half read", {SixGigabytes}, 0, SixGigabytes / 2, 50},
        {"a 6 GB file nearly read", {SixGigabytes}, 0, SixGigabytes / 100 * 99, 99},
        {"after a 6 GB file", {SixGigabytes, 2'000}, 1, 1'000, 100}, // (6,000,001 + 1) / 60,000
        {"many empty files", {0, 0, 0, 0}, 2, 0, 40},                // (2 * 100 + 1) / 5
    };
    for (const TProgressCase& c : cases) {
        // The case gives bytes, and the conversion turns an empty file into one unit. That is why
        // four empty files still make a total of 4 and show progress.
        std::vector<std::uint64_t> units;
        for (std::uint64_t bytes : c.SizesInBytes)
            units.push_back(FileSizeUnits(bytes));
        EXPECT_EQ(ProgressPercent(units, Starts(units), c.FileIndex, c.Position), c.Expected) << c.Name;
    }
}

TEST_F(ProgressTextTest, ProgressPercentForTotalTwoHundredThousandUnits)
{
    const std::vector<std::uint64_t> units{100'000, 100'000};
    // done = 100,000: 100,001 / 2,000 = 50.
    EXPECT_EQ(ProgressPercent(units, Starts(units), 1, 0), 50);
    // done = 49,998 units of the first file: 49,999 / 2,000 = 24.
    EXPECT_EQ(ProgressPercent(units, Starts(units), 0, 49'998'000), 24);
    // One unit is 1,000 bytes, so this is done = 50,000: 50,001 / 2,000 = 25, just past the step
    // from 24.
    EXPECT_EQ(ProgressPercent(units, Starts(units), 0, 50'000'000), 25);
}

TEST_F(ProgressTextTest, FileSizeUnitsAreThousandsOfBytesAtLeastOne)
{
    // The division drops the rest, so 1'999 is still one unit. Raising 0 to 1 gives an empty file
    // a share of the bar and keeps the total above zero.
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 1},
        {1, 1},
        {999, 1},
        {1'000, 1},
        {1'999, 1},
        {2'000, 2},
        {1'500'999, 1'500},
        {4'294'967'295ULL, 4'294'967},
        {6'000'000'000ULL, 6'000'000}, // beyond 32 bits
    };
    for (const auto& [bytes, units] : cases)
        EXPECT_EQ(FileSizeUnits(bytes), units) << bytes;
}

// ---- Status line ----

TEST_F(ProgressTextTest, ElapsedTimeHasThreeMillisecondDigits)
{
    // The rest below a second is padded with zeros to three digits; without the padding 3'050
    // would read 3.50. Whole seconds are not grouped, as the largest 32-bit value shows.
    EXPECT_EQ(ElapsedText(12'034), "12.034 seconds");
    EXPECT_EQ(ElapsedText(3'050), "3.050 seconds");
    EXPECT_EQ(ElapsedText(7), "0.007 seconds");
    EXPECT_EQ(ElapsedText(0), "0.000 seconds");
    EXPECT_EQ(ElapsedText(1'000), "1.000 seconds");
    EXPECT_EQ(ElapsedText(0xFFFFFFFF), "4294967.295 seconds");
}

TEST_F(ProgressTextTest, StatusTexts)
{
    // The time is passed in as finished text, so these functions put it in place without
    // formatting it.
    const std::string t = "3.050 seconds";
    EXPECT_EQ(ReadingText("/video/a.m2v"), "Reading /video/a.m2v");
    // The arguments after the time are the files used and the files given. The note appears only
    // if fewer were used than given, and one used file is written without a number.
    EXPECT_EQ(CompleteText(t, 3, 3), "Complete: Total time 3.050 seconds");
    EXPECT_EQ(CompleteText(t, 2, 3), "Complete: Total time 3.050 seconds (only used first 2 files)");
    EXPECT_EQ(CompleteText(t, 1, 3), "Complete: Total time 3.050 seconds (only used first file)");
    EXPECT_EQ(CompleteText(t, 1, 1), "Complete: Total time 3.050 seconds");
    EXPECT_EQ(ErrorText("Ran out of files before reaching end", t),
              "ERROR: Ran out of files before reaching end (Total time 3.050 seconds)");
    EXPECT_EQ(ErrorText("Encountered empty file", "0.007 seconds"),
              "ERROR: Encountered empty file (Total time 0.007 seconds)");
    EXPECT_EQ(NoSequenceHeaderText(t), "ERROR: No sequence_header found (Total time 3.050 seconds)");
}

TEST_F(ProgressTextTest, MessageBoxTexts)
{
    // Both states arrive as text, and a transition from a state to itself is reported like any
    // other.
    EXPECT_EQ(IllegalTransitionText("stRunning", "stRunning"), "Illegal transition: stRunning to stRunning");
    EXPECT_EQ(UnableToOpenText("/tmp/x.m2v"), "Unable to open /tmp/x.m2v");
    // These are constants, so STREQ is needed to compare their characters; EQ would compare
    // addresses.
    EXPECT_STREQ(MultipleAddText, "Do you want to add all files in that folder with the same extension?");
    EXPECT_STREQ(MultipleAddCaption, "Multiple Add");
    EXPECT_STREQ(ZeroSizeText, "All files selected have zero size");
    EXPECT_STREQ(OutOfMemoryText, "Out of memory");
    EXPECT_STREQ(ErrorCaption, "Error");
    EXPECT_STREQ(FatalErrorCaption, "Fatal Error");
}

// ---- Fault lists ----

TEST_F(ProgressTextTest, SequenceFaultsAreListedErrorsFirst)
{
    // The mask sets the twelve lowest bits, and each gives one line. The glitches, marked with G,
    // come after all the errors, including those of later headers.
    const Strings all = ListSequenceFaults(0x0FFF);
    const Strings expected = {
        "general: no pictures in sequence",
        "general: pictures with stream errors in sequence",
        "sequence_header: marker_bit not set",
        "sequence_extension: extension_start_code not 0x000001B5",
        "sequence_extension: extension_start_code_identifier not 0x01",
        "sequence_extension: marker_bit not set",
        "sequence_extension: frame_rate_extension_n not zero",
        "sequence_extension: frame_rate_extension_d not zero",
        "general G: pictures with stream glitches in sequence",
        "sequence_header G: constrained_parameters_flag set",
        "sequence_extension G: profile_and_level_indication not MP@ML",
        "sequence_extension G: chroma_format not 4:2:0",
    };
    EXPECT_EQ(all, expected);
    EXPECT_EQ(ListSequenceFaults(0), Strings{});
    // The lines follow the order of the list, not the order in which the flags are written here.
    EXPECT_EQ(ListSequenceFaults(sqChromaFormat | sqNoPictures),
              (Strings{"general: no pictures in sequence", "sequence_extension G: chroma_format not 4:2:0"}));
}

TEST_F(ProgressTextTest, PictureFaultsAreListedErrorsFirst)
{
    // Sets the lowest 22 bits. The size is asserted first because the checks below index into the
    // list.
    const Strings all = ListPictureFaults(0x003FFFFF);
    ASSERT_EQ(all.size(), 22u);
    EXPECT_EQ(all.front(), "general: first picture is not I");
    EXPECT_EQ(all[1], "general: field has progressive_frame set");
    EXPECT_EQ(all[5], "general: progressive_sequence+top_field_first w/o repeat_first_field");
    // The last of 13 errors, at index 12; the 9 glitches begin right after it.
    EXPECT_EQ(all[12], "picture_coding_ext: non-zero padding before next start code");
    EXPECT_EQ(all[13], "general G: top field not accompanied by bottom field");
    EXPECT_EQ(all.back(), "picture_coding_ext G: progressive_frame without frame_pred_frame_dct");
    EXPECT_EQ(ListPictureFaults(pcBackwardFCode | pcCodingType),
              (Strings{"picture_header: picture_coding_type is not I, P, or B",
                       "picture_header G: backward_f_code not 0x7"}));
}

// ---- Summary ----

TEST_F(ProgressTextTest, NoSequenceWithoutErrorsGivesSixLinesAndKeepsTheLabels)
{
    TStatistics s;
    s.Sequences = 2;
    s.Pictures = 5;
    s.Frames = 4;
    // One error and one glitch together: the error decides the label, which reads STREAM ERRORS
    // rather than STREAM GLITCHES.
    s.SequenceFaults = sqHeaderMarkerBit | sqPictureGlitches;
    s.PictureFaults = pcTopFieldAlone;
    const TSummaryTexts texts = BuildSummaryTexts(s);

    EXPECT_EQ(texts.TotalLabel, "2 Sequences, 5 Pictures");
    EXPECT_EQ(texts.ProgressiveLabel, "");
    // With no sequence, picture or frame without errors there is nothing to divide by or to list,
    // so the percentages, sizes, ratios and rates are left out.
    EXPECT_EQ(texts.SummaryLines, (Strings{
                                      "Sequences: 0 without errors, 2 total",
                                      "Pictures:  0 without errors, 5 total",
                                      "Frames:    0 without errors, 4 total",
                                      "",
                                      "Progressive Sequences: 0 without errors",
                                      "Progressive Frames:    0 without errors",
                                  }));
    // No value is not the same as an empty text: here the label is to keep what it shows, while an
    // empty string would clear it.
    EXPECT_FALSE(texts.SizeLabel.has_value());
    EXPECT_FALSE(texts.AspectRatioLabel.has_value());
    EXPECT_FALSE(texts.FrameRateLabel.has_value());
    EXPECT_TRUE(texts.ErrorLabelVisible);
    EXPECT_EQ(texts.ErrorLabel, "STREAM ERRORS");
    // Sequence faults come first and picture faults after an empty line, so a glitch of a sequence
    // stands before a fault of a picture.
    EXPECT_EQ(texts.FaultLines, (Strings{
                                    "sequence_header: marker_bit not set",
                                    "general G: pictures with stream glitches in sequence",
                                    "",
                                    "general G: top field not accompanied by bottom field",
                                }));
    // The grid has at least two rows even without a cadence; the tab is what gets hidden.
    EXPECT_EQ(texts.CadenceRowCount, 2);
    EXPECT_FALSE(texts.CadenceTabVisible);
}

TEST_F(ProgressTextTest, EmptyStatisticsShowNone)
{
    const TStatistics s;
    const TSummaryTexts texts = BuildSummaryTexts(s);
    EXPECT_EQ(texts.TotalLabel, "0 Sequences, 0 Pictures");
    // The six lines with counts stay even when all counts are zero.
    EXPECT_EQ(texts.SummaryLines.size(), 6u);
    EXPECT_FALSE(texts.ErrorLabelVisible);
    EXPECT_EQ(texts.FaultLines, Strings{"None"});
}

TEST_F(ProgressTextTest, FullSummaryListsSizesAspectRatiosAndFrameRatesInTableOrder)
{
    TStatistics s;
    s.Sequences = 41;
    s.Pictures = 1230;
    s.Frames = 615;
    // Percentages are taken of the items without errors, not of the totals: 39 of 40 sequences is
    // 97.5 and 75 of 600 frames is 12.5.
    s.SequencesWithoutErrors = 40;
    s.PicturesWithoutErrors = 1200;
    s.FramesWithoutErrors = 600;
    s.ProgressiveSequences = 39;
    s.ProgressiveFrames = 75;
    s.AspectRatios[2] = 30; // 4:3
    s.AspectRatios[0] = 10; // unknown codes
    s.FrameRates[1] = 31;   // 23.976 fps, listed after 29.97 fps whatever the counts
    s.FrameRates[4] = 9;    // 29.97 fps
    // Pairs of a size and its count. With OtherCount they add up to the 40 sequences without
    // errors, as do the aspect ratios (30 + 10) and the frame rates (31 + 9), so each group of
    // percentages sums to 100.
    s.Sizes.Entries = {{{720, 480}, 31}, {{704, 576}, 8}};
    s.Sizes.OtherCount = 1;
    s.SequenceFaults = sqConstrainedParameters;
    const TSummaryTexts texts = BuildSummaryTexts(s);

    EXPECT_EQ(texts.TotalLabel, "41 Sequences, 1230 Pictures");
    EXPECT_EQ(texts.ProgressiveLabel, "97.5% of Sequences, 12.5% of Frames");
    EXPECT_EQ(texts.SummaryLines, (Strings{
                                      "Sequences: 40 without errors, 41 total",
                                      "Pictures:  1200 without errors, 1230 total",
                                      "Frames:    600 without errors, 615 total",
                                      "",
                                      "Progressive Sequences: 39 without errors",
                                      "Progressive Frames:    75 without errors",
                                      "97.5% of Sequences without errors are progressive",
                                      "12.5% of Frames without errors are progressive",
                                      "",
                                      "Size 720x480: 31 Sequences without errors (77.5%)",
                                      "Size 704x576: 8 Sequences without errors (20.0%)",
                                      "Other Sizes: 1 Sequences without errors (2.5%)",
                                      "4:3 Aspect Ratio: 30 Sequences without errors (75.0%)",
                                      "Unknown Aspect Ratio: 10 Sequences without errors (25.0%)",
                                      "Frame Rate 29.97 fps: 9 Sequences without errors (22.5%)",
                                      "Frame Rate 23.976 fps: 31 Sequences without errors (77.5%)",
                                  }));
    // Two listed entries are enough for "multiple", and the label points to the Summary instead of
    // choosing the most frequent one.
    EXPECT_EQ(texts.SizeLabel, std::optional<std::string>("multiple (see Summary)"));
    EXPECT_EQ(texts.AspectRatioLabel, std::optional<std::string>("multiple (see Summary)"));
    EXPECT_EQ(texts.FrameRateLabel, std::optional<std::string>("multiple (see Summary)"));
    EXPECT_TRUE(texts.ErrorLabelVisible);
    // The sequences have nothing but a glitch set, so the label is the milder of the two.
    EXPECT_EQ(texts.ErrorLabel, "STREAM GLITCHES");
    EXPECT_EQ(texts.FaultLines, Strings{"sequence_header G: constrained_parameters_flag set"});
}

struct TCategoryCase {
    // The code from the sequence header serves as the index into the counters, and 0 is the place
    // for unknown codes.
    unsigned Index;
    const char* Label;
    const char* Line; // for a count of 1 out of 1
};

TEST_F(ProgressTextTest, EveryAspectRatioAndFrameRateHasItsLabelAndLine)
{
    const TCategoryCase aspects[] = {
        {2, "4:3", "4:3 Aspect Ratio: 1 Sequences without errors (100.0%)"},
        {3, "16:9", "16:9 Aspect Ratio: 1 Sequences without errors (100.0%)"},
        {4, "2.21", "2.21 Aspect Ratio: 1 Sequences without errors (100.0%)"},
        {1, "1:1", "1:1 Aspect Ratio: 1 Sequences without errors (100.0%)"},
        {0, "unknown", "Unknown Aspect Ratio: 1 Sequences without errors (100.0%)"},
    };
    for (const TCategoryCase& c : aspects) {
        TStatistics s;
        s.SequencesWithoutErrors = 1;
        s.AspectRatios[c.Index] = 1;
        const TSummaryTexts texts = BuildSummaryTexts(s);
        EXPECT_EQ(texts.AspectRatioLabel, std::optional<std::string>(c.Label));
        // With a sequence without errors present, a group that has no counts gives an empty label.
        // This differs from the test without such a sequence, where the labels have no value.
        EXPECT_EQ(texts.FrameRateLabel, std::optional<std::string>(""));
        EXPECT_EQ(texts.SizeLabel, std::optional<std::string>(""));
        // The last line can be checked because no frame rate is counted, and the frame rates are
        // the one group that would follow.
        EXPECT_EQ(texts.SummaryLines.back(), c.Line);
    }
    const TCategoryCase rates[] = {
        {4, "29.97 fps", "Frame Rate 29.97 fps: 1 Sequences without errors (100.0%)"},
        {5, "30 fps", "Frame Rate 30 fps: 1 Sequences without errors (100.0%)"},
        {1, "23.976 fps", "Frame Rate 23.976 fps: 1 Sequences without errors (100.0%)"},
        {2, "24 fps", "Frame Rate 24 fps: 1 Sequences without errors (100.0%)"},
        {3, "25 fps", "Frame Rate 25 fps: 1 Sequences without errors (100.0%)"},
        {7, "59.94 fps", "Frame Rate 59.94 fps: 1 Sequences without errors (100.0%)"},
        {8, "60 fps", "Frame Rate 60 fps: 1 Sequences without errors (100.0%)"},
        {6, "50 fps", "Frame Rate 50 fps: 1 Sequences without errors (100.0%)"},
        {0, "unknown", "Unknown Frame Rate: 1 Sequences without errors (100.0%)"},
    };
    for (const TCategoryCase& c : rates) {
        TStatistics s;
        s.SequencesWithoutErrors = 1;
        s.FrameRates[c.Index] = 1;
        const TSummaryTexts texts = BuildSummaryTexts(s);
        EXPECT_EQ(texts.FrameRateLabel, std::optional<std::string>(c.Label));
        // Frame rates close the Summary, so their line is the last one whatever the other groups
        // hold.
        EXPECT_EQ(texts.SummaryLines.back(), c.Line);
    }
}

// The label depends on the listed entries alone. The one other sequence shows up in the Summary,
// where 3 of 4 is 75.0% and 1 of 4 is 25.0%, but does not turn the label into "multiple".
TEST_F(ProgressTextTest, OneListedSizeKeepsItsLabelBesideOtherSizes)
{
    TStatistics s;
    s.SequencesWithoutErrors = 4;
    s.FramesWithoutErrors = 8;
    s.Sizes.Entries = {{{1920, 1080}, 3}};
    s.Sizes.OtherCount = 1;
    const TSummaryTexts texts = BuildSummaryTexts(s);
    EXPECT_EQ(texts.SizeLabel, std::optional<std::string>("1920x1080"));
    // A share of zero is still written as long as its whole is not zero.
    EXPECT_EQ(texts.ProgressiveLabel, "0.0% of Sequences, 0.0% of Frames");
    // No aspect ratio or frame rate is counted, so the size lines are the last two.
    const Strings tail(texts.SummaryLines.end() - 2, texts.SummaryLines.end());
    EXPECT_EQ(tail, (Strings{"Size 1920x1080: 3 Sequences without errors (75.0%)",
                             "Other Sizes: 1 Sequences without errors (25.0%)"}));
}

TEST_F(ProgressTextTest, ProgressiveLabelNamesOnlyNonZeroWholes)
{
    TStatistics s;
    // SequencesWithoutErrors stays 0, so the part about sequences is dropped rather than divided
    // by zero, and 39 of 40 frames remains as 97.5%.
    s.FramesWithoutErrors = 40;
    s.ProgressiveFrames = 39;
    EXPECT_EQ(BuildSummaryTexts(s).ProgressiveLabel, "97.5% of Frames");
    // Frames without errors and no sequence without errors cannot come from
    // the engine, but the lines still follow their own tests.
    EXPECT_EQ(BuildSummaryTexts(s).SummaryLines.back(), "97.5% of Frames without errors are progressive");
}

TEST_F(ProgressTextTest, PictureFaultsAloneStartWithAnEmptyLine)
{
    TStatistics s;
    s.PictureFaults = pcFullPelForward;
    const TSummaryTexts texts = BuildSummaryTexts(s);
    // The label follows the faults of the sequences; a picture fault without one there leaves it
    // hidden.
    EXPECT_FALSE(texts.ErrorLabelVisible);
    // The empty line that sets off the picture faults is written even when no sequence fault comes
    // before it.
    EXPECT_EQ(texts.FaultLines, (Strings{"", "picture_header G: full_pel_forward_vector not zero"}));
}

TEST_F(ProgressTextTest, CadenceGridRowsAndTab)
{
    struct TCase {
        int Entries;
        std::uint32_t Other;
        int Rows;
        bool Visible;
    };
    // The rows are one more than the entries, plus one if there are others, and at least 2: 3
    // entries with others give 1 + 3 + 1 = 5. Others without a listed entry add no row and do not
    // show the tab.
    const TCase cases[] = {{0, 0, 2, false}, {0, 5, 2, false}, {1, 0, 2, true}, {3, 0, 4, true}, {3, 2, 5, true}};
    for (const TCase& c : cases) {
        TStatistics s;
        for (int i = 0; i < c.Entries; ++i) {
            TCadence cadence;
            // Gives each cadence a different value, so that the entries are distinct as they would
            // be in a histogram.
            cadence.RepeatFirstField = static_cast<std::uint32_t>(i);
            s.Cadences.Entries.push_back({cadence, 1});
        }
        s.Cadences.OtherCount = c.Other;
        const TSummaryTexts texts = BuildSummaryTexts(s);
        EXPECT_EQ(texts.CadenceRowCount, c.Rows) << c.Entries << " entries, " << c.Other << " others";
        EXPECT_EQ(texts.CadenceTabVisible, c.Visible);
    }
}

// The Summary of a real run over a built stream: two interlaced 720x480
// sequences, a progressive 1280x720 16:9 23.976 fps one and one with a
// header error.
TEST_F(ProgressTextTest, SummaryOfABuiltStream)
{
    using namespace Telvarin::Builder;
    StreamBuilder stream;
    PictureHeaderFields intra;
    PictureHeaderFields predicted;
    predicted.temporal_reference = 1;
    predicted.picture_coding_type = 2;
    // Two sequences with default headers, which the expected lines show as 720x480, 4:3 and 29.97
    // fps.
    for (int i = 0; i < 2; ++i)
        stream.Sequence().Gop().Picture(intra).Picture(predicted);

    SequenceHeaderFields hd;
    hd.horizontal_size_value = 1280;
    hd.vertical_size_value = 720;
    hd.aspect_ratio_information = 3;
    hd.frame_rate_code = 1;
    SequenceExtensionFields progressive;
    progressive.progressive_sequence = 1;
    PictureCodingExtensionFields frame;
    frame.progressive_frame = 1;
    // In a progressive sequence top_field_first without repeat_first_field is a picture error, so
    // it is cleared here. Likewise a progressive frame without frame_pred_frame_dct counts as a
    // glitch, hence the next line. Either would change the fault lines expected at the end.
    frame.top_field_first = 0;
    frame.frame_pred_frame_dct = 1;
    frame.chroma_420_type = 1;
    stream.Sequence(hd, progressive).Gop().Picture(intra, frame).Picture(predicted, frame);

    SequenceHeaderFields broken;
    // The cleared bit takes the sequence out of the counts without errors, and its two pictures
    // with it: 3 of 4 sequences and 6 of 8 pictures remain.
    broken.marker_bit = 0;
    stream.Sequence(broken).Gop().Picture(intra).Picture(predicted).SequenceEnd();

    // Has to outlive the engine that reads its files; being declared first, it is destroyed after
    // it.
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, stream.Data());
    TTelvarinReader engine(files, DefaultStepSize);
    // The stream is short enough for one step of the default size. A result of false would mean
    // unfinished statistics, so the test stops there.
    ASSERT_TRUE(engine.Step());
    const TSummaryTexts texts = BuildSummaryTexts(engine.Statistics);

    EXPECT_EQ(texts.TotalLabel, "4 Sequences, 8 Pictures");
    // 1 of the 3 sequences and 2 of the 6 frames without errors are progressive, so both shares
    // are 33.3%.
    EXPECT_EQ(texts.ProgressiveLabel, "33.3% of Sequences, 33.3% of Frames");
    EXPECT_EQ(texts.SummaryLines, (Strings{
                                      "Sequences: 3 without errors, 4 total",
                                      "Pictures:  6 without errors, 8 total",
                                      "Frames:    6 without errors, 8 total",
                                      "",
                                      "Progressive Sequences: 1 without errors",
                                      "Progressive Frames:    2 without errors",
                                      "33.3% of Sequences without errors are progressive",
                                      "33.3% of Frames without errors are progressive",
                                      "",
                                      "Size 720x480: 2 Sequences without errors (66.7%)",
                                      "Size 1280x720: 1 Sequences without errors (33.3%)",
                                      "4:3 Aspect Ratio: 2 Sequences without errors (66.7%)",
                                      "16:9 Aspect Ratio: 1 Sequences without errors (33.3%)",
                                      "Frame Rate 29.97 fps: 2 Sequences without errors (66.7%)",
                                      "Frame Rate 23.976 fps: 1 Sequences without errors (33.3%)",
                                  }));
    EXPECT_EQ(texts.SizeLabel, std::optional<std::string>("multiple (see Summary)"));
    EXPECT_TRUE(texts.ErrorLabelVisible);
    EXPECT_EQ(texts.ErrorLabel, "STREAM ERRORS");
    // A single line also shows that no picture had a fault, since picture faults would bring an
    // empty line with them.
    EXPECT_EQ(texts.FaultLines, Strings{"sequence_header: marker_bit not set"});
}

} // namespace
