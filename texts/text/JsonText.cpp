/*
 * Escapes text for JSON and squeezes layout text onto one line. Both functions append to a string
 * that already holds the document so far, and both copy whole stretches of input between the bytes
 * that need treatment.
 */
#include "text/JsonText.h"

#include "text/TerminalText.h"

namespace Telvarin {

void AppendJsonString(std::string& out, std::string_view text)
{
    static constexpr char Digits[] = "0123456789abcdef";
    static constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
    constexpr unsigned char FirstPrintable = 0x20;
    constexpr unsigned char Delete = 0x7F;
    out += '"';
    // Everything from kept up to i is still to be copied; it is flushed before each escape and
    // once more after the loop.
    std::size_t kept = 0; // the start of the bytes appended as they are
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= FirstPrintable && c < Delete && c != '"' && c != '\\') {
            ++i;
            continue;
        }
        // A length of 0 marks a byte that starts no valid sequence; that one byte becomes U+FFFD
        // and the scan resumes at the next.
        const std::size_t length = c < Delete ? 1 : Utf8SequenceLength(text.substr(i));
        if (length > 1) { // a multi-byte UTF-8 sequence
            i += length;
            continue;
        }
        out.append(text.data() + kept, i - kept);
        if (length == 0)
            out.append(Replacement);
        else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        }
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else {
            out += "\\u00";
            out += Digits[c >> 4];
            out += Digits[c & 0x0F];
        }
        kept = ++i;
    }
    out.append(text.data() + kept, text.size() - kept);
    out += '"';
}

void TJsonText::AppendOnOneLine(std::string_view layout)
{
    // Blanks outlives the call, so indentation arriving in a later piece is dropped too: "{\n"
    // followed by "  \"a\"" gives {"a".
    for (;;) {
        if (Blanks) {
            const std::size_t text = layout.find_first_not_of(' ');
            if (text == std::string_view::npos)
                return;
            layout.remove_prefix(text);
            Blanks = false;
        }
        const std::size_t lineBreak = layout.find('\n');
        Out.append(layout.substr(0, lineBreak));
        if (lineBreak == std::string_view::npos)
            return;
        layout.remove_prefix(lineBreak + 1);
        Blanks = true;
    }
}

} // namespace Telvarin
