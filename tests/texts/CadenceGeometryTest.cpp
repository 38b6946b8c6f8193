// Bands, field triangles, colours and rows of the cadence grid.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/Cadence.h"
#include "analysis/Statistics.h"
#include "text/CadenceGeometry.h"
#include "text/CadenceNames.h"

namespace Telvarin {
namespace {

using TTriangles = std::vector<TCadenceTriangle>;

// Only the first Count entries belong to the drawing. Cutting there lets one == check their
// number, order and corners at once, and keeps anything beyond Count out of the comparison.
TTriangles Triangles(const TCadenceCellDrawing& drawing)
{
    // Count is unsigned and an iterator offset is signed, hence the cast.
    return TTriangles(drawing.Triangles.begin(), drawing.Triangles.begin() + static_cast<long>(drawing.Count));
}

// Both edge modes start from the same y1 and y2, here (2 * 0 + 45) / 3 = 15 and (0 + 2 * 45) / 3 =
// 30, and differ in who owns those rows.
TEST(CadenceGeometry, BandsOfADefaultCell)
{
    const TCellRect cell{0, 0, 15, 45};
    const TCellBands bands = CellBands(cell);
    EXPECT_EQ(bands.y1, 15);
    EXPECT_EQ(bands.y2, 30);
    // Grid bands share no row: A stops at y1 - 1, B holds both y1 and y2, and C starts at y2 + 1.
    // So B is 16 rows high here, while A and C have 15 each.
    const auto grid = CellBandEdges(cell, beGrid);
    EXPECT_EQ(grid[0].Top, 0);
    EXPECT_EQ(grid[0].Bottom, 14);
    EXPECT_EQ(grid[1].Top, 15);
    EXPECT_EQ(grid[1].Bottom, 30);
    EXPECT_EQ(grid[2].Top, 31);
    EXPECT_EQ(grid[2].Bottom, 45);
    // Shared bands meet on the same coordinate: A ends at 25 where B begins, and B ends at 50
    // where C begins.
    const auto shared = CellBandEdges({0, 0, 25, 75}, beShared);
    EXPECT_EQ(shared[0].Top, 0);
    EXPECT_EQ(shared[0].Bottom, 25);
    EXPECT_EQ(shared[1].Top, 25);
    EXPECT_EQ(shared[1].Bottom, 50);
    EXPECT_EQ(shared[2].Top, 50);
    EXPECT_EQ(shared[2].Bottom, 75);
}

TEST(CadenceGeometry, BandsUseIntegerDivision)
{
    // Row 2 of the grid: 30 + 1 + 45 + 1 = 77 to 122.
    const TCellBands bands = CellBands({108, 77, 123, 122});
    EXPECT_EQ(bands.y1, (2 * 77 + 122) / 3); // 92
    EXPECT_EQ(bands.y1, 92);
    EXPECT_EQ(bands.y2, 107); // 321 / 3
    const TCellBands odd = CellBands({0, 1, 10, 12});
    // Neither sum divides evenly here, so these two pin truncation: 4.67 becomes 4 and 8.33
    // becomes 8.
    EXPECT_EQ(odd.y1, 4); // 14 / 3
    EXPECT_EQ(odd.y2, 8); // 25 / 3
}

// The diagonal from bottom left to top right cuts each band in two. Corners are listed from the
// bottom left, through the right angle, to the top right, so the top triangle has its right angle
// at the upper left and the bottom one at the lower right.
TEST(CadenceGeometry, TrianglesOfACell)
{
    const TCellRect cell{92, 31, 107, 76};
    const auto t = CellTriangles(cell, beGrid);
    // y1 = 46, y2 = 61; band A 31..45, band B 46..61, band C 62..76.
    const TTriangle aTop = {{{92, 45}, {92, 31}, {107, 31}}};
    const TTriangle aBottom = {{{92, 45}, {107, 45}, {107, 31}}};
    const TTriangle bTop = {{{92, 61}, {92, 46}, {107, 46}}};
    const TTriangle bBottom = {{{92, 61}, {107, 61}, {107, 46}}};
    const TTriangle cTop = {{{92, 76}, {92, 62}, {107, 62}}};
    const TTriangle cBottom = {{{92, 76}, {107, 76}, {107, 62}}};
    EXPECT_EQ(t[trATop], aTop);
    EXPECT_EQ(t[trABottom], aBottom);
    EXPECT_EQ(t[trBTop], bTop);
    EXPECT_EQ(t[trBBottom], bBottom);
    EXPECT_EQ(t[trCTop], cTop);
    EXPECT_EQ(t[trCBottom], cBottom);
    // With shared edges the C triangle reaches up to 50, the row where B ends, and not to 51 as
    // grid edges would give.
    const auto key = CellTriangles({0, 0, 25, 75}, beShared);
    const TTriangle keyCBottom = {{{0, 75}, {25, 75}, {25, 50}}};
    EXPECT_EQ(key[trCBottom], keyCBottom);
    const TTriangle keyATop = {{{0, 25}, {0, 0}, {25, 0}}};
    EXPECT_EQ(key[trATop], keyATop);
}

// Expected lists the triangles in the order they are drawn, since the comparison is sensitive to
// order.
struct TDrawCase {
    const char* Name;
    TCadenceCell Cell;
    std::uint32_t Colour;
    TTriangles Expected;
    const char* Letter;
};

// t is 1 for I, 2 for P, 3 for B and 0 for no picture; s is 1 for a top field, 2 for a bottom
// field and 3 for a frame.
TCadenceCell Cell(unsigned t, unsigned s, bool pf, bool rff, bool tff, bool ps)
{
    TCadenceCell cell;
    cell.CodingType = t;
    cell.Structure = s;
    cell.progressive_frame = pf;
    cell.repeat_first_field = rff;
    cell.top_field_first = tff;
    cell.progressive_sequence = ps;
    return cell;
}

// progressive_sequence decides first, then progressive_frame, and only then the structure. For
// fields, top_field_first picks the start: with it the drawing begins at B top, without it at A
// bottom, so that time still runs downwards. "pf rff" thus gives A bottom, B top, B bottom:
// bottom, top, bottom.
TEST(CadenceGeometry, TrianglesAndColourOfEveryCase)
{
    const TDrawCase cases[] = {
        {"ps", Cell(1, 3, true, false, false, true), CadenceAqua, {trBTop, trBBottom}, "I"},
        {"ps tff without rff", Cell(2, 3, true, false, true, true), CadenceAqua, {trBTop, trBBottom}, "P"},
        {"ps rff tff",
         Cell(3, 3, true, true, true, true),
         CadenceAqua,
         {trATop, trABottom, trBTop, trBBottom, trCTop, trCBottom},
         "B"},
        {"ps rff", Cell(1, 3, true, true, false, true), CadenceAqua, {trATop, trABottom, trBTop, trBBottom}, "I"},
        {"ps wins over fields", Cell(1, 1, false, false, false, true), CadenceAqua, {trBTop, trBBottom}, "I"},
        {"pf tff", Cell(2, 3, true, false, true, false), CadenceLime, {trBTop, trBBottom}, "P"},
        {"pf", Cell(3, 3, true, false, false, false), CadenceLime, {trABottom, trBTop}, "B"},
        {"pf rff tff", Cell(1, 3, true, true, true, false), CadenceLime, {trBTop, trBBottom, trCTop}, "I"},
        {"pf rff", Cell(2, 3, true, true, false, false), CadenceLime, {trABottom, trBTop, trBBottom}, "P"},
        {"top field", Cell(1, 1, false, false, true, false), CadenceYellow, {trBTop}, "I"},
        {"bottom field", Cell(3, 2, false, false, false, false), CadenceYellow, {trBBottom}, "B"},
        {"frame tff", Cell(2, 3, false, false, true, false), CadenceYellow, {trBTop, trBBottom}, "P"},
        {"frame bff", Cell(3, 3, false, false, false, false), CadenceYellow, {trABottom, trBTop}, "B"},
        {"frame bff rff", Cell(3, 3, false, true, false, false), CadenceYellow, {trABottom, trBTop}, "B"},
        {"reserved structure", Cell(1, 0, false, false, true, false), CadenceYellow, {trBTop, trBBottom}, "I"},
    };
    for (const TDrawCase& c : cases) {
        const TCadenceCellDrawing drawing = CadenceCellDrawing(c.Cell);
        EXPECT_FALSE(drawing.Empty) << c.Name;
        EXPECT_EQ(drawing.Colour, c.Colour) << c.Name;
        EXPECT_EQ(Triangles(drawing), c.Expected) << c.Name;
        EXPECT_EQ(drawing.Letter, c.Letter) << c.Name;
    }
    // Coding type 0 overrides all other values: even with every flag set the cell stays without
    // triangles and letter.
    const TCadenceCellDrawing none = CadenceCellDrawing(Cell(0, 3, true, true, true, true));
    EXPECT_TRUE(none.Empty);
    EXPECT_EQ(none.Count, 0u);
    EXPECT_EQ(none.Letter, "");
}

// The report's text of a position names the fields the cell draws, in
// time order; a progressive sequence shows whole frames.
TEST(CadenceGeometry, PositionTextFollowsTheDrawnFields)
{
    // F stands for a whole frame, T and B for single fields. A field picture goes by its structure
    // alone: structure 1 gives T although top_field_first is false.
    const std::pair<TCadenceCell, const char*> cases[] = {
        {Cell(1, 3, true, false, false, true), "I:F"},
        {Cell(2, 3, true, true, false, true), "P:FF"},
        {Cell(3, 3, true, true, true, true), "B:FFF"},
        {Cell(1, 3, true, false, true, false), "I:TB"},
        {Cell(2, 3, true, false, false, false), "P:BT"},
        {Cell(3, 3, true, true, true, false), "B:TBT"},
        {Cell(3, 3, true, true, false, false), "B:BTB"},
        {Cell(1, 1, false, false, false, false), "I:T"},
        {Cell(2, 2, false, false, false, false), "P:B"},
        {Cell(3, 3, false, false, true, false), "B:TB"},
        // A repeat without progressive_frame is drawn as two fields but shown
        // as three, the first one again (Table 6-18).
        {Cell(3, 3, false, true, false, false), "B:BTB"},
        {Cell(0, 3, true, true, true, false), ""},
    };
    for (const auto& [cell, expected] : cases)
        EXPECT_EQ(CadencePositionText(cell), expected) << expected;
}

// Bit i of each mask describes position i, and the two-bit values are split over two masks.
// Position 5 is set in both coding type masks, giving 3, but only in StructureBit1, giving 2.
TEST(CadenceGeometry, CellOfACadencePosition)
{
    TCadence cadence;
    // Position 0: I frame; position 5: B bottom field with rff and tff; 31: P top field.
    cadence.CodingTypeBit0 = (1u << 0) | (1u << 5);
    cadence.CodingTypeBit1 = (1u << 5) | (1u << 31);
    cadence.StructureBit0 = (1u << 0);
    cadence.StructureBit1 = (1u << 0) | (1u << 5);
    cadence.StructureBit0 |= (1u << 31);
    cadence.ProgressiveFrame = (1u << 0);
    cadence.RepeatFirstField = (1u << 5);
    cadence.TopFieldFirst = (1u << 5) | (1u << 31);
    cadence.ProgressiveSequence = false;

    const TCadenceCell first = CadenceCellAt(cadence, 0);
    EXPECT_EQ(first.CodingType, 1u);
    EXPECT_EQ(first.Structure, 3u);
    EXPECT_TRUE(first.progressive_frame);
    EXPECT_FALSE(first.repeat_first_field);
    EXPECT_FALSE(first.top_field_first);
    const TCadenceCell fifth = CadenceCellAt(cadence, 5);
    EXPECT_EQ(fifth.CodingType, 3u);
    EXPECT_EQ(fifth.Structure, 2u);
    EXPECT_FALSE(fifth.progressive_frame);
    EXPECT_TRUE(fifth.repeat_first_field);
    EXPECT_TRUE(fifth.top_field_first);
    const TCadenceCell last = CadenceCellAt(cadence, 31);
    EXPECT_EQ(last.CodingType, 2u);
    EXPECT_EQ(last.Structure, 1u);
    // No mask has bit 1 set, so the position reads as holding no picture.
    EXPECT_EQ(CadenceCellAt(cadence, 1).CodingType, 0u);
    // Position 32 is one past the last bit, where shifting a 32-bit mask would be undefined; it
    // must read as empty too.
    EXPECT_EQ(CadenceCellAt(cadence, 32).CodingType, 0u);
    // This flag belongs to the whole cadence, so even a position without a picture reports it.
    cadence.ProgressiveSequence = true;
    EXPECT_TRUE(CadenceCellAt(cadence, 1).progressive_sequence);
}

TEST(CadenceGeometry, TextPositions)
{
    const TCellRect header{0, 0, 91, 30};
    EXPECT_EQ(PictureHeaderPosition(header, 40), (TGridPoint{50, 1}));
    EXPECT_EQ(SequencesHeaderPosition(header, 51, 13), (TGridPoint{20, 16}));
    const TCellRect number{92, 0, 107, 30};
    // Across, (92 + 107 - 7) / 2 = 96; down, the 17 spare rows halve to 8.5 and the expected
    // result is 9.
    EXPECT_EQ(CentredTextPosition(number, 7, 13), (TGridPoint{96, 9}));
    const TCellRect cell{92, 31, 107, 76};
    EXPECT_EQ(LetterPosition(cell, 6, 13), (TGridPoint{96, 47}));
    const TCellRect count{0, 31, 91, 76};
    // The count is centred on the line a third of the way down: (2 * 31 + 76) / 3 = 46, less half
    // of 13, is 39.5. Putting everything over 6 rounds only once, to 39.
    EXPECT_EQ(CountPosition(count, 7, 13), (TGridPoint{42, (124 + 152 - 39) / 6}));
    // The share is centred on the two-thirds line in the same way: 61 - 6.5 = 54.5, cut to 54.
    EXPECT_EQ(SharePosition(count, 41, 13), (TGridPoint{25, (62 + 304 - 39) / 6}));
}

TEST(CadenceGeometry, CountAndShareTexts)
{
    EXPECT_EQ(CadenceCountText(0), "0");
    // The largest 32-bit count must print as unsigned, not as -1.
    EXPECT_EQ(CadenceCountText(4294967295u), "4294967295");
    EXPECT_EQ(CadenceShareText(1, 3), "(33.3%)");
    EXPECT_EQ(CadenceShareText(2, 3), "(66.7%)");
    EXPECT_EQ(CadenceShareText(7, 7), "(100.0%)");
    // A total of zero gives no text, as there is nothing to divide by.
    EXPECT_EQ(CadenceShareText(5, 0), "");
}

// One distinct mask is enough to tell which entry a row points to.
TCadence Pattern(std::uint32_t codingTypeBit0)
{
    TCadence cadence;
    cadence.CodingTypeBit0 = codingTypeBit0;
    return cadence;
}

// Row 0 is the header, row n shows entry n - 1, and the row after the last entry shows OtherCount
// when that is not zero.
TEST(CadenceGeometry, RowsFollowTheHistogram)
{
    EXPECT_FALSE(CadenceRowAt(nullptr, 1).HasCount);

    TStatistics statistics;
    EXPECT_FALSE(CadenceRowAt(&statistics, 1).HasCount);

    statistics.Cadences.Entries.push_back({Pattern(0x7), 5});
    statistics.Cadences.Entries.push_back({Pattern(0x1), 2});
    const TCadenceRow first = CadenceRowAt(&statistics, 1);
    EXPECT_TRUE(first.HasCount);
    EXPECT_EQ(first.Count, 5u);
    ASSERT_NE(first.Cadence, nullptr);
    EXPECT_EQ(first.Cadence->CodingTypeBit0, 0x7u);
    const TCadenceRow second = CadenceRowAt(&statistics, 2);
    EXPECT_EQ(second.Count, 2u);
    ASSERT_NE(second.Cadence, nullptr);
    EXPECT_EQ(second.Cadence->CodingTypeBit0, 0x1u);
    // No others: the row after the entries and the header draw nothing.
    EXPECT_FALSE(CadenceRowAt(&statistics, 3).HasCount);
    EXPECT_FALSE(CadenceRowAt(&statistics, 0).HasCount);

    statistics.Cadences.OtherCount = 9;
    const TCadenceRow others = CadenceRowAt(&statistics, 3);
    EXPECT_TRUE(others.HasCount);
    EXPECT_EQ(others.Count, 9u);
    // HasCount does not imply a cadence: the row of the others has a count but a null pointer, so
    // a caller must test Cadence before using it.
    EXPECT_EQ(others.Cadence, nullptr);
    EXPECT_FALSE(CadenceRowAt(&statistics, 4).HasCount);

    // Entries are found afresh: a reordered list shows at once.
    statistics.Cadences.Entries.reverse();
    // Rows keep the list's own order and are not sorted by count, so the entry with 2 now stands
    // above the one with 5.
    EXPECT_EQ(CadenceRowAt(&statistics, 1).Count, 2u);
}

} // namespace
} // namespace Telvarin
