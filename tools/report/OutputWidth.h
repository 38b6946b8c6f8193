// The width the text report wraps to: a terminal's own width, 80 columns
// for anything else.
#pragma once

#include <cstddef>

namespace Telvarin {

// The columns for an output: for a terminal, the width its window size
// reports (windowColumns, 0 when unknown), else a positive COLUMNS value
// (columnsVariable, null when unset), else the default; for anything that
// is not a terminal, the default.
std::size_t ChooseOutputWidth(bool isTerminal, unsigned windowColumns, const char* columnsVariable);

// ChooseOutputWidth for the open file descriptor fd (isatty, TIOCGWINSZ and
// the environment's COLUMNS).
std::size_t OutputWidth(int fd);

} // namespace Telvarin
