// Cadences as text: a short name of the display pattern, the pictures of a
// cadence row with the fields each shows in time order, and the "Cadences"
// section of the text report. The window shows the same names as tooltips
// of the cadence grid.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Telvarin {

struct TCadence;
struct TCadenceCell;
class TStatistics;

inline constexpr std::size_t DefaultTextWidth = 80; // columns when the output is not a terminal

inline constexpr const char* CadenceNameIrregular = "irregular";
inline constexpr const char* CadenceNameProgressive = "progressive";

// The name of the pattern of a cadence:
//   "3:2 pulldown phase N", "2:2 pulldown TFF|BFF", "interlaced TFF|BFF",
//   "progressive", "field pictures TFF|BFF", otherwise "irregular".
// How each is decided is told beside the function in CadenceNames.cpp.
std::string CadenceName(const TCadence& cadence);

// One display position: the coding-type letter, ":", then the fields the
// picture shows in time order (DisplayedFields: T top field, B bottom
// field, F the whole frame of a progressive sequence), such as "I:TBT".
// Empty when the position holds no picture.
std::string CadencePositionText(const TCadenceCell& cell);

// The positions of a cadence up to its last picture; a blank position before
// that reads "-".
std::vector<std::string> CadenceRowWords(const TCadence& cadence);

// Words joined by single blanks into lines of at most width columns, each
// line led by indent blanks; a word too long for any line stands alone.
std::vector<std::string> WrapWords(const std::vector<std::string>& words, std::size_t width, std::size_t indent);

// The "Cadences" section of the text report: one block per histogram entry
// in the histogram's order, then the others' count when it is not 0.
// Nothing when the histogram has no entry (the window then hides its page).
std::vector<std::string> CadenceSectionLines(const TStatistics& statistics, std::size_t width);

} // namespace Telvarin
