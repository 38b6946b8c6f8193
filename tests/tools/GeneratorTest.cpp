// The stream generator: exact sizes, no start-code emulation, valid
// headers, GOP lengths and an unbroken 3:2 pulldown.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "StreamBuilder.h"
#include "StreamGenerator.h"
#include "analysis/TelvarinReader.h"
#include "stream/StartCodes.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// Binary mode keeps every byte as stored, without newline translation. A file that can't be opened
// gives an empty vector, which the size checks then catch.
std::vector<std::uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Start-code values in order of appearance, and the number of slices.
struct TScan {
    // Holds a key only for codes that were seen, so Counts.at() on an absent code throws and fails
    // the test instead of reading as zero.
    std::map<std::uint8_t, std::size_t> Counts;
    std::size_t Slices = 0;
    std::size_t Others = 0;
    // Offset of the first zero of the 00 00 01 prefix, not of the value byte. A final end code is
    // therefore at the data size minus 4.
    std::size_t LastCodeOffset = 0;
    std::uint8_t LastCode = 0;
};

TScan Scan(const std::vector<std::uint8_t>& data)
{
    TScan scan;
    // The bound keeps the value byte at i + 3 inside the data. Fewer than four bytes give an empty
    // scan, and a prefix cut off at the end is not counted.
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const std::uint8_t code = data[i + 3];
        if (code >= FirstSliceStartCodeValue && code <= LastSliceStartCodeValue)
            ++scan.Slices;
        else if (code == PictureStartCodeValue || code == SequenceHeaderCodeValue || code == ExtensionStartCodeValue ||
                 code == SequenceEndCodeValue || code == GroupStartCodeValue)
            ++scan.Counts[code];
        else
            ++scan.Others;
        scan.LastCodeOffset = i;
        scan.LastCode = code;
    }
    return scan;
}

TEST(Generator, WritesExactlyTheAskedSize)
{
    TempDir dir;
    const std::string path = (dir.Path() / "sized.m2v").string();
    // The smallest stream, one byte more, and sizes that are not round, such as 1,048,579, so the
    // generator has to land on the exact byte and not on a convenient multiple.
    const std::vector<std::uint64_t> sizes = {
        MinimumStreamBytes(), MinimumStreamBytes() + 1, 10000, 333333, (std::uint64_t{1} << 20) + 3, 5u << 20};
    for (const std::uint64_t size : sizes) {
        SCOPED_TRACE(size);
        TGeneratorOptions options;
        options.TotalBytes = size;
        const TGeneratorResult result = GenerateStream(path, options);
        EXPECT_EQ(result.Bytes, size);
        const std::vector<std::uint8_t> data = ReadAll(path);
        // Fatal on a mismatch, since the comparison below steps back four bytes from the end of
        // the data.
        ASSERT_EQ(data.size(), size);
        // Ends with sequence_end_code.
        EXPECT_TRUE(std::equal(data.end() - 4, data.end(), std::begin({0, 0, 1, 0xB7})));
        EXPECT_GE(result.Sequences, 1u);
        EXPECT_GE(result.Pictures, result.Sequences);
    }
}

TEST(Generator, TooSmallASizeGivesTheSmallestStream)
{
    TempDir dir;
    const std::string path = (dir.Path() / "tiny.m2v").string();
    TGeneratorOptions options;
    // Ten bytes can't hold a stream. The request is raised to the minimum instead of being
    // refused, and the result reports the size really written.
    options.TotalBytes = 10;
    const TGeneratorResult result = GenerateStream(path, options);
    EXPECT_EQ(result.Bytes, MinimumStreamBytes());
    EXPECT_EQ(result.Sequences, 1u);
    EXPECT_EQ(result.Pictures, 1u);
}

// Zero pairs in slice data (from a slice start code to the next start
// code): 00 00 and a byte other than 00 and 01.
std::size_t SliceZeroPairs(const std::vector<std::uint8_t>& data)
{
    std::size_t pairs = 0;
    bool inSlice = false;
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            inSlice = data[i + 3] >= FirstSliceStartCodeValue && data[i + 3] <= LastSliceStartCodeValue;
            // With the loop's own increment this moves past all four bytes of the start code, so
            // the search resumes at the first byte after it.
            i += 3;
        }
        else if (inSlice && data[i] == 0 && data[i + 1] == 0) {
            ++pairs;
        }
    }
    return pairs;
}

TEST(Generator, StartCodesAreOnlyTheHeadersSlicesAndOneEndCode)
{
    struct PayloadCase {
        TSlicePayload payload;
        const char* name;
        // Zero pairs in the slice data, per 65,536 bytes.
        double lowestPairRate;
        double highestPairRate;
    };
    const PayloadCase cases[] = {
        // About one zero pair in 65,536 positions of uniform bytes.
        {TSlicePayload::Encoder, "encoder", 0.7, 1.3},
        {TSlicePayload::NoZeroPairs, "no zero pairs", 0, 0},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = (dir.Path() / "scan.m2v").string();
        TGeneratorOptions options;
        options.TotalBytes = 6u << 20;
        // A fixed seed keeps the statistical checks below repeatable: the same bytes are measured
        // on each run.
        options.Seed = 7;
        options.Payload = c.payload;
        const TGeneratorResult result = GenerateStream(path, options);
        const std::vector<std::uint8_t> data = ReadAll(path);
        const TScan scan = Scan(data);
        // Random payload that emulated a prefix would show other values here.
        EXPECT_EQ(scan.Others, 0u);
        EXPECT_EQ(scan.Counts.at(SequenceHeaderCodeValue), result.Sequences);
        // Each sequence header comes with one group, so a sequence and a GOP are the same unit in
        // these streams.
        EXPECT_EQ(scan.Counts.at(GroupStartCodeValue), result.Sequences);
        EXPECT_EQ(scan.Counts.at(PictureStartCodeValue), result.Pictures);
        // One extension follows each sequence header and one each picture header, so 2 sequences
        // with 25 pictures between them would give 27.
        EXPECT_EQ(scan.Counts.at(ExtensionStartCodeValue), result.Sequences + result.Pictures);
        EXPECT_EQ(scan.Counts.at(SequenceEndCodeValue), 1u);
        EXPECT_EQ(scan.LastCode, SequenceEndCodeValue);
        EXPECT_EQ(scan.LastCodeOffset, data.size() - 4);
        EXPECT_EQ(scan.Slices, result.Pictures * GeneratorSlicesPerPicture);
        // 6 MiB is 96 blocks of 65,536 bytes, so the encoder limits of 0.7 and 1.3 accept 68 to
        // 124 pairs. Where both limits are 0, a single pair fails the case.
        const double pairRate = static_cast<double>(SliceZeroPairs(data)) / (static_cast<double>(data.size()) / 65536);
        EXPECT_GE(pairRate, c.lowestPairRate);
        EXPECT_LE(pairRate, c.highestPairRate);
        // The whole file is divided, headers included, so the 10 % margin has to cover them as
        // well as the variation in slice sizes.
        const double average = static_cast<double>(data.size()) / result.Pictures;
        EXPECT_GT(average, DefaultSliceBytesPerPicture * 0.9);
        EXPECT_LT(average, DefaultSliceBytesPerPicture * 1.1);
        // Bytes spread like compressed data: every value turns up, zero included.
        std::vector<std::size_t> histogram(256);
        for (const std::uint8_t byte : data)
            ++histogram[byte];
        // Zero is left out here and has only a looser lower limit below. For 6,291,456 bytes an
        // even share is 24,576 per value: the others must lie between 19,660 and 29,491, and zero
        // must exceed 12,288.
        const auto [low, high] = std::minmax_element(histogram.begin() + 1, histogram.end());
        EXPECT_GT(*low, data.size() / 256 * 8 / 10);
        EXPECT_LT(*high, data.size() / 256 * 12 / 10);
        EXPECT_GT(histogram[0], data.size() / 512);
    }
}

TEST(Generator, EngineReadsAFaultFreeStreamWithGopsOf12To15AndUnbroken32Pulldown)
{
    TempDir dir;
    const std::string path = (dir.Path() / "pulldown.m2v").string();
    TGeneratorOptions options;
    options.TotalBytes = 24u << 20;
    options.SliceBytesPerPicture = 20000;
    options.Seed = 3;
    const TGeneratorResult result = GenerateStream(path, options);

    TTelvarinReader engine({path}, DefaultStepSize);
    std::uint64_t film = 0;      // display-order frame count over the whole stream
    std::uint32_t nextField = 0; // 0 top, 1 bottom: the parity the next frame starts with
    std::uint32_t repeats = 0;
    std::uint32_t lastLength = 0;
    std::map<std::uint32_t, std::uint32_t> lengths;
    bool finished = false;
    // Sequences are read after each Step(), including the one that reports the end. The checks
    // need every sequence exactly once and in stream order, because film and nextField carry over
    // from one to the next.
    while (!finished) {
        finished = engine.Step();
        for (const TSequenceHeader& sequence : engine.Sequences) {
            SCOPED_TRACE(sequence.SequenceNumber);
            EXPECT_EQ(sequence.Faults, 0);
            EXPECT_EQ(sequence.horizontal_size, 720u);
            EXPECT_FALSE(sequence.progressive_sequence);
            const std::size_t n = sequence.Pictures.size();
            ++lengths[static_cast<std::uint32_t>(n)];
            lastLength = static_cast<std::uint32_t>(n);
            ASSERT_GE(n, 1u);
            EXPECT_EQ(sequence.Pictures[0].picture_coding_type, 1u);
            // Puts the pictures, stored in coded order, into display order. References that are
            // distinct and below n fill all n slots: coded 0, 3, 1, 2 become display frames 0 to
            // 3.
            std::vector<const TPictureHeader*> display(n, nullptr);
            for (const TPictureHeader& picture : sequence.Pictures) {
                EXPECT_EQ(picture.Faults, 0u);
                EXPECT_TRUE(picture.progressive_frame);
                EXPECT_EQ(picture.picture_structure, 3u);
                // Fatal, unlike the checks around it, because the value is used as an index right
                // after.
                ASSERT_LT(picture.temporal_reference, n);
                EXPECT_EQ(display[picture.temporal_reference], nullptr) << "temporal_reference repeated";
                display[picture.temporal_reference] = &picture;
            }
            // Starting on top, frame 0 shows three fields and leaves bottom next; frame 1 shows
            // two and keeps bottom; frame 2 shows three and returns to top; frame 3 shows two.
            // Four film frames thus fill ten fields, and the pattern must also hold across GOP
            // borders.
            for (const TPictureHeader* picture : display) {
                // Each frame starts on the field parity the previous one left.
                EXPECT_EQ(picture->top_field_first, nextField == 0) << "display frame " << film;
                repeats += picture->repeat_first_field;
                if (picture->repeat_first_field)
                    nextField ^= 1; // three fields: the next frame starts on the other parity
                // Repeats alternate: every second frame repeats its first field.
                EXPECT_EQ(picture->repeat_first_field, film % 2 == 0) << "display frame " << film;
                ++film;
            }
        }
    }
    EXPECT_EQ(engine.Statistics.Sequences, result.Sequences);
    EXPECT_EQ(engine.Statistics.Pictures, result.Pictures);
    // Every picture is a progressive frame although progressive_sequence is false, as film carried
    // by pulldown in an interlaced sequence has to be.
    EXPECT_EQ(engine.Statistics.ProgressiveFrames, result.Pictures);
    EXPECT_EQ(engine.Statistics.SequenceFaults, 0);
    EXPECT_EQ(engine.Statistics.PictureFaults, 0u);
    // Even display frames repeat, so an odd total rounds up: 5 pictures have repeats at frames 0,
    // 2 and 4, which is 3.
    EXPECT_EQ(repeats, (result.Pictures + 1) / 2);
    // Every GOP but possibly the last has 12 to 15 pictures, and the
    // lengths vary.
    lengths[lastLength] -= 1;
    std::uint32_t counted = 0;
    for (const auto& [length, count] : lengths) {
        // Taking out the last GOP can leave its length with a count of zero. Such a length may be
        // below the minimum, so it must not reach the range checks.
        if (count == 0)
            continue;
        EXPECT_GE(length, GeneratorMinGopLength);
        EXPECT_LE(length, GeneratorMaxGopLength);
        counted += count;
    }
    // The added one is the last GOP, removed from the counts above.
    EXPECT_EQ(counted + 1, result.Sequences);
    // At least three different lengths must occur among the full GOPs. Entries that dropped to
    // zero don't count.
    EXPECT_GE(std::count_if(lengths.begin(), lengths.end(), [](const auto& e) { return e.second > 0; }), 3);
    // The 3:2 cadence: four film-frame phases at most per GOP length.
    EXPECT_GE(engine.Statistics.Cadences.Entries.size(), 4u);
}

TEST(Generator, SameSeedSameStreamOtherSeedOtherStream)
{
    TempDir dir;
    TGeneratorOptions options;
    options.TotalBytes = 1u << 20;
    const std::string a = (dir.Path() / "a.m2v").string(), b = (dir.Path() / "b.m2v").string(),
                      c = (dir.Path() / "c.m2v").string();
    GenerateStream(a, options);
    GenerateStream(b, options);
    // Only the seed changes between the runs, so a difference in c comes from the seed alone. The
    // files a and b use the default seed.
    options.Seed = 2;
    GenerateStream(c, options);
    EXPECT_EQ(ReadAll(a), ReadAll(b));
    EXPECT_NE(ReadAll(a), ReadAll(c));
}

TEST(Generator, ParseByteSizeTakesBinaryUnits)
{
    // K, M, G and T are powers of 1024 in each spelling, so 2MB is 2,097,152. 4G needs the 64-bit
    // literal because it doesn't fit in 32 bits.
    const std::vector<std::pair<std::string, std::uint64_t>> good = {
        {"1", 1},         {"1073741824", 1073741824},     {"512K", 512u << 10}, {"100M", 100u << 20},
        {"1G", 1u << 30}, {"4G", std::uint64_t{4} << 30}, {"1GiB", 1u << 30},   {"2MB", 2u << 20},
        {"7B", 7},        {"1T", std::uint64_t{1} << 40},
    };
    for (const auto& [text, bytes] : good) {
        SCOPED_TRACE(text);
        std::uint64_t parsed = 0;
        EXPECT_TRUE(ParseByteSize(text, parsed));
        EXPECT_EQ(parsed, bytes);
    }
    // Zero, a missing number, a sign, a space, a fraction and a bare "iB" are all refused. The
    // last two overflow 64 bits: one in its digits alone, the other only once 20,000,000 is
    // multiplied by 2 to the power 40.
    for (const std::string text :
         {"", "0", "0G", "G", "-1", "1X", "1 G", "1.5G", "1iB", "99999999999999999999", "20000000T"}) {
        SCOPED_TRACE(text);
        // A marker value: a refused text must leave the caller's variable untouched.
        std::uint64_t parsed = 99;
        EXPECT_FALSE(ParseByteSize(text, parsed));
        EXPECT_EQ(parsed, 99u);
    }
}

} // namespace
} // namespace Telvarin::Test
