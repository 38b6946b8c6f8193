// The listed input files read as one continuous byte stream, with the
// MPEG-2 start-code scanners (ISO/IEC 13818-2, 5.3: the byte-aligned prefix
// 00 00 01 followed by one start-code value byte).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Demux.h"

namespace Telvarin {

class file_open_error : public std::runtime_error {
public:
    explicit file_open_error(const std::string& message) : std::runtime_error(message) {}
};
class file_read_error : public std::runtime_error {
public:
    explicit file_read_error(const std::string& message) : std::runtime_error(message) {}
};
class file_eof_error : public std::runtime_error {
public:
    explicit file_eof_error(const std::string& message) : std::runtime_error(message) {}
};
class file_empty_error : public std::runtime_error {
public:
    explicit file_empty_error(const std::string& message) : std::runtime_error(message) {}
};

inline constexpr const char* FileOpenErrorMessage = "Error opening file";
inline constexpr const char* FileReadErrorMessage = "Error reading file";
inline constexpr const char* FileEofErrorMessage = "Ran out of files before reaching end";
inline constexpr const char* FileEmptyErrorMessage = "Encountered empty file";

class TFileStream; // platform file behind Stream (read-only, regular files only)

class TFileReader final : private TRawBlocks {
public:
    // Every logical read asks the file for exactly this many bytes: 8 KiB and
    // one more, 0x2001. The odd size is what callers see, not a tuning choice:
    // CurrentFilePosition() (the progress shown) moves in steps of it. Being
    // one more than 8 KiB, successive read boundaries fall one byte further
    // into each 8 KiB page, splitting start codes at every offset. The
    // system itself is read in blocks of ReadAheadSize.
    static constexpr std::uint32_t BufferSize = 8193;

    explicit TFileReader(const std::vector<std::string>& fileNames);
    ~TFileReader();
    TFileReader(const TFileReader&) = delete;
    TFileReader& operator=(const TFileReader&) = delete;

    // The next byte of the joined stream. The common path is one compare,
    // one load and one increment; everything else is in NextBuffer().
    std::uint8_t GetByte()
    {
        if (BufferPos < BufferLength) [[likely]]
            return Buffer[BufferPos++];
        return NextBuffer();
    }

    // Consumes bytes up to and including the 01 of the next 00 00 01 prefix.
    void FindStartCode();
    // Consumes bytes up to and including the next start-code value byte
    // equal to code that follows a 00 00 01 prefix.
    void FindStartCode(std::uint8_t code);
    // Consumes bytes up to and including the value byte of the next start
    // code that is not a slice's (01 to AF) and returns that value: what
    // FindStartCode() and GetByte() give, called until such a value comes.
    std::uint8_t FindHeaderStartCode();
    // Consumes bytes up to and including the 01 of the next 00 00 01 prefix,
    // as FindStartCode() does, and appends every byte it consumes to out.
    void CopyToStartCode(std::vector<std::uint8_t>& out);
    // Consumes the bytes equal to value that come next, at most limit of
    // them, and stops before the first other byte; returns how many it
    // consumed. Runs over the buffered bytes a word at a time; at the end
    // of the stream it throws as GetByte() does.
    std::uint64_t SkipRun(std::uint8_t value, std::uint64_t limit);

    // Copies up to count of the bytes that GetByte() will return next, as far
    // as they are read ahead already, without consuming them or reading the
    // file; returns how many it copied.
    std::size_t PeekBuffered(std::uint8_t* out, std::size_t count) const;

    // Reads an elementary stream's blocks ahead on the thread that reads a
    // container's, and hands them out where it put them, instead of reading
    // them on the caller's thread (the default; see RawBlocksAhead). Either
    // gives the same bytes and positions; for tests and measurements.
    void ReadElementaryStreamAhead(bool ahead) { ElementaryReadAhead = ahead; }

    void Open(const std::string& name);
    void Close();
    bool IsOpen() const { return Stream != nullptr; }

    // Zero-based index of the file being read; -1 before the first is opened.
    std::int32_t CurrentFileIndex() const { return static_cast<std::int32_t>(FilesOpened) - 1; }
    // Position of the current file's stream in bytes (it moves in steps of
    // BufferSize), 0 when no file is open. 64-bit: streams are often > 4 GiB.
    std::int64_t CurrentFilePosition() const;

    // Offset in the current file of the byte the next GetByte() returns when
    // it comes from the buffer. Not on the hot path: used to locate start codes.
    std::int64_t NextByteOffset() const;
    // Size of the file read before the current one, kept so a start-code
    // prefix that straddles a file boundary can be located (0 if none).
    // Index 0 is the previous file, 1 the one before it, and so on up to 2.
    std::int64_t PreviousFileSize(int back = 0) const;

    // Number of BufferSize reads asked of the current file so far, the last
    // one returning 0 at its end. 0 when no file is open.
    std::uint32_t CurrentFileReads() const { return FileReads; }

    // From now on the files are read as a program or transport stream: the
    // bytes handed out are the payload of stream streamId (a PID or a
    // stream_id), and CurrentFilePosition() counts the files' own bytes.
    void Demultiplex(TContainerKind kind, std::uint32_t streamId);
    bool IsDemultiplexing() const { return Demux != nullptr; }
    // The container packet that held the byte bytesBack before the next one
    // GetByte() returns.
    TLocation ContainerLocation(std::int64_t bytesBack) const;
    // The file and offset of the byte bytesBack before the next one
    // GetByte() returns, in an elementary stream or in a container's
    // files; FileIndex -1 when that byte is no longer located.
    TLocation ByteLocation(std::int64_t bytesBack) const;
    // Where the start code whose value byte was just read begins: its
    // container packet, or its file and offset in an elementary stream.
    TLocation StartCodeLocation() const;
    // Null for an elementary stream.
    const TContainerFaults* ContainerFaults() const { return Demux ? &Demux->Faults() : nullptr; }

    // Sizes of the files before the current one that PreviousFileSize keeps.
    static constexpr int PreviousFilesKept = 3;
    // The file is read ahead in blocks of this many BufferSize reads, each
    // logical read then handing out the next BufferSize bytes of a block.
    // About 512 KB: few enough calls into the system that their cost is
    // lost in the copy, and a block read is still in the processor's cache
    // when it is scanned.
    static constexpr std::size_t ReadAheadReads = 64;
    static constexpr std::size_t ReadAheadSize = ReadAheadReads * BufferSize;
    // A container file's blocks (after its first) are read by a thread of
    // the reader's own into a ring of this many, while the blocks before
    // them are demultiplexed into a block of the video's bytes on the
    // caller's thread: there the work on the packets is as large as the
    // copy, and the two side by side win. An elementary stream is read on
    // the caller's thread: its scan costs far less than the copy, and its
    // blocks stay in the one core's cache, which on two cores beat reading
    // it ahead, quiet or busy (bench/EngineBench's reader pair). The file
    // is never read more than this many blocks ahead.
    static constexpr std::size_t RawBlocksAhead = 4;
    // Blocks read ahead of the logical reads at most, the one being handed
    // out among them.
    static constexpr std::size_t ReadAheadBlocks = RawBlocksAhead;

private:
    class TReadAhead;
    // Room before a block for the last, partial logical read of the block
    // before it, so that a logical read is always contiguous.
    static constexpr std::size_t CarryRoom = BufferSize;

    // How one block was filled: its bytes, and whether the file ended right
    // after them or the system reported a failure there.
    struct TBlockFill {
        std::size_t Size = 0;
        bool Ended = false;
        bool Failed = false;
    };

    std::uint8_t NextBuffer();
    // One logical read of up to BufferSize bytes of the current file.
    void ReadBuffer();
    // Moves on to the next block of the current file, keeping the unread
    // bytes of the one before. Throws file_read_error for a failure before
    // any byte.
    void NextBlock();
    // Fills up to room bytes at data with read(at, count) calls: full
    // unless the file ends or a read fails first.
    template <typename TRead> static TBlockFill FillBlock(std::uint8_t* data, std::size_t room, TRead&& read);
    // FillBlock() with the file's own reads; those of the read-ahead
    // (onThread) hand out none of the bytes a cut of the file cleared.
    static TBlockFill FillFromFile(TFileStream& stream, std::uint8_t* data, std::size_t room, bool onThread);
    // The next raw block of the current file from the ring, read here when
    // the thread is not reading; starts the thread.
    std::uint8_t* TakeBlock(TBlockFill& block);
    // Makes the carried bytes and the block's after them the block being
    // handed out, from begin.
    void HandOut(const std::uint8_t* begin, std::size_t carried, const TBlockFill& block);
    void ResetFileState();
    // The container's next raw block, for the demultiplexer.
    bool Next(const std::uint8_t* keep, std::size_t keepSize, std::uint8_t*& data, std::size_t& size) override;

    std::unique_ptr<TFileStream> Stream;
    std::vector<std::string> FileNames;
    bool ElementaryReadAhead = false;
    std::uint32_t FilesOpened = 0;
    std::uint32_t BufferLength = 0;
    std::uint32_t BufferPos = 0;
    // The bytes of the latest logical read: BufferLength bytes inside Block.
    const std::uint8_t* Buffer = nullptr;

    // The block being handed out: bytes [BlockPos, BlockEnd) of it are read
    // from the file but not yet handed to a logical read.
    const std::uint8_t* Block = nullptr;
    std::size_t BlockPos = 0;
    std::size_t BlockEnd = 0;
    // The current block ends the file.
    bool FileAtEnd = false;
    // Position the file stream would have after the logical reads so far.
    std::int64_t FilePosition = 0;
    std::uint32_t FileReads = 0;
    std::int64_t PreviousSizes[PreviousFilesKept] = {};
    // Filters the raw bytes of container files; null for an elementary stream.
    std::unique_ptr<TDemux> Demux;
    // The reader's own block: CarryRoom, then a block from BlockStart, of a
    // container's video bytes or of an elementary stream read here.
    std::unique_ptr<std::uint8_t[]> BlockMemory;
    std::uint8_t* BlockStart = nullptr;
    // The latest raw block handed to the demultiplexer ends the file.
    bool RawAtEnd = false;
    // The raw bytes the demultiplexer carries into its next block, kept
    // apart while that block is read.
    std::uint8_t Kept[MaxKept] = {};
    // The ring of raw blocks and its thread, made for the first raw
    // block; destroyed first, so the thread has stopped before anything
    // it uses goes.
    std::unique_ptr<TReadAhead> Ahead;
};

} // namespace Telvarin
