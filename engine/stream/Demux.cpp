// What program and transport stream readers share: the raw buffer, the map
// from elementary-stream bytes to their packets, the faults.
#include "stream/Demux.h"

#include "stream/FileStream.h"
#include "stream/ProgramStream.h"
#include "stream/SystemsLayer.h"
#include "stream/TransportStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Telvarin {

namespace {

// Raw bytes read from a file at a time.
constexpr std::size_t RawBufferSize = 256 * 1024;

// PES packets (2.4.3.6, 2.4.3.7).
constexpr std::size_t Mpeg2PesHeaderSize = 9; // up to PES_header_data_length
constexpr std::size_t MaxMpeg1Stuffing = 16;

// Stream ids whose PES packets carry no header fields after PES_packet_length (2.4.3.7).
constexpr bool HasPesHeaderFields(std::uint8_t id)
{
    return id != ProgramStreamMapId && id != PaddingStreamId && id != PrivateStream2Id && id != EcmStreamId &&
           id != EmmStreamId && id != DirectoryStreamId && id != DsmccStreamId && id != H2221TypeEStreamId;
}

} // namespace

// Reads h from its start on every call and keeps no state, so after NeedMore the caller tries
// again with more bytes. length is to be used only with Complete: NeedMore may leave it untouched
// or set it beyond avail, and Bad does not set it.
TPesHeader PesHeaderLength(const std::uint8_t* h, std::size_t avail, std::size_t& length, unsigned& scrambling)
{
    scrambling = 0;
    if (avail < PesFixedSize)
        return TPesHeader::NeedMore;
    if (h[0] != 0 || h[1] != 0 || h[2] != 1)
        return TPesHeader::Bad;
    if (!HasPesHeaderFields(h[3])) {
        length = PesFixedSize;
        return TPesHeader::Complete;
    }
    // The next byte decides between the MPEG-2 and MPEG-1 syntax, so at least one byte past the
    // fixed part must be there.
    if (avail <= PesFixedSize)
        return TPesHeader::NeedMore;
    std::size_t i = PesFixedSize;
    // Top bits 10 cannot be confused with the MPEG-1 forms below: stuffing is 0xFF (top bits 11),
    // the STD buffer field has 01, and the PTS forms and 0x0F have 00.
    if ((h[i] & 0xC0) == 0x80) {
        // '10' PES_scrambling_control(2) PES_priority(1) data_alignment_indicator(1)
        // copyright(1) original_or_copy(1); flags(8); PES_header_data_length(8)
        if (avail < Mpeg2PesHeaderSize)
            return TPesHeader::NeedMore;
        scrambling = (h[i] >> 4) & 0x3;
        // h[8] counts the bytes after itself: a value of 5 makes the header 14 bytes, the largest
        // value 255 makes it 264.
        length = Mpeg2PesHeaderSize + h[8];
        return length <= avail ? TPesHeader::Complete : TPesHeader::NeedMore;
    }
    // stuffing_byte (0xFF), at most 16
    while (i < avail && h[i] == 0xFF) {
        // i is advanced before the test, so the difference is the number of stuffing bytes seen:
        // the 16th passes, the 17th makes the header Bad.
        if (++i - PesFixedSize > MaxMpeg1Stuffing)
            return TPesHeader::Bad;
    }
    if (i >= avail)
        return TPesHeader::NeedMore;
    if ((h[i] & 0xC0) == 0x40) { // '01' STD_buffer_scale(1) STD_buffer_size(13)
        // The skip may go past avail, so the bound is tested again before h[i] is read.
        i += 2;
        if (i >= avail)
            return TPesHeader::NeedMore;
    }
    if ((h[i] & 0xF0) == 0x20) // '0010' PTS(33) with markers: 5 bytes
        i += 5;
    else if ((h[i] & 0xF0) == 0x30) // '0011' PTS and DTS: 10 bytes
        i += 10;
    else if (h[i] == 0x0F) // '0000 1111'
        i += 1;
    else
        return TPesHeader::Bad;
    // i may lie past avail here, because the timestamp bytes were skipped without being looked at;
    // the comparison below turns that into NeedMore.
    length = i;
    return length <= avail ? TPesHeader::Complete : TPesHeader::NeedMore;
}

std::string HexText(std::uint32_t value, int digits)
{
    // digits is a minimum width: 0x12345 with 4 digits still gives all five. Eight digits, the
    // prefix and the terminator take 11 of the 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

std::uint64_t TContainerFaults::Total() const
{
    // Sums Counts rather than taking the size of First, which stops growing at LocationsKept.
    std::uint64_t total = 0;
    for (std::uint64_t count : Counts)
        total += count;
    return total;
}

std::unique_ptr<TDemux> TDemux::Make(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount,
                                     std::size_t keepBehind)
{
    switch (kind) {
    case TContainerKind::Program:
        return std::make_unique<TProgramDemux>(streamId, fileCount, keepBehind);
    case TContainerKind::Transport:
    case TContainerKind::Transport192:
        return std::make_unique<TTransportDemux>(kind, streamId, fileCount, keepBehind);
    case TContainerKind::Elementary:
        break;
    }
    throw std::logic_error("TDemux on an elementary stream");
}

TDemux::TDemux(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount, std::size_t keepBehind)
    : Kind(kind), VideoId(streamId), FileCount(fileCount), KeepBehind(keepBehind)
{
}

TDemux::~TDemux() = default;

// For a file not begun yet the answer is RawRead, which makes FileBytesRead() 0 before the first
// Read(), while CurrentFile is still -1.
std::int64_t TDemux::FileStart(std::int32_t fileIndex) const
{
    if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= FileStarts.size())
        return RawRead;
    return FileStarts[static_cast<std::size_t>(fileIndex)];
}

TLocation TDemux::Resolve(std::int64_t rawOffset) const
{
    // Finds the first file starting after the offset, then steps back one. With starts 0 and 1000,
    // offset 999 is byte 999 of file 0 and offset 1000 is byte 0 of file 1. Where an empty file
    // shares its start with the next one, the later file is taken.
    const auto after = std::upper_bound(FileStarts.begin(), FileStarts.end(), rawOffset);
    if (after == FileStarts.begin())
        return {};
    const auto index = static_cast<std::size_t>(after - FileStarts.begin()) - 1;
    return {static_cast<std::int32_t>(index), rawOffset - FileStarts[index]};
}

TLocation TDemux::Locate(std::int64_t esOffset) const
{
    if (MapHead >= Map.size())
        return {};
    const auto begin = Map.begin() + static_cast<std::ptrdiff_t>(MapHead);
    auto after = std::upper_bound(begin, Map.end(), esOffset,
                                  [](std::int64_t offset, const TMapEntry& entry) { return offset < entry.EsStart; });
    // When the offset lies before the oldest entry kept, after stays on that entry and the clamp
    // below moves the offset to its first byte.
    if (after != begin)
        --after;
    // Bytes before the oldest entry kept, or not produced yet, go to the
    // nearest packet.
    return Resolve(after->PacketOf(std::clamp(esOffset, after->EsStart, std::max(after->EsStart, EsProduced - 1))));
}

TLocation TDemux::LocateByte(std::int64_t esOffset) const
{
    // Unlike Locate(), nothing is clamped to a neighbour: an offset outside the kept range gives
    // an empty location. The test also guarantees an entry starting at or before esOffset, so the
    // step back below cannot leave the range.
    if (MapHead >= Map.size() || esOffset < Map[MapHead].EsStart || esOffset >= EsProduced)
        return {};
    const auto begin = Map.begin() + static_cast<std::ptrdiff_t>(MapHead);
    auto after = std::upper_bound(begin, Map.end(), esOffset,
                                  [](std::int64_t offset, const TMapEntry& entry) { return offset < entry.EsStart; });
    --after;
    return Resolve(after->ByteOf(esOffset));
}

void TDemux::Fault(TContainerFault fault, std::int64_t rawOffset, std::uint64_t lostBytes)
{
    if (Probing)
        return;
    // The count goes on after First is full, so the totals stay exact while the stored locations
    // are bounded.
    ++FaultSet.Counts[fault];
    if (FaultSet.First.size() < TContainerFaults::LocationsKept)
        FaultSet.First.push_back({fault, Resolve(rawOffset), lostBytes});
}

void TDemux::Scrambled(std::int64_t rawOffset) const
{
    if (Probing)
        return;
    const TLocation at = Resolve(rawOffset);
    const std::string stream =
        Kind == TContainerKind::Program ? "stream " + HexText(VideoId, 2) : "PID " + HexText(VideoId, 4);
    throw scrambled_video_error("Scrambled video: " + stream + " is scrambled from file " +
                                std::to_string(at.FileIndex) + ", byte " + std::to_string(at.FileOffset) +
                                " on; it cannot be analysed");
}

std::vector<TContainerStream> TDemux::Streams() const
{
    // Sorts a copy, so Found keeps its order of discovery. A program number missing from Programs
    // ranks after all listed ones, and the stable sort keeps streams of equal rank as they were
    // found.
    std::vector<TContainerStream> streams = Found;
    const auto rank = [this](const TContainerStream& stream) {
        return std::find(Programs.begin(), Programs.end(), stream.ProgramNumber) - Programs.begin();
    };
    std::stable_sort(streams.begin(), streams.end(),
                     [&](const TContainerStream& a, const TContainerStream& b) { return rank(a) < rank(b); });
    return streams;
}

void TDemux::NoteStream(const TContainerStream& stream)
{
    // The first record of an id stays: a later one with the same id is dropped even if its type or
    // program differs.
    for (const TContainerStream& known : Found) {
        if (known.Id == stream.Id)
            return;
    }
    Found.push_back(stream);
}

bool TDemux::Refill(TFileStream& stream)
{
    // True on the first read and after blocks were used, since the other Refill() releases RawOwn.
    if (!RawOwn) {
        // The bytes kept from blocks read before, if any, move to a buffer of our own.
        RawOwn = std::make_unique_for_overwrite<std::uint8_t[]>(RawBufferSize);
        if (RawEnd != RawPos)
            std::memcpy(RawOwn.get(), Raw + RawPos, RawEnd - RawPos);
        RawEnd -= RawPos;
        RawPos = 0;
        Raw = RawOwn.get();
    }
    // Moving the unread bytes to the front lowers RawPos and RawEnd equally, so RawOffset() still
    // gives the same file offsets: with RawRead 5000, RawEnd 1000 and RawPos 900 it is 4900 before
    // and after. Pointers into Raw do not survive the move.
    if (RawPos != 0) {
        std::memmove(Raw, Raw + RawPos, RawEnd - RawPos);
        RawEnd -= RawPos;
        RawPos = 0;
    }
    const std::size_t count = stream.Read(Raw + RawEnd, RawBufferSize - RawEnd);
    RawEnd += count;
    RawRead += static_cast<std::int64_t>(count);
    return count != 0;
}

bool TDemux::Refill(TRawBlocks& blocks)
{
    RawOwn.reset();
    const std::size_t keep = RawEnd - RawPos;
    std::uint8_t* data = nullptr;
    std::size_t count = 0;
    if (!blocks.Next(Raw + RawPos, keep, data, count) || count == 0)
        return false;
    // Next() put the kept bytes right in front of data, so a packet cut by the block's end is
    // contiguous again. With 100 bytes kept and 4000 new ones, Raw starts 100 bytes before data
    // and RawEnd is 4100.
    Raw = data - keep;
    RawPos = 0;
    RawEnd = keep + count;
    RawRead += static_cast<std::int64_t>(count);
    return true;
}

std::size_t TDemux::Read(TFileStream& stream, std::int32_t fileIndex, std::uint8_t* out, std::size_t room)
{
    return ReadFrom(stream, fileIndex, out, room);
}

std::size_t TDemux::Read(TRawBlocks& blocks, std::int32_t fileIndex, std::uint8_t* out, std::size_t room)
{
    return ReadFrom(blocks, fileIndex, out, room);
}

template <class TSource>
std::size_t TDemux::ReadFrom(TSource& source, std::int32_t fileIndex, std::uint8_t* out, std::size_t room)
{
    if (fileIndex != CurrentFile) {
        CurrentFile = fileIndex;
        // The position in FileStarts serves as the file index, so files must be read in order from
        // 0 with none skipped. Bytes still unread from the previous file lie before this start and
        // so resolve to that file.
        FileStarts.push_back(RawRead);
        FileEnded = false;
    }
    Out = out;
    OutCount = 0;
    OutRoom = room;
    while (!DataEnded) {
        // Held points into Raw, so it must be emptied before a refill moves or replaces those
        // bytes. Emit() updates Held and HeldSize itself; a remainder means the output is full.
        if (HeldSize != 0) {
            // What did not fit in the last output first.
            Emit(Held, HeldSize, HeldPacket);
            if (HeldSize != 0)
                break;
            continue;
        }
        if (OutCount == OutRoom || ProbeDone())
            break;
        if (Unit() == TUnit::Done)
            continue;
        // A further call for a file already at its end still works through the buffered bytes but
        // does not read the source again.
        if (FileEnded)
            break;
        if (!Refill(source)) {
            FileEnded = true;
            // Only the last file ends the data; after an earlier one the unread bytes stay in the
            // buffer, to be continued by the next file.
            if (static_cast<std::size_t>(fileIndex) + 1 >= FileCount) {
                DataEnded = true;
                EndOfData();
            }
            break;
        }
    }
    // Entries no byte within KeepBehind of the newest one needs any more.
    while (MapHead + 1 < Map.size() && Map[MapHead + 1].EsStart + static_cast<std::int64_t>(KeepBehind) <= EsProduced)
        ++MapHead;
    // Dropped entries are erased in batches, once there are at least 1024 and they are more than
    // half of the map, so the cost of moving the rest is spread over many reads. A head of 1024 is
    // erased at size 2047 but not at 2048.
    if (MapHead > Map.size() / 2 && MapHead >= 1024) {
        Map.erase(Map.begin(), Map.begin() + static_cast<std::ptrdiff_t>(MapHead));
        MapHead = 0;
    }
    // The count is saved before the output fields are cleared, so no pointer to the caller's
    // buffer is kept between calls.
    const std::size_t outCount = OutCount;
    Out = nullptr;
    OutCount = OutRoom = 0;
    return outCount;
}

} // namespace Telvarin
