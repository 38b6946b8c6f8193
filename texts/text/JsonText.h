// JSON texts built by appending to one string: the report's document, laid
// out over lines, and the same document on one line for JSON Lines.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace Telvarin {

// Appends text as a JSON string literal, quotes included: '"', '\\' and
// control characters escaped, valid UTF-8 kept, every invalid byte replaced
// by U+FFFD. Runs of bytes that need no escape are appended whole.
void AppendJsonString(std::string& out, std::string_view text);

// A JSON text appended to out. Layout text (the punctuation, names and
// line breaks of the document, written with operator<<) is kept as it is,
// or on one line: then every line break and the blanks after it are
// dropped, so the document reads the same without its layout.
class TJsonText {
public:
    TJsonText(std::string& out, bool oneLine) : Out(out), OneLine(oneLine) {}

    // Inline, so that the length and the line breaks of a literal are
    // found as the program is compiled.
    TJsonText& operator<<(std::string_view layout)
    {
        if (OneLine && (Blanks || layout.find('\n') != std::string_view::npos))
            AppendOnOneLine(layout);
        else
            Out.append(layout);
        return *this;
    }
    TJsonText& operator<<(const char* layout) { return *this << std::string_view(layout); }
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) TJsonText& operator<<(T value)
    {
        char digits[IntegerChars];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Out.append(digits, end);
        Blanks = false;
        return *this;
    }
    // true or false.
    TJsonText& operator<<(bool value) { return *this << (value ? "true" : "false"); }
    // A string literal of text.
    TJsonText& String(std::string_view text)
    {
        AppendJsonString(Out, text);
        Blanks = false;
        return *this;
    }
    // The shortest number that reads back as the same double.
    TJsonText& Number(double value)
    {
        char digits[NumberChars];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        Out.append(digits, end);
        Blanks = false;
        return *this;
    }

private:
    static constexpr std::size_t IntegerChars = 24; // a 64-bit integer and its sign
    static constexpr std::size_t NumberChars = 32;  // the shortest form of a double
    void AppendOnOneLine(std::string_view layout);

    std::string& Out;
    bool OneLine;
    bool Blanks = false; // on one line: right after a line break, whose blanks are dropped
};

} // namespace Telvarin
