// The analysis engine against failures of its input: files that disappear,
// shrink or are replaced while a run goes on, entries that are no regular
// readable files, empty files anywhere in the list, and a sequence of a very
// large number of tiny pictures. The engine must report each with its
// exception and text, keep what it closed before, and never crash or hang.
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "stream/FileReader.h"
#include "syntax/Faults.h"
#include "syntax/PictureHeader.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t PicturesPerSequence = 2;
// The reader fetches a file in blocks of TFileReader::ReadAheadSize bytes;
// files six blocks long make it go back to the file several times mid-run.
constexpr std::size_t LargeFileBytes = 6 * TFileReader::ReadAheadSize;
constexpr std::size_t LargeSliceBytes = 60000;

// count sequences of an I and a P frame picture, each picture followed by a
// slice of sliceBytes, ended by a sequence_end_code when withEnd.
Bytes SequenceStream(std::size_t count, std::size_t sliceBytes, bool withEnd)
{
    StreamBuilder stream;
    for (std::size_t i = 0; i < count; ++i) {
        stream.Sequence();
        PictureHeaderFields p;
        p.picture_coding_type = PredictiveCoded;
        p.temporal_reference = 1;
        stream.PictureHeader().PictureCodingExtension().Slice(1, sliceBytes);
        stream.PictureHeader(p).PictureCodingExtension().Slice(1, sliceBytes);
    }
    if (withEnd)
        stream.SequenceEnd();
    return stream.Data();
}

// How a run ended: by the end code, or by an exception of the engine.
struct TOutcome {
    bool Finished = false;       // Step() returned true
    std::string ErrorType;       // "file_open_error", ... or "" when finished
    std::string Message;         // what() of the exception
    std::uint32_t Closed = 0;    // sequences closed in the whole run
    std::int32_t FileIndex = -1; // CurrentFileIndex() after the run
};

std::string TypeOf(const std::exception& error)
{
    if (dynamic_cast<const file_open_error*>(&error))
        return "file_open_error";
    if (dynamic_cast<const file_read_error*>(&error))
        return "file_read_error";
    if (dynamic_cast<const file_eof_error*>(&error))
        return "file_eof_error";
    if (dynamic_cast<const file_empty_error*>(&error))
        return "file_empty_error";
    return "other: " + std::string(error.what());
}

// Steps until the end or an exception. beforeStep(n) runs before the n-th
// call of Step() (counting from 0), as the window's message pass would.
TOutcome RunToEnd(TTelvarinReader& engine, const std::function<void(int)>& beforeStep = {})
{
    TOutcome outcome;
    std::uint32_t closedBefore = 0;
    for (int step = 0;; ++step) {
        if (beforeStep)
            beforeStep(step);
        try {
            outcome.Finished = engine.Step();
        }
        catch (const std::exception& error) {
            outcome.ErrorType = TypeOf(error);
            outcome.Message = error.what();
        }
        // What the step closed stays numbered and counted, even when it threw.
        for (std::size_t i = 0; i < engine.Sequences.size(); ++i)
            EXPECT_EQ(engine.Sequences[i].SequenceNumber, closedBefore + i);
        closedBefore += static_cast<std::uint32_t>(engine.Sequences.size());
        EXPECT_EQ(engine.Statistics.Sequences, closedBefore);
        if (outcome.Finished || !outcome.ErrorType.empty())
            break;
    }
    outcome.Closed = engine.Statistics.Sequences;
    outcome.FileIndex = engine.CurrentFileIndex();
    return outcome;
}

// Every sequence that was closed is complete: both of its pictures, no error.
void ExpectCompleteSequences(const TTelvarinReader& engine)
{
    EXPECT_EQ(engine.Statistics.Pictures, engine.Statistics.Sequences * PicturesPerSequence);
    EXPECT_EQ(engine.Statistics.SequencesWithoutErrors, engine.Statistics.Sequences);
    EXPECT_EQ(engine.Statistics.SequenceFaults, 0);
}

std::string ConstructionError(const std::vector<std::string>& names)
{
    try {
        TTelvarinReader engine(names, DefaultStepSize);
    }
    catch (const std::exception& error) {
        return TypeOf(error) + ": " + error.what();
    }
    return "";
}

// ------------------------------------------------- files that change under a run

TEST(EngineFaultTest, ListedFileDeletedBeforeTheStreamReachesIt)
{
    TempDir dir;
    const Bytes stream = SequenceStream(30, 16, true);
    // Three files; the second and third start in the middle of sequence 10
    // and sequence 20.
    const std::size_t sequenceBytes = (stream.size() - 4) / 30;
    const auto names = WriteSplit(dir, stream, {10 * sequenceBytes + 7, 20 * sequenceBytes + 7});

    for (std::size_t deleted : {std::size_t{1}, std::size_t{2}}) {
        SCOPED_TRACE("deleted file " + std::to_string(deleted));
        const auto copies = WriteSplit(dir, stream, {10 * sequenceBytes + 7, 20 * sequenceBytes + 7});
        TTelvarinReader engine(copies, 1);
        std::filesystem::remove(copies[deleted]);
        const TOutcome outcome = RunToEnd(engine);
        EXPECT_FALSE(outcome.Finished);
        EXPECT_EQ(outcome.ErrorType, "file_open_error");
        EXPECT_EQ(outcome.Message, "Error opening file");
        EXPECT_EQ(outcome.FileIndex, static_cast<std::int32_t>(deleted));
        // The sequences before the one that runs into the missing file.
        EXPECT_EQ(outcome.Closed, 10 * deleted);
        ExpectCompleteSequences(engine);
    }

    // The first file gone before the engine is built: the constructor fails.
    std::filesystem::remove(names[0]);
    EXPECT_EQ(ConstructionError(names), "file_open_error: Error opening file");
}

TEST(EngineFaultTest, FileDeletedWhileItIsBeingReadIsReadToItsEnd)
{
    // On POSIX systems an open file stays readable after its name is removed,
    // so the run ends exactly as it would have without the removal.
    TempDir dir;
    const Bytes first = SequenceStream(LargeFileBytes / (2 * LargeSliceBytes), LargeSliceBytes, false);
    const Bytes second = SequenceStream(5, 16, true);
    ASSERT_GT(first.size(), 2 * TFileReader::BufferSize * 128);
    const std::string firstName = dir.Write("first.m2v", first);
    const std::string secondName = dir.Write("second.m2v", second);

    TTelvarinReader reference({firstName, secondName}, 1);
    const TOutcome expected = RunToEnd(reference);
    ASSERT_TRUE(expected.Finished);

    TTelvarinReader engine({firstName, secondName}, 1);
    const TOutcome outcome = RunToEnd(engine, [&](int step) {
        if (step == 1)
            std::filesystem::remove(firstName);
    });
    EXPECT_TRUE(outcome.Finished) << outcome.ErrorType << " " << outcome.Message;
    EXPECT_EQ(outcome.Closed, expected.Closed);
    EXPECT_EQ(outcome.FileIndex, 1);
    EXPECT_EQ(engine.Statistics.Pictures, reference.Statistics.Pictures);
    ExpectCompleteSequences(engine);
}

TEST(EngineFaultTest, FileTruncatedWhileItIsBeingRead)
{
    const std::size_t count = LargeFileBytes / (2 * LargeSliceBytes);
    const Bytes stream = SequenceStream(count, LargeSliceBytes, true);
    const std::size_t sequenceBytes = (stream.size() - 4) / count;

    // The cut falls in the first picture's slice of sequence 20, beyond every
    // block the reader can have read ahead when the file is cut, so that
    // where the stream ends does not depend on how far ahead it reads.
    constexpr std::size_t CutSequence = 20;
    const std::size_t cut = CutSequence * sequenceBytes + sequenceBytes / 4;
    ASSERT_GT(cut, TFileReader::ReadAheadBlocks * TFileReader::ReadAheadSize);
    ASSERT_LT(CutSequence, count);

    struct TCase {
        const char* Name;
        std::size_t NewSize;   // the file's size after the truncation
        bool SecondFile;       // a second file of three sequences and the end code follows
        const char* ErrorType; // how the run ends ("" when it finishes)
        std::uint32_t Closed;  // sequences closed; 0: fewer than in the file, at least 2
        std::uint32_t Pictures;
    };
    const TCase cases[] = {
        // Cut in the part not yet fetched: the stream ends there, in the
        // middle of sequence 16.
        {"to the middle of a later sequence", cut, false, "file_eof_error", CutSequence,
         CutSequence * PicturesPerSequence},
        // Cut to nothing: the next read of the file returns no bytes, and the
        // stream ends after what was fetched.
        {"to zero bytes", 0, false, "file_eof_error", 0, 0},
        // Cut, then the next file goes on: the stream joins there, sequence
        // 16 closes with its one picture, and the end code of the second file
        // ends the run.
        {"with a second file after it", cut, true, "", CutSequence + 1 + 3,
         (CutSequence + 3) * PicturesPerSequence + 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        const std::string name = dir.Write("cut.m2v", stream);
        std::vector<std::string> names{name};
        if (c.SecondFile)
            names.push_back(dir.Write("next.m2v", SequenceStream(3, 16, true)));

        TTelvarinReader engine(names, 1);
        const TOutcome outcome = RunToEnd(engine, [&](int step) {
            if (step == 2)
                std::filesystem::resize_file(name, c.NewSize);
        });
        EXPECT_EQ(outcome.ErrorType, c.ErrorType) << outcome.Message;
        EXPECT_EQ(outcome.Finished, std::string(c.ErrorType).empty());
        if (!outcome.Finished) {
            EXPECT_EQ(outcome.Message, "Ran out of files before reaching end");
        }
        if (c.Closed != 0) {
            EXPECT_EQ(outcome.Closed, c.Closed);
            EXPECT_EQ(engine.Statistics.Pictures, c.Pictures);
        }
        else {
            // Fewer sequences than the file held, but at least those closed
            // before the cut, each with both of its pictures.
            EXPECT_GE(outcome.Closed, 2u);
            EXPECT_LT(outcome.Closed, count);
            EXPECT_EQ(engine.Statistics.Pictures, engine.Statistics.Sequences * PicturesPerSequence);
        }
    }
}

TEST(EngineFaultTest, FileReplacedWhileItIsBeingReadKeepsTheOpenedContents)
{
    // A new file written under the same name (as an editor or a copy tool
    // does) does not change the open file.
    const std::size_t count = LargeFileBytes / (2 * LargeSliceBytes);
    const Bytes stream = SequenceStream(count, LargeSliceBytes, true);
    TempDir dir;
    const std::string name = dir.Write("replaced.m2v", stream);
    TTelvarinReader engine({name}, 1);
    const TOutcome outcome = RunToEnd(engine, [&](int step) {
        if (step == 1) {
            std::filesystem::remove(name);
            dir.Write("replaced.m2v", SequenceStream(1, 16, true));
        }
    });
    EXPECT_TRUE(outcome.Finished) << outcome.ErrorType << " " << outcome.Message;
    EXPECT_EQ(outcome.Closed, count);
    ExpectCompleteSequences(engine);
}

// ----------------------------------------- entries that are no readable files

TEST(EngineFaultTest, FolderPipeAndDeviceInTheListFailToOpenWithoutBlocking)
{
    TempDir dir;
    const std::string good = dir.Write("good.m2v", SequenceStream(3, 16, false));
    const std::filesystem::path folder = dir.Path() / "folder.m2v";
    std::filesystem::create_directory(folder);
    const std::filesystem::path pipe = dir.Path() / "pipe.m2v";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    // A writer holds the pipe open and a whole stream, end code included, is
    // waiting in it: a reader that took the pipe would finish the run, one
    // that waited for a writer would hang.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const Bytes piped = SequenceStream(2, 16, true);
    ASSERT_EQ(::write(writer, piped.data(), piped.size()), static_cast<ssize_t>(piped.size()));

    const std::pair<const char*, std::string> entries[] = {
        {"folder", folder.string()},
        {"named pipe with a writer and data", pipe.string()},
        {"character device", "/dev/zero"},
    };
    for (const auto& [kind, entry] : entries) {
        SCOPED_TRACE(kind);
        // As the first file the constructor fails.
        EXPECT_EQ(ConstructionError({entry, good}), "file_open_error: Error opening file");

        // Later in the list the stream stops there, after what came before.
        TTelvarinReader engine({good, entry}, DefaultStepSize);
        const TOutcome outcome = RunToEnd(engine);
        EXPECT_EQ(outcome.ErrorType, "file_open_error");
        EXPECT_EQ(outcome.Message, "Error opening file");
        EXPECT_EQ(outcome.FileIndex, 1);
        EXPECT_EQ(outcome.Closed, 2u); // the third sequence runs into the entry
        ExpectCompleteSequences(engine);
    }
    ::close(writer);
}

TEST(EngineFaultTest, FileWithoutReadPermission)
{
    // Whether a mode-000 file can be opened depends on who runs the test (a
    // superuser can): the engine must read it exactly when the system lets it,
    // and otherwise report it when the stream reaches it.
    TempDir dir;
    const std::string first = dir.Write("first.m2v", SequenceStream(2, 16, false));
    const std::string locked = dir.Write("locked.m2v", SequenceStream(2, 16, true));
    ASSERT_EQ(::chmod(locked.c_str(), 0), 0);
    const int probe = ::open(locked.c_str(), O_RDONLY);
    const bool readable = probe >= 0;
    if (probe >= 0)
        ::close(probe);

    TTelvarinReader engine({first, locked}, DefaultStepSize);
    const TOutcome outcome = RunToEnd(engine);
    EXPECT_EQ(outcome.FileIndex, 1);
    if (readable) {
        EXPECT_TRUE(outcome.Finished) << outcome.ErrorType << " " << outcome.Message;
        EXPECT_EQ(outcome.Closed, 4u);
    }
    else {
        EXPECT_EQ(outcome.ErrorType, "file_open_error");
        EXPECT_EQ(outcome.Message, "Error opening file");
        EXPECT_EQ(outcome.Closed, 1u);
    }
    ExpectCompleteSequences(engine);
    ::chmod(locked.c_str(), 0600);
}

// ----------------------------------------------------------------- empty files

TEST(EngineFaultTest, EmptyFileFirstInTheMiddleAndLast)
{
    const Bytes noEnd = SequenceStream(3, 16, false);
    const Bytes withEnd = SequenceStream(3, 16, true);
    const Bytes none;

    struct TCase {
        const char* Name;
        std::vector<Bytes> Files;
        bool ConstructorFails;
        const char* ErrorType; // of the run, "" when it finishes
        std::uint32_t Closed;
        std::int32_t FileIndex;
    };
    const TCase cases[] = {
        {"first", {none, withEnd}, true, "", 0, -1},
        {"only file", {none}, true, "", 0, -1},
        // A sequence closes at the next sequence_header_code, so the last
        // one before the empty file stays unfinished.
        {"in the middle", {noEnd, none, withEnd}, false, "file_empty_error", 2, 1},
        {"last, after a stream without end code", {noEnd, none}, false, "file_empty_error", 2, 1},
        // The end code comes first: the empty file is never opened.
        {"last, after the end code", {withEnd, none}, false, "", 3, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir dir;
        std::vector<std::string> names;
        for (std::size_t i = 0; i < c.Files.size(); ++i)
            names.push_back(dir.Write("f" + std::to_string(i) + ".m2v", c.Files[i]));
        if (c.ConstructorFails) {
            EXPECT_EQ(ConstructionError(names), "file_empty_error: Encountered empty file");
            continue;
        }
        TTelvarinReader engine(names, DefaultStepSize);
        const TOutcome outcome = RunToEnd(engine);
        EXPECT_EQ(outcome.ErrorType, c.ErrorType);
        if (!outcome.ErrorType.empty()) {
            EXPECT_EQ(outcome.Message, "Encountered empty file");
        }
        EXPECT_EQ(outcome.Finished, std::string(c.ErrorType).empty());
        EXPECT_EQ(outcome.Closed, c.Closed);
        EXPECT_EQ(outcome.FileIndex, c.FileIndex);
        ExpectCompleteSequences(engine);
    }
}

// ------------------------------------------------ one sequence, many pictures

// One sequence_header and count pictures without slices: each is a picture
// header and its coding extension only (21 bytes), the least a picture takes.
Bytes TinyPictureStream(std::size_t count, bool withEnd)
{
    StreamBuilder stream;
    stream.Sequence();
    for (std::size_t i = 0; i < count; ++i) {
        PictureHeaderFields p;
        p.picture_coding_type = i == 0 ? IntraCoded : PredictiveCoded;
        p.temporal_reference = static_cast<std::uint32_t>(i % 1024);
        stream.PictureHeader(p).PictureCodingExtension();
    }
    if (withEnd)
        stream.SequenceEnd();
    return stream.Data();
}

TEST(EngineFaultTest, OneSequenceOfVeryManyTinyPicturesIsKeptWhole)
{
    constexpr std::size_t Count = 200000;
    TempDir dir;
    const Bytes stream = TinyPictureStream(Count, true);
    const auto names = WriteSplit(dir, stream, {stream.size() / 2});

    TTelvarinReader engine(names, DefaultStepSize);
    ASSERT_TRUE(engine.Step());
    ASSERT_EQ(engine.Sequences.size(), 1u);
    const TSequenceHeader& sequence = engine.Sequences[0];
    ASSERT_EQ(sequence.Pictures.size(), Count);
    EXPECT_EQ(sequence.Faults, 0);
    EXPECT_EQ(sequence.Pictures.back().temporal_reference, (Count - 1) % 1024);
    // A P picture: 00 00 01 00, five header bytes, 00 00 01 B5, five
    // extension bytes.
    EXPECT_EQ(sequence.Pictures.back().HeaderBytes.size(), 4u + 5u + 4u + 5u);
    EXPECT_EQ(engine.Statistics.Pictures, Count);
    EXPECT_EQ(engine.Statistics.Frames, Count);
    EXPECT_EQ(engine.Statistics.PicturesWithoutErrors, Count);
    // The cadence takes the first pictures only, and it is counted once.
    ASSERT_EQ(engine.Statistics.Cadences.Entries.size(), 1u);
    EXPECT_EQ(engine.Statistics.Cadences.Entries.front().second, 1u);
}

TEST(EngineFaultTest, PicturesOfAnEarlierStepAreReleased)
{
    // A huge sequence, then small ones: the step after the huge one holds
    // only its own sequences, and the huge one lives on in the counters only.
    constexpr std::size_t Count = 100000;
    TempDir dir;
    Bytes stream = TinyPictureStream(Count, false);
    const Bytes tail = SequenceStream(25, 16, true);
    stream.insert(stream.end(), tail.begin(), tail.end());
    const std::string name = dir.Write("huge.m2v", stream);

    TTelvarinReader engine({name}, DefaultStepSize);
    ASSERT_FALSE(engine.Step());
    ASSERT_EQ(engine.Sequences.size(), DefaultStepSize);
    EXPECT_EQ(engine.Sequences[0].Pictures.size(), Count);
    ASSERT_TRUE(engine.Step());
    ASSERT_EQ(engine.Sequences.size(), 26u - DefaultStepSize);
    for (const TSequenceHeader& sequence : engine.Sequences)
        EXPECT_EQ(sequence.Pictures.size(), PicturesPerSequence);
    EXPECT_EQ(engine.Statistics.Sequences, 26u);
    EXPECT_EQ(engine.Statistics.Pictures, Count + 25 * PicturesPerSequence);
}

TEST(EngineFaultTest, HugeSequenceWithoutEndIsLostButEarlierOnesStay)
{
    // The input ends inside a sequence of very many pictures: that sequence
    // is neither counted nor kept, the ones before it are.
    constexpr std::size_t Count = 100000;
    TempDir dir;
    Bytes stream = SequenceStream(2, 16, false);
    const Bytes huge = TinyPictureStream(Count, false);
    stream.insert(stream.end(), huge.begin(), huge.end());
    const std::string name = dir.Write("unfinished.m2v", stream);

    TTelvarinReader engine({name}, DefaultStepSize);
    const TOutcome outcome = RunToEnd(engine);
    EXPECT_EQ(outcome.ErrorType, "file_eof_error");
    EXPECT_EQ(outcome.Message, "Ran out of files before reaching end");
    EXPECT_EQ(outcome.Closed, 2u);
    EXPECT_EQ(engine.Sequences.size(), 2u);
    EXPECT_EQ(engine.Statistics.Pictures, 2 * PicturesPerSequence);
}

} // namespace
} // namespace Telvarin::Test
