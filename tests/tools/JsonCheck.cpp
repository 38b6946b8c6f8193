#include "JsonCheck.h"

#include <cstdlib>
#include <stdexcept>

namespace Telvarin::Test {
namespace {

class TJsonParser {
public:
    explicit TJsonParser(std::string_view text) : Text(text) {}

    JsonValue Document()
    {
        JsonValue value = Value();
        SkipBlanks();
        if (Pos != Text.size())
            Fail("text after the value");
        return value;
    }

private:
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(Pos));
    }
    void SkipBlanks()
    {
        while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t' || Text[Pos] == '\n' || Text[Pos] == '\r'))
            ++Pos;
    }
    char Peek() const { return Pos < Text.size() ? Text[Pos] : '\0'; }
    void Expect(char c)
    {
        if (Peek() != c)
            Fail(std::string("expected '") + c + "'");
        ++Pos;
    }
    void Literal(std::string_view word)
    {
        if (Text.substr(Pos, word.size()) != word)
            Fail("bad literal");
        Pos += word.size();
    }

    JsonValue Value()
    {
        SkipBlanks();
        JsonValue value;
        switch (Peek()) {
        case '{':
            value.Type = JsonValue::Kind::Object;
            ++Pos;
            SkipBlanks();
            if (Peek() == '}') {
                ++Pos;
                return value;
            }
            for (;;) {
                SkipBlanks();
                const std::string key = String();
                SkipBlanks();
                Expect(':');
                if (!value.Object.emplace(key, Value()).second)
                    Fail("duplicate key " + key);
                SkipBlanks();
                if (Peek() == ',') {
                    ++Pos;
                    continue;
                }
                Expect('}');
                return value;
            }
        case '[':
            value.Type = JsonValue::Kind::Array;
            ++Pos;
            SkipBlanks();
            if (Peek() == ']') {
                ++Pos;
                return value;
            }
            for (;;) {
                value.Array.push_back(Value());
                SkipBlanks();
                if (Peek() == ',') {
                    ++Pos;
                    continue;
                }
                Expect(']');
                return value;
            }
        case '"':
            value.Type = JsonValue::Kind::String;
            value.String = String();
            return value;
        case 't':
            Literal("true");
            value.Type = JsonValue::Kind::Bool;
            value.Bool = true;
            return value;
        case 'f':
            Literal("false");
            value.Type = JsonValue::Kind::Bool;
            return value;
        case 'n':
            Literal("null");
            return value;
        default:
            value.Type = JsonValue::Kind::Number;
            value.Number = Number();
            return value;
        }
    }

    double Number()
    {
        const std::size_t start = Pos;
        if (Peek() == '-')
            ++Pos;
        if (Peek() == '0')
            ++Pos;
        else if (Peek() >= '1' && Peek() <= '9')
            while (Peek() >= '0' && Peek() <= '9')
                ++Pos;
        else
            Fail("bad value");
        if (Peek() == '.') {
            ++Pos;
            if (!(Peek() >= '0' && Peek() <= '9'))
                Fail("bad fraction");
            while (Peek() >= '0' && Peek() <= '9')
                ++Pos;
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++Pos;
            if (Peek() == '+' || Peek() == '-')
                ++Pos;
            if (!(Peek() >= '0' && Peek() <= '9'))
                Fail("bad exponent");
            while (Peek() >= '0' && Peek() <= '9')
                ++Pos;
        }
        return std::strtod(std::string(Text.substr(start, Pos - start)).c_str(), nullptr);
    }

    static void AppendUtf8(std::string& out, unsigned code)
    {
        if (code < 0x80)
            out += static_cast<char>(code);
        else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    unsigned Hex4()
    {
        if (Pos + 4 > Text.size())
            Fail("short \\u escape");
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = Text[Pos++];
            code <<= 4;
            if (c >= '0' && c <= '9')
                code |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                code |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                code |= static_cast<unsigned>(c - 'A' + 10);
            else
                Fail("bad \\u escape");
        }
        return code;
    }

    // One UTF-8 character copied as it stands, after checking it.
    void Utf8Character(std::string& out)
    {
        const auto c = static_cast<unsigned char>(Text[Pos]);
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        }
        else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        }
        else
            Fail("invalid UTF-8 lead byte");
        if (Pos + length > Text.size())
            Fail("truncated UTF-8");
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(Text[Pos + k]);
            if (k == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF))
                Fail("invalid UTF-8 continuation");
        }
        out.append(Text.substr(Pos, length));
        Pos += length;
    }

    std::string String()
    {
        Expect('"');
        std::string out;
        for (;;) {
            if (Pos >= Text.size())
                Fail("unterminated string");
            const auto c = static_cast<unsigned char>(Text[Pos]);
            if (c == '"') {
                ++Pos;
                return out;
            }
            if (c < 0x20)
                Fail("raw control character in string");
            if (c >= 0x80) {
                Utf8Character(out);
                continue;
            }
            ++Pos;
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            const char e = Peek();
            ++Pos;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                out += e;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                unsigned code = Hex4();
                if (code >= 0xD800 && code <= 0xDBFF) {
                    Literal("\\u");
                    const unsigned low = Hex4();
                    if (low < 0xDC00 || low > 0xDFFF)
                        Fail("unpaired surrogate");
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                else if (code >= 0xDC00 && code <= 0xDFFF)
                    Fail("unpaired surrogate");
                AppendUtf8(out, code);
                break;
            }
            default:
                Fail("bad escape");
            }
        }
    }

    std::string_view Text;
    std::size_t Pos = 0;
};

} // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    const auto found = Object.find(key);
    if (found == Object.end())
        throw std::out_of_range("JSON: no key " + key);
    return found->second;
}

JsonValue ParseJson(std::string_view text)
{
    return TJsonParser(text).Document();
}

} // namespace Telvarin::Test
