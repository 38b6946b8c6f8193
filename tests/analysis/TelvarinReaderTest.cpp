// The step-wise driver over streams written to files.
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "Locations.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "stream/FileReader.h"
#include "syntax/Faults.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// The progress position must hold offsets of files beyond 4 GiB.
static_assert(std::is_same_v<decltype(std::declval<const TTelvarinReader&>().CurrentFilePosition()), std::int64_t>);

// Leaves just the two pairing marks of a picture's Faults, so that other faults do not disturb the
// comparison.
constexpr std::uint32_t LoneFieldBits = pcTopFieldAlone | pcBottomFieldAlone;

PictureHeaderFields Header(std::uint32_t temporal_reference, std::uint32_t picture_coding_type = IntraCoded)
{
    PictureHeaderFields fields;
    fields.temporal_reference = temporal_reference;
    fields.picture_coding_type = picture_coding_type;
    return fields;
}

// A field picture without faults of its own; 3 gives a frame picture.
PictureCodingExtensionFields Structure(std::uint32_t picture_structure)
{
    PictureCodingExtensionFields fields;
    fields.picture_structure = picture_structure;
    // MPEG-2 requires top_field_first to be 0 in a field picture, so only a frame picture sets it.
    fields.top_field_first = picture_structure == FramePicture ? 1 : 0;
    return fields;
}

// The width works as a label: a test gives each sequence its own and reads it back from
// horizontal_size to see which one it got.
SequenceHeaderFields Width(std::uint32_t horizontal_size_value)
{
    SequenceHeaderFields fields;
    fields.horizontal_size_value = horizontal_size_value;
    return fields;
}

std::vector<std::uint32_t> NumbersOf(const std::vector<TSequenceHeader>& sequences)
{
    std::vector<std::uint32_t> numbers;
    for (const TSequenceHeader& sequence : sequences)
        numbers.push_back(sequence.SequenceNumber);
    return numbers;
}

// The numbers expected of consecutive sequences: Numbers(20, 3) gives 20, 21, 22.
std::vector<std::uint32_t> Numbers(std::uint32_t first, std::uint32_t count)
{
    std::vector<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < count; ++i)
        numbers.push_back(first + i);
    return numbers;
}

// ---------------------------------------------------------------- construction

TEST(TTelvarinReaderConstruction, RejectsBadArgumentsWithTheirTexts)
{
    TempDir dir;
    const std::string file = dir.Write("one.m2v", StreamBuilder().Sequence().Picture().SequenceEnd().Data());

    ExpectThrowWithMessage<std::invalid_argument>([] { TTelvarinReader reader({}, DefaultStepSize); },
                                                  "no files listed");
    // The list is checked before the step size.
    ExpectThrowWithMessage<std::invalid_argument>([] { TTelvarinReader reader({}, 0); }, "no files listed");
    ExpectThrowWithMessage<std::invalid_argument>([&] { TTelvarinReader reader({file}, 0); }, "step size 0");
}

// The constructor itself opens the first file and looks for the first sequence header, so these
// failures appear before any call to Step. No header, a missing file and an empty file each give
// an exception type of their own.
TEST(TTelvarinReaderConstruction, ReportsAStreamWithoutSequenceHeaderAndInputFailures)
{
    TempDir dir;
    // Picture data and other start codes, but no 00 00 01 B3.
    const std::vector<std::string> noHeader =
        WriteSplit(dir, StreamBuilder().Bytes({0x00, 0x01, 0xB3}).Picture().UserData().SequenceEnd().Data(), {9});
    // The leading 00 01 B3 lacks one zero of the prefix and must not match. The cut at 9 splits
    // the data behind it, so the search has to pass into the second file before it reports the
    // end.
    ExpectThrowWithMessage<file_eof_error>([&] { TTelvarinReader reader(noHeader, DefaultStepSize); },
                                           FileEofErrorMessage);

    const std::string missing = (dir.Path() / "missing.m2v").string();
    ExpectThrowWithMessage<file_open_error>([&] { TTelvarinReader reader({missing}, DefaultStepSize); },
                                            FileOpenErrorMessage);

    const std::string empty = dir.Write("empty.m2v", {});
    ExpectThrowWithMessage<file_empty_error>([&] { TTelvarinReader reader({empty}, DefaultStepSize); },
                                             FileEmptyErrorMessage);
}

// ------------------------------------------------------------------- stepping

TEST(TTelvarinReaderStep, FortyFiveSequencesInStepsOfTwenty)
{
    StreamBuilder b;
    std::vector<std::int64_t> sequenceOffsets, pictureOffsets;
    for (std::uint32_t i = 0; i < 45; ++i) {
        sequenceOffsets.push_back(static_cast<std::int64_t>(b.Size()));
        b.Sequence(Width(100 + i)).Gop();
        pictureOffsets.push_back(static_cast<std::int64_t>(b.Size()));
        b.Picture(Header(0));
    }
    b.SequenceEnd();
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data());

    TTelvarinReader reader(files, DefaultStepSize);
    // The constructor has found the first header by now, but a sequence is listed and counted only
    // once it is closed.
    EXPECT_TRUE(reader.Sequences.empty());
    EXPECT_EQ(reader.Statistics.Sequences, 0u);

    struct Expected {
        bool Result;
        std::uint32_t First, Count;
    };
    // A step replaces Sequences but adds to Statistics: the lists hold 20, 20 and 5 sequences
    // while the total goes 20, 40, 45. The last step meets the end code before its 20 are full and
    // returns true.
    for (const Expected& step : {Expected{false, 0, 20}, Expected{false, 20, 20}, Expected{true, 40, 5}}) {
        SCOPED_TRACE(step.First);
        EXPECT_EQ(reader.Step(), step.Result);
        EXPECT_EQ(NumbersOf(reader.Sequences), Numbers(step.First, step.Count));
        EXPECT_EQ(reader.Statistics.Sequences, step.First + step.Count);
        for (const TSequenceHeader& sequence : reader.Sequences) {
            // SequenceNumber runs on over all steps, so it indexes the noted offsets directly; the
            // position within Sequences starts at 0 again in each step.
            const std::uint32_t n = sequence.SequenceNumber;
            EXPECT_EQ(sequence.horizontal_size, 100 + n);
            EXPECT_EQ(sequence.Faults, 0u);
            EXPECT_EQ(sequence.Start.FileIndex, 0);
            EXPECT_EQ(sequence.Start.FileOffset, sequenceOffsets[n]);
            ASSERT_EQ(sequence.Pictures.size(), 1u);
            EXPECT_EQ(sequence.Pictures[0].Start.FileIndex, 0);
            EXPECT_EQ(sequence.Pictures[0].Start.FileOffset, pictureOffsets[n]);
        }
    }
    EXPECT_EQ(reader.Statistics.Pictures, 45u);
    EXPECT_EQ(reader.Statistics.SequencesWithoutErrors, 45u);
    // There are 45 entries because the widths 100 to 144 are all different.
    EXPECT_EQ(reader.Statistics.Sizes.Entries.size(), 45u);
    EXPECT_EQ(reader.CurrentFileIndex(), 0);
    EXPECT_EQ(reader.CurrentFilePosition(), static_cast<std::int64_t>(b.Size()));
}

TEST(TTelvarinReaderStep, KeepsCompleteCopiesOfTheClosedSequences)
{
    StreamBuilder b;
    b.Sequence().Picture(Header(0)).Picture(Header(1, PredictiveCoded)).SequenceEnd();
    TempDir dir;
    TTelvarinReader reader(WriteSplit(dir, b.Data()), DefaultStepSize);
    ASSERT_TRUE(reader.Step());
    ASSERT_EQ(reader.Sequences.size(), 1u);
    const TSequenceHeader& sequence = reader.Sequences[0];
    const std::vector<std::uint8_t> sequenceStart = {0x00, 0x00, 0x01, 0xB3};
    ASSERT_GE(sequence.HeaderBytes.size(), 4u);
    // HeaderBytes begins with the start code itself, not with the first byte after it.
    EXPECT_EQ(std::vector<std::uint8_t>(sequence.HeaderBytes.begin(), sequence.HeaderBytes.begin() + 4), sequenceStart);
    ASSERT_EQ(sequence.Pictures.size(), 2u);
    EXPECT_EQ(sequence.Pictures[1].picture_coding_type, PredictiveCoded);
    EXPECT_EQ(sequence.Pictures[1].temporal_reference, 1u);
    EXPECT_FALSE(sequence.Pictures[1].HeaderBytes.empty());
}

// None of these codes may end a sequence, add a picture or raise a fault. In MPEG-2 0xAF is the
// highest slice code, 0xB0, 0xB1 and 0xB6 are reserved and 0xB4 is sequence_error_code.
TEST(TTelvarinReaderStep, OtherStartCodesArePassedOver)
{
    StreamBuilder b;
    b.Sequence().SequenceDisplayExtension().UserData().Gop().Picture(Header(0)).UserData();
    b.Extension(3, {0x00, 0x00, 0x00}).Slice(2).Slice(0xAF).StartCode(0xB0).StartCode(0xB1).StartCode(0xB4);
    b.Picture(Header(1, PredictiveCoded)).StartCode(0xB6).SequenceEnd();
    TempDir dir;
    TTelvarinReader reader(WriteSplit(dir, b.Data()), DefaultStepSize);
    ASSERT_TRUE(reader.Step());
    ASSERT_EQ(reader.Sequences.size(), 1u);
    EXPECT_EQ(reader.Sequences[0].Pictures.size(), 2u);
    EXPECT_EQ(reader.Sequences[0].Faults, 0u);
    EXPECT_EQ(reader.Statistics.PictureFaults, 0u);
}

TEST(TTelvarinReaderStep, GarbageBeforeTheFirstSequenceHeaderIsSkipped)
{
    StreamBuilder b;
    // A picture start code, an extension and broken prefixes, none of them B3.
    b.Bytes({0x47, 0x00, 0x00, 0x01, 0x00, 0xFF, 0x00, 0x01, 0xB3, 0x00, 0x00, 0x01, 0xB5, 0x12, 0xB3});
    // A B picture raises an error as the first of a sequence. The zero fault counts below
    // therefore show that it was dropped and not added to the sequence that follows.
    b.Picture(Header(0, BidirectionallyPredictiveCoded));
    const std::int64_t garbage = static_cast<std::int64_t>(b.Size());
    b.Sequence().Picture(Header(0)).SequenceEnd();
    TempDir dir;
    TTelvarinReader reader(WriteSplit(dir, b.Data()), DefaultStepSize);
    ASSERT_TRUE(reader.Step());
    ASSERT_EQ(reader.Sequences.size(), 1u);
    EXPECT_EQ(reader.Sequences[0].Start.FileOffset, garbage);
    EXPECT_EQ(reader.Sequences[0].Pictures.size(), 1u);
    EXPECT_EQ(reader.Statistics.Pictures, 1u);
    EXPECT_EQ(reader.Statistics.SequenceFaults, 0u);
    EXPECT_EQ(reader.Statistics.PictureFaults, 0u);
}

TEST(TTelvarinReaderStep, SequenceHeaderDirectlyFollowedByAnotherHasNoPictures)
{
    StreamBuilder b;
    // The second header closes the first sequence before any picture came. That counts as an
    // error: both sequences are in the total, but only one is in SequencesWithoutErrors.
    b.Sequence(Width(352)).Sequence(Width(720)).Picture(Header(0)).SequenceEnd();
    TempDir dir;
    TTelvarinReader reader(WriteSplit(dir, b.Data()), DefaultStepSize);
    ASSERT_TRUE(reader.Step());
    ASSERT_EQ(reader.Sequences.size(), 2u);
    EXPECT_EQ(reader.Sequences[0].horizontal_size, 352u);
    EXPECT_TRUE(reader.Sequences[0].Pictures.empty());
    EXPECT_EQ(reader.Sequences[0].Faults, sqNoPictures);
    EXPECT_EQ(reader.Sequences[1].Faults, 0u);
    EXPECT_EQ(reader.Statistics.Sequences, 2u);
    EXPECT_EQ(reader.Statistics.SequencesWithoutErrors, 1u);
    EXPECT_EQ(reader.Statistics.SequenceFaults, sqNoPictures);
}

// --------------------------------------------------------------- field pairing

struct PairingCase {
    const char* Name;
    std::vector<std::uint32_t> Structures; // picture_structure in stream order
    // Holds 0 for a picture without a mark and must be as long as Structures; the test asserts the
    // size before it indexes.
    std::vector<std::uint32_t> LoneMarks;  // pcTopFieldAlone / pcBottomFieldAlone per picture
    // Compared without a mask, so it has to name every bit the sequence gets, not only the one
    // from pairing.
    std::uint16_t SequenceFaults;
};

void PrintTo(const PairingCase& c, std::ostream* out)
{
    *out << c.Name;
}

class TTelvarinReaderPairing : public ::testing::TestWithParam<PairingCase> {};

// The sequence is closed once by the next sequence_header_code and once by
// the sequence_end_code: both closings must mark the same.
TEST_P(TTelvarinReaderPairing, MarksFieldsLeftWithoutPartner)
{
    const PairingCase& c = GetParam();
    StreamBuilder b;
    // The header of the second copy closes the first, and a field still waiting there must not
    // pair across it. ReservedStructureClears shows this: a bottom field waits when the next copy
    // opens with a top field, and it is still marked.
    for (int copy = 0; copy < 2; ++copy) {
        b.Sequence();
        // i / 2 gives the two fields of a pair the same temporal_reference: pictures 0 and 1 get
        // 0, pictures 2 and 3 get 1.
        for (std::size_t i = 0; i < c.Structures.size(); ++i)
            b.Picture(Header(static_cast<std::uint32_t>(i / 2)), Structure(c.Structures[i]));
    }
    b.SequenceEnd();
    TempDir dir;
    TTelvarinReader reader(WriteSplit(dir, b.Data()), DefaultStepSize);
    ASSERT_TRUE(reader.Step());
    ASSERT_EQ(reader.Sequences.size(), 2u);
    std::uint32_t union_ = 0;
    for (const TSequenceHeader& sequence : reader.Sequences) {
        SCOPED_TRACE(sequence.SequenceNumber);
        ASSERT_EQ(sequence.Pictures.size(), c.LoneMarks.size());
        for (std::size_t i = 0; i < c.LoneMarks.size(); ++i) {
            EXPECT_EQ(sequence.Pictures[i].Faults & LoneFieldBits, c.LoneMarks[i]) << "picture " << i;
            // Takes all bits, not just the pairing marks, because Statistics.PictureFaults is the
            // union over the pictures of both copies.
            union_ |= sequence.Pictures[i].Faults;
        }
        EXPECT_EQ(sequence.Faults, c.SequenceFaults);
    }
    EXPECT_EQ(reader.Statistics.PictureFaults, union_);
    EXPECT_EQ(reader.Statistics.SequenceFaults, c.SequenceFaults);
}

constexpr std::uint32_t Top = pcTopFieldAlone;
constexpr std::uint32_t Bottom = pcBottomFieldAlone;
constexpr std::uint16_t Glitches = sqPictureGlitches;

// A field waits for one of the opposite parity. In TopTopBottom the second top field arrives while
// the first waits, so the first is marked and the second pairs with the bottom field. In TopTop
// the second marks the first and is itself marked when the sequence closes. A frame picture also
// ends the wait, as in TopFrame. In ReservedStructureClears structure 0 drops the waiting top
// field, so the bottom field after it finds no partner and is marked at the close.
INSTANTIATE_TEST_SUITE_P(
    Structures, TTelvarinReaderPairing,
    ::testing::Values(PairingCase{"TopTopBottom", {TopField, TopField, BottomField}, {Top, 0, 0}, Glitches},
                      PairingCase{"BottomBottomTop", {BottomField, BottomField, TopField}, {Bottom, 0, 0}, Glitches},
                      PairingCase{"TopTop", {TopField, TopField}, {Top, Top}, Glitches},
                      PairingCase{"TopFrame", {TopField, FramePicture}, {Top, 0}, Glitches},
                      PairingCase{"BottomFrame", {BottomField, FramePicture}, {Bottom, 0}, Glitches},
                      PairingCase{"FrameLoneBottomAtClose", {FramePicture, BottomField}, {0, Bottom}, Glitches},
                      PairingCase{"FrameLoneTopAtClose", {FramePicture, TopField}, {0, Top}, Glitches},
                      PairingCase{"BottomTopPair", {BottomField, TopField}, {0, 0}, 0},
                      PairingCase{"TopBottomPairs", {TopField, BottomField, TopField, BottomField}, {0, 0, 0, 0}, 0},
                      PairingCase{
                          "PairThenFrames", {BottomField, TopField, FramePicture, FramePicture}, {0, 0, 0, 0}, 0},
                      // A reserved structure clears the waiting field unmarked.
                      PairingCase{"ReservedStructureClears",
                                  {TopField, 0, BottomField},
                                  {0, 0, Bottom},
                                  sqPictureErrors | sqPictureGlitches}),
    [](const ::testing::TestParamInfo<PairingCase>& testInfo) { return std::string(testInfo.param.Name); });

// ------------------------------------------------------------------ roll-up

struct RollUpCase {
    const char* Name;
    std::vector<PictureHeaderFields> Pictures;
    std::uint16_t SequenceFaults;
    std::uint32_t SequencesWithoutErrors; // of the two copies
};

PictureHeaderFields WithForwardFCode(PictureHeaderFields fields, std::uint32_t forward_f_code)
{
    fields.forward_f_code = forward_f_code;
    return fields;
}

// GoogleTest finds this overload through the type's namespace and prints the case name in failure
// messages.
void PrintTo(const RollUpCase& c, std::ostream* out)
{
    *out << c.Name;
}

class TTelvarinReaderRollUp : public ::testing::TestWithParam<RollUpCase> {};

// Each picture passes at most one bit to its sequence: sqPictureErrors if it has an error,
// otherwise sqPictureGlitches if it has a glitch. The sequence unites these bits, so a glitch
// shows beside an error only when it comes from another picture.
TEST_P(TTelvarinReaderRollUp, PictureFaultsAddOneBitEach)
{
    const RollUpCase& c = GetParam();
    StreamBuilder b;
    for (int copy = 0; copy < 2; ++copy) {
        b.Sequence();
        for (const PictureHeaderFields& picture : c.Pictures)
            b.Picture(picture);
    }
    b.SequenceEnd();
    TempDir dir;
    TTelvarinReader reader(WriteSplit(dir, b.Data()), DefaultStepSize);
    ASSERT_TRUE(reader.Step());
    ASSERT_EQ(reader.Sequences.size(), 2u);
    EXPECT_EQ(reader.Sequences[0].Faults, c.SequenceFaults) << "closed by a sequence header";
    EXPECT_EQ(reader.Sequences[1].Faults, c.SequenceFaults) << "closed by the end code";
    EXPECT_EQ(reader.Statistics.SequenceFaults, c.SequenceFaults);
    EXPECT_EQ(reader.Statistics.SequencesWithoutErrors, c.SequencesWithoutErrors);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TTelvarinReaderRollUp,
    ::testing::Values(
        RollUpCase{"Clean", {Header(0), Header(1, PredictiveCoded)}, 0, 2},
        RollUpCase{"GlitchOnly", {Header(0), WithForwardFCode(Header(1, PredictiveCoded), 3)}, sqPictureGlitches, 2},
        // pcFirstNotI and pcForwardFCode on one picture: an error only.
        RollUpCase{"ErrorAndGlitchOnOnePicture", {WithForwardFCode(Header(0, PredictiveCoded), 3)}, sqPictureErrors, 0},
        RollUpCase{"ErrorAndGlitchOnTwoPictures",
                   {Header(0, BidirectionallyPredictiveCoded), WithForwardFCode(Header(1, PredictiveCoded), 3)},
                   sqPictureErrors | sqPictureGlitches,
                   0}),
    [](const ::testing::TestParamInfo<RollUpCase>& testInfo) { return std::string(testInfo.param.Name); });

// ------------------------------------------------------------ end of stream

TEST(TTelvarinReaderEnd, WithoutEndCodeTheClosedSequencesStayAndTheUnfinishedOneIsLost)
{
    StreamBuilder b;
    // Each header closes the sequence before it, so sequences 0 and 1 are complete, with 2 * 2 = 4
    // pictures, and nothing closes sequence 2.
    for (std::uint32_t i = 0; i < 3; ++i)
        b.Sequence(Width(100 + i)).Picture(Header(0)).Picture(Header(1, PredictiveCoded));
    TempDir dir;
    const std::vector<std::string> files = WriteSplit(dir, b.Data(), {b.Size() / 2});
    TTelvarinReader reader(files, DefaultStepSize);
    ExpectThrowWithMessage<file_eof_error>([&] { reader.Step(); }, FileEofErrorMessage);

    // Sequences closed in the very step that throws stay in the list, so a caller that catches the
    // exception can still use them.
    EXPECT_EQ(NumbersOf(reader.Sequences), Numbers(0, 2));
    ASSERT_EQ(reader.Sequences.size(), 2u);
    EXPECT_EQ(reader.Sequences[1].horizontal_size, 101u);
    EXPECT_EQ(reader.Statistics.Sequences, 2u);
    EXPECT_EQ(reader.Statistics.Pictures, 4u);
    EXPECT_EQ(reader.Statistics.Sizes.Entries.size(), 2u);
    EXPECT_EQ(reader.CurrentFileIndex(), 1);
}

TEST(TTelvarinReaderEnd, AStepThatThrowsKeepsOnlyWhatItClosed)
{
    StreamBuilder b;
    for (std::uint32_t i = 0; i < 3; ++i)
        b.Sequence().Picture(Header(0));
    TempDir dir;
    // With step size 2 the third header closes sequence 1 and so completes the first step. The
    // second step meets the end of the file before it closes anything.
    TTelvarinReader reader(WriteSplit(dir, b.Data()), 2);
    EXPECT_FALSE(reader.Step());
    EXPECT_EQ(NumbersOf(reader.Sequences), Numbers(0, 2));
    ExpectThrowWithMessage<file_eof_error>([&] { reader.Step(); }, FileEofErrorMessage);
    // The two sequences of the previous step are gone from the list, though Statistics still
    // counts them.
    EXPECT_TRUE(reader.Sequences.empty());
    EXPECT_EQ(reader.Statistics.Sequences, 2u);
}

TEST(TTelvarinReaderEnd, NothingAfterTheEndCodeIsReadAndLaterFilesAreNeverOpened)
{
    TempDir dir;
    StreamBuilder b;
    b.Sequence().Picture(Header(0)).SequenceEnd();
    const std::size_t endOfStream = b.Size();
    // Anything after the end code would be counted if it were read: a faulty
    // sequence, a picture and an unfinished header.
    b.Bytes({0xFF, 0x00})
        .Sequence(Width(1))
        .Picture(Header(0, BidirectionallyPredictiveCoded))
        .StartCode(0xB3)
        .Bytes({0x01});
    const std::vector<std::uint8_t> data = b.Data();

    // Opening either of these two files would throw, so a step that succeeds shows that they were
    // left alone.
    const std::string missing = (dir.Path() / "missing.m2v").string();
    const std::string empty = dir.Write("empty.m2v", {});

    struct Case {
        std::vector<std::size_t> Cuts; // of data; the files after them follow
        std::int32_t EndFileIndex;
    };
    // The end code inside the first file, at its very end, and in the second.
    for (const Case& c : {Case{{}, 0}, Case{{endOfStream}, 0}, Case{{endOfStream - 2}, 1}}) {
        SCOPED_TRACE(c.EndFileIndex);
        std::vector<std::string> files = WriteSplit(dir, data, c.Cuts);
        files.push_back(missing);
        files.push_back(empty);
        TTelvarinReader reader(files, DefaultStepSize);
        ASSERT_TRUE(reader.Step());
        EXPECT_EQ(reader.Sequences.size(), 1u);
        EXPECT_EQ(reader.Statistics.Sequences, 1u);
        EXPECT_EQ(reader.Statistics.SequenceFaults, 0u);
        EXPECT_EQ(reader.Statistics.PictureFaults, 0u);
        EXPECT_EQ(reader.CurrentFileIndex(), c.EndFileIndex);
        EXPECT_LT(reader.CurrentFileIndex() + 1, static_cast<std::int32_t>(files.size()));
    }
}

// ------------------------------------------------------------------ locations

TEST(TTelvarinReaderLocations, StartCodesAreLocatedAcrossFileBoundaries)
{
    StreamBuilder b;
    std::vector<std::size_t> sequenceStarts, pictureStarts;
    // These bytes put the first header at offset 3 and not at 0, where a location left at its
    // initial value would look right.
    b.Bytes({0x11, 0x22, 0x33});
    sequenceStarts.push_back(b.Size());
    b.Sequence().Gop();
    pictureStarts.push_back(b.Size());
    b.Picture(Header(0));
    b.Zeros(3); // stuffing: the prefix is the last two zeros and the 01
    // Noted after the stuffing: the picture is located at the two zeros next to the 01, not at the
    // first stuffing zero.
    pictureStarts.push_back(b.Size());
    b.Picture(Header(1, PredictiveCoded));
    sequenceStarts.push_back(b.Size());
    b.Sequence();
    pictureStarts.push_back(b.Size());
    b.Picture(Header(0));
    b.SequenceEnd();
    const std::vector<std::uint8_t> data = b.Data();

    // Cuts around every start code: one, two or three bytes into the prefix,
    // just behind the value byte, and three one-byte files for one prefix.
    std::vector<std::vector<std::size_t>> cutSets = {{}};
    // The empty set already in the list is the whole stream in one file. The loops add 5 sets for
    // each of the 5 start codes, and one more follows them, 27 in all.
    for (const std::vector<std::size_t>* starts : {&sequenceStarts, &pictureStarts}) {
        for (std::size_t start : *starts) {
            // With the first header at offset 3, into = 2 cuts at 5: file 0 ends with 00 00 and
            // file 1 begins with 01 B3, while the start must still be reported as file 0, offset
            // 3.
            for (std::size_t into : {1, 2, 3, 4})
                cutSets.push_back({start + into});
            cutSets.push_back({start + 1, start + 2, start + 3});
        }
    }
    // Splits two start codes in one run, the first of them over three files. The cuts ascend
    // because the second picture lies before the second sequence header.
    cutSets.push_back({pictureStarts[1] + 1, pictureStarts[1] + 3, sequenceStarts[1] + 2});

    TempDir dir;
    for (const std::vector<std::size_t>& cuts : cutSets) {
        SCOPED_TRACE(::testing::PrintToString(cuts));
        TTelvarinReader reader(WriteSplit(dir, data, cuts), DefaultStepSize);
        ASSERT_TRUE(reader.Step());
        ASSERT_EQ(reader.Sequences.size(), 2u);
        std::vector<TLocation> sequences, pictures;
        // Joins the pictures of both sequences in stream order, two and then one, to line up with
        // pictureStarts.
        for (const TSequenceHeader& sequence : reader.Sequences) {
            sequences.push_back(sequence.Start);
            for (const TPictureHeader& picture : sequence.Pictures)
                pictures.push_back(picture.Start);
        }
        std::vector<TLocation> expectedSequences, expectedPictures;
        // The expected places come from the same cuts that made the files, not from anything the
        // reader reports.
        for (std::size_t start : sequenceStarts)
            expectedSequences.push_back(LocationOf(start, cuts));
        for (std::size_t start : pictureStarts)
            expectedPictures.push_back(LocationOf(start, cuts));
        EXPECT_EQ(sequences, expectedSequences);
        EXPECT_EQ(pictures, expectedPictures);
        EXPECT_EQ(reader.Statistics.PictureFaults, 0u);
    }
}

} // namespace
} // namespace Telvarin::Test
