// Geometry and colours of the cadence grid: the three bands of a cell, the
// six field triangles, which of them a display position fills and in which
// colour, and where the grid's texts stand. Plain values; the window only
// paints what these functions return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "syntax/PictureHeader.h"

namespace Telvarin {

struct TCadence;
class TStatistics;

// A cell as the grid reports it: Right and Bottom lie one past the last
// pixel (Right = Left + width).
struct TCellRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
};

struct TGridPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TGridPoint&, const TGridPoint&) = default;
};

using TTriangle = std::array<TGridPoint, 3>;

// The six triangles of a cell, top to bottom. In each band the upper-left
// triangle stands for a top field and the lower-right one for a bottom
// field.
enum TCadenceTriangle : unsigned { trATop, trABottom, trBTop, trBBottom, trCTop, trCBottom };
inline constexpr std::size_t CadenceTriangleCount = 6;

// Grid cells leave one pixel between bands; the key pictures share edges.
enum TBandEdges { beGrid, beShared };

struct TCellBands {
    int y1 = 0; // (2 * Top + Bottom) / 3
    int y2 = 0; // (Top + 2 * Bottom) / 3
};
struct TBand {
    int Top = 0;
    int Bottom = 0;
};

TCellBands CellBands(const TCellRect& rect);
// Bands A, B and C with their top and bottom edges.
std::array<TBand, 3> CellBandEdges(const TCellRect& rect, TBandEdges edges);
std::array<TTriangle, CadenceTriangleCount> CellTriangles(const TCellRect& rect, TBandEdges edges);

// RGB colours of the grid and the key.
inline constexpr std::uint32_t CadenceAqua = 0x00FFFF;    // progressive sequence
inline constexpr std::uint32_t CadenceLime = 0x00FF00;    // progressive frame
inline constexpr std::uint32_t CadenceYellow = 0xFFFF00;  // interlaced picture
inline constexpr std::uint32_t CadenceFuchsia = 0xFF00FF; // plain key
inline constexpr std::uint32_t CadenceSilver = 0xC0C0C0;  // outlines and grid lines

// The display position p of a cadence, taken apart.
struct TCadenceCell {
    unsigned CodingType = 0; // t: 1 I, 2 P, 3 B, 0 no picture
    unsigned Structure = 0;  // s: 1 top field, 2 bottom field, 3 frame
    bool progressive_frame = false;
    bool repeat_first_field = false;
    bool top_field_first = false;
    bool progressive_sequence = false;
};
TCadenceCell CadenceCellAt(const TCadence& cadence, unsigned position);

// What one cadence cell shows: nothing at all when there is no picture,
// otherwise the filled background, Count triangles in Colour and the
// coding-type letter.
struct TCadenceCellDrawing {
    bool Empty = true;
    std::uint32_t Colour = 0;
    std::array<TCadenceTriangle, CadenceTriangleCount> Triangles{};
    std::size_t Count = 0;
    std::string Letter;
};
TCadenceCellDrawing CadenceCellDrawing(const TCadenceCell& cell);

// The grid: 33 columns, one fixed row and column.
inline constexpr int CadenceGridColumns = 33;
inline constexpr int CadenceGridFixedColumns = 1;
inline constexpr int CadenceGridFixedRows = 1;
inline constexpr int CadenceGridDefaultColumnWidth = 15;
inline constexpr int CadenceGridDefaultRowHeight = 45;
inline constexpr int CadenceGridCountColumnWidth = 91;
inline constexpr int CadenceGridHeaderRowHeight = 30;
inline constexpr int CadenceGridStartRows = 2;
inline constexpr int CadenceKeyWidth = 25;
inline constexpr int CadenceKeyHeight = 75;

inline constexpr const char* CadencePictureHeader = "Picture:";
inline constexpr const char* CadenceSequencesHeader = "Sequences";

// Text positions (top-left corner of the text) for a text of the given
// size in a cell.
TGridPoint PictureHeaderPosition(const TCellRect& rect, int textWidth);                   // right-aligned at the top
TGridPoint SequencesHeaderPosition(const TCellRect& rect, int textWidth, int textHeight); // centred at the bottom
TGridPoint CentredTextPosition(const TCellRect& rect, int textWidth, int textHeight);     // column numbers
TGridPoint LetterPosition(const TCellRect& rect, int textWidth, int textHeight);          // coding-type letters
TGridPoint CountPosition(const TCellRect& rect, int textWidth, int textHeight);           // upper third
TGridPoint SharePosition(const TCellRect& rect, int textWidth, int textHeight);           // lower third

// What a cadence row of the grid refers to.
struct TCadenceRow {
    bool HasCount = false;             // the count cell has content
    std::uint32_t Count = 0;           // the entry's count, or the others' count
    const TCadence* Cadence = nullptr; // null for the others row
};
// Row r (1-based; 0 is the header) of the grid for the given statistics,
// or none: rows past the entries and the others row draw nothing.
TCadenceRow CadenceRowAt(const TStatistics* statistics, int row);

// The count cell texts: n, and "(" + share + "%)" when there are
// sequences without errors (empty otherwise).
std::string CadenceCountText(std::uint32_t count);
std::string CadenceShareText(std::uint32_t count, std::uint32_t sequencesWithoutErrors);

} // namespace Telvarin
