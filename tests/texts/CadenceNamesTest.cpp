// Cadence names, the fields of each display position, wrapped rows and the
// report's "Cadences" section, on streams run through the engine.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CadenceStream.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "syntax/PictureHeader.h"
#include "text/CadenceGeometry.h"
#include "text/CadenceNames.h"

namespace Telvarin {
namespace {

using Builder::DisplayPicture;
using Builder::PulldownFrames;
using TWords = std::vector<std::string>;

// Checks the texts made from cadences by encoding short lists of display pictures as a stream,
// letting the engine read it and comparing the name and row words of the cadence it recorded.
// Frame, Field and Frames describe the pictures; TRun writes them to a temporary directory and
// steps the reader to its end, and the tests then look at the statistics it gathered. A gap
// between positions and a count of cadences beyond the listed ones are filled in by hand instead,
// on top of or in place of a run.
constexpr std::uint32_t I = IntraCoded;
constexpr std::uint32_t P = PredictiveCoded;

// Sets the flags that decide what a frame shows; the picture structure keeps its default. In an
// interlaced sequence Frame(I, true, true, true) shows T B T, and without the repeat T B.
DisplayPicture Frame(std::uint32_t type, bool topFirst, bool progressive = false, bool repeat = false)
{
    DisplayPicture picture;
    picture.picture_coding_type = type;
    picture.top_field_first = topFirst ? 1 : 0;
    picture.progressive_frame = progressive ? 1 : 0;
    picture.repeat_first_field = repeat ? 1 : 0;
    return picture;
}

// Describes a single field picture. Its display flags keep their defaults, so which field comes
// first follows from the order of the pictures in the list.
DisplayPicture Field(std::uint32_t type, std::uint32_t structure)
{
    DisplayPicture picture;
    picture.picture_coding_type = type;
    picture.picture_structure = structure;
    return picture;
}

// count frames alike but for the first, which is an I frame.
std::vector<DisplayPicture> Frames(std::size_t count, bool topFirst, bool progressive)
{
    std::vector<DisplayPicture> frames;
    for (std::size_t i = 0; i < count; ++i)
        frames.push_back(Frame(i == 0 ? I : P, topFirst, progressive));
    return frames;
}

// Runs the engine over a stream of the given sequences.
class TRun {
public:
    // Reads the whole stream before it returns, so tests see final statistics. The bool beside
    // each picture list says whether that sequence is progressive.
    explicit TRun(const std::vector<std::pair<std::vector<DisplayPicture>, bool>>& sequences)
    {
        Builder::StreamBuilder b;
        for (const auto& [pictures, progressiveSequence] : sequences)
            Builder::DisplaySequence(b, pictures, progressiveSequence);
        b.SequenceEnd();
        Engine = std::make_unique<TTelvarinReader>(Builder::WriteSplit(Dir, b.Data()), DefaultStepSize);
        // Step returns false while there is more to do, so the empty loop reaches the end however
        // many steps the stream takes.
        while (!Engine->Step()) {
        }
    }
    // The reference points into Engine and is valid only as long as the TRun, which the tests
    // therefore hold in a local variable.
    const TStatistics& Statistics() const { return Engine->Statistics; }

private:
    // Declared before Engine, so it is built first and destroyed last: the reader is gone before
    // the directory with its files.
    Builder::TempDir Dir;
    std::unique_ptr<TTelvarinReader> Engine;
};

struct TNameCase {
    const char* Name;
    std::vector<DisplayPicture> Pictures;
    bool ProgressiveSequence;
    std::string Expected;
    TWords Words;
};

TEST(CadenceNames, EveryNameOnAStream)
{
    // The second argument of PulldownFrames is the start in the cycle TBT, BT, BTB, TB, while the
    // phase in the name counts the other way: 1 starts at BT and is named phase 3, 3 starts at TB
    // and is named phase 1. Two frames are enough to tell a phase, one is not. Alternating fields
    // alone do not make a pulldown: 2:3:3:2 alternates T and B throughout, but its field counts do
    // not alternate between 2 and 3.
    const TNameCase cases[] = {
        {"3:2 from T B T",
         PulldownFrames(8, 0),
         false,
         "3:2 pulldown phase 0",
         {"I:TBT", "P:BT", "P:BTB", "P:TB", "P:TBT", "P:BT", "P:BTB", "P:TB"}},
        {"3:2 from T B",
         PulldownFrames(5, 3),
         false,
         "3:2 pulldown phase 1",
         {"I:TB", "P:TBT", "P:BT", "P:BTB", "P:TB"}},
        {"3:2 from B T B",
         PulldownFrames(5, 2),
         false,
         "3:2 pulldown phase 2",
         {"I:BTB", "P:TB", "P:TBT", "P:BT", "P:BTB"}},
        {"3:2 from B T",
         PulldownFrames(5, 1),
         false,
         "3:2 pulldown phase 3",
         {"I:BT", "P:BTB", "P:TB", "P:TBT", "P:BT"}},
        {"3:2 in two frames", PulldownFrames(2, 1), false, "3:2 pulldown phase 3", {"I:BT", "P:BTB"}},
        {"2:2 top first", Frames(3, true, true), false, "2:2 pulldown TFF", {"I:TB", "P:TB", "P:TB"}},
        {"2:2 bottom first", Frames(3, false, true), false, "2:2 pulldown BFF", {"I:BT", "P:BT", "P:BT"}},
        {"interlaced top first", Frames(3, true, false), false, "interlaced TFF", {"I:TB", "P:TB", "P:TB"}},
        {"interlaced bottom first", Frames(2, false, false), false, "interlaced BFF", {"I:BT", "P:BT"}},
        {"interlaced with a progressive frame",
         {Frame(I, true), Frame(P, true, true), Frame(P, true)},
         false,
         "interlaced TFF",
         {"I:TB", "P:TB", "P:TB"}},
        {"progressive", Frames(3, false, true), true, "progressive", {"I:F", "P:F", "P:F"}},
        {"field pictures top first",
         {Field(I, TopField), Field(I, BottomField), Field(P, TopField), Field(P, BottomField)},
         false,
         "field pictures TFF",
         {"I:T", "I:B", "P:T", "P:B"}},
        {"field pictures bottom first",
         {Field(I, BottomField), Field(P, TopField), Field(P, BottomField), Field(P, TopField)},
         false,
         "field pictures BFF",
         {"I:B", "P:T", "P:B", "P:T"}},
        {"field order changes",
         {Frame(I, true), Frame(P, true), Frame(P, false)},
         false,
         "irregular",
         {"I:TB", "P:TB", "P:BT"}},
        {"a field shown twice in a row",
         {Frame(I, true, true, true), Frame(P, true, true)},
         false,
         "irregular",
         {"I:TBT", "P:TB"}},
        {"2:3:3:2",
         {Frame(I, true, true), Frame(P, true, true, true), Frame(P, false, true, true), Frame(P, true, true)},
         false,
         "irregular",
         {"I:TB", "P:TBT", "P:BTB", "P:TB"}},
        {"one frame of three fields", PulldownFrames(1, 0), false, "irregular", {"I:TBT"}},
        {"repeated frames of a progressive sequence",
         {Frame(I, true, true, true), Frame(P, false, true, true)},
         true,
         "irregular",
         {"I:FFF", "P:FF"}},
        {"frames and fields",
         {Frame(I, true), Field(P, TopField), Field(P, BottomField)},
         false,
         "irregular",
         {"I:TB", "P:T", "P:B"}},
        {"fields in changing order",
         {Field(I, TopField), Field(I, BottomField), Field(P, BottomField), Field(P, TopField)},
         false,
         "irregular",
         {"I:T", "I:B", "P:B", "P:T"}},
        {"a lone field at the end",
         {Field(I, TopField), Field(I, BottomField), Field(P, TopField)},
         false,
         "irregular",
         {"I:T", "I:B", "P:T"}},
    };
    for (const TNameCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run({{c.Pictures, c.ProgressiveSequence}});
        // The irregular cases must pass this too: an odd cadence, even with a lone field, is not a
        // stream error. A failed ASSERT leaves the test, so front() below is not reached with an
        // empty list.
        ASSERT_EQ(run.Statistics().SequencesWithoutErrors, 1u);
        ASSERT_EQ(run.Statistics().Cadences.Entries.size(), 1u);
        const TCadence& cadence = run.Statistics().Cadences.Entries.front().first;
        EXPECT_EQ(CadenceName(cadence), c.Expected);
        EXPECT_EQ(CadenceRowWords(cadence), c.Words);
    }
}

TEST(CadenceNames, RowsStopAtTheLastPictureAndMarkBlankPositions)
{
    // A cadence without pictures gives no words but still has a name.
    EXPECT_EQ(CadenceRowWords(TCadence{}), TWords{});
    EXPECT_EQ(CadenceName(TCadence{}), "irregular");
    // Two interlaced frames at positions 0 and 2; position 1 reads coding
    // type 0.
    TCadence gap;
    gap.CodingTypeBit0 = 0b101;
    gap.StructureBit0 = 0b111;
    gap.StructureBit1 = 0b111;
    gap.TopFieldFirst = 0b101;
    EXPECT_EQ(CadenceRowWords(gap), (TWords{"I:TB", "-", "I:TB"}));
    EXPECT_EQ(CadenceName(gap), "irregular");
}

TEST(CadenceNames, WrapWordsKeepsLinesWithinTheWidth)
{
    const TWords words = {"I:TBT", "P:BT", "P:BTB"}; // 5 + 1 + 4 + 1 + 5 = 16
    // The width includes the indent: 2 + 16 = 18 just fits, and one column less moves the last
    // word to a line of its own.
    EXPECT_EQ(WrapWords(words, 18, 2), TWords{"  I:TBT P:BT P:BTB"});
    EXPECT_EQ(WrapWords(words, 17, 2), (TWords{"  I:TBT P:BT", "  P:BTB"}));
    EXPECT_EQ(WrapWords(words, 4, 2), (TWords{"  I:TBT", "  P:BT", "  P:BTB"})); // too narrow for any word
    EXPECT_EQ(WrapWords({}, 80, 2), TWords{});

    // A whole row of 32 pictures wraps at 80 columns without cutting a word.
    const TRun run({{PulldownFrames(40, 0), false}});
    const TWords row = CadenceRowWords(run.Statistics().Cadences.Entries.front().first);
    // A cadence holds 32 positions, so the last 8 of the 40 pictures are not in the row.
    ASSERT_EQ(row.size(), 32u);
    const TWords lines = WrapWords(row, DefaultTextWidth, 2);
    // Eight rounds of TBT, BT, BTB, TB take 144 columns for the words and 31 for the blanks
    // between them, 175 in all.
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), DefaultTextWidth) << line;
        // Searching backwards from position 0 can only match at the start of the line. With the
        // next check this makes the indent exactly two blanks.
        EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
        EXPECT_NE(line[2], ' ') << line;
        joined += (joined.empty() ? "" : " ") + line.substr(2);
    }
    std::string expected;
    for (const std::string& word : row)
        expected += (expected.empty() ? "" : " ") + word;
    // Equal texts show that no word was lost, cut or moved.
    EXPECT_EQ(joined, expected);
}

TEST(CadenceNames, SectionListsEveryCadenceInHistogramOrder)
{
    // The first and third sequences have the same cadence and share one entry with a count of 2.
    const TRun run({
        {PulldownFrames(6, 0), false},
        {Frames(2, false, false), false},
        {PulldownFrames(6, 0), false},
    });
    TStatistics statistics;
    // The total grows together with OtherCount below, so that the shares add up: 3 + 1 = 4
    // sequences give 2 of 4, 1 of 4 and 1 of 4.
    statistics.SequencesWithoutErrors = run.Statistics().SequencesWithoutErrors + 1;
    statistics.Cadences.Entries = run.Statistics().Cadences.Entries;
    statistics.Cadences.OtherCount = 1;
    const TWords expected = {
        "",
        "Cadences",
        "Each picture in display order: coding type, then the fields it shows in time",
        "order (T top field, B bottom field, F whole frame of a progressive sequence)",
        "Cadence 1: 2 Sequences without errors (50.0%)",
        "  Name: 3:2 pulldown phase 0",
        "  Progressive sequence: no",
        "  I:TBT P:BT P:BTB",
        "  P:TB P:TBT P:BT",
        "Cadence 2: 1 Sequences without errors (25.0%)",
        "  Name: interlaced BFF",
        "  Progressive sequence: no",
        "  I:BT P:BT",
        "Other Cadences: 1 Sequences without errors (25.0%)",
    };
    // At width 20 the first row breaks after 18 columns, since P:TB would bring it to 23. The
    // explanation under the heading is longer than 20 and is not wrapped.
    EXPECT_EQ(CadenceSectionLines(statistics, 20), expected);
    // Without any cadence the section is left out, heading included.
    EXPECT_EQ(CadenceSectionLines(TStatistics{}, DefaultTextWidth), TWords{});
}

} // namespace
} // namespace Telvarin
