#include "stream/FileReader.h"

#include "stream/FileStream.h"
#include "stream/StartCodeScan.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace Telvarin {

namespace {

// The first byte in [begin, end) that differs from value, or end.
const std::uint8_t* FindOtherByte(const std::uint8_t* begin, const std::uint8_t* end, std::uint8_t value)
{
    constexpr std::uint64_t EveryByte = 0x0101010101010101;
    const std::uint64_t pattern = EveryByte * value;
    while (end - begin >= static_cast<std::ptrdiff_t>(sizeof pattern)) {
        std::uint64_t word = 0;
        std::memcpy(&word, begin, sizeof word);
        if (word != pattern)
            break;
        begin += sizeof word;
    }
    while (begin != end && *begin == value)
        ++begin;
    return begin;
}

// Where blocks start: a cache line. The system copies a file's pages into
// memory at an odd address about a fifth slower, and the block's offsets in
// the file are multiples of this too (ReadAheadSize is).
constexpr std::size_t BlockAlignment = 64;
static_assert(TFileReader::ReadAheadSize % BlockAlignment == 0);
constexpr std::size_t ReadAheadSizeWithSlack = TFileReader::ReadAheadSize + BlockAlignment;

// Memory for room bytes and a block of ReadAheadSize after them; returns
// where the block starts.
std::uint8_t* AllocateBlock(std::unique_ptr<std::uint8_t[]>& memory, std::size_t room)
{
    memory = std::make_unique_for_overwrite<std::uint8_t[]>(room + ReadAheadSizeWithSlack);
    const auto address = reinterpret_cast<std::uintptr_t>(memory.get()) + room;
    return memory.get() + room + (BlockAlignment - address % BlockAlignment) % BlockAlignment;
}

} // namespace

template <typename TRead>
TFileReader::TBlockFill TFileReader::FillBlock(std::uint8_t* data, std::size_t room, TRead&& read)
{
    TBlockFill block;
    while (block.Size < room) {
        std::size_t count = 0;
        try {
            count = read(data + block.Size, room - block.Size);
        }
        catch (const file_read_error&) {
            block.Failed = true;
            return block;
        }
        if (count == 0) {
            block.Ended = true;
            return block;
        }
        block.Size += count;
    }
    return block;
}

TFileReader::TBlockFill TFileReader::FillFromFile(TFileStream& stream, std::uint8_t* data, std::size_t room,
                                                  bool onThread)
{
    return onThread ? FillBlock(data, room,
                                [&stream](std::uint8_t* at, std::size_t count) { return stream.ReadHeld(at, count); })
                    : FillBlock(data, room,
                                [&stream](std::uint8_t* at, std::size_t count) { return stream.Read(at, count); });
}

// The ring of raw blocks and the thread that fills it. The reader takes the
// blocks in file order; while it scans one (an elementary stream's, where
// the thread put it) or demultiplexes it (a container's), the thread reads
// the next ones, so the system's copy into our memory and the work on the
// bytes run side by side. The thread only ever reads
// the file and writes blocks the reader does not hold; everything else
// (opening, positions, exceptions) stays on the reader's own thread.
class TFileReader::TReadAhead {
public:
    using TBlock = TFileReader::TBlockFill;

    TReadAhead() : Memory(std::make_unique_for_overwrite<std::uint8_t[]>(RingBlocks * BlockStride + BlockAlignment))
    {
        const auto address = reinterpret_cast<std::uintptr_t>(Memory.get()) + CarryRoom;
        First = Memory.get() + (BlockAlignment - address % BlockAlignment) % BlockAlignment;
    }

    ~TReadAhead()
    {
        {
            const std::lock_guard lock(Mutex);
            Quit = true;
        }
        WorkWanted.notify_one();
        if (Thread.joinable())
            Thread.join();
    }

    TReadAhead(const TReadAhead&) = delete;
    TReadAhead& operator=(const TReadAhead&) = delete;

    // The block with the given number (counted since the last Stop()).
    std::uint8_t* BlockData(std::uint64_t number) { return First + (number % RingBlocks) * BlockStride + CarryRoom; }

    // The next block the thread filled: false when the thread is not
    // reading (never started, or stopped at the end of the file or at a
    // failure) and every block it filled has been taken.
    bool Take(TBlock& block, std::uint8_t*& data)
    {
        std::unique_lock lock(Mutex);
        BlockReady.wait(lock, [this] { return Filled > Taken || (!Running && !Busy); });
        if (Filled == Taken)
            return false;
        block = Blocks[Taken % RingBlocks];
        data = BlockData(Taken);
        ++Taken;
        return true;
    }

    // The block the reader fills itself while the thread is not reading.
    std::uint8_t* OwnBlock() { return BlockData(Filled); }
    void TakeOwn(const TBlock& block)
    {
        const std::lock_guard lock(Mutex);
        Blocks[Filled % RingBlocks] = block;
        ++Filled;
        ++Taken;
    }

    // Every block taken before the latest one may be filled again.
    void ReleaseOlder()
    {
        {
            const std::lock_guard lock(Mutex);
            if (Taken - Released <= 1)
                return;
            Released = Taken - 1;
            // The thread, asleep on a full ring, is woken once two blocks
            // are free and fills both: half the wake-ups, each a system
            // call here and on the thread's core. The blocks still filled
            // keep the reader busy meanwhile (RingBlocks >= 3).
            if (RingBlocks - (Filled - Released) < FreeBlocksToWake)
                return;
        }
        WorkWanted.notify_one();
    }

    // The thread reads on from the stream's current offset into the free
    // blocks. Without a thread (the system would not start one) the reader
    // simply goes on reading blocks itself.
    void Start(TFileStream& stream)
    {
        {
            const std::lock_guard lock(Mutex);
            if (NoThread)
                return;
            if (!Thread.joinable()) {
                try {
                    Thread = std::thread([this] { Work(); });
                }
                catch (const std::system_error&) {
                    NoThread = true;
                    return;
                }
            }
            Stream = &stream;
            Running = true;
        }
        WorkWanted.notify_one();
    }

    // Waits until the thread no longer reads the stream nor writes a block,
    // and forgets every block.
    void Stop()
    {
        std::unique_lock lock(Mutex);
        Running = false;
        BlockReady.wait(lock, [this] { return !Busy; });
        Stream = nullptr;
        Filled = Taken = Released = 0;
    }

    // Bytes of the stream of each block; ReadAheadSize, so that blocks hold
    // whole logical reads.
    static constexpr std::size_t BlockSize = ReadAheadSize;
    // Room before each block, on a cache line, for the bytes carried from
    // the block before: what the demultiplexer keeps, or the last, partial
    // logical read of an elementary stream's block.
    static constexpr std::size_t CarryRoom =
        (std::max(MaxKept, TFileReader::CarryRoom) + BlockAlignment - 1) / BlockAlignment * BlockAlignment;

    static constexpr std::size_t RingBlocks = RawBlocksAhead;
    static constexpr std::size_t FreeBlocksToWake = 2;
    static_assert(RingBlocks >= FreeBlocksToWake + 1);
    static constexpr std::size_t BlockStride = CarryRoom + BlockSize;
    static_assert(BlockStride % BlockAlignment == 0);

    void Work()
    {
        std::unique_lock lock(Mutex);
        for (;;) {
            WorkWanted.wait(lock, [this] { return Quit || (Running && Filled - Released < RingBlocks); });
            if (Quit)
                return;
            const std::uint64_t number = Filled;
            TFileStream& stream = *Stream;
            Busy = true;
            lock.unlock();
            TBlock block;
            try {
                block = Fill(stream, BlockData(number));
            }
            catch (...) {
                // Nothing may leave the thread; the reader tries the file again.
                block.Failed = true;
            }
            lock.lock();
            Busy = false;
            Blocks[number % RingBlocks] = block;
            ++Filled;
            if (block.Ended || block.Failed)
                Running = false;
            BlockReady.notify_one();
        }
    }

    // One block of the file: full unless the file ends or a read fails
    // first.
    static TBlock Fill(TFileStream& stream, std::uint8_t* data) { return FillFromFile(stream, data, BlockSize, true); }

private:
    std::unique_ptr<std::uint8_t[]> Memory;
    std::uint8_t* First = nullptr; // the first block's carry room, on a cache line
    TBlock Blocks[RingBlocks];

    std::mutex Mutex;
    std::condition_variable WorkWanted; // the thread waits on it
    std::condition_variable BlockReady; // the reader waits on it
    std::thread Thread;
    TFileStream* Stream = nullptr;
    // Blocks filled, taken by the reader and given back by it since Stop().
    std::uint64_t Filled = 0;
    std::uint64_t Taken = 0;
    std::uint64_t Released = 0;
    bool Running = false; // the thread is to read on
    bool Busy = false;    // the thread is reading into a block
    bool Quit = false;
    bool NoThread = false;
};

TFileReader::TFileReader(const std::vector<std::string>& fileNames) : FileNames(fileNames)
{
    BlockStart = AllocateBlock(BlockMemory, CarryRoom);
}

TFileReader::~TFileReader()
{
    Close();
}

std::uint8_t TFileReader::NextBuffer()
{
    BufferPos = 0;
    if (BufferLength != 0)
        ReadBuffer();
    // A container file may hold none of the video stream's bytes; the next
    // one is read then. Only a file without any bytes is empty.
    while (BufferLength == 0) {
        if (FilesOpened >= FileNames.size())
            throw file_eof_error(FileEofErrorMessage);
        if (Stream) {
            // The current file is used up: its size is its final position.
            std::copy_backward(PreviousSizes, PreviousSizes + PreviousFilesKept - 1, PreviousSizes + PreviousFilesKept);
            PreviousSizes[0] = FilePosition;
        }
        // Counted before the open is tried, so that after a failed open
        // CurrentFileIndex() names the file that failed.
        ++FilesOpened;
        Open(FileNames[FilesOpened - 1]);
        ReadBuffer();
        if (BufferLength == 0 && !(Demux && Demux->FileBytesRead() != 0))
            throw file_empty_error(FileEmptyErrorMessage);
    }
    BufferPos = 1;
    return Buffer[0];
}

void TFileReader::ReadBuffer()
{
    // Reading after Close() is a failed read, not a null dereference.
    if (!Stream)
        throw file_read_error(FileReadErrorMessage);
    ++FileReads;
    if (BlockEnd - BlockPos < BufferSize && !FileAtEnd)
        NextBlock();
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(BlockEnd - BlockPos, BufferSize));
    Buffer = Block + BlockPos;
    BlockPos += count;
    FilePosition += count;
    BufferLength = count;
}

void TFileReader::NextBlock()
{
    // Fewer than BufferSize unread bytes are left only after a short read;
    // they go in front of the next block so that logical reads stay
    // BufferSize long. They lie at the end of the block being replaced,
    // in the same memory: moved, not copied.
    const std::size_t carried = BlockEnd - BlockPos;
    if (!Demux && ElementaryReadAhead) {
        // An elementary stream's block is handed out where the read-ahead
        // put it. The block before stays in the ring until the carried
        // bytes have left it.
        TBlockFill block;
        std::uint8_t* data = TakeBlock(block);
        if (carried != 0)
            std::memmove(data - carried, Block + BlockPos, carried);
        Ahead->ReleaseOlder();
        HandOut(data - carried, carried, block);
        return;
    }
    // A container's video bytes are demultiplexed into a block of the
    // reader's own from its raw blocks (Next() below); an elementary
    // stream not read ahead is read straight into it.
    std::uint8_t* data = BlockStart;
    if (carried != 0)
        std::memmove(data - carried, Block + BlockPos, carried);
    const std::size_t room = ReadAheadSize - carried;
    HandOut(data - carried, carried,
            Demux ? FillBlock(data, room,
                              [this](std::uint8_t* at, std::size_t count) {
                                  return Demux->Read(static_cast<TRawBlocks&>(*this), CurrentFileIndex(), at, count);
                              })
                  : FillFromFile(*Stream, data, room, false));
}

void TFileReader::HandOut(const std::uint8_t* begin, std::size_t carried, const TBlockFill& block)
{
    Block = begin;
    BlockPos = 0;
    BlockEnd = carried + block.Size;
    FileAtEnd = block.Ended;
    // A failure before any byte: the bytes before it are handed out first,
    // and the next block tries the file again.
    if (block.Failed && BlockEnd == 0)
        throw file_read_error(FileReadErrorMessage);
}

bool TFileReader::Next(const std::uint8_t* keep, std::size_t keepSize, std::uint8_t*& data, std::size_t& size)
{
    static_assert(MaxKept <= TReadAhead::CarryRoom);
    if (keepSize > MaxKept)
        throw std::logic_error("demultiplexer keeps more than a block's carry room");
    // The kept bytes lie in the block taken before, which the thread may
    // fill again once the next one is taken (or once the next file is read
    // into the ring): they are set apart first.
    if (keepSize != 0)
        std::memcpy(Kept, keep, keepSize);
    if (RawAtEnd)
        return false;
    TBlockFill block;
    std::uint8_t* raw = TakeBlock(block);
    Ahead->ReleaseOlder();
    RawAtEnd = block.Ended;
    // A failure before any new byte is raised as the file's own read raises
    // it; the next block tries the file again.
    if (block.Failed && block.Size == 0)
        throw file_read_error(FileReadErrorMessage);
    if (keepSize != 0)
        std::memcpy(raw - keepSize, Kept, keepSize);
    data = raw;
    size = block.Size;
    return size != 0;
}

std::uint8_t* TFileReader::TakeBlock(TBlockFill& block)
{
    if (!Ahead)
        Ahead = std::make_unique<TReadAhead>();
    std::uint8_t* data = nullptr;
    if (Ahead->Take(block, data))
        return data;
    // The thread is not reading (the file's first block, or after the end
    // or a failure): this block is read here, and the thread reads on.
    data = Ahead->OwnBlock();
    block = TReadAhead::Fill(*Stream, data);
    Ahead->TakeOwn(block);
    if (!block.Ended && !block.Failed)
        Ahead->Start(*Stream);
    return data;
}

void TFileReader::ResetFileState()
{
    RawAtEnd = false;
    Block = nullptr;
    BlockPos = 0;
    BlockEnd = 0;
    FileAtEnd = false;
    FilePosition = 0;
    FileReads = 0;
}

void TFileReader::FindStartCode()
{
    TStartCodeState state = scNoZero;
    for (;;) {
        // The buffered bytes in bulk, then the next byte through GetByte(),
        // which refills the buffer or throws exactly as a byte-wise scan would.
        const std::uint8_t* past = ScanPrefix(Buffer + BufferPos, Buffer + BufferLength, state);
        if (past != nullptr) {
            BufferPos = static_cast<std::uint32_t>(past - Buffer);
            return;
        }
        BufferPos = BufferLength;
        state = PrefixScanStep(state, GetByte());
        if (state == scFound)
            return;
    }
}

void TFileReader::FindStartCode(std::uint8_t code)
{
    TStartCodeState state = scNoZero;
    for (;;) {
        // As FindStartCode(): the buffered bytes in bulk, then one byte.
        const std::uint8_t* past = ScanCode(Buffer + BufferPos, Buffer + BufferLength, state, code);
        if (past != nullptr) {
            BufferPos = static_cast<std::uint32_t>(past - Buffer);
            return;
        }
        BufferPos = BufferLength;
        state = CodeScanStep(state, GetByte(), code);
        if (state == scFound)
            return;
    }
}

std::uint8_t TFileReader::FindHeaderStartCode()
{
    TStartCodeState state = scNoZero;
    for (;;) {
        // As FindStartCode(code): the buffered bytes in bulk, then one byte.
        const std::uint8_t* past = ScanNotSlice(Buffer + BufferPos, Buffer + BufferLength, state);
        if (past != nullptr) {
            BufferPos = static_cast<std::uint32_t>(past - Buffer);
            return past[-1];
        }
        BufferPos = BufferLength;
        const std::uint8_t byte = GetByte();
        state = NotSliceScanStep(state, byte);
        if (state == scFound)
            return byte;
    }
}

void TFileReader::CopyToStartCode(std::vector<std::uint8_t>& out)
{
    TStartCodeState state = scNoZero;
    for (;;) {
        // As FindStartCode(), with the bytes passed over appended.
        const std::uint8_t* begin = Buffer + BufferPos;
        const std::uint8_t* past = ScanPrefix(begin, Buffer + BufferLength, state);
        if (past != nullptr) {
            out.insert(out.end(), begin, past);
            BufferPos = static_cast<std::uint32_t>(past - Buffer);
            return;
        }
        out.insert(out.end(), begin, Buffer + BufferLength);
        BufferPos = BufferLength;
        const std::uint8_t byte = GetByte();
        out.push_back(byte);
        state = PrefixScanStep(state, byte);
        if (state == scFound)
            return;
    }
}

void TFileReader::Open(const std::string& name)
{
    Close();
    // TFileStream turns every failure of the system into file_open_error and
    // leaves Stream null.
    Stream = std::make_unique<TFileStream>(name);
}

void TFileReader::Close()
{
    // The thread lets go of the file before it is closed.
    if (Ahead)
        Ahead->Stop();
    Stream.reset();
    ResetFileState();
}

std::int64_t TFileReader::CurrentFilePosition() const
{
    if (!Stream)
        return 0;
    return Demux ? Demux->FileBytesRead() : FilePosition;
}

void TFileReader::Demultiplex(TContainerKind kind, std::uint32_t streamId)
{
    // Every byte not yet handed out sits in the current block; a start code
    // reaches back a few bytes more.
    constexpr std::size_t StartCodeReach = 8;
    Demux = TDemux::Make(kind, streamId, FileNames.size(), ReadAheadSize + StartCodeReach);
}

TLocation TFileReader::ContainerLocation(std::int64_t bytesBack) const
{
    if (!Demux)
        return {};
    const auto unread = static_cast<std::int64_t>(BlockEnd - BlockPos) + BufferLength - BufferPos;
    return Demux->Locate(Demux->Produced() - unread - bytesBack);
}

TLocation TFileReader::ByteLocation(std::int64_t bytesBack) const
{
    if (Demux) {
        const auto unread = static_cast<std::int64_t>(BlockEnd - BlockPos) + BufferLength - BufferPos;
        return Demux->LocateByte(Demux->Produced() - unread - bytesBack);
    }
    // Back over the ends of the files kept before the current one.
    TLocation location{CurrentFileIndex(), NextByteOffset() - bytesBack};
    for (int back = 0; location.FileOffset < 0 && back < PreviousFilesKept; ++back) {
        location.FileOffset += PreviousFileSize(back);
        --location.FileIndex;
    }
    if (location.FileOffset < 0 || location.FileIndex < 0)
        return {};
    return location;
}

TLocation TFileReader::StartCodeLocation() const
{
    // 00 00 01 and the value byte.
    constexpr std::int64_t StartCodeLength = 4;
    if (Demux)
        return ContainerLocation(StartCodeLength);
    // The value byte has been read, so the prefix began four bytes before the
    // next byte, possibly in an earlier file.
    TLocation location{CurrentFileIndex(), NextByteOffset() - StartCodeLength};
    for (int back = 0; location.FileOffset < 0 && back < PreviousFilesKept; ++back) {
        location.FileOffset += PreviousFileSize(back);
        --location.FileIndex;
    }
    return location;
}

std::int64_t TFileReader::NextByteOffset() const
{
    return FilePosition - static_cast<std::int64_t>(BufferLength) + BufferPos;
}

std::size_t TFileReader::PeekBuffered(std::uint8_t* out, std::size_t count) const
{
    if (Buffer == nullptr || !Stream)
        return 0;
    // The unread part of the latest logical read and the rest of the block
    // after it lie one after the other in Block.
    const std::uint8_t* next = Buffer + BufferPos;
    const std::uint8_t* end = Block + BlockEnd;
    if (end <= next)
        return 0;
    const auto available = static_cast<std::size_t>(end - next);
    const std::size_t copied = std::min(available, count);
    std::copy_n(next, copied, out);
    return copied;
}

std::int64_t TFileReader::PreviousFileSize(int back) const
{
    if (back < 0 || back >= PreviousFilesKept)
        return 0;
    return PreviousSizes[back];
}

std::uint64_t TFileReader::SkipRun(std::uint8_t value, std::uint64_t limit)
{
    std::uint64_t skipped = 0;
    while (skipped < limit) {
        const std::uint8_t* begin = Buffer + BufferPos;
        const std::uint64_t room = std::min<std::uint64_t>(BufferLength - BufferPos, limit - skipped);
        const std::uint8_t* end = begin + room;
        const std::uint8_t* other = FindOtherByte(begin, end, value);
        skipped += static_cast<std::uint64_t>(other - begin);
        BufferPos = static_cast<std::uint32_t>(other - Buffer);
        if (other != end || skipped == limit)
            return skipped;
        // The buffer is used up: GetByte() refills it, or throws at the end
        // of the stream. A byte that ends the run is given back.
        if (GetByte() != value) {
            --BufferPos;
            return skipped;
        }
        ++skipped;
    }
    return skipped;
}

} // namespace Telvarin
