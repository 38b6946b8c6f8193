// The bit reader under the header parsers: fields of any width across byte
// and file boundaries, taking a byte only when a bit of it is needed; going
// on inside a byte read elsewhere; and runs of 0xFF in groups of 9 bits
// passed at scanner speed, ending where a bit-by-bit walk ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StreamBuilder.h"
#include "stream/FileReader.h"
#include "syntax/BitReader.h"
#include "syntax/HeaderBytes.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

constexpr std::size_t Limit = HeaderBytesLimit;
constexpr std::size_t ReadSize = TFileReader::BufferSize;

// Bit i of the data, most significant bit of each byte first.
unsigned BitAt(const std::vector<std::uint8_t>& data, std::size_t i)
{
    return (data[i / 8] >> (7 - i % 8)) & 1u;
}

// The width bits from bit position, read one at a time.
std::uint32_t BitsAt(const std::vector<std::uint8_t>& data, std::size_t position, unsigned width)
{
    std::uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value = value << 1 | BitAt(data, position + i);
    return value;
}

std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t>& data, std::size_t count)
{
    return {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count)};
}

// A reader over data written to dir across files cut at `cuts`, and the
// copy the header bytes go to.
struct Source {
    Source(const TempDir& dir, const std::vector<std::uint8_t>& data, const std::vector<std::size_t>& cuts)
        : Reader(WriteSplit(dir, data, cuts)), Bytes(Reader, Copy, NotKept)
    {
    }
    TFileReader Reader;
    std::vector<std::uint8_t> Copy;
    std::uint64_t NotKept = 0;
    THeaderBytes Bytes;
};

const std::vector<std::uint8_t> Pattern = {0xA5, 0x3C, 0xF0, 0x0F, 0x96, 0x69, 0x81, 0x7E, 0xC3, 0x5A, 0x01, 0xFE};

TEST(BitReader, ReadsFieldsAcrossBytesAndFilesTakingEachByteWhenItsFirstBitIsNeeded)
{
    const TempDir dir;
    struct Case {
        std::string name;
        std::vector<unsigned> widths;
        std::vector<std::size_t> cuts;
    };
    std::vector<std::size_t> everyByte;
    for (std::size_t i = 1; i < Pattern.size(); ++i)
        everyByte.push_back(i);
    const Case cases[] = {
        {"sequence_header", {12, 12, 4, 4, 18, 1, 10, 1, 1, 1}, {}},
        {"sequence_header, a file per byte", {12, 12, 4, 4, 18, 1, 10, 1, 1, 1}, everyByte},
        {"picture_header of a B picture", {10, 3, 16, 1, 3, 1, 3, 1, 2}, {3, 5}},
        {"widths 0 between others", {0, 3, 0, 5, 0, 7, 0}, {}},
        {"whole words across bytes", {1, 32, 7, 32, 16}, everyByte},
        {"single bits through two bytes", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Source source(dir, Pattern, c.cuts);
        TBitReader bits(source.Bytes);
        std::size_t position = 0;
        for (const unsigned width : c.widths) {
            SCOPED_TRACE(testing::Message() << width << " bits at bit " << position);
            const std::uint32_t expected = BitsAt(Pattern, position, width);
            // nextbits() takes the bytes it looks at and moves nothing.
            EXPECT_EQ(bits.NextBits(width), expected);
            EXPECT_EQ(bits.NextBits(width), expected);
            EXPECT_EQ(bits.Read(width), expected);
            position += width;
            EXPECT_EQ(source.Copy, Prefix(Pattern, (position + 7) / 8));
            EXPECT_EQ(bits.BitsToBoundary(), (8 - position % 8) % 8);
        }
        EXPECT_EQ(source.NotKept, 0u);
        EXPECT_EQ(source.Reader.GetByte(), Pattern[(position + 7) / 8])
            << "the stream goes on after the last byte taken";
    }
}

// An extension's identifier byte is read with its start code; the table
// goes on from its first bit without taking or copying it again.
TEST(BitReader, ContinuesInsideAByteReadElsewhere)
{
    const TempDir dir;
    struct Case {
        unsigned bitsBefore; // read before the start code, a whole number of bytes
        std::vector<unsigned> widths;
    };
    const Case cases[] = {
        {0, {4, 8, 1, 2, 2, 2, 12, 1, 8, 1, 2, 5}}, // sequence_extension()
        {8, {4, 4, 4, 4, 4, 2, 2, 1, 1, 1, 1}},     // picture_coding_extension()
        {16, {4, 12, 3}},
        {8, {8, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bitsBefore << " bits before");
        Source source(dir, Pattern, {3});
        TBitReader bits(source.Bytes);
        EXPECT_EQ(bits.Read(c.bitsBefore), BitsAt(Pattern, 0, c.bitsBefore));
        const std::size_t byteIndex = c.bitsBefore / 8;
        const std::uint8_t byte = source.Bytes.Read();
        bits.Continue(byte);
        std::size_t position = byteIndex * 8;
        for (const unsigned width : c.widths) {
            EXPECT_EQ(bits.Read(width), BitsAt(Pattern, position, width)) << width << " bits at bit " << position;
            position += width;
        }
        EXPECT_EQ(source.Copy, Prefix(Pattern, (position + 7) / 8));
    }
}

// while (nextbits() == '1') { extra_bit_picture; extra_information_picture }
// extra_bit_picture '0', then the bits to the byte boundary; returns them.
std::uint32_t ReadExtraInformation(TBitReader& bits)
{
    while (bits.NextBits(1) == 1) {
        bits.Skip(1);
        bits.Skip(8);
        bits.SkipRunOfOnes(9);
    }
    bits.Skip(1);
    return bits.Read(bits.BitsToBoundary());
}

// Runs of 0xFF of every length modulo 9, entered at every bit of the byte
// before them, short and past the copy's limit and the reader's buffers,
// ended by bytes whose bits stop the walk at different places.
TEST(BitReader, RunsOfOnesInGroupsOfNineEndWhereABitByBitWalkEnds)
{
    const TempDir dir;
    std::vector<std::size_t> runs;
    for (std::size_t n = 0; n <= 19; ++n)
        runs.push_back(n);
    for (std::size_t n : {Limit - 2, Limit + 5, 2 * ReadSize + 1, 2 * ReadSize + 6, 5 * ReadSize})
        runs.push_back(n);
    const std::uint8_t enders[] = {0x00, 0x5A, 0x7F, 0xBF, 0xFE};
    const std::uint8_t after[] = {0x00, 0x00, 0x01, 0xB5, 0x81};
    for (unsigned start = 0; start < 8; ++start) {
        for (const std::size_t run : runs) {
            for (const std::uint8_t ender : enders) {
                if (run > 19 && ender != 0x5A)
                    continue; // the ends are tried with the short runs
                SCOPED_TRACE(testing::Message()
                             << "walk from bit " << start << ", " << run << " bytes 0xFF, then " << unsigned{ender});
                // The byte before the run: its bits from `start` on are ones.
                const unsigned ones = 0xFFu >> start;
                std::vector<std::uint8_t> data = {static_cast<std::uint8_t>((0xA5u & ~ones) | ones)};
                data.insert(data.end(), run, 0xFF);
                data.push_back(ender);
                data.push_back(0x00);
                data.insert(data.end(), std::begin(after), std::end(after));

                // The walk, a bit at a time: a group of 9 bits while its first is 1.
                std::size_t zero = start;
                while (BitAt(data, zero) == 1)
                    zero += 9;
                const std::size_t end = (zero + 1 + 7) / 8;
                const std::uint32_t padding = BitsAt(data, zero + 1, static_cast<unsigned>(end * 8 - zero - 1));

                Source source(dir, data,
                              run > 100 ? std::vector<std::size_t>{run / 2, run + 1} : std::vector<std::size_t>{});
                TBitReader bits(source.Bytes);
                bits.Skip(start);
                EXPECT_EQ(ReadExtraInformation(bits), padding);
                EXPECT_EQ(source.Copy, Prefix(data, std::min(end, Limit)));
                EXPECT_EQ(source.NotKept, end - source.Copy.size());
                EXPECT_EQ(source.Reader.GetByte(), data[end]);
            }
        }
    }
}

TEST(BitReader, ARunOfOnesToTheEndOfTheInputRunsOutOfInput)
{
    const TempDir dir;
    for (const std::size_t run : {std::size_t{1}, std::size_t{9}, Limit + 1, 3 * ReadSize}) {
        SCOPED_TRACE(testing::Message() << run << " bytes 0xFF");
        std::vector<std::uint8_t> data(run, 0xFF);
        Source source(dir, data, {});
        TBitReader bits(source.Bytes);
        EXPECT_THROW(ReadExtraInformation(bits), file_eof_error);
    }
}

} // namespace
} // namespace Telvarin::Test
