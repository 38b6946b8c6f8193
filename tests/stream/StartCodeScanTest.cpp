// The scanners' state tables and the bulk prefix search, checked byte by byte.
#include "stream/StartCodeScan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace Telvarin {
namespace {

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

void ExpectSameAsReference(const std::vector<std::uint8_t>& bytes, TStartCodeState entry)
{
    TStartCodeState expectedState = entry;
    const long expected = ReferenceScan(bytes, expectedState);
    TStartCodeState state = entry;
    const std::uint8_t* past = ScanPrefix(bytes.data(), bytes.data() + bytes.size(), state);
    const long got = past == nullptr ? -1 : static_cast<long>(past - bytes.data());
    ASSERT_EQ(got, expected);
    if (expected < 0) {
        ASSERT_EQ(state, expectedState);
    }
}

TEST(StartCodeScanTest, BulkSearchMatchesTheTableOnEveryShortString)
{
    // Every string of up to 7 bytes over 00, 01 and 02 from every entry state.
    const std::uint8_t alphabet[] = {0x00, 0x01, 0x02};
    for (std::size_t length = 0; length <= 7; ++length) {
        std::size_t combinations = 1;
        for (std::size_t i = 0; i < length; ++i)
            combinations *= 3;
        for (std::size_t n = 0; n < combinations; ++n) {
            std::vector<std::uint8_t> bytes(length);
            std::size_t digits = n;
            for (std::size_t i = 0; i < length; ++i, digits /= 3)
                bytes[i] = alphabet[digits % 3];
            for (const auto entry : {scNoZero, scOneZero, scTwoZeros}) {
                SCOPED_TRACE("length " + std::to_string(length) + " pattern " + std::to_string(n) + " entry " +
                             std::to_string(entry));
                ExpectSameAsReference(bytes, entry);
            }
        }
    }
}

TEST(StartCodeScanTest, BulkSearchMatchesTheTableOnLongRandomRuns)
{
    std::mt19937 random(20261216);
    for (int run = 0; run < 300; ++run) {
        std::vector<std::uint8_t> bytes(random() % 3000);
        const unsigned oneIn = 1 + random() % 500; // density of the 01 bytes
        for (auto& b : bytes) {
            const unsigned r = random();
            b = r % oneIn == 0 ? 0x01 : (r >> 12) % 3 == 0 ? 0x00 : static_cast<std::uint8_t>(r >> 20);
        }
        SCOPED_TRACE("run " + std::to_string(run));
        ExpectSameAsReference(bytes, static_cast<TStartCodeState>(random() % 3));
    }
}

} // namespace
} // namespace Telvarin
