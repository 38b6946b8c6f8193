// TFileReader over real files: the joined stream, its counters, the
// start-code scanners at file boundaries and every failure of the input.
#include "stream/FileReader.h"
#include "StreamBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace Telvarin {
namespace {

using Builder::StreamBuilder;
using Builder::TempDir;
using Builder::WriteSplit;

using Bytes = std::vector<std::uint8_t>;
// Signed 64-bit, like the positions it is compared with, so that the arithmetic below does not mix
// signed and unsigned operands.
constexpr std::int64_t ReadSize = TFileReader::BufferSize;

// Bytes 0, 1, ... 250, 0, 1, ...: never a start-code prefix by accident
// within a few bytes, and every offset has a known value.
Bytes Counting(std::size_t size, std::uint8_t first = 0x10)
{
    // With the default first byte the data starts at 0x10, not at 0: index 234 holds 250, index
    // 235 wraps to 0 and index 236 holds 1. A single 00 stands before each 01, one zero too few
    // for a prefix.
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((first + i) % 251);
    return bytes;
}

// Position of the file stream after the logical reads that handed out the
// first consumed bytes of a file of the given size.
std::int64_t PositionAfter(std::int64_t consumed, std::int64_t size)
{
    // Rounds up, because one byte taken from a read means the whole read was done. With reads of
    // 8193 bytes, consumed 1 and 8193 both give 1, and 8194 gives 2.
    const std::int64_t reads = (consumed + ReadSize - 1) / ReadSize;
    // The last read stops at the end of the file: for a size of 10000 and 8194 bytes consumed, two
    // reads would reach 16386, so the position is 10000.
    return std::min(size, reads * ReadSize);
}

// Turns the outcome of one GetByte into text, so that a single EXPECT_EQ checks both the
// exception's type and its message. A call that succeeds uses up a byte of the stream.
template <class Error> std::string MessageOf(TFileReader& reader)
{
    try {
        reader.GetByte();
    }
    catch (const Error& error) {
        // This handler must come before the one for std::exception, which would otherwise catch
        // the expected type as well.
        return error.what();
    }
    catch (const std::exception& other) {
        return std::string("wrong exception: ") + other.what();
    }
    return "no exception";
}

TEST(FileReaderTest, NothingIsOpenedBeforeTheFirstByte)
{
    // Neither path can be opened, so a constructor that touched the files would show up here.
    // Index -1 stands for no file reached yet.
    TFileReader reader({"/nonexistent/first.m2v", "/nonexistent/second.m2v"});
    EXPECT_EQ(reader.CurrentFileIndex(), -1);
    EXPECT_EQ(reader.CurrentFilePosition(), 0);
    EXPECT_EQ(reader.NextByteOffset(), 0);
    EXPECT_EQ(reader.CurrentFileReads(), 0u);
    EXPECT_FALSE(reader.IsOpen());
}

TEST(FileReaderTest, JoinsFilesInListOrderWithNothingBetweenOrSkipped)
{
    TempDir dir;
    const Bytes data = StreamBuilder().Bytes(Counting(3 * ReadSize + 700)).Data();
    // These cuts of 25279 bytes make eight files of 1, 1, 8191, 1, 11806, 1, 4578 and 700 bytes.
    // The one of 11806 bytes needs a second read inside the file, while the one-byte files put two
    // edges next to each other.
    const std::vector<std::size_t> cuts = {1, 2, 8193, 8194, 20000, 20001, 24579};
    const auto files = WriteSplit(dir, data, cuts);
    TFileReader reader(files);
    std::vector<std::int64_t> starts = {0};
    starts.insert(starts.end(), cuts.begin(), cuts.end());
    // The end of the data closes the list, so starts[index + 1] is also valid for the last file.
    starts.push_back(static_cast<std::int64_t>(data.size()));
    for (std::size_t i = 0; i < data.size(); ++i) {
        ASSERT_EQ(reader.GetByte(), data[i]) << "offset " << i;
        const int index = reader.CurrentFileIndex();
        // The index is used to look up starts below, so a bad one has to end the test here and not
        // merely be recorded.
        ASSERT_GE(index, 0);
        ASSERT_LT(static_cast<std::size_t>(index), files.size());
        const std::int64_t start = starts[index];
        const std::int64_t size = starts[index + 1] - start;
        // Together with the next check this ties the index to the file that really holds byte i: a
        // reader that moved on early, or stayed behind, fails at the edge.
        ASSERT_LE(start, static_cast<std::int64_t>(i));
        ASSERT_LT(static_cast<std::int64_t>(i), start + size) << "offset " << i << " read from file " << index;
        // Counts the byte just returned, hence the + 1. At i = 8194, the first byte of the fifth
        // file, consumed is 1 and the expected position is already 8193.
        const std::int64_t consumed = static_cast<std::int64_t>(i) + 1 - start;
        ASSERT_EQ(reader.NextByteOffset(), consumed) << "offset " << i;
        ASSERT_EQ(reader.CurrentFilePosition(), PositionAfter(consumed, size)) << "offset " << i;
    }
}

TEST(FileReaderTest, ReadsOfOneFileAreBufferSizeLongAndEndWithOneEmptyRead)
{
    // File size -> reads asked until the end is found, the last returning 0.
    const std::pair<std::size_t, std::uint32_t> cases[] = {
        {1, 2},
        {8192, 2},
        {8193, 2},
        {8194, 3},
        {2 * 8193, 3},
        {TFileReader::ReadAheadSize, TFileReader::ReadAheadReads + 1},
        {TFileReader::ReadAheadSize + 1, TFileReader::ReadAheadReads + 2},
    };
    // A short read does not count as the end of a file. Size 8192 takes one short read and one
    // empty read, while 8194 takes reads of 8193, 1 and 0 bytes. The two read-ahead rows hold only
    // if ReadAheadSize is an exact multiple of the buffer size.
    for (const auto& [size, readsAtEnd] : cases) {
        SCOPED_TRACE("size " + std::to_string(size));
        TempDir dir;
        const Bytes data = StreamBuilder().Bytes(Counting(size)).Data();
        TFileReader reader(WriteSplit(dir, data));
        for (std::size_t i = 0; i < size; ++i)
            ASSERT_EQ(reader.GetByte(), data[i]) << "offset " << i;
        // The data is all handed out, but the empty read that reveals the end has not been asked
        // for. That takes one more GetByte.
        EXPECT_EQ(reader.CurrentFileReads(), readsAtEnd - 1);
        EXPECT_EQ(reader.CurrentFilePosition(), static_cast<std::int64_t>(size));
        EXPECT_EQ(MessageOf<file_eof_error>(reader), "Ran out of files before reaching end");
        // The failed call added the empty read to the count, and the position stayed where it was
        // because that read moved nothing.
        EXPECT_EQ(reader.CurrentFileReads(), readsAtEnd);
        EXPECT_EQ(reader.CurrentFilePosition(), static_cast<std::int64_t>(size));
    }
}

TEST(FileReaderTest, NextFileIsOpenedOnlyWhenItsFirstByteIsWanted)
{
    TempDir dir;
    // The first file is exactly one full read, so nothing about that read hints that the file is
    // finished.
    const Bytes data = StreamBuilder().Bytes(Counting(8193)).Bytes({0xAB, 0xCD}).Data();
    TFileReader reader(WriteSplit(dir, data, {8193}));
    for (int i = 0; i < 8193; ++i)
        reader.GetByte();
    // All of the first file handed out, its end not looked for yet.
    EXPECT_EQ(reader.CurrentFileIndex(), 0);
    EXPECT_EQ(reader.CurrentFileReads(), 1u);
    EXPECT_EQ(reader.CurrentFilePosition(), 8193);
    // This one call makes the empty read on file 0, opens file 1 and fills the buffer from it.
    EXPECT_EQ(reader.GetByte(), 0xAB);
    EXPECT_EQ(reader.CurrentFileIndex(), 1);
    // The position follows the read, which took both bytes of the file, and not the single byte
    // handed out.
    EXPECT_EQ(reader.CurrentFilePosition(), 2);
    EXPECT_EQ(reader.PreviousFileSize(0), 8193);
}

TEST(FileReaderTest, RunningOutOfFilesThrowsEofAndKeepsTheLastFileOpen)
{
    TempDir dir;
    const Bytes data = StreamBuilder().Bytes(Counting(10003)).Data();
    // Files of 3 and 10000 bytes, so the end is met in a file that is not the first and that took
    // more than one read.
    TFileReader reader(WriteSplit(dir, data, {3}));
    for (std::size_t i = 0; i < data.size(); ++i)
        reader.GetByte();
    // Reaching the end must leave the state as it was: a caller that tries again gets the same
    // exception, index and position, with the last file still open.
    for (int again = 0; again < 3; ++again) {
        SCOPED_TRACE("attempt " + std::to_string(again));
        EXPECT_EQ(MessageOf<file_eof_error>(reader), "Ran out of files before reaching end");
        EXPECT_EQ(reader.CurrentFileIndex(), 1);
        EXPECT_EQ(reader.CurrentFilePosition(), 10000);
        EXPECT_TRUE(reader.IsOpen());
    }
}

TEST(FileReaderTest, AnEmptyFileAnywhereStopsTheStream)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> cuts; // over 10 bytes
        std::size_t bytesBefore;
        int emptyIndex;
    };
    // Equal neighbouring cuts, a cut at 0 or a cut at 10 produce an empty file. {4, 4}, for
    // example, gives files of 4, 0 and 6 bytes.
    const Case cases[] = {
        {"only file empty", {0, 0}, 0, 0}, // the 10 bytes sit in the third file
        {"first of two empty", {0}, 0, 0},
        {"second empty", {4, 4}, 4, 1},
        {"last empty", {10}, 10, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const Bytes data = StreamBuilder().Bytes(Counting(10)).Data();
        TFileReader reader(WriteSplit(dir, data, c.cuts));
        for (std::size_t i = 0; i < c.bytesBefore; ++i)
            ASSERT_EQ(reader.GetByte(), data[i]);
        // An empty file is an error and is not skipped, even when files with data follow it.
        EXPECT_EQ(MessageOf<file_empty_error>(reader), "Encountered empty file");
        EXPECT_EQ(reader.CurrentFileIndex(), c.emptyIndex);
        // Unlike a file that cannot be opened, an empty one was opened, and it stays open after
        // the exception.
        EXPECT_TRUE(reader.IsOpen());
        EXPECT_EQ(reader.CurrentFilePosition(), 0);
    }
}

TEST(FileReaderTest, MissingFileFailsWhenTheStreamReachesIt)
{
    TempDir dir;
    const Bytes data = StreamBuilder().Bytes({0x00, 0x00}).Data();
    const std::string present = dir.Write("present.m2v", data);
    const std::string missing = (dir.Path() / "missing.m2v").string();
    // The missing name sits between two good ones, so the test would notice a reader that skipped
    // it and went on to the third entry.
    TFileReader reader({present, missing, present});
    EXPECT_EQ(reader.GetByte(), 0x00);
    EXPECT_EQ(reader.GetByte(), 0x00);
    EXPECT_EQ(MessageOf<file_open_error>(reader), "Error opening file");
    EXPECT_EQ(reader.CurrentFileIndex(), 1);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.CurrentFilePosition(), 0);
    // The size of the finished file is recorded although opening its successor failed.
    EXPECT_EQ(reader.PreviousFileSize(0), 2);
}

TEST(FileReaderTest, EntriesThatAreNoReadableRegularFileFailToOpen)
{
    TempDir dir;
    const std::string regular = dir.Write("regular.m2v", StreamBuilder().StartCode(0xB3).Data());
    const std::filesystem::path folder = dir.Path() / "folder.m2v";
    std::filesystem::create_directory(folder);
    const std::filesystem::path fifo = dir.Path() / "pipe.m2v";
    // No process opens the writing end, so a plain blocking open for reading would hang the test.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path dangling = dir.Path() / "dangling.m2v";
    // The link's target is deliberately not created.
    std::filesystem::create_symlink(dir.Path() / "nowhere.m2v", dangling);

    const std::pair<const char*, std::string> cases[] = {
        {"missing", (dir.Path() / "missing.m2v").string()},
        {"empty name", ""},
        {"dangling link", dangling.string()},
        {"below a regular file", regular + "/inner.m2v"},
        {"folder", folder.string()},
        {"named pipe without writer", fifo.string()}, // would block without O_NONBLOCK
        {"character device", "/dev/zero"},
        {"null device", "/dev/null"},
    };
    for (const auto& [name, path] : cases) {
        SCOPED_TRACE(name);
        // The good file comes first, so the failure happens with a file already open and a reader
        // that kept hold of it would still report IsOpen.
        TFileReader reader({regular, path});
        // Takes the four bytes 00 00 01 B3 of the regular file; the next GetByte has to open the
        // entry under test.
        for (int i = 0; i < 4; ++i)
            reader.GetByte();
        // The devices can be opened and read by the system, so being openable is not enough:
        // /dev/zero would give zeros without end, and /dev/null would look like an empty file.
        EXPECT_EQ(MessageOf<file_open_error>(reader), "Error opening file");
        EXPECT_EQ(reader.CurrentFileIndex(), 1);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_EQ(reader.CurrentFilePosition(), 0);
    }
}

TEST(FileReaderTest, LinksToRegularFilesAndReadOnlyFilesAreRead)
{
    TempDir dir;
    const Bytes data = StreamBuilder().Bytes({0x42}).StartCode(0xB3).Bytes({0x77}).Data();
    const std::string target = dir.Write("target.m2v", data);
    // Without write permission the file can be opened only for reading by an ordinary user.
    ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
    const std::filesystem::path link = dir.Path() / "link.m2v";
    std::filesystem::create_symlink(target, link);
    const auto before = std::filesystem::last_write_time(target);

    // Both entries lead to the same six bytes, 42 00 00 01 B3 77, so the same data must appear
    // once for each entry, first through the link and then directly.
    TFileReader reader({link.string(), target});
    reader.FindStartCode(0xB3);
    EXPECT_EQ(reader.GetByte(), 0x77);
    EXPECT_EQ(reader.CurrentFileIndex(), 0);
    reader.FindStartCode(0xB3);
    EXPECT_EQ(reader.GetByte(), 0x77);
    EXPECT_EQ(reader.CurrentFileIndex(), 1);
    EXPECT_EQ(MessageOf<file_eof_error>(reader), "Ran out of files before reaching end");

    // Reading must leave the file's contents and modification time untouched.
    EXPECT_EQ(std::filesystem::last_write_time(target), before);
    EXPECT_EQ(std::filesystem::file_size(target), data.size());
}

TEST(FileReaderTest, ReadFailureBecomesFileReadError)
{
    // Reading a process's memory at address 0 fails with EIO on Linux.
    TFileReader reader({"/proc/self/mem"});
    // The entry opens like a regular file and only the read fails. The failure must not be taken
    // for a read of 0 bytes, which would report an empty file.
    EXPECT_EQ(MessageOf<file_read_error>(reader), "Error reading file");
    EXPECT_EQ(reader.CurrentFileIndex(), 0);
    EXPECT_TRUE(reader.IsOpen());
}

TEST(FileReaderTest, ShortReadsOfTheSystemStillGiveFullLogicalReads)
{
    // Files of the proc file system hand out about one page per read() call
    // and report a size of 0; the logical reads must still be BufferSize
    // long and the end found only by a read that returns nothing.
    TFileReader reader({"/proc/self/smaps"});
    std::int64_t count = 0;
    std::int64_t shortPositions = 0;
    try {
        for (;;) {
            reader.GetByte();
            ++count;
            // Counts the bytes handed out while the position is not a multiple of the read size. A
            // reader that passed on the system's page-sized reads would be off the grid for far
            // more bytes than the last read holds.
            if (reader.CurrentFilePosition() % ReadSize != 0)
                ++shortPositions;
            ASSERT_EQ(reader.NextByteOffset(), count);
        }
    }
    catch (const file_eof_error&) {
    }
    // More than two full reads are needed for the check of the grid to mean anything.
    EXPECT_GT(count, 2 * ReadSize);
    EXPECT_EQ(reader.CurrentFilePosition(), count);
    // Rounded up for the reads with data, plus the empty one at the end. For 20000 bytes that is 3
    // + 1 reads, and the last partial read holds 20000 - 16386 = 3614 bytes.
    EXPECT_EQ(reader.CurrentFileReads(), static_cast<std::uint32_t>((count + ReadSize - 1) / ReadSize + 1));
    // Only the last, partial read leaves the position off the grid.
    EXPECT_LE(shortPositions, count % ReadSize);
}

TEST(FileReaderTest, AFileCutWhileItIsReadAheadGivesNoneOfTheBytesTheCutCleared)
{
    // The thread reads blocks ahead while the caller is handed the ones
    // before, and the file is cut to a few bytes at a different point of
    // that in each round. A read that meets the cut may copy page-cache
    // bytes the kernel is zeroing past the new end; none of them may reach
    // the caller, who is handed the file's own bytes up to where the reader
    // met its end.
    constexpr std::uint8_t Value = 0xAB;
    // Short enough to lie within the first read, so the cut falls behind the reader's position in
    // each round.
    constexpr std::size_t CutTo = 1000;
    // A run limit no file reaches, so SkipRun can end only at another byte or at the end of the
    // stream.
    constexpr std::uint64_t Everything = ~std::uint64_t{0};
    for (std::size_t round = 0; round < 24; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        TempDir dir;
        const std::string name = dir.Write("cut.m2v", Bytes(TFileReader::ReadAheadSize * 8, Value));
        TFileReader reader({name});
        // Must be on before the first byte is taken, so that the thread is already reading ahead
        // when the file is cut.
        reader.ReadElementaryStreamAhead(true);
        // Moves the cut by an eighth of a block per round: round 0 cuts after 1 byte, round 8
        // after one block and 1 byte, and round 23 after nearly three blocks.
        const std::uint64_t cutAfter = 1 + round * TFileReader::ReadAheadSize / 8;
        // The returned count equals the limit because the file holds nothing but Value, and it
        // shows that the caller is exactly cutAfter bytes in.
        ASSERT_EQ(reader.SkipRun(Value, cutAfter), cutAfter);
        std::filesystem::resize_file(name, CutTo);
        try {
            // Stops before the first other byte: one the cut cleared.
            reader.SkipRun(Value, Everything);
            FAIL() << "a byte not the file's at offset " << reader.NextByteOffset();
        }
        catch (const file_eof_error&) {
        }
        // Every byte the reader counted as read was also handed out before the end was reported.
        EXPECT_EQ(reader.NextByteOffset(), reader.CurrentFilePosition());
        // Only a lower bound is known: blocks read before the cut still count, so the end may lie
        // well past CutTo.
        EXPECT_GE(reader.CurrentFilePosition(), static_cast<std::int64_t>(CutTo));
    }
}

TEST(FileReaderTest, OpenCloseAndReadingAfterClose)
{
    TempDir dir;
    const Bytes data = StreamBuilder().Bytes(Counting(20)).Data();
    const std::string path = dir.Write("a.m2v", data);
    TFileReader reader({path});
    EXPECT_EQ(reader.GetByte(), data[0]);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.CurrentFilePosition(), 20);

    // The first GetByte read all 20 bytes into the buffer, so 19 of them outlast the closing of
    // the file.
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(reader.CurrentFilePosition(), 0);
    // Closing twice must do no harm.
    reader.Close();
    EXPECT_FALSE(reader.IsOpen());
    // The buffered bytes are still handed out; the read after them has no
    // file to read from.
    for (std::size_t i = 1; i < data.size(); ++i)
        ASSERT_EQ(reader.GetByte(), data[i]);
    // A closed file is reported as a failed read and not as the end of the stream, although the
    // list has no further entry.
    EXPECT_EQ(MessageOf<file_read_error>(reader), "Error reading file");

    reader.Open(path);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_EQ(reader.CurrentFilePosition(), 0);
    // The failed Open must not leave the file opened just before it in place.
    EXPECT_THROW(reader.Open((dir.Path() / "missing.m2v").string()), file_open_error);
    EXPECT_FALSE(reader.IsOpen());
}

TEST(FileReaderTest, PreviousFileSizesFollowTheLastThreeFiles)
{
    TempDir dir;
    const Bytes data = StreamBuilder().Bytes(Counting(5 + 9000 + 3 + 7 + 2)).Data();
    // The cuts are running totals of the sizes below: 5, 5 + 9000, then + 3 and + 7, which leaves
    // 2 bytes for the last file. The 9000-byte file takes two data reads, so its size cannot be
    // that of a single read.
    TFileReader reader(WriteSplit(dir, data, {5, 9005, 9008, 9015}));
    const std::vector<std::int64_t> sizes = {5, 9000, 3, 7, 2};
    std::size_t offset = 0;
    for (int file = 0; file < 5; ++file) {
        // Taking the first byte is what moves the reader to the next file; the inner loop further
        // down starts at 1 for that reason.
        reader.GetByte();
        SCOPED_TRACE("file " + std::to_string(file));
        ASSERT_EQ(reader.CurrentFileIndex(), file);
        // Index 0 is the file just before the current one. In file 4 the expected sizes are 7, 3
        // and 9000, and in file 0 they are all 0 because nothing came before.
        for (int back = 0; back < TFileReader::PreviousFilesKept; ++back)
            EXPECT_EQ(reader.PreviousFileSize(back), file - 1 - back >= 0 ? sizes[file - 1 - back] : 0);
        // Indexes outside the kept range give 0 and not an error. In file 4 this would be file 0
        // with its 5 bytes, which is no longer kept.
        EXPECT_EQ(reader.PreviousFileSize(3), 0);
        EXPECT_EQ(reader.PreviousFileSize(-1), 0);
        for (std::int64_t i = 1; i < sizes[file]; ++i)
            reader.GetByte();
        offset += sizes[file];
    }
    EXPECT_EQ(offset, data.size());
}

// Scanner cases: the stream, where it is cut into files, and what follows
// the start code found (the marker byte), or nothing when none is found.
struct ScanCase {
    const char* name;
    Bytes data;
    // Offsets into data where a new file begins; n cuts give n + 1 files.
    std::vector<std::size_t> cuts;
    // Without a value the scan must run to the end of the stream and throw.
    std::optional<std::uint8_t> marker;
};

void RunCodeScan(const ScanCase& c, std::uint8_t code)
{
    SCOPED_TRACE(c.name);
    TempDir dir;
    TFileReader reader(WriteSplit(dir, c.data, c.cuts));
    if (c.marker) {
        ASSERT_NO_THROW(reader.FindStartCode(code));
        // Reading the marker proves that the scanner stopped directly after the code, neither
        // short of it nor past it.
        EXPECT_EQ(reader.GetByte(), *c.marker);
    }
    else {
        EXPECT_THROW(reader.FindStartCode(code), file_eof_error);
        // The last file has index cuts.size(), so this shows that the whole stream was searched
        // before giving up.
        EXPECT_EQ(reader.CurrentFileIndex(), static_cast<int>(c.cuts.size()));
    }
}

TEST(FileReaderTest, FindStartCodeWithValueAtEdges)
{
    // The byte after 00 00 01 is used up as the value, even when it is 00. In 00 00 01 00 00 01 B3
    // the fourth byte does not count as a zero, so only one zero precedes the second 01 and there
    // is no match. With two zeros after the value the next code is found.
    const ScanCase cases[] = {
        {"split after the zeros", StreamBuilder().Bytes({0x00, 0x00}).Bytes({0x01, 0xB3, 0x11}).Data(), {2}, 0x11},
        {"split before the value", StreamBuilder().StartCode(0xB3).Bytes({0x11}).Data(), {3}, 0x11},
        {"split in every byte",
         StreamBuilder().Bytes({0x00}).StartCode(0xB3).Bytes({0x11}).Data(),
         {1, 2, 3, 4, 5},
         0x11},
        {"extra zeros", StreamBuilder().Zeros(2).StartCode(0xB3).Bytes({0x11}).Data(), {}, 0x11},
        {"many zeros split", StreamBuilder().Zeros(9000).StartCode(0xB3).Bytes({0x11}).Data(), {4000, 8193}, 0x11},
        {"other value first", StreamBuilder().StartCode(0xB5).StartCode(0xB3).Bytes({0x11}).Data(), {}, 0x11},
        {"value 00 resets", StreamBuilder().StartCode(0x00).Bytes({0x00, 0x01, 0xB3, 0x22}).Data(), {}, std::nullopt},
        {"value 00 resets, later code found",
         StreamBuilder().StartCode(0x00).Bytes({0x00, 0x01, 0xB3, 0x22}).StartCode(0xB3).Bytes({0x33}).Data(),
         {},
         0x33},
        {"value 00 resets across files",
         StreamBuilder().StartCode(0x00).Bytes({0x00, 0x01, 0xB3}).Data(),
         {4},
         std::nullopt},
        {"value 00 then two zeros", StreamBuilder().StartCode(0x00).StartCode(0xB3).Bytes({0x44}).Data(), {}, 0x44},
        {"one zero only", StreamBuilder().Bytes({0x00, 0x01, 0xB3, 0x55}).Data(), {}, std::nullopt},
        {"one zero only split",
         StreamBuilder().Bytes({0x07, 0x00}).Bytes({0x01, 0xB3, 0x55}).Data(),
         {2},
         std::nullopt},
        {"zeros from an earlier file do not reset",
         StreamBuilder().Bytes({0x00}).Bytes({0x00, 0x01, 0xB3, 0x66}).Data(),
         {1},
         0x66},
        {"value at the end only", StreamBuilder().Bytes({0xFF}).StartCode(0xB5).Data(), {}, std::nullopt},
    };
    for (const ScanCase& c : cases)
        RunCodeScan(c, 0xB3);
}

TEST(FileReaderTest, FindStartCodeWithValueZeroOrOne)
{
    // The value byte may itself be 00 or 01.
    RunCodeScan({"value 00", StreamBuilder().StartCode(0x00).Bytes({0x11}).Data(), {3}, 0x11}, 0x00);
    RunCodeScan({"value 01", StreamBuilder().StartCode(0x01).Bytes({0x12}).Data(), {4}, 0x12}, 0x01);
    // The second 01 is the value that follows the prefix, so the scan ends there and 13 comes
    // next.
    RunCodeScan(
        {"value 01 is not a new prefix", StreamBuilder().Bytes({0x00, 0x00, 0x01, 0x01, 0x13}).Data(), {}, 0x13}, 0x01);
}

TEST(FileReaderTest, FindStartCodeLeavesTheValueByte)
{
    // Here the marker is the value byte itself, because this overload stops directly after 00 00
    // 01.
    const ScanCase cases[] = {
        {"plain", StreamBuilder().Bytes({0x09}).StartCode(0xB3).Data(), {}, 0xB3},
        {"extra zeros", StreamBuilder().Zeros(5).StartCode(0x00).Data(), {}, 0x00},
        {"split", StreamBuilder().StartCode(0xB8).Data(), {1, 2, 3}, 0xB8},
        {"one zero only", StreamBuilder().Bytes({0x00, 0x01, 0xB3, 0x00}).StartCode(0xB7).Data(), {2}, 0xB7},
        {"prefix needs two fresh zeros", StreamBuilder().Bytes({0x00, 0x00, 0x01}).Data(), {}, std::nullopt},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TFileReader reader(WriteSplit(dir, c.data, c.cuts));
        if (c.marker) {
            ASSERT_NO_THROW(reader.FindStartCode());
            EXPECT_EQ(reader.GetByte(), *c.marker);
        }
        else {
            // The prefix at the very end is found without needing a byte after it. The second
            // search starts afresh, finds no data left and throws.
            reader.FindStartCode();
            EXPECT_THROW(reader.FindStartCode(), file_eof_error);
        }
    }
}

TEST(FileReaderTest, ScannersFailLikeGetByte)
{
    TempDir dir;
    // Two zeros leave the scanner in the middle of a prefix when it has to move to the next file,
    // so the failure arises inside a scan and not at its start.
    const Bytes data = StreamBuilder().Bytes({0x00, 0x00}).Data();
    const std::string present = dir.Write("present.m2v", data);
    const std::string empty = dir.Write("empty.m2v", {});
    {
        TFileReader reader({present, (dir.Path() / "missing.m2v").string()});
        EXPECT_THROW(reader.FindStartCode(), file_open_error);
        EXPECT_EQ(reader.CurrentFileIndex(), 1);
        EXPECT_FALSE(reader.IsOpen());
    }
    {
        TFileReader reader({present, empty});
        // The empty file ends the scan with its own exception, where running out of files would
        // give file_eof_error.
        EXPECT_THROW(reader.FindStartCode(0xB3), file_empty_error);
        EXPECT_EQ(reader.CurrentFileIndex(), 1);
    }
    {
        TFileReader reader({"/proc/self/mem"});
        EXPECT_THROW(reader.FindStartCode(0xB3), file_read_error);
    }
}

} // namespace
} // namespace Telvarin
