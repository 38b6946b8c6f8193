// File names and arguments made safe for a terminal.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "text/TerminalText.h"

namespace Telvarin::Test {
namespace {

TEST(TerminalText, ControlCharactersBackslashAndInvalidUtf8AreEscapedTheRestKept)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/videos/clip 1.m2v", "/videos/clip 1.m2v"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAC"},
        {"a\nb\tc\rd", "a\\nb\\tc\\rd"},
        {"\a\b\v\f", "\\a\\b\\v\\f"},
        // A title change (OSC 0 ... BEL) and a colour change.
        {"\x1b]0;owned\x07x.m2v", "\\x1b]0;owned\\ax.m2v"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        // C1 controls (U+009B is a one-character CSI on some terminals).
        {"\xC2\x9B"
         "31m",
         "\\u009b31m"},
        {"\xC2\x85", "\\u0085"},
        {"\xC2\xA0", "\xC2\xA0"}, // U+00A0 is printable
        {"lone\x80", "lone\\x80"},
        {"latin1 \xE9t\xE9", "latin1 \\xe9t\\xe9"},
        {"overlong\xC0\xAF", "overlong\\xc0\\xaf"},
        {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80"},
        {"cut\xE2\x82", "cut\\xe2\\x82"},
        {"big\xF4\x90\x80\x80", "big\\xf4\\x90\\x80\\x80"},
    };
    for (const auto& [raw, safe] : cases) {
        SCOPED_TRACE(safe);
        EXPECT_EQ(TerminalText(raw), safe);
    }
}

TEST(TerminalText, NoByteBelowSpaceOrDelSurvives)
{
    std::string every;
    for (int c = 0; c < 256; ++c)
        every += static_cast<char>(c);
    for (const char c : TerminalText(every)) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << static_cast<int>(byte);
    }
}

} // namespace
} // namespace Telvarin::Test
