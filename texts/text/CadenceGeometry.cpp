/*
 * Turns a bit-packed cadence into what a grid cell shows: which triangles to fill, in which
 * colour, with which letter, and where texts go. CadenceCellAt unpacks one position,
 * CadenceCellDrawing chooses triangles from it, and CellTriangles gives the corners of the
 * triangles in a cell cut into three bands. CadenceRowAt separately matches a grid row to a
 * histogram entry. The functions keep no state between calls, so cells can be painted in any
 * order.
 */
#include "CadenceGeometry.h"

#include <initializer_list>
#include <iterator>

#include "analysis/Cadence.h"
#include "analysis/Statistics.h"
#include "format/NumberFormat.h"

namespace Telvarin {

namespace {

// Indexed by coding type; type 0 has no letter and is turned away before the lookup.
constexpr std::array<const char*, 4> CodingTypeLetters = {"", "I", "P", "B"};

unsigned Bit(std::uint32_t mask, unsigned position)
{
    // The position must be below 32, the width of the mask.
    return (mask >> position) & 1U;
}

TCadenceCellDrawing Fill(std::uint32_t colour, std::initializer_list<TCadenceTriangle> triangles)
{
    TCadenceCellDrawing drawing;
    drawing.Empty = false;
    drawing.Colour = colour;
    // Count is both the next free slot and the final number; the longest list passed has six
    // triangles.
    for (TCadenceTriangle triangle : triangles)
        drawing.Triangles[drawing.Count++] = triangle;
    return drawing;
}

TCadenceCellDrawing ChooseTriangles(const TCadenceCell& cell)
{
    const bool rff = cell.repeat_first_field;
    const bool tff = cell.top_field_first;
    // Tested first, so the frame flag and the picture structure have no say in a progressive
    // sequence.
    if (cell.progressive_sequence) {
        // The frame, shown once, twice (rff) or three times (rff and tff).
        if (!rff)
            return Fill(CadenceAqua, {trBTop, trBBottom});
        // Here top_field_first selects the number of repeats, not a field order.
        if (tff)
            return Fill(CadenceAqua, {trATop, trABottom, trBTop, trBBottom, trCTop, trCBottom});
        return Fill(CadenceAqua, {trATop, trABottom, trBTop, trBBottom});
    }
    if (cell.progressive_frame) {
        // Two fields, or three with repeat_first_field, starting with the
        // top field in B-top or the bottom field in A-bottom.
        if (!rff)
            return tff ? Fill(CadenceLime, {trBTop, trBBottom}) : Fill(CadenceLime, {trABottom, trBTop});
        // The third field repeats the first: top, bottom, top over bands B and C, or bottom, top,
        // bottom over bands A and B.
        return tff ? Fill(CadenceLime, {trBTop, trBBottom, trCTop}) : Fill(CadenceLime, {trABottom, trBTop, trBBottom});
    }
    if (cell.Structure == TopField)
        return Fill(CadenceYellow, {trBTop});
    if (cell.Structure == BottomField)
        return Fill(CadenceYellow, {trBBottom});
    // Any other structure is drawn as two fields in display order; repeat_first_field is not
    // looked at.
    return tff ? Fill(CadenceYellow, {trBTop, trBBottom}) : Fill(CadenceYellow, {trABottom, trBTop});
}

TTriangle TopFieldTriangle(const TCellRect& rect, const TBand& band)
{
    // The upper-left half of the band; BottomFieldTriangle takes the lower-right half along the
    // same diagonal.
    return {{{rect.Left, band.Bottom}, {rect.Left, band.Top}, {rect.Right, band.Top}}};
}

TTriangle BottomFieldTriangle(const TCellRect& rect, const TBand& band)
{
    return {{{rect.Left, band.Bottom}, {rect.Right, band.Bottom}, {rect.Right, band.Top}}};
}

} // namespace

TCellBands CellBands(const TCellRect& rect)
{
    // The lines at one and two thirds of the height: Top 0 and Bottom 30 give 10 and 20. Integer
    // division drops any remainder.
    return {(2 * rect.Top + rect.Bottom) / 3, (rect.Top + 2 * rect.Bottom) / 3};
}

std::array<TBand, 3> CellBandEdges(const TCellRect& rect, TBandEdges edges)
{
    const TCellBands bands = CellBands(rect);
    if (edges == beShared)
        return {{{rect.Top, bands.y1}, {bands.y1, bands.y2}, {bands.y2, rect.Bottom}}};
    // The outer bands stop one unit short of the middle one: 0 to 9, 10 to 20 and 21 to 30 for a
    // cell from 0 to 30.
    return {{{rect.Top, bands.y1 - 1}, {bands.y1, bands.y2}, {bands.y2 + 1, rect.Bottom}}};
}

std::array<TTriangle, CadenceTriangleCount> CellTriangles(const TCellRect& rect, TBandEdges edges)
{
    const std::array<TBand, 3> bands = CellBandEdges(rect, edges);
    return {TopFieldTriangle(rect, bands[0]), BottomFieldTriangle(rect, bands[0]),
            TopFieldTriangle(rect, bands[1]), BottomFieldTriangle(rect, bands[1]),
            TopFieldTriangle(rect, bands[2]), BottomFieldTriangle(rect, bands[2])};
}

TCadenceCell CadenceCellAt(const TCadence& cadence, unsigned position)
{
    TCadenceCell cell;
    // Beyond the last position the default cell is returned and no mask is read.
    if (position >= CadencePositions)
        return cell;
    // The two masks hold the high and low bit of the type: bits 1 and 0 give 2, the letter P.
    cell.CodingType = Bit(cadence.CodingTypeBit1, position) * 2 + Bit(cadence.CodingTypeBit0, position);
    cell.Structure = Bit(cadence.StructureBit1, position) * 2 + Bit(cadence.StructureBit0, position);
    cell.progressive_frame = Bit(cadence.ProgressiveFrame, position) != 0;
    cell.repeat_first_field = Bit(cadence.RepeatFirstField, position) != 0;
    cell.top_field_first = Bit(cadence.TopFieldFirst, position) != 0;
    cell.progressive_sequence = cadence.ProgressiveSequence;
    return cell;
}

TCadenceCellDrawing CadenceCellDrawing(const TCadenceCell& cell)
{
    // Checked before the table is indexed, since a caller may pass a cell that CadenceCellAt did
    // not fill.
    if (cell.CodingType == 0 || cell.CodingType >= CodingTypeLetters.size())
        return {};
    TCadenceCellDrawing drawing = ChooseTriangles(cell);
    drawing.Letter = CodingTypeLetters[cell.CodingType];
    return drawing;
}

TGridPoint PictureHeaderPosition(const TCellRect& rect, int textWidth)
{
    return {rect.Right - textWidth - 1, rect.Top + 1};
}

TGridPoint SequencesHeaderPosition(const TCellRect& rect, int textWidth, int textHeight)
{
    return {(rect.Left + rect.Right - textWidth) / 2, rect.Bottom - textHeight - 1};
}

TGridPoint CentredTextPosition(const TCellRect& rect, int textWidth, int textHeight)
{
    // One unit lower than LetterPosition puts the same text.
    return {(rect.Left + rect.Right - textWidth) / 2, (rect.Top + rect.Bottom - textHeight) / 2 + 1};
}

TGridPoint LetterPosition(const TCellRect& rect, int textWidth, int textHeight)
{
    return {(rect.Left + rect.Right - textWidth) / 2, (rect.Top + rect.Bottom - textHeight) / 2};
}

TGridPoint CountPosition(const TCellRect& rect, int textWidth, int textHeight)
{
    // Centres the text on the line one third down. With Top 0, Bottom 60 and a text height of 12
    // it starts at 14, so its middle is at 20. A single division by 6 rounds only once.
    return {(rect.Left + rect.Right - textWidth) / 2, (4 * rect.Top + 2 * rect.Bottom - 3 * textHeight) / 6};
}

TGridPoint SharePosition(const TCellRect& rect, int textWidth, int textHeight)
{
    // The counterpart two thirds down: the same numbers give 34, with the middle at 40.
    return {(rect.Left + rect.Right - textWidth) / 2, (2 * rect.Top + 4 * rect.Bottom - 3 * textHeight) / 6};
}

TCadenceRow CadenceRowAt(const TStatistics* statistics, int row)
{
    TCadenceRow result;
    if (statistics == nullptr || row < CadenceGridFixedRows)
        return result;
    const auto& histogram = statistics->Cadences;
    // Without entries there is no row for the others either, even if OtherCount is set.
    if (histogram.Entries.empty())
        return result;
    // The entry at the row's position, found afresh on every call.
    const std::size_t index = static_cast<std::size_t>(row - CadenceGridFixedRows);
    if (index < histogram.Entries.size()) {
        const auto& entry = *std::next(histogram.Entries.begin(), static_cast<std::ptrdiff_t>(index));
        result.HasCount = true;
        result.Count = entry.second;
        // Points into the histogram, so it must not be used once the statistics are changed or
        // destroyed.
        result.Cadence = &entry.first;
    }
    else if (index == histogram.Entries.size() && histogram.OtherCount > 0) {
        // The row just after the last entry holds the remaining count; Cadence stays unset because
        // no single cadence belongs to it.
        result.HasCount = true;
        result.Count = histogram.OtherCount;
    }
    return result;
}

std::string CadenceCountText(std::uint32_t count)
{
    return std::to_string(count);
}

std::string CadenceShareText(std::uint32_t count, std::uint32_t sequencesWithoutErrors)
{
    // Keeps FormatPercent from dividing by zero; otherwise 1 of 8 gives "(12.5%)" with the default
    // separators.
    if (sequencesWithoutErrors == 0)
        return {};
    return "(" + FormatPercent(count, sequencesWithoutErrors) + "%)";
}

} // namespace Telvarin
