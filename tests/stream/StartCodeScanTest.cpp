// The scanners' state tables and the bulk prefix search, checked byte by
// byte; the bulk searches in each of the forms the processor can run.
#include "stream/StartCodeScan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "PrefixSearches.h"

namespace Telvarin {
namespace {

using Test::AvailablePrefixSearches;
using Test::PrefixSearchName;
using Test::TPrefixSearchScope;

struct StepCase {
    TStartCodeState state;
    std::uint8_t byte;
    TStartCodeState expected;
};

TEST(StartCodeScanTest, PrefixTableGivesEveryTransition)
{
    const StepCase cases[] = {
        {scNoZero, 0x00, scOneZero}, {scNoZero, 0x01, scNoZero},    {scNoZero, 0xB3, scNoZero},
        {scNoZero, 0xFF, scNoZero},  {scOneZero, 0x00, scTwoZeros}, {scOneZero, 0x01, scNoZero},
        {scOneZero, 0xB3, scNoZero}, {scOneZero, 0x02, scNoZero},   {scTwoZeros, 0x00, scTwoZeros},
        {scTwoZeros, 0x01, scFound}, {scTwoZeros, 0xB3, scNoZero},  {scTwoZeros, 0x10, scNoZero},
    };
    for (const StepCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " byte " + std::to_string(c.byte));
        EXPECT_EQ(PrefixScanStep(c.state, c.byte), c.expected);
    }
}

TEST(StartCodeScanTest, CodeTableGivesEveryTransition)
{
    struct CodeCase {
        TStartCodeState state;
        std::uint8_t byte;
        std::uint8_t code;
        TStartCodeState expected;
    };
    const CodeCase cases[] = {
        {scNoZero, 0x00, 0xB3, scOneZero},
        {scNoZero, 0x01, 0xB3, scNoZero},
        {scNoZero, 0xB3, 0xB3, scNoZero},
        {scOneZero, 0x00, 0xB3, scTwoZeros},
        {scOneZero, 0x01, 0x01, scNoZero},
        {scOneZero, 0xB3, 0xB3, scNoZero},
        {scTwoZeros, 0x00, 0xB3, scTwoZeros},
        {scTwoZeros, 0x01, 0xB3, scPrefix},
        {scTwoZeros, 0x01, 0x01, scPrefix},
        {scTwoZeros, 0xB3, 0xB3, scNoZero},
        {scPrefix, 0xB3, 0xB3, scFound},
        {scPrefix, 0xB5, 0xB3, scNoZero},
        {scPrefix, 0x00, 0x00, scFound},
        {scPrefix, 0x01, 0x01, scFound},
        // A non-matching value byte resets, even a 00 or a 01.
        {scPrefix, 0x00, 0xB3, scNoZero},
        {scPrefix, 0x01, 0xB3, scNoZero},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state) + " byte " + std::to_string(c.byte) + " code " +
                     std::to_string(c.code));
        EXPECT_EQ(CodeScanStep(c.state, c.byte, c.code), c.expected);
    }
}

TEST(StartCodeScanTest, StatesOutsideTheTablesThrowTheGuardTexts)
{
    for (const auto state : {scPrefix, scFound, static_cast<TStartCodeState>(9)}) {
        try {
            PrefixScanStep(state, 0x00);
            ADD_FAILURE() << "no exception for state " << int(state);
        }
        catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "FindStartCode() state error");
        }
    }
    for (const auto state : {scFound, static_cast<TStartCodeState>(200)}) {
        try {
            CodeScanStep(state, 0x00, 0xB3);
            ADD_FAILURE() << "no exception for state " << int(state);
        }
        catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "FindStartCode(uchar) state error");
        }
        EXPECT_THROW(NotSliceScanStep(state, 0x00), std::logic_error);
    }
}

// Byte-by-byte result: index just past the completing 01, or -1 with the
// final state.
long ReferenceScan(const std::vector<std::uint8_t>& bytes, TStartCodeState& state)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        if (state == scTwoZeros && b == 0x01) {
            state = scNoZero;
            return static_cast<long>(i + 1);
        }
        state = b == 0x00 ? (state == scNoZero ? scOneZero : scTwoZeros) : scNoZero;
    }
    return -1;
}

// ScanPrefix over bytes placed at data (which may be at any alignment).
void ExpectSameAsReference(const std::uint8_t* data, const std::vector<std::uint8_t>& bytes, TStartCodeState entry)
{
    TStartCodeState expectedState = entry;
    const long expected = ReferenceScan(bytes, expectedState);
    TStartCodeState state = entry;
    const std::uint8_t* past = ScanPrefix(data, data + bytes.size(), state);
    const long got = past == nullptr ? -1 : static_cast<long>(past - data);
    ASSERT_EQ(got, expected);
    if (expected < 0) {
        ASSERT_EQ(state, expectedState);
    }
}

void ExpectSameAsReference(const std::vector<std::uint8_t>& bytes, TStartCodeState entry)
{
    // A copy of its own, so that a read past the end shows under the
    // address sanitizer.
    const auto copy = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    ExpectSameAsReference(copy.get(), bytes, entry);
}

// The value byte a scan looks for: code, or any but a slice's.
constexpr int NotSlice = -1;

// Byte-by-byte result of the prefix-and-value table: index just past the
// value byte, or -1 with the final state.
long ReferenceCodeScan(const std::vector<std::uint8_t>& bytes, TStartCodeState& state, int code)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        state = code == NotSlice ? NotSliceScanStep(state, bytes[i])
                                 : CodeScanStep(state, bytes[i], static_cast<std::uint8_t>(code));
        if (state == scFound) {
            state = scNoZero;
            return static_cast<long>(i + 1);
        }
    }
    return -1;
}

void ExpectCodeSameAsReference(const std::uint8_t* data, const std::vector<std::uint8_t>& bytes, TStartCodeState entry,
                               int code)
{
    TStartCodeState expectedState = entry;
    const long expected = ReferenceCodeScan(bytes, expectedState, code);
    TStartCodeState state = entry;
    const std::uint8_t* past = code == NotSlice
                                   ? ScanNotSlice(data, data + bytes.size(), state)
                                   : ScanCode(data, data + bytes.size(), state, static_cast<std::uint8_t>(code));
    const long got = past == nullptr ? -1 : static_cast<long>(past - data);
    ASSERT_EQ(got, expected) << "code " << int(code);
    if (expected < 0) {
        ASSERT_EQ(state, expectedState) << "code " << int(code);
    }
}

// The bulk scans against their tables, from every entry state each allows.
void ExpectBothSameAsReference(const std::uint8_t* data, const std::vector<std::uint8_t>& bytes,
                               std::initializer_list<TStartCodeState> entries)
{
    for (const auto entry : entries) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        if (entry != scPrefix)
            ExpectSameAsReference(data, bytes, entry);
        // 00 and 01 as values make the runs of zeros and prefixes ambiguous;
        // the slices' values (01, 02 ...) are passed over by the last.
        for (const int code : {0xB3, 0x00, 0x01, NotSlice})
            ExpectCodeSameAsReference(data, bytes, entry, code);
    }
}

void ExpectBothSameAsReference(const std::vector<std::uint8_t>& bytes)
{
    const auto copy = std::make_unique<std::uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    ExpectBothSameAsReference(copy.get(), bytes, {scNoZero, scOneZero, scTwoZeros, scPrefix});
}

TEST(StartCodeScanTest, BulkSearchMatchesTheTableOnEveryShortString)
{
    // Every string of up to 7 bytes over 00, 01, 02 and B3 from every entry
    // state.
    const std::uint8_t alphabet[] = {0x00, 0x01, 0x02, 0xB3};
    for (const TPrefixSearch search : AvailablePrefixSearches()) {
        const TPrefixSearchScope scope(search);
        for (std::size_t length = 0; length <= 7; ++length) {
            std::size_t combinations = 1;
            for (std::size_t i = 0; i < length; ++i)
                combinations *= std::size(alphabet);
            for (std::size_t n = 0; n < combinations; ++n) {
                std::vector<std::uint8_t> bytes(length);
                std::size_t digits = n;
                for (std::size_t i = 0; i < length; ++i, digits /= std::size(alphabet))
                    bytes[i] = alphabet[digits % std::size(alphabet)];
                SCOPED_TRACE(PrefixSearchName(search) + " length " + std::to_string(length) + " pattern " +
                             std::to_string(n));
                ExpectBothSameAsReference(bytes);
            }
        }
    }
}

TEST(StartCodeScanTest, BulkSearchMatchesTheTableOnLongRandomRuns)
{
    for (const TPrefixSearch search : AvailablePrefixSearches()) {
        const TPrefixSearchScope scope(search);
        std::mt19937 random(20261216);
        for (int run = 0; run < 300; ++run) {
            std::vector<std::uint8_t> bytes(random() % 3000);
            const unsigned oneIn = 1 + random() % 500; // density of the 01 bytes
            for (auto& b : bytes) {
                const unsigned r = random();
                b = r % oneIn == 0 ? 0x01 : (r >> 12) % 3 == 0 ? 0x00 : static_cast<std::uint8_t>(r >> 20);
            }
            SCOPED_TRACE(PrefixSearchName(search) + " run " + std::to_string(run));
            ExpectBothSameAsReference(bytes);
        }
    }
}

// Runs of zeros with and without the 01 that completes a prefix, and the
// near misses, in compressed-looking bytes (no zeros of their own).
const std::vector<std::vector<std::uint8_t>> EdgePatterns = {
    {0x00},
    {0x00, 0x00},
    {0x00, 0x00, 0x01},
    {0x00, 0x00, 0x00, 0x01},
    {0x00, 0x01},
    {0x00, 0x00, 0x02},
    {0x00, 0x00, 0x01, 0x00, 0x00, 0x01},
    {0x00, 0x00, 0x01, 0xB3},
    {0x00, 0x00, 0x00, 0x01, 0xB3},
    {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB3},
    {0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0xB3},
    {0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00},
    // The last slice value, then the first value above the slices.
    {0x00, 0x00, 0x01, 0xAF, 0x00, 0x00, 0x01, 0xB0},
    {0x00, 0x00, 0x01, 0xFF},
};
constexpr std::uint8_t Background = 0xA5;

// The pattern placed at at (possibly cut off by either end of the range).
std::vector<std::uint8_t> WithPattern(std::size_t length, const std::vector<std::uint8_t>& pattern, long at)
{
    std::vector<std::uint8_t> bytes(length, Background);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const long to = at + static_cast<long>(i);
        if (to >= 0 && to < static_cast<long>(length))
            bytes[static_cast<std::size_t>(to)] = pattern[i];
    }
    return bytes;
}

TEST(StartCodeScanTest, EverySearchFindsPatternsAtEveryOffsetAndLength)
{
    // Lengths past two rounds of the widest search, so that every tail
    // (vector, word and byte) ends a range with each pattern at each place.
    constexpr std::size_t MaxLength = 150;
    for (const TPrefixSearch search : AvailablePrefixSearches()) {
        const TPrefixSearchScope scope(search);
        for (const auto& pattern : EdgePatterns)
            for (std::size_t length = 0; length <= MaxLength; ++length)
                for (long at = -static_cast<long>(pattern.size()); at <= static_cast<long>(length); ++at) {
                    const std::vector<std::uint8_t> bytes = WithPattern(length, pattern, at);
                    SCOPED_TRACE(PrefixSearchName(search) + " pattern size " + std::to_string(pattern.size()) +
                                 " length " + std::to_string(length) + " at " + std::to_string(at));
                    ExpectBothSameAsReference(bytes);
                }
    }
}

TEST(StartCodeScanTest, EverySearchFindsPatternsAtEveryAlignmentOfTheRange)
{
    constexpr std::size_t Length = 140;
    constexpr std::size_t Alignments = 64; // a cache line: every offset of the widest vector
    for (const TPrefixSearch search : AvailablePrefixSearches()) {
        const TPrefixSearchScope scope(search);
        const auto storage = std::make_unique<std::uint8_t[]>(Length + 2 * Alignments);
        const auto base = reinterpret_cast<std::uintptr_t>(storage.get());
        std::uint8_t* const aligned = storage.get() + (Alignments - base % Alignments);
        for (std::size_t alignment = 0; alignment < Alignments; ++alignment)
            for (const auto& pattern : EdgePatterns)
                for (long at = -static_cast<long>(pattern.size()); at <= static_cast<long>(Length); ++at) {
                    const std::vector<std::uint8_t> bytes = WithPattern(Length, pattern, at);
                    std::uint8_t* const data = aligned + alignment;
                    std::memcpy(data, bytes.data(), bytes.size());
                    SCOPED_TRACE(PrefixSearchName(search) + " alignment " + std::to_string(alignment) + " at " +
                                 std::to_string(at));
                    ExpectBothSameAsReference(data, bytes, {scNoZero, scTwoZeros, scPrefix});
                }
    }
}

TEST(StartCodeScanTest, EverySearchRunsThroughLongZeroRunsAndBackToBackPrefixes)
{
    // The two inputs that stop a search least and most often.
    constexpr std::size_t Length = 5000;
    const std::vector<std::uint8_t> zeros(Length, 0x00);
    std::vector<std::uint8_t> prefixes;
    while (prefixes.size() < Length)
        prefixes.insert(prefixes.end(), {0x00, 0x00, 0x01, 0xB8});
    for (const TPrefixSearch search : AvailablePrefixSearches()) {
        const TPrefixSearchScope scope(search);
        for (const auto entry : {scNoZero, scOneZero, scTwoZeros}) {
            SCOPED_TRACE(PrefixSearchName(search) + " entry " + std::to_string(entry));
            ExpectSameAsReference(zeros, entry);
            TStartCodeState codeState = entry;
            EXPECT_EQ(ScanCode(prefixes.data(), prefixes.data() + prefixes.size(), codeState, 0xB3), nullptr);
            EXPECT_EQ(codeState, scNoZero);
            codeState = entry;
            EXPECT_EQ(ScanCode(zeros.data(), zeros.data() + zeros.size(), codeState, 0xB3), nullptr);
            EXPECT_EQ(codeState, scTwoZeros);
            // Every prefix in turn, each scan starting just past the last.
            TStartCodeState state = entry;
            const std::uint8_t* from = prefixes.data();
            const std::uint8_t* const end = prefixes.data() + prefixes.size();
            std::size_t found = 0;
            while (const std::uint8_t* past = ScanPrefix(from, end, state)) {
                ASSERT_EQ((past - prefixes.data()) % 4, 3);
                from = past;
                ++found;
            }
            EXPECT_EQ(found, Length / 4);
        }
    }
}

} // namespace
} // namespace Telvarin
