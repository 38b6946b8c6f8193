/*
 * Joins the JSON lines of several --each runs into one summary. RunMerge opens each input,
 * ReadLines cuts it into lines in place, and TArchiveSummary::AddLine parses each with a fresh
 * TLineReader and adds its counts. A stream is counted at its first valid line, and later lines
 * for it are only noted. Once every input has been read, TextLines or Json renders the same
 * fields. The top lists are kept in order as they grow, while the failing, unreadable and refused
 * lists are sorted only when written.
 */
#include "Merge.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "format/NumberFormat.h"
#include "text/TerminalText.h"
#include "text/TimelineText.h"

namespace Telvarin {
namespace {

constexpr double MicrosecondsPerSecond = 1e6;
constexpr double Percent = 100;
constexpr int ShareDecimals = 1;
// TextLines uses this for its gigabyte figure too.
constexpr int SecondsDecimals = 3;
constexpr double BytesPerGigabyte = 1e9;

// The members of one --each --json line that the summary takes, read in
// place: every other value is checked to be JSON (RFC 8259: its grammar,
// escapes and UTF-8) and skipped without being built, so a line costs one
// pass over its bytes. Written here rather than through nlohmann-json's SAX
// parser, which takes several times the processor time on these lines.
class TLineReader {
public:
    // Left empty when the line has no such member or its value is not a string, which AddLine
    // tells apart from an empty string. If a string member is repeated, the last one stands.
    std::optional<std::string> Stream, State, Status, Verdict;
    // A count that is absent, fractional or too large for 64 bits is not stored, and the starting
    // 0 remains.
    std::uint64_t Bytes = 0, Sequences = 0, Pictures = 0;
    std::array<std::uint64_t, TimelineModeCount> ModeMicroseconds{};
    std::array<std::uint64_t, TimelineEventKindCount> Events{};
    std::string Error;

    // Nothing from an earlier line is cleared here, so a reader serves one line only. The strings
    // are copied out, and the line need not live longer than the call.
    bool Read(std::string_view line)
    {
        Begin = Next = line.data();
        End = Next + line.size();
        // Only blanks may follow the value, and a blank line fails at the first test. Any kind of
        // JSON value passes here: a bare 12 is valid JSON, and AddLine then turns it down because
        // it names no stream.
        if (!SkipSpace() || !Value(0) || (SkipSpace() && Next != End))
            return Fail();
        return true;
    }

private:
    // Objects and arrays nested deeper than this are refused, so a hostile
    // line cannot exhaust the stack.
    static constexpr int MaximumDepth = 256;
    // Tells Value which top-level member it is reading. None marks a value that is checked and
    // then dropped.
    enum class TMember : std::uint8_t {
        None,
        Stream,
        State,
        Status,
        Verdict,
        Bytes,
        Sequences,
        Pictures,
        Modes,
        Events
    };
    // Set while reading directly inside one of the two objects whose keys are names of modes or
    // event kinds.
    enum class TInner : std::uint8_t { None, Modes, Events };

    // The position counts from 1 and marks where reading stopped: "{x" fails at byte 2. The first
    // message is kept.
    bool Fail()
    {
        if (Error.empty())
            Error = "not JSON (at byte " + std::to_string(Next - Begin + 1) + ")";
        return false;
    }

    // False at the end of the line.
    bool SkipSpace()
    {
        while (Next != End && (*Next == ' ' || *Next == '\t' || *Next == '\n' || *Next == '\r'))
            ++Next;
        return Next != End;
    }

    // The first byte decides the kind of value, and whatever matches no case goes to Number, which
    // turns down anything but a digit or a minus. The other parameters say only where the value is
    // stored; the grammar is checked alike with or without them.
    bool Value(int depth, TMember member = TMember::None, TInner inner = TInner::None, std::string_view key = {})
    {
        if (Next == End)
            return false;
        switch (*Next) {
        case '{':
            return Object(depth + 1, member);
        case '[':
            return Array(depth + 1);
        case '"': {
            // A null target makes String check the text without building it. The optional is
            // filled before the string is known to be good, which does no harm because a failure
            // discards the whole line.
            std::string* target = member == TMember::Stream    ? &Stream.emplace()
                                  : member == TMember::State   ? &State.emplace()
                                  : member == TMember::Status  ? &Status.emplace()
                                  : member == TMember::Verdict ? &Verdict.emplace()
                                                               : nullptr;
            return String(target);
        }
        case 't':
            return Literal("true");
        case 'f':
            return Literal("false");
        case 'n':
            return Literal("null");
        default:
            return Number(member, inner, key);
        }
    }

    // Called with Next on the opening brace; leaves it just after the closing one. The outermost
    // object has depth 1.
    bool Object(int depth, TMember member)
    {
        if (depth > MaximumDepth)
            return false;
        ++Next; // {
        if (!SkipSpace())
            return false;
        if (*Next == '}') {
            ++Next;
            return true;
        }
        // In {"mode_microseconds": {"film": 5}} the inner object is at depth 2, so "film" is kept
        // as a key and 5 reaches ModeMicroseconds.
        const TInner inner = depth == 2 && member == TMember::Modes    ? TInner::Modes
                             : depth == 2 && member == TMember::Events ? TInner::Events
                                                                       : TInner::None;
        std::string key;
        // Each pass reads one member. After a comma another key is required, so {"a":1,} fails
        // here: a brace stands where a quote must be.
        for (;;) {
            if (Next == End || *Next != '"')
                return false;
            // Keys are kept only where the summary looks at them.
            const bool kept = depth == 1 || inner != TInner::None;
            // SkipSpace returns true only when a byte is left, which is what makes reading *Next
            // after it valid. The same pattern guards the other reads in this function.
            if (!String(kept ? &key : nullptr) || !SkipSpace() || *Next != ':')
                return false;
            ++Next;
            if (!SkipSpace())
                return false;
            // Only keys of the outermost object are matched, so a "bytes" member deeper in the
            // document cannot overwrite the stream's own count. The view of the key stays valid
            // during the call because a nested object has a key string of its own.
            const TMember child = depth == 1 ? MemberOf(key) : TMember::None;
            if (!Value(depth, child, inner, inner != TInner::None ? std::string_view(key) : std::string_view()))
                return false;
            if (!SkipSpace())
                return false;
            if (*Next == '}') {
                ++Next;
                return true;
            }
            if (*Next != ',')
                return false;
            ++Next;
            if (!SkipSpace())
                return false;
        }
    }

    // Elements are read without a member or key, so nothing inside an array is ever stored. A
    // trailing comma fails because Value finds the bracket where an element must begin.
    bool Array(int depth)
    {
        if (depth > MaximumDepth)
            return false;
        ++Next; // [
        if (!SkipSpace())
            return false;
        if (*Next == ']') {
            ++Next;
            return true;
        }
        for (;;) {
            if (!Value(depth) || !SkipSpace())
                return false;
            if (*Next == ']') {
                ++Next;
                return true;
            }
            if (*Next != ',')
                return false;
            ++Next;
            if (!SkipSpace())
                return false;
        }
    }

    // Case matters: StreamJsonLine writes both "verdict", a short text that is wanted here, and
    // "Verdict", which gives None and is skipped.
    static TMember MemberOf(std::string_view key)
    {
        if (key == "stream")
            return TMember::Stream;
        if (key == "state")
            return TMember::State;
        if (key == "status")
            return TMember::Status;
        if (key == "verdict")
            return TMember::Verdict;
        if (key == "bytes")
            return TMember::Bytes;
        if (key == "Sequences")
            return TMember::Sequences;
        if (key == "Pictures")
            return TMember::Pictures;
        if (key == "mode_microseconds")
            return TMember::Modes;
        if (key == "event_counts")
            return TMember::Events;
        return TMember::None;
    }

    bool Literal(std::string_view word)
    {
        // The length is compared first so that the view cannot reach past End. A longer word such
        // as "truex" passes here and fails in the caller, which finds an x where a comma or a
        // closing mark must be.
        if (static_cast<std::size_t>(End - Next) < word.size() || std::string_view(Next, word.size()) != word)
            return false;
        Next += word.size();
        return true;
    }

    static bool Digit(char c) { return c >= '0' && c <= '9'; }

    bool Number(TMember member, TInner inner, std::string_view key)
    {
        // The sign is remembered only for the end: a negative whole number is valid JSON and is
        // stored as 0.
        const bool negative = *Next == '-';
        if (negative)
            ++Next;
        if (Next == End || !Digit(*Next))
            return false;
        std::uint64_t value = 0;
        bool exact = true; // a whole number that fits
        // JSON allows no leading zeros. For 012 the number ends after the 0, and the caller then
        // fails on the 1.
        if (*Next == '0')
            ++Next;
        else {
            for (; Next != End && Digit(*Next); ++Next) {
                const auto digit = static_cast<std::uint64_t>(*Next - '0');
                // Tested before multiplying, since the product would wrap. With value
                // 1844674407370955161 a further 5 gives exactly the 64-bit maximum and is
                // accepted, while a 6 is one too many. The remaining digits are still read,
                // because the number is valid JSON even when it is not stored.
                if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                    exact = false;
                value = value * 10 + digit;
            }
        }
        // Any fraction, even 1.0, makes the number inexact. At least one digit must follow the
        // point.
        if (Next != End && *Next == '.') {
            exact = false;
            ++Next;
            if (Next == End || !Digit(*Next))
                return false;
            while (Next != End && Digit(*Next))
                ++Next;
        }
        // An exponent has the same effect: 1e3 is accepted as JSON but not stored as 1000.
        if (Next != End && (*Next == 'e' || *Next == 'E')) {
            exact = false;
            ++Next;
            if (Next != End && (*Next == '+' || *Next == '-'))
                ++Next;
            if (Next == End || !Digit(*Next))
                return false;
            while (Next != End && Digit(*Next))
                ++Next;
        }
        // Fractions and numbers too large are not counts: left out.
        if (exact)
            Take(member, inner, key, negative ? 0 : value);
        return true;
    }

    // Only exact numbers arrive here. The three plain counts go by member; the rest are stored
    // only when their key is the name of a known mode or event kind, and other names are ignored.
    void Take(TMember member, TInner inner, std::string_view key, std::uint64_t value)
    {
        switch (member) {
        case TMember::Bytes:
            Bytes = value;
            return;
        case TMember::Sequences:
            Sequences = value;
            return;
        case TMember::Pictures:
            Pictures = value;
            return;
        default:
            break;
        }
        if (inner == TInner::Modes) {
            // Compared with the same function that StreamJsonLine writes the names with, so the
            // two cannot drift apart within one build.
            for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
                if (key == TimelineModeName(static_cast<TTimelineMode>(mode)))
                    ModeMicroseconds[mode] = value;
            }
        }
        else if (inner == TInner::Events) {
            for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
                if (key == TimelineEventName(static_cast<TTimelineEventKind>(kind)))
                    Events[kind] = value;
            }
        }
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Four hex digits after "\u".
    bool Hex4(std::uint32_t& unit)
    {
        // Checked once for all four digits, so the loop may advance without looking at End.
        if (End - Next < 4)
            return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(*Next++);
            if (digit < 0)
                return false;
            unit = unit << 4 | static_cast<std::uint32_t>(digit);
        }
        return true;
    }

    // The code must not be a surrogate; String rules those out before calling. For 0xE9 the two
    // bytes are 0xC0 | 3 and 0x80 | 0x29, which is C3 A9.
    static void AppendUtf8(std::string& text, std::uint32_t code)
    {
        if (code < 0x80)
            text += static_cast<char>(code);
        else if (code < 0x800) {
            text += static_cast<char>(0xC0 | code >> 6);
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | code >> 12);
            text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
        else {
            text += static_cast<char>(0xF0 | code >> 18);
            text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // A string at Next (its opening quote), decoded into text when given.
    bool String(std::string* text)
    {
        ++Next; // "
        // Object passes the same key string for each of its members, so the old text must go
        // first.
        if (text != nullptr)
            text->clear();
        for (;;) {
            // The plain run up to the next quote, escape, control or
            // non-ASCII byte.
            const char* run = Next;
            // Eight bytes are tested at a time while eight are left. The rest is tested byte by
            // byte, because SpecialBytes reads a whole word and would run past End.
            for (;;) {
                if (End - Next < static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) {
                    while (Next != End && Plain[static_cast<unsigned char>(*Next)])
                        ++Next;
                    break;
                }
                const std::uint64_t special = SpecialBytes(Next);
                if (special != 0) {
                    // The mark is the top bit of its byte, so bit 7 gives byte 0 and bit 23 gives
                    // byte 2. Next stops on that byte without consuming it.
                    Next += std::countr_zero(special) / 8; // the first of them
                    break;
                }
                Next += sizeof(std::uint64_t);
            }
            // The whole run is copied at once, and a string without escapes or non-ASCII
            // characters needs just this one append.
            if (text != nullptr)
                text->append(run, Next);
            // The line ended before a closing quote.
            if (Next == End)
                return false;
            // Next stands on a byte that Plain excludes. Once the quote, the controls and the
            // non-ASCII bytes are dealt with below, only a backslash can be left.
            const auto c = static_cast<unsigned char>(*Next);
            if (c == '"') {
                ++Next;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                // The sequence is checked and copied as a whole, so a stored string holds only
                // well-formed UTF-8.
                const std::size_t length =
                    Utf8SequenceLength(std::string_view(Next, static_cast<std::size_t>(End - Next)));
                if (length == 0)
                    return false;
                if (text != nullptr)
                    text->append(Next, length);
                Next += length;
                continue;
            }
            // A backslash.
            if (++Next == End)
                return false;
            const char escaped = *Next++;
            char plain = 0;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                plain = escaped;
                break;
            case 'b':
                plain = '\b';
                break;
            case 'f':
                plain = '\f';
                break;
            case 'n':
                plain = '\n';
                break;
            case 'r':
                plain = '\r';
                break;
            case 't':
                plain = '\t';
                break;
            case 'u': {
                std::uint32_t code = 0;
                if (!Hex4(code))
                    return false;
                if (code >= 0xD800 && code <= 0xDBFF) { // a high surrogate and its low one
                    std::uint32_t low = 0;
                    if (End - Next < 2 || Next[0] != '\\' || Next[1] != 'u')
                        return false;
                    Next += 2;
                    if (!Hex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                }
                else if (code >= 0xDC00 && code <= 0xDFFF)
                    return false;
                if (text != nullptr)
                    AppendUtf8(*text, code);
                continue;
            }
            default:
                return false;
            }
            if (text != nullptr)
                *text += plain;
        }
    }

    // The eight bytes at at that do not stand for themselves in a string
    // (quotes, backslashes, controls and non-ASCII bytes), tested on the
    // whole word: a byte below n sets its high bit in (x - n) & ~x, and one
    // equal to c is a zero byte of x ^ c. The lowest bit set marks the first
    // such byte exactly (the borrow only ever marks bytes after it).
    static std::uint64_t SpecialBytes(const char* at)
    {
        static_assert(std::endian::native == std::endian::little, "the first byte is the lowest");
        constexpr std::uint64_t Ones = 0x0101010101010101, High = 0x8080808080808080;
        std::uint64_t word = 0;
        // The address may have any alignment, and memcpy reads it without breaking the alignment
        // or aliasing rules.
        std::memcpy(&word, at, sizeof word);
        // Example for one byte and n = 0x20: 0x1F - 0x20 gives 0xFF, and with ~0x1F the high bit
        // stays set; 0x41 - 0x20 gives 0x21, so it stays clear.
        const auto below = [](std::uint64_t x, std::uint64_t n) { return (x - Ones * n) & ~x & High; };
        // The lambda leaves out bytes from 0x80 up, because ~x clears their high bit. They are
        // marked by the first term instead.
        return (word & High) | below(word, 0x20) | below(word ^ (Ones * '"'), 1) | below(word ^ (Ones * '\\'), 1);
    }

    // Bytes that stand for themselves in a string.
    static constexpr std::array<bool, 256> Plain = [] {
        // Must describe the same set of bytes as SpecialBytes. Otherwise a string would be split
        // differently in its last few bytes than in the words before them.
        std::array<bool, 256> plain{};
        for (int c = 0x20; c < 0x80; ++c)
            plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
        return plain;
    }();

    // Kept only to compute the position in an error message. All three pointers point into the
    // caller's line and mean nothing after Read returns.
    const char* Begin = nullptr;
    const char* Next = nullptr;
    const char* End = nullptr;
};

// Keeps the MergeTopFiles largest counts, ties in name order.
void AddTop(std::vector<TMergeCount>& top, std::uint64_t count, const std::string& stream)
{
    // A stream without any such event does not belong in a list of the most, even when the list
    // has room.
    if (count == 0)
        return;
    const auto before = [](const TMergeCount& a, const TMergeCount& b) {
        return a.Count != b.Count ? a.Count > b.Count : a.Stream < b.Stream;
    };
    // A full list turns down most streams here, before a copy of the name is made. If the last
    // entry is 3 for "b", then 3 for "a" still gets in and 3 for "c" does not.
    if (top.size() == MergeTopFiles &&
        (count < top.back().Count || (count == top.back().Count && stream >= top.back().Stream)))
        return;
    const TMergeCount entry{count, stream};
    // Inserting at the sorted position keeps the list ordered at all times, so it grows by at most
    // one entry beyond the limit before the last is dropped.
    top.insert(std::upper_bound(top.begin(), top.end(), entry, before), entry);
    if (top.size() > MergeTopFiles)
        top.pop_back();
}

std::string Seconds(std::uint64_t microseconds)
{
    return FormatNumber(static_cast<long double>(microseconds) / MicrosecondsPerSecond, SecondsDecimals) + " s";
}

// Modes with display time, largest first.
std::vector<std::pair<std::size_t, std::uint64_t>> Shares(const std::array<std::uint64_t, TimelineModeCount>& modes)
{
    std::vector<std::pair<std::size_t, std::uint64_t>> shares;
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
        if (modes[mode] != 0)
            shares.emplace_back(mode, modes[mode]);
    }
    // A stable sort leaves modes with equal time in the order of their index, so the output does
    // not vary.
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return shares;
}

template <std::size_t N> std::uint64_t Total(const std::array<std::uint64_t, N>& modes)
{
    std::uint64_t total = 0;
    for (const std::uint64_t m : modes)
        total += m;
    return total;
}

void AppendTopJson(std::string& json, const char* name, const std::vector<TMergeCount>& top)
{
    // The text opens with a comma, so another member must already stand in the object.
    // AppendPairsJson follows the same rule.
    json += std::string(",\n  ") + JsonString(name) + ": [";
    for (std::size_t i = 0; i < top.size(); ++i)
        json += std::string(i ? ", " : "") + "{\"stream\": " + JsonString(top[i].Stream) +
                ", \"count\": " + std::to_string(top[i].Count) + "}";
    json += "]";
}

void AppendPairsJson(std::string& json, const char* name, const char* first, const char* second,
                     const std::vector<std::pair<std::string, std::string>>& pairs)
{
    // The arguments first and second are the names of the two members in each object, and the
    // pairs supply their values.
    json += std::string(",\n  ") + JsonString(name) + ": [";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        json += std::string(i ? ", " : "") + "{" + JsonString(first) + ": " + JsonString(pairs[i].first) + ", " +
                JsonString(second) + ": " + JsonString(pairs[i].second) + "}";
    json += "]";
}

// A list in name order: the same however the lines were split and ordered.
std::vector<std::pair<std::string, std::string>> Sorted(std::vector<std::pair<std::string, std::string>> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Hands every line of the open descriptor to take with its number (1 for
// the first), without its '\n'; a last line without one is handed too.
// Reads in large blocks and hands the lines out in place. The number of the
// last whole line when the system reports a failure, otherwise nothing.
template <typename TTake> std::optional<std::uint64_t> ReadLines(int descriptor, const TTake& take)
{
    constexpr std::size_t BlockSize = 1 << 20;
    std::vector<char> buffer(BlockSize);
    std::size_t held = 0; // bytes of a line begun in an earlier block
    std::uint64_t number = 0;
    for (;;) {
        // At least half a block is kept free, so read is never asked for 0 bytes, whose result
        // would look like the end of the input. With 600 KiB held in a 1 MiB buffer, 424 KiB are
        // free and the buffer doubles; one doubling is enough.
        if (buffer.size() - held < BlockSize / 2)
            buffer.resize(buffer.size() * 2); // a line longer than the room left
        const ssize_t count = ::read(descriptor, buffer.data() + held, buffer.size() - held);
        // A signal interrupted the call before anything was read, so it is simply repeated.
        if (count < 0 && errno == EINTR)
            continue;
        // Lines handed out before the failure stay handed out. The unfinished piece still held is
        // dropped, since its end is unknown.
        if (count < 0)
            return number;
        if (count == 0) {
            if (held != 0)
                take(std::string_view(buffer.data(), held), ++number);
            return std::nullopt;
        }
        // Taken anew in each round, because the resize above may have moved the buffer.
        const char* begin = buffer.data();
        const char* end = begin + held + static_cast<std::size_t>(count);
        // The new bytes are searched; the held ones hold no line end.
        const char* search = begin + held;
        while (const auto* newline =
                   static_cast<const char*>(std::memchr(search, '\n', static_cast<std::size_t>(end - search)))) {
            // The view points into the buffer, which is overwritten by the next round. The callee
            // must copy what it wants to keep.
            take(std::string_view(begin, static_cast<std::size_t>(newline - begin)), ++number);
            begin = search = newline + 1;
        }
        held = static_cast<std::size_t>(end - begin);
        // The unfinished line moves to the front, where the next read continues it. Source and
        // target can overlap, which memcpy does not allow.
        std::memmove(buffer.data(), begin, held);
    }
}

} // namespace

void TArchiveSummary::AddLine(std::string_view line, const std::string& source, std::uint64_t lineNumber)
{
    // Drops what a "\r\n" line end leaves behind, since ReadLines removes only the '\n'.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    // A new reader for each line, because its fields are not reset between reads.
    TLineReader reader;
    const bool parsed = reader.Read(line);
    std::optional<TStreamState> state;
    if (parsed && reader.State)
        state = StreamStateOfName(*reader.State);
    if (!parsed || !reader.Stream || !state) {
        // Every such line is counted, but only the first few are named, so a large broken input
        // cannot swell the summary. A line is also invalid when it is good JSON without a usable
        // stream and state.
        ++InvalidLines;
        if (InvalidLinesNamed.size() < MergeInvalidLinesNamed)
            InvalidLinesNamed.push_back(source + ":" + std::to_string(lineNumber) + ": " +
                                        (!parsed ? reader.Error : "no \"stream\" and \"state\" of a stream"));
        return;
    }
    // A stream given twice (a shard merged twice, or a stream in two
    // shards) counts once: its first line.
    if (!SeenStreams.insert(*reader.Stream).second) {
        // Names enter the set only after the line has proved valid, so a broken line does not keep
        // a later good one from being counted.
        ++DuplicateLines;
        if (DuplicateStreams.size() < MergeInvalidLinesNamed)
            DuplicateStreams.push_back(source + ":" + std::to_string(lineNumber) + ": " + *reader.Stream);
        return;
    }
    // From here on the line counts, and the returns above have left all totals untouched.
    ++Streams;
    ++States[static_cast<std::size_t>(*state)];
    // The line's verdict when its run gave one, else its state as the
    // exit status of --each has it.
    const bool failed = reader.Verdict ? *reader.Verdict != "PASS" : StreamExitCode(*state) != ReportExitComplete;
    // Without a verdict the state is the reason: the status would hold the
    // run's elapsed time, and a summary does not depend on how long runs took.
    if (failed)
        Failing.emplace_back(*reader.Stream, reader.Verdict ? *reader.Verdict : std::string(StreamStateName(*state)));
    Sequences += reader.Sequences;
    Pictures += reader.Pictures;
    Bytes += reader.Bytes;
    // These are whole microseconds, so the sums come out the same in whatever order the lines
    // arrive.
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode)
        ModeMicroseconds[mode] += reader.ModeMicroseconds[mode];
    // The other event kinds are read as well but have no list of their own.
    AddTop(FieldOrderBreaks, reader.Events[tkFieldOrder], *reader.Stream);
    AddTop(CadenceBreaks, reader.Events[tkCadence], *reader.Stream);
    AddTop(Faults, reader.Events[tkFault], *reader.Stream);
    AddContent(line, *reader.Stream);
    // This is separate from the failing list, and one stream can stand in both. Here the status
    // text is kept as the reason, empty when the line has none.
    if (*state == TStreamState::Unreadable || *state == TStreamState::Empty)
        Unreadable.emplace_back(*reader.Stream, reader.Status.value_or(""));
    else if (*state == TStreamState::Refused)
        Refused.emplace_back(*reader.Stream, reader.Status.value_or(""));
}

void TArchiveSummary::AddContent(std::string_view line, const std::string& stream)
{
    // Only the lines of --each --content runs hold the object; the line is
    // valid JSON already.
    if (line.find("\"Content\": {") == std::string_view::npos)
        return;
    // Parsed without exceptions: a failure gives a discarded value instead. The text searched for
    // above may also stand in a nested object, so the top level is asked again here.
    const nlohmann::json document = nlohmann::json::parse(line, nullptr, false);
    if (document.is_discarded() || !document.is_object() || !document.contains("Content"))
        return;
    const nlohmann::json& content = document["Content"];
    if (!content.is_object())
        return;
    // Counted as soon as the object is there, even if it holds no segments or findings.
    ++ContentStreams;
    if (const auto segments = content.find("segments"); segments != content.end() && segments->is_array())
        for (const nlohmann::json& segment : *segments) {
            // Types are checked before the values are taken, because get throws on a mismatch. A
            // segment of another shape is skipped and the rest are still counted.
            if (!segment.is_object() || !segment.contains("content") || !segment.contains("pictures") ||
                !segment["content"].is_string() || !segment["pictures"].is_number_unsigned())
                continue;
            // A content name that matches no known kind adds nothing.
            for (std::size_t kind = 0; kind < ContentKinds; ++kind)
                if (segment["content"].get<std::string>() == ContentName(static_cast<TContent>(kind)))
                    ContentPictures[kind] += segment["pictures"].get<std::uint64_t>();
        }
    std::uint64_t fieldOrder = 0;
    if (const auto findings = content.find("findings"); findings != content.end() && findings->is_array())
        for (const nlohmann::json& finding : *findings)
            if (finding.is_object() && finding.value("kind", "") == FindingKindName(TFindingKind::FieldOrder))
                ++fieldOrder;
    // A stream is listed once with its number of findings, as "1 field-order finding" or "2
    // field-order findings".
    if (fieldOrder != 0)
        FieldOrderStreams.emplace_back(stream, std::to_string(fieldOrder) + " field-order " +
                                                   (fieldOrder == 1 ? "finding" : "findings"));
}

void TArchiveSummary::AddGap(const std::string& source, const std::string& reason)
{
    Gaps.emplace_back(source, reason);
}

std::vector<std::string> TArchiveSummary::TextLines() const
{
    // The lines carry no '\n'; RunMerge adds it when writing. Sections begin with an empty line.
    std::vector<std::string> lines;
    lines.push_back("Streams: " + std::to_string(Streams));
    std::string states;
    for (std::size_t i = 0; i < StreamStateCount; ++i)
        states += std::string(i ? ", " : "") + std::to_string(States[i]) + " " +
                  StreamStateName(static_cast<TStreamState>(i));
    lines.push_back("States: " + states);
    lines.push_back("Sequences: " + std::to_string(Sequences) + ", pictures: " + std::to_string(Pictures) +
                    ", bytes: " + std::to_string(Bytes) + " (" +
                    FormatNumber(static_cast<long double>(Bytes) / BytesPerGigabyte, SecondsDecimals) + " GB)");
    const std::uint64_t total = Total(ModeMicroseconds);
    lines.push_back("Display time: " + Seconds(total));
    std::string shares;
    // Shares leaves out modes with no time, so with a total of 0 the loop does not run and nothing
    // is divided by zero. 750000 of 1000000 microseconds gives 75.0 %.
    for (const auto& [mode, microseconds] : Shares(ModeMicroseconds))
        shares += (shares.empty() ? "" : ", ") + std::string(TimelineModeName(static_cast<TTimelineMode>(mode))) + " " +
                  FormatNumber(static_cast<long double>(microseconds) * Percent / static_cast<long double>(total),
                               ShareDecimals) +
                  " %";
    lines.push_back("Display modes: " + (shares.empty() ? std::string("none") : shares));
    // Names pass through TerminalText here, while Json writes them as JSON strings.
    const auto top = [&](const char* title, const std::vector<TMergeCount>& list) {
        lines.emplace_back();
        lines.push_back(std::string(title) + (list.empty() ? ": none" : ":"));
        for (const TMergeCount& entry : list)
            lines.push_back("  " + std::to_string(entry.Count) + "  " + TerminalText(entry.Stream));
    };
    top("Most field-order breaks", FieldOrderBreaks);
    top("Most cadence breaks", CadenceBreaks);
    top("Most faults", Faults);
    const auto pairs = [&](const char* title, const std::vector<std::pair<std::string, std::string>>& list) {
        lines.emplace_back();
        lines.push_back(std::string(title) + ": " + std::to_string(list.size()));
        for (const auto& [name, why] : list)
            lines.push_back("  " + TerminalText(name) + ": " + TerminalText(why));
    };
    // Sorted before it is cut, so the streams shown are the first by name and not the first to
    // arrive.
    const std::vector<std::pair<std::string, std::string>> failing = Sorted(Failing);
    lines.emplace_back();
    lines.push_back("Failing streams: " + std::to_string(failing.size()));
    for (std::size_t i = 0; i < failing.size() && i < MergeTopFiles; ++i)
        lines.push_back("  " + TerminalText(failing[i].first) + ": " + TerminalText(failing[i].second));
    if (failing.size() > MergeTopFiles)
        lines.push_back("  and " + std::to_string(failing.size() - MergeTopFiles) + " more (--json lists them all)");
    // Summaries of runs without --content leave this section out, so it cannot be mistaken for a
    // check that found nothing.
    if (ContentStreams != 0) {
        const std::uint64_t pictures = Total(ContentPictures);
        std::string content;
        // The test for pictures keeps the division valid and leaves the text empty, which is then
        // shown as "none".
        for (std::size_t kind = 0; kind < ContentKinds && pictures != 0; ++kind)
            if (ContentPictures[kind] != 0)
                content += (content.empty() ? "" : ", ") + std::string(ContentName(static_cast<TContent>(kind))) + " " +
                           FormatNumber(static_cast<long double>(ContentPictures[kind]) * Percent /
                                            static_cast<long double>(pictures),
                                        ShareDecimals) +
                           " %";
        lines.emplace_back();
        lines.push_back("Pictures checked in " + std::to_string(ContentStreams) +
                        " streams: " + (content.empty() ? std::string("none") : content));
        pairs("Streams with field-order findings", Sorted(FieldOrderStreams));
    }
    pairs("Unreadable or empty", Sorted(Unreadable));
    pairs("Refused", Sorted(Refused));
    lines.emplace_back();
    // The count can be larger than the number of names below it, since AddLine stops naming at its
    // limit.
    lines.push_back("Invalid lines: " + std::to_string(InvalidLines));
    for (const std::string& named : InvalidLinesNamed)
        lines.push_back("  " + TerminalText(named));
    // Unlike the lists above, gaps stay in the order in which the inputs were given.
    pairs("Gaps (inputs missing or empty)", Gaps);
    lines.emplace_back();
    lines.push_back("Given twice: " + std::to_string(DuplicateLines) + (DuplicateLines == 1 ? " line, " : " lines, ") +
                    std::to_string(DuplicateInputs.size()) + (DuplicateInputs.size() == 1 ? " input" : " inputs"));
    for (const std::string& named : DuplicateStreams)
        lines.push_back("  " + TerminalText(named));
    for (const std::string& input : DuplicateInputs)
        lines.push_back("  " + TerminalText(input) + ": given twice, read once");
    return lines;
}

std::string TArchiveSummary::Json() const
{
    // The document is put together as text in a fixed member order. Members after the first bring
    // their own leading comma.
    std::string json = "{\n  \"format_version\": " + std::to_string(JsonFormatVersion) +
                       ",\n  \"version\": " + JsonString(ReportVersion) +
                       ",\n  \"streams\": " + std::to_string(Streams) + ",\n  \"states\": {";
    for (std::size_t i = 0; i < StreamStateCount; ++i)
        json += std::string(i ? ", " : "") + JsonString(StreamStateName(static_cast<TStreamState>(i))) + ": " +
                std::to_string(States[i]);
    const std::uint64_t total = Total(ModeMicroseconds);
    json += "},\n  \"sequences\": " + std::to_string(Sequences) + ",\n  \"pictures\": " + std::to_string(Pictures) +
            ",\n  \"bytes\": " + std::to_string(Bytes) + ",\n  \"display_microseconds\": " + std::to_string(total) +
            ",\n  \"mode_microseconds\": {";
    bool first = true;
    for (const auto& [mode, microseconds] : Shares(ModeMicroseconds)) {
        json += std::string(first ? "" : ", ") + JsonString(TimelineModeName(static_cast<TTimelineMode>(mode))) + ": " +
                std::to_string(microseconds);
        first = false;
    }
    json += "},\n  \"shares\": {";
    first = true;
    for (const auto& [mode, microseconds] : Shares(ModeMicroseconds)) {
        // A fraction of 1, not a percentage as in TextLines: three quarters is written as
        // 0.750000. The total is not 0 here, because Shares yields only modes with time.
        const double share = static_cast<double>(microseconds) / static_cast<double>(total);
        json += std::string(first ? "" : ", ") + JsonString(TimelineModeName(static_cast<TTimelineMode>(mode))) + ": " +
                std::to_string(share);
        first = false;
    }
    json += "}";
    AppendTopJson(json, "field_order_breaks", FieldOrderBreaks);
    AppendTopJson(json, "cadence_breaks", CadenceBreaks);
    AppendTopJson(json, "faults", Faults);
    // The number and the list agree: nothing is cut here, unlike in the text form.
    json += ",\n  \"failing_streams\": " + std::to_string(Failing.size());
    AppendPairsJson(json, "failing", "stream", "verdict", Sorted(Failing));
    json += ",\n  \"content_streams\": " + std::to_string(ContentStreams) + ",\n  \"content_pictures\": {";
    first = true;
    for (std::size_t kind = 0; kind < ContentKinds; ++kind) {
        // Kinds without pictures are left out, so the comma depends on the flag.
        if (ContentPictures[kind] == 0)
            continue;
        json += std::string(first ? "" : ", ") + JsonString(ContentName(static_cast<TContent>(kind))) + ": " +
                std::to_string(ContentPictures[kind]);
        first = false;
    }
    json += "}";
    AppendPairsJson(json, "field_order_streams", "stream", "findings", Sorted(FieldOrderStreams));
    AppendPairsJson(json, "unreadable", "stream", "status", Sorted(Unreadable));
    AppendPairsJson(json, "refused", "stream", "status", Sorted(Refused));
    // The count covers every invalid line, while the names stop at the limit set in AddLine.
    json += ",\n  \"invalid_lines\": {\"count\": " + std::to_string(InvalidLines) + ", \"named\": [";
    for (std::size_t i = 0; i < InvalidLinesNamed.size(); ++i)
        json += std::string(i ? ", " : "") + JsonString(InvalidLinesNamed[i]);
    json += "]}";
    AppendPairsJson(json, "gaps", "input", "reason", Gaps);
    json += ",\n  \"given_twice\": {\"lines\": " + std::to_string(DuplicateLines) + ", \"named\": [";
    for (std::size_t i = 0; i < DuplicateStreams.size(); ++i)
        json += std::string(i ? ", " : "") + JsonString(DuplicateStreams[i]);
    json += "], \"inputs\": [";
    for (std::size_t i = 0; i < DuplicateInputs.size(); ++i)
        json += std::string(i ? ", " : "") + JsonString(DuplicateInputs[i]);
    json += "]}";
    return json + "\n}\n";
}

int RunMerge(const TReportOptions& options, std::ostream& out, std::ostream& err)
{
    TArchiveSummary summary;
    // Inputs by their file (device and inode): one given twice, under any
    // name, is read once.
    std::set<std::pair<dev_t, ino_t>> inputsRead;
    for (const std::string& source : options.Files) {
        // A dash means standard input. It is not opened here, so it is neither compared with the
        // other inputs nor closed.
        const bool standardInput = source == "-";
        const int descriptor = standardInput ? STDIN_FILENO : ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            // An input that cannot be opened is noted, and the merge goes on with the others.
            summary.AddGap(source, "cannot be opened");
            continue;
        }
        struct stat file {};
        // Only regular files are compared. A pipe or device is read each time it is named. The
        // emplace reports false when the same device and inode are already in the set.
        if (!standardInput && ::fstat(descriptor, &file) == 0 && S_ISREG(file.st_mode) &&
            !inputsRead.emplace(file.st_dev, file.st_ino).second) {
            ::close(descriptor);
            summary.DuplicateInputs.push_back(source);
            continue;
        }
        // Remembered to see afterwards whether this input added anything. Duplicates are among
        // them, so an input holding only streams already seen is not reported as a gap.
        const std::uint64_t streams = summary.Streams, invalid = summary.InvalidLines,
                            duplicates = summary.DuplicateLines;
        const std::optional<std::uint64_t> failedAfter =
            ReadLines(descriptor, [&](std::string_view line, std::uint64_t number) {
                // Lines of blanks are passed over, but ReadLines has numbered them, so the numbers
                // in messages match the file.
                if (line.find_first_not_of(" \t\r") != std::string_view::npos)
                    summary.AddLine(line, source, number);
            });
        if (!standardInput)
            ::close(descriptor);
        // What was read before the failure stays in the summary, and the gap tells how far it got.
        if (failedAfter)
            summary.AddGap(source, "read failed after line " + std::to_string(*failedAfter));
        else if (summary.Streams == streams && summary.InvalidLines == invalid && summary.DuplicateLines == duplicates)
            summary.AddGap(source, "holds no stream");
    }
    if (options.Json)
        out << summary.Json();
    else {
        for (const std::string& line : summary.TextLines())
            out << line << '\n';
    }
    // The notes go to err although the summary has them too, so that out holds nothing but the
    // summary and can be parsed when it is JSON.
    for (const auto& [source, reason] : summary.Gaps)
        err << ReportProgramName << ": " << TerminalText(source) << ": " << reason << "\n";
    if (summary.InvalidLines != 0)
        err << ReportProgramName << ": " << summary.InvalidLines << " invalid lines\n";
    for (const std::string& input : summary.DuplicateInputs)
        err << ReportProgramName << ": " << TerminalText(input) << ": given twice, read once\n";
    if (summary.DuplicateLines != 0)
        err << ReportProgramName << ": " << summary.DuplicateLines << (summary.DuplicateLines == 1 ? " line" : " lines")
            << " of a stream given before, counted once\n";
    if (!summary.Failing.empty())
        err << ReportProgramName << ": " << summary.Failing.size()
            << (summary.Failing.size() == 1 ? " failing stream\n" : " failing streams\n");
    // Flushed before the test, since a full disk may show only when buffered output is written. A
    // failed write decides the exit code, whatever the summary itself would give.
    out.flush();
    if (!out) {
        err << ReportProgramName << ": " << ReportWriteFailedText << "\n";
        return ReportExitError;
    }
    return summary.ExitCode();
}

} // namespace Telvarin
