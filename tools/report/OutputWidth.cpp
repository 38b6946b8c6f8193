/*
 * Splits the choice of a wrap width in two: one function asks the system about the descriptor, the
 * other decides from plain values, so its decision needs no terminal.
 */
#include "OutputWidth.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <unistd.h>

#include "text/CadenceNames.h"

namespace Telvarin {

std::size_t ChooseOutputWidth(bool isTerminal, unsigned windowColumns, const char* columnsVariable)
{
    if (!isTerminal)
        return DefaultTextWidth;
    if (windowColumns > 0)
        return windowColumns;
    if (columnsVariable != nullptr) {
        std::size_t columns = 0;
        const char* end = columnsVariable + std::strlen(columnsVariable);
        // The whole text must be digits: "120" gives 120, but "120x" stops early and gets the
        // default.
        const auto [stop, error] = std::from_chars(columnsVariable, end, columns);
        if (error == std::errc() && stop == end && columns > 0)
            return columns;
    }
    return DefaultTextWidth;
}

std::size_t OutputWidth(int fd)
{
    const bool terminal = ::isatty(fd) != 0;
    unsigned columns = 0;
    winsize size{};
    // A failed call leaves 0, so COLUMNS is tried next.
    if (terminal && ::ioctl(fd, TIOCGWINSZ, &size) == 0)
        columns = size.ws_col;
    return ChooseOutputWidth(terminal, columns, std::getenv("COLUMNS"));
}

} // namespace Telvarin
