#include "stream/FileReader.h"

#include "stream/FileStream.h"
#include "stream/StartCodeScan.h"

#include <algorithm>
#include <cstring>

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

} // namespace

TFileReader::TFileReader(const std::vector<std::string>& fileNames)
    : FileNames(fileNames), ReadAhead(std::make_unique_for_overwrite<std::uint8_t[]>(ReadAheadSize))
{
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
    if (ReadAheadEnd - ReadAheadPos < BufferSize && !FileAtEnd)
        FillReadAhead();
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(ReadAheadEnd - ReadAheadPos, BufferSize));
    Buffer = ReadAhead.get() + ReadAheadPos;
    ReadAheadPos += count;
    FilePosition += count;
    BufferLength = count;
}

void TFileReader::FillReadAhead()
{
    // Fewer than BufferSize unread bytes are left only after a short read;
    // they move to the front so that logical reads stay BufferSize long.
    const std::size_t unread = ReadAheadEnd - ReadAheadPos;
    if (unread != 0 && ReadAheadPos != 0)
        std::memmove(ReadAhead.get(), ReadAhead.get() + ReadAheadPos, unread);
    ReadAheadPos = 0;
    ReadAheadEnd = unread;
    while (ReadAheadEnd < ReadAheadSize) {
        std::size_t count = 0;
        try {
            count = Demux ? Demux->Read(*Stream, CurrentFileIndex(), ReadAhead.get() + ReadAheadEnd,
                                        ReadAheadSize - ReadAheadEnd)
                          : Stream->Read(ReadAhead.get() + ReadAheadEnd, ReadAheadSize - ReadAheadEnd);
        }
        catch (const file_read_error&) {
            // Bytes read before the failure are still handed out; the next
            // fill tries the file again.
            if (ReadAheadEnd != 0)
                return;
            throw;
        }
        if (count == 0) {
            FileAtEnd = true;
            return;
        }
        ReadAheadEnd += count;
    }
}

void TFileReader::ResetFileState()
{
    ReadAheadPos = 0;
    ReadAheadEnd = 0;
    FileAtEnd = false;
    FilePosition = 0;
    FileReads = 0;
}

void TFileReader::FindStartCode()
{
    TStartCodeState state = scNoZero;
    while (state != scFound) {
        // The buffered bytes in bulk, then the next byte through GetByte(),
        // which refills the buffer or throws exactly as a byte-wise scan would.
        const std::uint8_t* past = ScanPrefix(Buffer + BufferPos, Buffer + BufferLength, state);
        if (past != nullptr) {
            BufferPos = static_cast<std::uint32_t>(past - Buffer);
            return;
        }
        BufferPos = BufferLength;
        state = PrefixScanStep(state, GetByte());
    }
    if (state != scFound)
        throw std::logic_error(PrefixEndErrorMessage);
}

void TFileReader::FindStartCode(std::uint8_t code)
{
    TStartCodeState state = scNoZero;
    while (state != scFound) {
        // As FindStartCode(): the buffered bytes in bulk, then one byte.
        const std::uint8_t* past = ScanCode(Buffer + BufferPos, Buffer + BufferLength, state, code);
        if (past != nullptr) {
            BufferPos = static_cast<std::uint32_t>(past - Buffer);
            return;
        }
        BufferPos = BufferLength;
        state = CodeScanStep(state, GetByte(), code);
    }
    if (state != scFound)
        throw std::logic_error(CodeEndErrorMessage);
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
    // Every byte not yet handed out sits in the read-ahead block; a start
    // code reaches back a few bytes more.
    constexpr std::size_t StartCodeReach = 8;
    Demux = std::make_unique<TDemux>(kind, streamId, FileNames.size(), ReadAheadSize + StartCodeReach);
}

TLocation TFileReader::ContainerLocation(std::int64_t bytesBack) const
{
    if (!Demux)
        return {};
    const auto unread = static_cast<std::int64_t>(ReadAheadEnd - ReadAheadPos) + BufferLength - BufferPos;
    return Demux->Locate(Demux->Produced() - unread - bytesBack);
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
    // after it lie one after the other in ReadAhead.
    const std::uint8_t* next = Buffer + BufferPos;
    const std::uint8_t* end = ReadAhead.get() + ReadAheadEnd;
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
