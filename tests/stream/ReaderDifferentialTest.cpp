// TFileReader against a plain byte-by-byte reference of the joined stream
// and of both start-code scanners, with each bulk search the processor can
// run: on random streams dense in 00 and 01 cut into files at random places,
// at buffer boundaries and at read-ahead boundaries, on compressed-like
// streams with zero runs and prefixes placed across every kind of edge, on
// files of many read-ahead blocks, and with files cut short, emptied or
// removed while the reader is in them.
#include "PrefixSearches.h"
#include "StreamBuilder.h"
#include "stream/FileReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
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
    explicit ReferenceReader(std::vector<Bytes> files, std::vector<bool> missing = {})
        : Files(std::move(files)), Missing(std::move(missing))
    {
        Missing.resize(Files.size());
    }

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
            if (Missing[Opened - 1]) {
                Length = 0;
                throw file_open_error(FileOpenErrorMessage);
            }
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
    std::vector<bool> Missing;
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
    catch (const file_open_error& e) {
        result.error = std::string("open: ") + e.what();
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
void RunOperations(unsigned seed, const std::vector<std::string>& names, const std::vector<Bytes>& files,
                   bool readAhead)
{
    std::mt19937 random(seed);
    TFileReader reader(names);
    reader.ReadElementaryStreamAhead(readAhead);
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

    // Each bulk search on blocks read here, and the blocks handed out where
    // the read-ahead thread put them.
    const unsigned opSeed = random();
    for (const TPrefixSearch search : AvailablePrefixSearches()) {
        SCOPED_TRACE(PrefixSearchName(search));
        const TPrefixSearchScope scope(search);
        RunOperations(opSeed, names, files, false);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    SCOPED_TRACE("read ahead on the thread");
    RunOperations(opSeed, names, files, true);
}

// What the reader showed after one operation.
struct Observed {
    Result result;
    int fileIndex = 0;
    std::int64_t nextByteOffset = 0;
    std::int64_t position = 0;
    std::uint32_t reads = 0;
    bool operator==(const Observed&) const = default;
};

template <class Reader> Observed Observe(Reader& reader, const Result& result)
{
    return {result, reader.CurrentFileIndex(), reader.NextByteOffset(), reader.CurrentFilePosition(),
            reader.CurrentFileReads()};
}

// Start-code values that CompressedStream plants every few hundred bytes, so
// that no scan for one passes over a whole file.
constexpr std::uint8_t PlantedCodes[] = {0xB3, 0xB5};

// The elementary stream's blocks read on the caller's thread, and read
// ahead on the reader's own.
constexpr bool BothForms[] = {false, true};

// What happens to one file of the list while the stream is read.
enum class Change {
    CutShort, // truncated to a given size
    Removed,  // unlinked
};

// Reads three files of several read-ahead blocks each with random
// operations; once the reader is a given number of bytes into file changed
// (or, when it is to change before it is reached, into the file before it),
// that file is cut to cutTo bytes or removed. The reader must then behave
// exactly as the reference on the files as it found them: a file cut short
// ends where the reader met its end, which lies between the cut and as far
// as the read-ahead reaches past what was handed out; a removed file that was
// open is read whole, one not yet opened cannot be opened.
void RunChangeWhileReading(unsigned seed, std::size_t changed, Change change, std::size_t cutTo, bool beforeReached,
                           bool readAhead)
{
    SCOPED_TRACE("seed " + std::to_string(seed) + " file " + std::to_string(changed) + " cut to " +
                 std::to_string(cutTo) + (change == Change::Removed ? " removed" : "") +
                 (beforeReached ? " before it is reached" : "") + (readAhead ? ", read ahead on the thread" : ""));
    std::mt19937 random(seed);
    const std::vector<std::size_t> sizes = {
        TFileReader::ReadAheadSize * (2 + random() % 6) + random() % ReadSize,
        TFileReader::ReadAheadSize * (2 + random() % 6) + random() % ReadSize,
        TFileReader::ReadAheadSize * (2 + random() % 6) + random() % ReadSize,
    };
    const std::vector<std::size_t> cuts = {sizes[0], sizes[0] + sizes[1]};
    const Bytes data = CompressedStream(random, sizes[0] + sizes[1] + sizes[2], cuts);
    std::vector<Bytes> files;
    for (std::size_t i = 0, begin = 0; i < sizes.size(); begin += sizes[i], ++i)
        files.emplace_back(data.begin() + static_cast<std::ptrdiff_t>(begin),
                           data.begin() + static_cast<std::ptrdiff_t>(begin + sizes[i]));
    TempDir dir;
    const std::vector<std::string> names = WriteSplit(dir, data, cuts);

    // The change comes this far into the file that triggers it.
    const std::size_t trigger = beforeReached ? changed - 1 : changed;
    const std::int64_t changeAt = static_cast<std::int64_t>(random() % (2 * TFileReader::ReadAheadSize));
    const unsigned opSeed = random();

    std::vector<Observed> seen;
    std::int64_t positionAtChange = -1;
    std::int64_t sizeAsRead = -1;
    {
        std::mt19937 ops(opSeed);
        TFileReader reader(names);
        reader.ReadElementaryStreamAhead(readAhead);
        for (;;) {
            const unsigned r = ops();
            const Op op = r % 5 == 0 ? Op::GetByte : r % 5 < 3 ? Op::FindPrefix : Op::FindCode;
            const Result result = Apply(reader, op, PlantedCodes[(r >> 8) % 2]);
            seen.push_back(Observe(reader, result));
            if (positionAtChange < 0 && result.error.empty() &&
                reader.CurrentFileIndex() == static_cast<int>(trigger) && reader.NextByteOffset() >= changeAt) {
                positionAtChange = beforeReached ? 0 : reader.CurrentFilePosition();
                if (change == Change::Removed)
                    std::filesystem::remove(names[changed]);
                else
                    std::filesystem::resize_file(names[changed], cutTo);
            }
            if (sizeAsRead < 0 && reader.CurrentFileIndex() > static_cast<int>(changed))
                sizeAsRead = reader.PreviousFileSize(0);
            if (!result.error.empty())
                break;
        }
        if (sizeAsRead < 0 && reader.CurrentFileIndex() == static_cast<int>(changed))
            sizeAsRead = reader.CurrentFilePosition();
    }
    ASSERT_GE(positionAtChange, 0) << "the change was never made";

    std::vector<bool> missing(files.size());
    if (change == Change::Removed) {
        if (beforeReached)
            missing[changed] = true;
        else
            EXPECT_EQ(sizeAsRead, static_cast<std::int64_t>(files[changed].size()));
    }
    else {
        // Bytes up to where the reader had read ahead when the file was
        // cut, and on to the cut; never more than the blocks read ahead
        // hold past what the caller had been handed.
        const auto cut = static_cast<std::int64_t>(cutTo);
        const auto original = static_cast<std::int64_t>(files[changed].size());
        const auto ahead = static_cast<std::int64_t>(TFileReader::ReadAheadBlocks * TFileReader::ReadAheadSize);
        ASSERT_GE(sizeAsRead, std::min(original, std::max(cut, positionAtChange)));
        ASSERT_LE(sizeAsRead, std::max(cut, std::min(original, positionAtChange + ahead)));
        if (beforeReached) {
            ASSERT_EQ(sizeAsRead, cut);
        }
        files[changed].resize(static_cast<std::size_t>(sizeAsRead));
    }

    std::mt19937 ops(opSeed);
    ReferenceReader reference(files, missing);
    for (std::size_t step = 0; step < seen.size(); ++step) {
        const unsigned r = ops();
        const Op op = r % 5 == 0 ? Op::GetByte : r % 5 < 3 ? Op::FindPrefix : Op::FindCode;
        const Result expected = Apply(reference, op, PlantedCodes[(r >> 8) % 2]);
        const Observed want = Observe(reference, expected);
        ASSERT_EQ(seen[step].result.byte, want.result.byte) << "step " << step;
        ASSERT_EQ(seen[step].result.error, want.result.error) << "step " << step;
        ASSERT_EQ(seen[step], want) << "step " << step;
    }
}

TEST(ReaderDifferentialTest, FilesOfManyReadAheadBlocks)
{
    for (unsigned seed = 6000; seed < 6004; ++seed) {
        std::mt19937 shapeRandom(seed);
        const std::size_t size = TFileReader::ReadAheadSize * (TFileReader::ReadAheadBlocks + 2 + shapeRandom() % 4) +
                                 shapeRandom() % (3 * ReadSize);
        RunDifferential(seed, {size, shapeRandom() % 3, false, Content::Compressed});
    }
}

TEST(ReaderDifferentialTest, EveryFileCutShortWhileItIsReadAhead)
{
    // Each file of the list, cut to nothing, into its first block, to just
    // past what was handed out and to one byte short of its end.
    unsigned seed = 7000;
    for (std::size_t changed = 0; changed < 3; ++changed) {
        for (const std::size_t cutTo :
             {std::size_t{0}, std::size_t{1000}, TFileReader::ReadAheadSize * 3, TFileReader::ReadAheadSize * 12}) {
            for (const bool readAhead : BothForms) {
                RunChangeWhileReading(seed, changed, Change::CutShort, cutTo, false, readAhead);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            ++seed;
        }
    }
}

TEST(ReaderDifferentialTest, FilesCutOrRemovedBeforeTheReaderReachesThem)
{
    unsigned seed = 7100;
    for (std::size_t changed = 1; changed < 3; ++changed) {
        for (const std::size_t cutTo : {std::size_t{0}, std::size_t{5}, TFileReader::ReadAheadSize + 7}) {
            for (const bool readAhead : BothForms) {
                RunChangeWhileReading(seed, changed, Change::CutShort, cutTo, true, readAhead);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
            ++seed;
        }
        for (const bool readAhead : BothForms) {
            RunChangeWhileReading(seed, changed, Change::Removed, 0, true, readAhead);
            if (::testing::Test::HasFatalFailure())
                return;
        }
        ++seed;
    }
}

TEST(ReaderDifferentialTest, FileRemovedWhileItIsReadAheadIsReadWhole)
{
    for (std::size_t changed = 0; changed < 3; ++changed) {
        for (const bool readAhead : BothForms) {
            RunChangeWhileReading(7200 + static_cast<unsigned>(changed), changed, Change::Removed, 0, false, readAhead);
            if (::testing::Test::HasFatalFailure())
                return;
        }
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
