// Text from outside the program (file names, arguments) made safe to write
// to a terminal: nothing in it can move the cursor, retitle the window or
// start a new line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Telvarin {

// Length of the well-formed UTF-8 sequence (RFC 3629) at the start of text:
// 1 for ASCII, 2 to 4 for a lead byte with its continuation bytes, 0 when
// the bytes there are not UTF-8 (overlong forms, surrogates, values above
// U+10FFFF, stray or missing continuation bytes).
std::size_t Utf8SequenceLength(std::string_view text);

// text with C-style escapes for every control character (\a \b \t \n \v \f
// \r, others as \xHH; C1 controls as \u0080 to \u009F), for the backslash
// (\\) and for every byte that is not part of well-formed UTF-8 (\xHH).
// Printable ASCII and well-formed UTF-8 otherwise stay as they are.
std::string TerminalText(std::string_view text);

} // namespace Telvarin
