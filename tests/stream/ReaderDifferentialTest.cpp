// TFileReader against a plain byte-by-byte reference of the joined stream
// and of both start-code scanners, with each bulk search the processor can
// run: on random streams dense in 00 and 01 cut into files at random places,
// at buffer boundaries and at read-ahead boundaries, and on compressed-like
// streams with zero runs and prefixes placed across every kind of edge.
#include "PrefixSearches.h"
#include "StreamBuilder.h"
#include "stream/FileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Telvarin {
namespace {

using Builder::StreamBuilder;
using Builder::TempDir;
using Builder::WriteSplit;
using Test::AvailablePrefixSearches;
using Test::PrefixSearchName;
using Test::TPrefixSearchScope;

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t ReadSize = TFileReader::BufferSize;

// The reader as the plain algorithm: 8193-byte reads straight from the
// files held in memory, one byte at a time through the scanner tables.
class ReferenceReader {
public:
    explicit ReferenceReader(std::vector<Bytes> files) : Files(std::move(files)) {}

    std::uint8_t GetByte()
    {
        if (Pos < Length)
            return Files[Opened - 1][Start + Pos++];
        Pos = 0;
        if (Length != 0)
            Read();
        if (Length == 0) {
            if (Opened >= Files.size())
                throw file_eof_error(FileEofErrorMessage);
            ++Opened;
            Position = 0;
            Reads = 0;
            Read();
            if (Length == 0)
                throw file_empty_error(FileEmptyErrorMessage);
        }
        Pos = 1;
        return Files[Opened - 1][Start];
    }

    void FindStartCode()
    {
        int state = 0;
        for (;;) {
            const std::uint8_t b = GetByte();
            if (state == 2 && b == 0x01)
                return;
            state = b == 0x00 ? std::min(state + 1, 2) : 0;
        }
    }

    void FindStartCode(std::uint8_t code)
    {
        int state = 0;
        for (;;) {
            const std::uint8_t b = GetByte();
            if (state == 3) {
                if (b == code)
                    return;
                state = 0;
            }
            else if (state == 2 && b == 0x01)
                state = 3;
            else
                state = b == 0x00 ? std::min(state + 1, 2) : 0;
        }
    }

    int CurrentFileIndex() const { return static_cast<int>(Opened) - 1; }
    std::int64_t CurrentFilePosition() const { return Opened == 0 ? 0 : static_cast<std::int64_t>(Position); }
    std::int64_t NextByteOffset() const { return static_cast<std::int64_t>(Position - Length + Pos); }
    std::uint32_t CurrentFileReads() const { return Reads; }

private:
    void Read()
    {
        ++Reads;
        Start = Position;
        Length = std::min(ReadSize, Files[Opened - 1].size() - Position);
        Position += Length;
    }

    std::vector<Bytes> Files;
    std::size_t Opened = 0;
    std::size_t Position = 0; // in the current file, after the reads so far
    std::size_t Start = 0;    // offset of the latest read
    std::size_t Length = 0;
    std::size_t Pos = 0;
    std::uint32_t Reads = 0;
};

enum class Op { GetByte, FindPrefix, FindCode };

// What one operation gave: the byte read (GetByte) or the exception's text.
struct Result {
    int byte = -1;
    std::string error;
    bool operator==(const Result&) const = default;
};

template <class Reader> Result Apply(Reader& reader, Op op, std::uint8_t code)
{
    Result result;
    try {
        switch (op) {
        case Op::GetByte:
            result.byte = reader.GetByte();
            break;
        case Op::FindPrefix:
            reader.FindStartCode();
            break;
        case Op::FindCode:
            reader.FindStartCode(code);
            break;
        }
    }
    catch (const file_eof_error& e) {
        result.error = std::string("eof: ") + e.what();
    }
    catch (const file_empty_error& e) {
        result.error = std::string("empty: ") + e.what();
    }
    catch (const std::exception& e) {
        result.error = std::string("other: ") + e.what();
    }
    return result;
}

enum class Content {
    Dense,      // mostly 00 and 01
    Compressed, // uniform bytes, with zero runs and prefixes at the edges
};

struct Shape {
    std::size_t size;
    std::size_t cutCount;
    bool allowEmptyFiles;
    Content content = Content::Dense;
    bool oneByteFiles = false; // every byte a file of its own (cutCount unused)
};

Bytes RandomStream(std::mt19937& random, std::size_t size)
{
    // Mostly 00 and 01 at a density that varies from run to run, so that
    // scans cross buffer and file boundaries both often and rarely, with
    // start codes planted around the read boundaries.
    const unsigned zeroIn = 1 + random() % 3;
    const unsigned oneIn = std::vector<unsigned>{2, 3, 40, 5000}[random() % 4];
    const std::uint8_t values[] = {0xB3, 0xB5, 0x00, 0x01, 0xB8};
    Bytes bytes(size);
    for (auto& b : bytes) {
        const unsigned r = random();
        if (r % oneIn == 0)
            b = 0x01;
        else if ((r >> 8) % zeroIn == 0)
            b = 0x00;
        else
            b = (r >> 16) % 4 == 0 ? values[(r >> 20) % 5] : static_cast<std::uint8_t>(r >> 24);
    }
    const Bytes patterns[] = {
        StreamBuilder().StartCode(0xB3).Data(),
        StreamBuilder().Zeros(2).StartCode(0xB3).Data(),
        StreamBuilder().StartCode(0x00).Bytes({0x00, 0x01, 0xB3}).Data(),
        StreamBuilder().Bytes({0x00, 0x01, 0xB3}).Data(),
        StreamBuilder().StartCode(0xB5).Data(),
    };
    for (std::size_t boundary = ReadSize; boundary < size; boundary += ReadSize) {
        const Bytes& pattern = patterns[random() % 5];
        const std::size_t at = boundary - std::min<std::size_t>(boundary, random() % (pattern.size() + 1));
        std::copy_n(pattern.begin(), std::min(pattern.size(), size - at), bytes.begin() + at);
    }
    return bytes;
}

// Uniform random bytes, as entropy-coded data looks, with runs of 00, 00 00,
// 00 00 01 and their near misses ending just before, on and just after each
// file edge, each buffer and read-ahead edge inside the files, and at random
// places (and so at every offset of a vector over the runs).
Bytes CompressedStream(std::mt19937& random, std::size_t size, const std::vector<std::size_t>& cuts)
{
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random() >> 24);
    const Bytes runs[] = {
        {0x00},
        {0x00, 0x00},
        {0x00, 0x00, 0x01},
        {0x00, 0x00, 0x00, 0x01},
        {0x00, 0x00, 0x01, 0xB3},
        {0x00, 0x00, 0x01, 0xB5},
        {0x00, 0x00, 0x02},
        {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
    };
    auto plant = [&](std::size_t edge) {
        const Bytes& run = runs[random() % std::size(runs)];
        const std::size_t back = std::min<std::size_t>(edge, random() % (run.size() + 2));
        const std::size_t at = edge - back;
        if (at < size)
            std::copy_n(run.begin(), std::min(run.size(), size - at), bytes.begin() + at);
    };
    std::vector<std::size_t> starts = {0};
    starts.insert(starts.end(), cuts.begin(), cuts.end());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t fileEnd = i + 1 < starts.size() ? starts[i + 1] : size;
        plant(starts[i]);
        for (std::size_t edge = starts[i] + ReadSize; edge < fileEnd; edge += ReadSize)
            plant(edge);
        for (std::size_t edge = starts[i] + TFileReader::ReadAheadSize; edge < fileEnd;
             edge += TFileReader::ReadAheadSize)
            plant(edge);
    }
    constexpr std::size_t BytesPerRandomRun = 300;
    for (std::size_t n = 0; n < size / BytesPerRandomRun; ++n)
        plant(random() % size);
    return bytes;
}

std::vector<std::size_t> RandomCuts(std::mt19937& random, const Shape& shape)
{
    if (shape.oneByteFiles) {
        std::vector<std::size_t> cuts;
        for (std::size_t at = 1; at < shape.size; ++at)
            cuts.push_back(at);
        return cuts;
    }
    const std::size_t size = shape.size;
    std::vector<std::size_t> cuts;
    auto near = [&](std::size_t at) {
        const std::size_t shifted = at + random() % 7;
        return shifted < 3 ? 0 : std::min(size, shifted - 3);
    };
    for (std::size_t i = 0; i < shape.cutCount; ++i) {
        switch (random() % 5) {
        case 0:
            cuts.push_back(random() % (size + 1));
            break;
        case 1: // around a buffer boundary
            cuts.push_back(near(ReadSize * (1 + random() % (size / ReadSize + 1))));
            break;
        case 2: // around the read-ahead block
            cuts.push_back(near(TFileReader::ReadAheadSize));
            break;
        default: { // one-byte files
            const std::size_t at = random() % (size + 1);
            cuts.push_back(at);
            cuts.push_back(std::min(size, at + 1));
            break;
        }
        }
    }
    std::sort(cuts.begin(), cuts.end());
    if (!shape.allowEmptyFiles) {
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](std::size_t c) { return c == 0 || c == size; }),
                   cuts.end());
    }
    return cuts;
}

// One random sequence of operations on the reader and the reference.
void RunOperations(unsigned seed, const std::vector<std::string>& names, const std::vector<Bytes>& files)
{
    std::mt19937 random(seed);
    TFileReader reader(names);
    ReferenceReader reference(files);

    const std::uint8_t codes[] = {0xB3, 0xB5, 0x00, 0x01, 0xB8};
    for (std::size_t step = 0;; ++step) {
        const unsigned r = random();
        const Op op = r % 5 == 0 ? Op::GetByte : r % 5 < 3 ? Op::FindPrefix : Op::FindCode;
        const std::uint8_t code = codes[(r >> 8) % 5];
        const Result expected = Apply(reference, op, code);
        const Result got = Apply(reader, op, code);
        ASSERT_EQ(got.byte, expected.byte) << "step " << step;
        ASSERT_EQ(got.error, expected.error) << "step " << step;
        ASSERT_EQ(reader.CurrentFileIndex(), reference.CurrentFileIndex()) << "step " << step;
        ASSERT_EQ(reader.NextByteOffset(), reference.NextByteOffset()) << "step " << step;
        ASSERT_EQ(reader.CurrentFilePosition(), reference.CurrentFilePosition()) << "step " << step;
        ASSERT_EQ(reader.CurrentFileReads(), reference.CurrentFileReads()) << "step " << step;
        if (!expected.error.empty())
            return;
    }
}

void RunDifferential(unsigned seed, const Shape& shape)
{
    SCOPED_TRACE("seed " + std::to_string(seed) + " size " + std::to_string(shape.size));
    std::mt19937 random(seed);
    Bytes data;
    std::vector<std::size_t> cuts;
    if (shape.content == Content::Dense) {
        data = RandomStream(random, shape.size);
        cuts = RandomCuts(random, shape);
    }
    else {
        cuts = RandomCuts(random, shape);
        data = CompressedStream(random, shape.size, cuts);
    }

    TempDir dir;
    const std::vector<std::string> names = WriteSplit(dir, data, cuts);
    std::vector<Bytes> files;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : data.size();
        files.emplace_back(data.begin() + begin, data.begin() + end);
        begin = end;
    }

    const unsigned opSeed = random();
    for (const TPrefixSearch search : AvailablePrefixSearches()) {
        SCOPED_TRACE(PrefixSearchName(search));
        const TPrefixSearchScope scope(search);
        RunOperations(opSeed, names, files);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(ReaderDifferentialTest, ShortStreamsInManySmallFiles)
{
    for (unsigned seed = 1; seed <= 400; ++seed) {
        std::mt19937 shapeRandom(seed);
        RunDifferential(seed, {1 + shapeRandom() % 300, shapeRandom() % 12, false});
    }
}

TEST(ReaderDifferentialTest, StreamsAcrossBufferBoundaries)
{
    for (unsigned seed = 1000; seed < 1060; ++seed) {
        std::mt19937 shapeRandom(seed);
        RunDifferential(seed, {ReadSize * (1 + shapeRandom() % 4) + shapeRandom() % 3 - 1, shapeRandom() % 6, false});
    }
}

TEST(ReaderDifferentialTest, StreamsAcrossReadAheadBlocks)
{
    for (unsigned seed = 2000; seed < 2008; ++seed) {
        std::mt19937 shapeRandom(seed);
        const std::size_t size = TFileReader::ReadAheadSize * (1 + shapeRandom() % 2) + shapeRandom() % 20000;
        RunDifferential(seed, {size, shapeRandom() % 5, false});
    }
}

TEST(ReaderDifferentialTest, EmptyFilesStopAtTheSamePoint)
{
    for (unsigned seed = 3000; seed < 3150; ++seed) {
        std::mt19937 shapeRandom(seed);
        RunDifferential(seed, {shapeRandom() % 200, 1 + shapeRandom() % 8, true});
    }
}

TEST(ReaderDifferentialTest, CompressedStreamsWithPrefixesAtEveryEdge)
{
    for (unsigned seed = 4000; seed < 4040; ++seed) {
        std::mt19937 shapeRandom(seed);
        const std::size_t sizes[] = {
            1 + shapeRandom() % 600,
            ReadSize * (1 + shapeRandom() % 3) + shapeRandom() % 64,
            TFileReader::ReadAheadSize + shapeRandom() % (2 * ReadSize),
        };
        RunDifferential(seed, {sizes[seed % 3], shapeRandom() % 8, false, Content::Compressed});
    }
}

TEST(ReaderDifferentialTest, EveryByteAFileOfItsOwn)
{
    for (unsigned seed = 5000; seed < 5030; ++seed) {
        std::mt19937 shapeRandom(seed);
        const Content content = seed % 2 == 0 ? Content::Dense : Content::Compressed;
        RunDifferential(seed, {1 + shapeRandom() % 80, 0, false, content, true});
    }
}

} // namespace
} // namespace Telvarin
