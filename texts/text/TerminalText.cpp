/*
 * Rewrites a byte string so that control characters and invalid UTF-8 appear as backslash escapes
 * while other text is kept. TerminalText moves on by what Utf8SequenceLength returns: 0 marks a
 * bad byte, 1 is ASCII, and longer sequences are copied whole unless they are C1 controls.
 * Backslashes in the input are doubled, which keeps them distinct from the escapes.
 */
#include "TerminalText.h"

namespace Telvarin {

namespace {

constexpr char HexDigits[] = "0123456789abcdef";
constexpr unsigned char Delete = 0x7F;
constexpr unsigned char FirstPrintable = 0x20;
// U+0080 to U+009F are written C2 80 to C2 9F.
constexpr unsigned char C1Lead = 0xC2;
constexpr unsigned char LastC1Second = 0x9F;

// Writes the high half of the byte first, so 0x1B gives "1b" after the prefix.
void AppendHex(std::string& text, const char* prefix, unsigned char byte)
{
    text += prefix;
    text += HexDigits[byte >> 4];
    text += HexDigits[byte & 0x0F];
}

// The escape of a C0 control character or DEL.
void AppendControl(std::string& text, unsigned char c)
{
    switch (c) {
    case '\a':
        text += "\\a";
        return;
    case '\b':
        text += "\\b";
        return;
    case '\t':
        text += "\\t";
        return;
    case '\n':
        text += "\\n";
        return;
    case '\v':
        text += "\\v";
        return;
    case '\f':
        text += "\\f";
        return;
    case '\r':
        text += "\\r";
        return;
    default:
        AppendHex(text, "\\x", c);
        return;
    }
}

} // namespace

// Returns 0 for empty, cut short or invalid text; only the second byte has a range that depends on
// the lead byte.
std::size_t Utf8SequenceLength(std::string_view text)
{
    if (text.empty())
        return 0;
    const auto c = static_cast<unsigned char>(text[0]);
    if (c < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // range of the second byte
    // C0 and C1 could only start overlong forms, so they keep length 0.
    if (c >= 0xC2 && c <= 0xDF)
        length = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // overlong
        if (c == 0xED)
            high = 0x9F; // surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90; // overlong
        if (c == 0xF4)
            high = 0x8F; // above U+10FFFF
    }
    // Must stay ahead of the loop, which reads up to index length - 1.
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto next = static_cast<unsigned char>(text[k]);
        const bool inRange = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        if (!inRange)
            return 0;
    }
    return length;
}

std::string TerminalText(std::string_view text)
{
    std::string safe;
    safe.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        if (length == 0) {
            AppendHex(safe, "\\x", c);
            // Skips a single byte, so a valid character right after a bad byte is still found: FF
            // 41 gives \xff and then A.
            ++i;
        }
        else if (length == 1) {
            if (c == '\\')
                safe += "\\\\";
            else if (c < FirstPrintable || c == Delete)
                AppendControl(safe, c);
            else
                safe += static_cast<char>(c);
            ++i;
        }
        else {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if (c == C1Lead && second <= LastC1Second)
                AppendHex(safe, "\\u00", second);
            else
                safe.append(text.substr(i, length));
            i += length;
        }
    }
    return safe;
}

} // namespace Telvarin
