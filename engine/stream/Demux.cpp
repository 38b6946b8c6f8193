// Program and transport streams (ISO/IEC 13818-1) under the byte source.
#include "stream/Demux.h"

#include "stream/FileReader.h"
#include "stream/FileStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Telvarin {

namespace {

// Raw bytes read from a file at a time.
constexpr std::size_t RawBufferSize = 256 * 1024;

// Transport stream packets (2.4.3.2).
constexpr std::size_t TransportPacketSize = 188;
constexpr std::size_t TimestampedPacketSize = 192; // 4-byte arrival timestamp first
constexpr std::size_t TimestampSize = 4;
constexpr std::uint8_t SyncByte = 0x47;
constexpr std::size_t TransportHeaderSize = 4;
constexpr std::size_t TransportPayloadSize = TransportPacketSize - TransportHeaderSize;
constexpr std::uint32_t PatPid = 0x0000;
constexpr std::uint32_t NullPid = 0x1FFF;
// Sync bytes that must follow a candidate to regain sync after a loss.
constexpr std::size_t ResyncPackets = 3;
// Sync bytes checked to recognise a transport stream.
constexpr std::size_t DetectPackets = 5;
constexpr std::size_t DetectMinimumPackets = 2;
constexpr unsigned ContinuityModulo = 16;

// adaptation_field_control (Table 2-5).
constexpr unsigned AdaptationFieldBit = 2;
constexpr unsigned PayloadBit = 1;
constexpr std::size_t MaxAdaptationWithPayload = 182;
constexpr std::size_t MaxAdaptationOnly = 183;

// Program specific information (2.4.4).
constexpr std::uint8_t PatTableId = 0x00;
constexpr std::uint8_t PmtTableId = 0x02;
constexpr std::uint8_t StuffingTableId = 0xFF;
constexpr std::size_t SectionHeaderSize = 3; // table_id, section_length
constexpr std::size_t MaxSectionLength = 1021;
constexpr std::size_t CrcSize = 4;
constexpr std::size_t PatEntriesStart = 8;
constexpr std::size_t PatEntrySize = 4;
constexpr std::size_t PmtProgramInfoStart = 12;
constexpr std::size_t PmtEntrySize = 5;

// Stream types (Table 2-34) that are MPEG-1 and MPEG-2 video.
constexpr std::uint32_t Mpeg1VideoType = 0x01;
constexpr std::uint32_t Mpeg2VideoType = 0x02;

// Program stream start codes (Table 2-18) and stream ids.
constexpr std::uint8_t PackStartCode = 0xBA;
constexpr std::uint8_t EndCode = 0xB9;
constexpr std::uint8_t SystemHeaderCode = 0xBB;
constexpr std::uint8_t ProgramStreamMapId = 0xBC;
constexpr std::uint8_t PrivateStream1Id = 0xBD;
constexpr std::uint8_t PaddingStreamId = 0xBE;
constexpr std::uint8_t PrivateStream2Id = 0xBF;
constexpr std::uint8_t FirstAudioId = 0xC0;
constexpr std::uint8_t LastAudioId = 0xDF;
constexpr std::uint8_t FirstVideoId = 0xE0;
constexpr std::uint8_t LastVideoId = 0xEF;
constexpr std::uint8_t EcmStreamId = 0xF0;
constexpr std::uint8_t EmmStreamId = 0xF1;
constexpr std::uint8_t DsmccStreamId = 0xF2;
constexpr std::uint8_t H2221TypeEId = 0xF8;
constexpr std::uint8_t DirectoryStreamId = 0xFF;
constexpr std::size_t StartCodeSize = 4;
constexpr std::size_t PesFixedSize = 6;         // prefix, stream_id, PES_packet_length
constexpr std::size_t Mpeg2PesHeaderSize = 9;   // up to PES_header_data_length
constexpr std::size_t Mpeg2PackHeaderSize = 14; // up to pack_stuffing_length
constexpr std::size_t Mpeg1PackHeaderSize = 12;
constexpr std::size_t MaxMpeg1Stuffing = 16;
constexpr std::size_t MaxPesHeaderSize = Mpeg2PesHeaderSize + 255;

// Bytes of the first file looked at to tell its kind, and read to find
// its streams.
constexpr std::size_t DetectBytes = TimestampSize + DetectPackets * TimestampedPacketSize;
constexpr std::int64_t ProbeLimit = 16 * 1024 * 1024;

constexpr bool IsVideoStreamId(std::uint32_t id)
{
    return id >= FirstVideoId && id <= LastVideoId;
}

// Stream ids whose PES packets carry no header fields after PES_packet_length (2.4.3.7).
constexpr bool HasPesHeaderFields(std::uint8_t id)
{
    return id != ProgramStreamMapId && id != PaddingStreamId && id != PrivateStream2Id && id != EcmStreamId &&
           id != EmmStreamId && id != DirectoryStreamId && id != DsmccStreamId && id != H2221TypeEId;
}

std::uint32_t Bits16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

enum class THeader : std::uint8_t { Complete, NeedMore, Bad };

// The length of the PES header at h (from the 00 00 01 prefix to the first
// payload byte), in either syntax: MPEG-2 (2.4.3.7) or MPEG-1 (ISO/IEC
// 11172-1, 2.4.3.3). Complete only when all of it is within avail bytes.
THeader PesHeaderLength(const std::uint8_t* h, std::size_t avail, std::size_t& length, unsigned& scrambling)
{
    scrambling = 0;
    if (avail < PesFixedSize)
        return THeader::NeedMore;
    if (h[0] != 0 || h[1] != 0 || h[2] != 1)
        return THeader::Bad;
    if (!HasPesHeaderFields(h[3])) {
        length = PesFixedSize;
        return THeader::Complete;
    }
    if (avail <= PesFixedSize)
        return THeader::NeedMore;
    std::size_t i = PesFixedSize;
    if ((h[i] & 0xC0) == 0x80) {
        // '10' PES_scrambling_control(2) PES_priority(1) data_alignment_indicator(1)
        // copyright(1) original_or_copy(1); flags(8); PES_header_data_length(8)
        if (avail < Mpeg2PesHeaderSize)
            return THeader::NeedMore;
        scrambling = (h[i] >> 4) & 0x3;
        length = Mpeg2PesHeaderSize + h[8];
        return length <= avail ? THeader::Complete : THeader::NeedMore;
    }
    // stuffing_byte (0xFF), at most 16
    while (i < avail && h[i] == 0xFF) {
        if (++i - PesFixedSize > MaxMpeg1Stuffing)
            return THeader::Bad;
    }
    if (i >= avail)
        return THeader::NeedMore;
    if ((h[i] & 0xC0) == 0x40) { // '01' STD_buffer_scale(1) STD_buffer_size(13)
        i += 2;
        if (i >= avail)
            return THeader::NeedMore;
    }
    if ((h[i] & 0xF0) == 0x20) // '0010' PTS(33) with markers: 5 bytes
        i += 5;
    else if ((h[i] & 0xF0) == 0x30) // '0011' PTS and DTS: 10 bytes
        i += 10;
    else if (h[i] == 0x0F) // '0000 1111'
        i += 1;
    else
        return THeader::Bad;
    length = i;
    return length <= avail ? THeader::Complete : THeader::NeedMore;
}

std::string Hex(std::uint32_t value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

const char* StreamTypeName(std::uint32_t type)
{
    switch (type) {
    case 0x01:
        return "MPEG-1 video";
    case 0x02:
        return "MPEG-2 video";
    case 0x03:
        return "MPEG-1 audio";
    case 0x04:
        return "MPEG-2 audio";
    case 0x06:
        return "private data";
    case 0x0F:
        return "AAC audio";
    case 0x10:
        return "MPEG-4 video";
    case 0x11:
        return "AAC LATM audio";
    case 0x1B:
        return "H.264 video";
    case 0x24:
        return "H.265 video";
    case 0x81:
        return "AC-3 audio";
    case 0x87:
        return "E-AC-3 audio";
    case 0xEA:
        return "VC-1 video";
    default:
        return "other";
    }
}

const char* StreamIdName(std::uint32_t id)
{
    if (IsVideoStreamId(id))
        return "MPEG video";
    if (id >= FirstAudioId && id <= LastAudioId)
        return "MPEG audio";
    switch (id) {
    case ProgramStreamMapId:
        return "program stream map";
    case PrivateStream1Id:
        return "private stream 1";
    case PaddingStreamId:
        return "padding";
    case PrivateStream2Id:
        return "private stream 2";
    default:
        return "other";
    }
}

// Up to DetectBytes of the joined files from file first on; only that file
// when alone is set. Files that cannot be read end it.
std::vector<std::uint8_t> StreamHead(const std::vector<std::string>& names, std::size_t first, bool alone)
{
    std::vector<std::uint8_t> head(DetectBytes);
    std::size_t got = 0;
    for (std::size_t i = first; i < names.size() && got < head.size() && (i == first || !alone); ++i) {
        try {
            TFileStream stream(names[i]);
            while (got < head.size()) {
                const std::size_t count = stream.Read(head.data() + got, head.size() - got);
                if (count == 0)
                    break;
                got += count;
            }
        }
        catch (const std::runtime_error&) {
            break;
        }
    }
    head.resize(got);
    return head;
}

bool TransportSyncAt(const std::uint8_t* data, std::size_t size, std::size_t packetSize, std::size_t prefix)
{
    std::size_t checked = 0;
    for (std::size_t at = prefix; at < size && checked < DetectPackets; at += packetSize, ++checked) {
        if (data[at] != SyncByte)
            return false;
    }
    return checked >= DetectMinimumPackets;
}

} // namespace

namespace {

std::string KindWithArticle(TContainerKind kind)
{
    return std::string(kind == TContainerKind::Elementary ? "an " : "a ") + ContainerKindName(kind);
}

} // namespace

std::uint64_t TContainerFaults::Total() const
{
    std::uint64_t total = 0;
    for (std::uint64_t count : Counts)
        total += count;
    return total;
}

const char* ContainerKindName(TContainerKind kind)
{
    switch (kind) {
    case TContainerKind::Program:
        return "program stream";
    case TContainerKind::Transport:
        return "transport stream";
    case TContainerKind::Transport192:
        return "transport stream of 192-byte packets";
    case TContainerKind::Elementary:
        break;
    }
    return "elementary stream";
}

TContainerKind DetectContainer(const std::uint8_t* data, std::size_t size)
{
    if (size >= StartCodeSize && data[0] == 0 && data[1] == 0 && data[2] == 1 && data[3] == PackStartCode)
        return TContainerKind::Program;
    if (TransportSyncAt(data, size, TransportPacketSize, 0))
        return TContainerKind::Transport;
    if (TransportSyncAt(data, size, TimestampedPacketSize, TimestampSize))
        return TContainerKind::Transport192;
    return TContainerKind::Elementary;
}

std::string ContainerStreamText(TContainerKind kind, const TContainerStream& stream)
{
    if (kind == TContainerKind::Program)
        return "stream " + Hex(stream.Id, 2) + " (" + StreamIdName(stream.Id) + ")";
    return "PID " + Hex(stream.Id, 4) + " (" + StreamTypeName(stream.StreamType) + ", stream type " +
           Hex(stream.StreamType, 2) + ")";
}

TContainerProbe ProbeContainer(const std::vector<std::string>& fileNames, std::uint32_t chosen)
{
    TContainerProbe probe;
    if (fileNames.empty())
        return probe;
    const std::vector<std::uint8_t> first = StreamHead(fileNames, 0, false);
    probe.Kind = DetectContainer(first.data(), first.size());
    for (std::size_t i = 1; i < fileNames.size(); ++i) {
        const std::vector<std::uint8_t> head = StreamHead(fileNames, i, true);
        const TContainerKind kind = DetectContainer(head.data(), head.size());
        // A later file of a container set may begin anywhere in a packet, so
        // only a file that is recognisably of another kind is refused.
        if (kind != TContainerKind::Elementary && kind != probe.Kind) {
            probe.Error = "\"" + fileNames[i] + "\" is " + KindWithArticle(kind) + ", but \"" + fileNames[0] +
                          "\" is " + KindWithArticle(probe.Kind) + "; the listed files must make one stream";
            return probe;
        }
    }
    if (probe.Kind == TContainerKind::Elementary)
        return probe;

    // The streams are looked for in the first ProbeLimit bytes, through as
    // many files as that takes.
    TDemux demux(probe.Kind, AnyVideoStream, fileNames.size(), 0);
    demux.StartProbe();
    std::vector<std::uint8_t> scratch(TFileReader::BufferSize);
    for (std::size_t i = 0; i < fileNames.size() && !demux.ProbeDone(); ++i) {
        try {
            TFileStream stream(fileNames[i]);
            while (demux.Read(stream, static_cast<std::int32_t>(i), scratch.data(), scratch.size()) != 0) {
            }
        }
        catch (const std::runtime_error&) {
            // The run reports a file that cannot be read.
            break;
        }
    }
    probe.Streams = demux.Streams();

    std::string videoList;
    std::string otherList;
    for (const TContainerStream& stream : probe.Streams) {
        std::string& list = stream.IsVideo ? videoList : otherList;
        list += (list.empty() ? "" : ", ") + ContainerStreamText(probe.Kind, stream);
    }
    const std::string where = "\"" + fileNames[0] + "\" (" + ContainerKindName(probe.Kind) + ")";
    for (const TContainerStream& stream : probe.Streams) {
        if (stream.IsVideo && (chosen == AnyVideoStream || chosen == stream.Id)) {
            probe.VideoId = stream.Id;
            return probe;
        }
    }
    if (chosen != AnyVideoStream && !videoList.empty())
        probe.Error = "Stream " + Hex(chosen, 2) + " is not an MPEG-1 or MPEG-2 video stream of " + where +
                      "; its video streams: " + videoList;
    else
        probe.Error = "No MPEG-1 or MPEG-2 video stream found in " + where +
                      (otherList.empty() ? std::string("; no streams found") : "; found " + otherList);
    return probe;
}

TDemux::TDemux(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount, std::size_t keepBehind)
    : Kind(kind), VideoId(streamId), FileCount(fileCount), KeepBehind(keepBehind),
      Raw(std::make_unique_for_overwrite<std::uint8_t[]>(RawBufferSize))
{
    if (kind == TContainerKind::Transport) {
        PacketSize = TransportPacketSize;
    }
    else if (kind == TContainerKind::Transport192) {
        PacketSize = TimestampedPacketSize;
        PacketPrefix = TimestampSize;
    }
    if (kind == TContainerKind::Elementary)
        throw std::logic_error("TDemux on an elementary stream");
    PesHeader.reserve(MaxPesHeaderSize + TransportPayloadSize);
}

TDemux::~TDemux() = default;

bool TDemux::ProbeDone() const
{
    return Probing && (ProbeComplete || RawRead >= ProbeLimit);
}

void TDemux::StartProbe()
{
    Probing = true;
}

std::int64_t TDemux::FileStart(std::int32_t fileIndex) const
{
    if (fileIndex < 0 || static_cast<std::size_t>(fileIndex) >= FileStarts.size())
        return RawRead;
    return FileStarts[static_cast<std::size_t>(fileIndex)];
}

TLocation TDemux::Resolve(std::int64_t rawOffset) const
{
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
    if (after != begin)
        --after;
    return Resolve(after->RawStart);
}

TLocation TDemux::LocateByte(std::int64_t esOffset) const
{
    if (MapHead >= Map.size() || esOffset < Map[MapHead].EsStart || esOffset >= EsProduced)
        return {};
    const auto begin = Map.begin() + static_cast<std::ptrdiff_t>(MapHead);
    auto after = std::upper_bound(begin, Map.end(), esOffset,
                                  [](std::int64_t offset, const TMapEntry& entry) { return offset < entry.EsStart; });
    --after;
    return Resolve(after->RawByte + (esOffset - after->EsStart));
}

void TDemux::Fault(TContainerFault fault, std::int64_t rawOffset)
{
    ++FaultSet.Counts[fault];
    if (FaultSet.First.size() < TContainerFaults::LocationsKept)
        FaultSet.First.push_back({fault, Resolve(rawOffset)});
}

void TDemux::Scrambled(std::int64_t rawOffset) const
{
    if (Probing)
        return;
    const TLocation at = Resolve(rawOffset);
    const std::string stream = Kind == TContainerKind::Program ? "stream " + Hex(VideoId, 2) : "PID " + Hex(VideoId, 4);
    throw scrambled_video_error("Scrambled video: " + stream + " is scrambled from file " +
                                std::to_string(at.FileIndex + 1) + ", byte " + std::to_string(at.FileOffset) +
                                " on; it cannot be analysed");
}

std::vector<TContainerStream> TDemux::Streams() const
{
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
    for (const TContainerStream& known : Found) {
        if (known.Id == stream.Id)
            return;
    }
    Found.push_back(stream);
}

void TDemux::Emit(const std::uint8_t* data, std::size_t size, std::int64_t packetStart)
{
    Held = data;
    HeldSize = size;
    HeldPacket = packetStart;
}

bool TDemux::Refill(TFileStream& stream)
{
    if (RawPos != 0) {
        std::memmove(Raw.get(), Raw.get() + RawPos, RawEnd - RawPos);
        RawEnd -= RawPos;
        RawPos = 0;
    }
    const std::size_t count = stream.Read(Raw.get() + RawEnd, RawBufferSize - RawEnd);
    RawEnd += count;
    RawRead += static_cast<std::int64_t>(count);
    return count != 0;
}

std::size_t TDemux::Read(TFileStream& stream, std::int32_t fileIndex, std::uint8_t* out, std::size_t room)
{
    if (fileIndex != CurrentFile) {
        CurrentFile = fileIndex;
        FileStarts.push_back(RawRead);
        FileEnded = false;
    }
    Out = out;
    OutRoom = room;
    OutCount = 0;
    while (!DataEnded) {
        if (HeldSize != 0) {
            const std::size_t count = std::min(HeldSize, OutRoom - OutCount);
            if (Map.empty() || Map.back().RawStart != HeldPacket)
                Map.push_back({EsProduced, HeldPacket, RawOffset(static_cast<std::size_t>(Held - Raw.get()))});
            std::memcpy(Out + OutCount, Held, count);
            OutCount += count;
            Held += count;
            HeldSize -= count;
            EsProduced += static_cast<std::int64_t>(count);
            if (HeldSize != 0)
                break;
            continue;
        }
        if (OutCount == OutRoom || ProbeDone())
            break;
        const TUnit unit = Kind == TContainerKind::Program ? ProgramUnit() : TransportUnit();
        if (unit == TUnit::Done)
            continue;
        if (FileEnded)
            break;
        if (!Refill(stream)) {
            FileEnded = true;
            if (static_cast<std::size_t>(fileIndex) + 1 >= FileCount)
                EndOfData();
            break;
        }
    }
    // Entries no byte within KeepBehind of the newest one needs any more.
    while (MapHead + 1 < Map.size() && Map[MapHead + 1].EsStart + static_cast<std::int64_t>(KeepBehind) <= EsProduced)
        ++MapHead;
    if (MapHead > Map.size() / 2 && MapHead >= 1024) {
        Map.erase(Map.begin(), Map.begin() + static_cast<std::ptrdiff_t>(MapHead));
        MapHead = 0;
    }
    return OutCount;
}

void TDemux::EndOfData()
{
    DataEnded = true;
    if (Kind == TContainerKind::Program) {
        if (SkipLeft != 0 || PayloadLeft != 0)
            Fault(cfPesCutShort, PayloadPacket);
        else if (Synced && Available() != 0)
            Fault(cfHeaderPastData, RawOffset(RawPos));
        return;
    }
    if (PesOpen && PesBounded && PesLeft != 0) {
        Fault(cfPesCutShort, PesPacket);
        return;
    }
    // A last packet cut by the end of the data, on the video PID.
    const std::uint8_t* p = Raw.get() + RawPos + PacketPrefix;
    if (Synced && Available() >= PacketPrefix + 3 && p[0] == SyncByte &&
        (static_cast<std::uint32_t>(p[1] & 0x1F) << 8 | p[2]) == VideoId)
        Fault(cfPesCutShort, RawOffset(RawPos));
}

// ---------------------------------------------------------------- program stream

TDemux::TUnit TDemux::ProgramUnit()
{
    const std::size_t avail = Available();
    if (SkipLeft != 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(avail, SkipLeft));
        if (count == 0)
            return TUnit::NeedMore;
        RawPos += count;
        SkipLeft -= count;
        return TUnit::Done;
    }
    if (PayloadLeft != 0) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(avail, PayloadLeft));
        if (count == 0)
            return TUnit::NeedMore;
        Emit(Raw.get() + RawPos, count, PayloadPacket);
        RawPos += count;
        PayloadLeft -= count;
        return TUnit::Done;
    }
    if (avail < StartCodeSize)
        return TUnit::NeedMore;
    const std::uint8_t* p = Raw.get() + RawPos;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] < EndCode) {
        if (Synced)
            Fault(cfLostSync, RawOffset(RawPos));
        Synced = false;
        // The next pack, system header or PES packet start code.
        const std::uint8_t* end = Raw.get() + RawEnd - (StartCodeSize - 1);
        for (const std::uint8_t* q = p + 1; q < end; ++q) {
            if (q[0] == 0 && q[1] == 0 && q[2] == 1 && q[3] >= EndCode) {
                RawPos = static_cast<std::size_t>(q - Raw.get());
                return TUnit::Done;
            }
        }
        RawPos = RawEnd - (StartCodeSize - 1);
        return TUnit::NeedMore;
    }
    const std::int64_t start = RawOffset(RawPos);
    const std::uint8_t code = p[3];
    if (code == PackStartCode) {
        // pack_header() (2.5.3.3): '01' ... pack_stuffing_length(3), or MPEG-1's '0010' (11172-1, 2.4.3.2).
        if (avail <= StartCodeSize)
            return TUnit::NeedMore;
        std::size_t length = 0;
        if ((p[4] & 0xC0) == 0x40) {
            if (avail < Mpeg2PackHeaderSize)
                return TUnit::NeedMore;
            length = Mpeg2PackHeaderSize + (p[13] & 0x07);
        }
        else if ((p[4] & 0xF0) == 0x20) {
            length = Mpeg1PackHeaderSize;
        }
        else {
            if (Synced)
                Fault(cfLostSync, start);
            Synced = false;
            ++RawPos;
            return TUnit::Done;
        }
        if (avail < length)
            return TUnit::NeedMore;
        RawPos += length;
        Synced = true;
        return TUnit::Done;
    }
    if (code == EndCode) {
        RawPos += StartCodeSize;
        Synced = true;
        return TUnit::Done;
    }
    // System header and PES packets: start code, 16-bit length (2.5.3.5, 2.4.3.6).
    if (avail < PesFixedSize)
        return TUnit::NeedMore;
    Synced = true;
    const std::uint64_t total = PesFixedSize + Bits16(p + 4);
    const bool video = code == VideoId || (Probing && IsVideoStreamId(code));
    if (code == SystemHeaderCode || !video) {
        if (Probing && code != SystemHeaderCode && code != PaddingStreamId && code != ProgramStreamMapId)
            NoteStream({code, 0, 0, false});
        SkipLeft = total;
        return TUnit::Done;
    }
    std::size_t headerLength = 0;
    unsigned scrambling = 0;
    const THeader header =
        PesHeaderLength(p, static_cast<std::size_t>(std::min<std::uint64_t>(avail, total)), headerLength, scrambling);
    if (header == THeader::NeedMore && avail < total && avail < MaxPesHeaderSize)
        return TUnit::NeedMore;
    if (header != THeader::Complete) {
        Fault(cfHeaderPastData, start);
        SkipLeft = total;
        return TUnit::Done;
    }
    if (scrambling != 0)
        Scrambled(start);
    RawPos += headerLength;
    if (Probing) {
        if (total > headerLength)
            NoteStream({code, 0, 0, true});
        SkipLeft = total - headerLength;
        return TUnit::Done;
    }
    PayloadLeft = total - headerLength;
    PayloadPacket = start;
    return TUnit::Done;
}

// ---------------------------------------------------------------- transport stream

TDemux::TUnit TDemux::TransportUnit()
{
    if (Available() < PacketSize)
        return TUnit::NeedMore;
    const std::uint8_t* p = Raw.get() + RawPos;
    if (p[PacketPrefix] != SyncByte) {
        if (Synced)
            Fault(cfLostSync, RawOffset(RawPos));
        Synced = false;
        // Sync again where this and the next three aligned bytes are 0x47.
        const std::size_t span = PacketPrefix + ResyncPackets * PacketSize;
        for (std::size_t at = RawPos + 1; at + span < RawEnd; ++at) {
            bool aligned = true;
            for (std::size_t k = 0; k <= ResyncPackets && aligned; ++k)
                aligned = Raw[at + PacketPrefix + k * PacketSize] == SyncByte;
            if (aligned) {
                RawPos = at;
                return TUnit::Done;
            }
        }
        RawPos = std::max(RawPos + 1, RawEnd > span ? RawEnd - span : 0);
        return TUnit::NeedMore;
    }
    const std::int64_t start = RawOffset(RawPos);
    RawPos += PacketSize;
    Synced = true;

    // transport_packet() (2.4.3.2)
    const std::uint8_t* h = p + PacketPrefix;
    const bool transportError = (h[1] & 0x80) != 0;            // transport_error_indicator(1)
    const bool unitStart = (h[1] & 0x40) != 0;                 // payload_unit_start_indicator(1)
    const std::uint32_t pid = Bits16(h + 1) & 0x1FFF;          // transport_priority(1) PID(13)
    const unsigned scrambling = h[3] >> 6;                     // transport_scrambling_control(2)
    const unsigned adaptation = (h[3] >> 4) & 0x3;             // adaptation_field_control(2)
    const auto continuity = static_cast<unsigned>(h[3] & 0xF); // continuity_counter(4)
    if (transportError)
        Fault(cfTransportError, start);
    if (pid == NullPid)
        return TUnit::Done;

    const std::uint8_t* payload = h + TransportHeaderSize;
    std::size_t size = TransportPayloadSize;
    bool discontinuity = false;
    if ((adaptation & AdaptationFieldBit) != 0) {
        // adaptation_field(): adaptation_field_length(8), discontinuity_indicator(1), ...
        const std::size_t length = payload[0];
        const std::size_t limit = (adaptation & PayloadBit) != 0 ? MaxAdaptationWithPayload : MaxAdaptationOnly;
        if (length > limit) {
            if (pid == VideoId)
                Fault(cfHeaderPastData, start);
            return TUnit::Done;
        }
        discontinuity = length != 0 && (payload[1] & 0x80) != 0;
        payload += 1 + length;
        size -= 1 + length;
    }
    if ((adaptation & PayloadBit) == 0)
        size = 0;

    if (Probing) {
        const bool psi = pid == PatPid || std::find(PmtPids.begin(), PmtPids.end(), pid) != PmtPids.end();
        if (psi && size != 0)
            TransportSection(pid, payload, size, unitStart);
        return TUnit::Done;
    }
    if (pid != VideoId)
        return TUnit::Done;
    // transport_scrambling_control applies to the payload.
    if (scrambling != 0 && size != 0)
        Scrambled(start);
    if ((adaptation & PayloadBit) != 0) {
        if (LastContinuity >= 0 && !discontinuity) {
            const auto expected = (static_cast<unsigned>(LastContinuity) + 1) % ContinuityModulo;
            // A packet may be sent twice in a row (2.4.3.3); the copy is dropped.
            if (continuity == static_cast<unsigned>(LastContinuity))
                return TUnit::Done;
            if (continuity != expected)
                Fault(cfContinuityGap, start);
        }
        LastContinuity = static_cast<int>(continuity);
    }
    if (size != 0)
        TransportPayload(payload, size, unitStart, start);
    return TUnit::Done;
}

void TDemux::TransportPayload(const std::uint8_t* payload, std::size_t size, bool unitStart, std::int64_t packetStart)
{
    if (unitStart) {
        if (PesOpen && PesBounded && PesLeft != 0)
            Fault(cfPesCutShort, PesPacket);
        PesOpen = true;
        PesHeaderDone = false;
        PesHeader.clear();
        PesPacket = packetStart;
    }
    if (!PesOpen)
        return;
    if (!PesHeaderDone) {
        // The PES header may go on in the next packets of the PID.
        const std::size_t before = PesHeader.size();
        PesHeader.insert(PesHeader.end(), payload, payload + size);
        std::size_t headerLength = 0;
        unsigned scrambling = 0;
        const THeader header = PesHeaderLength(PesHeader.data(), PesHeader.size(), headerLength, scrambling);
        if (header == THeader::NeedMore && PesHeader.size() < MaxPesHeaderSize)
            return;
        if (header != THeader::Complete) {
            Fault(header == THeader::Bad ? cfLostSync : cfHeaderPastData, PesPacket);
            PesOpen = false;
            return;
        }
        const std::uint32_t length = Bits16(PesHeader.data() + 4);
        PesBounded = length != 0;
        if (PesBounded && headerLength > PesFixedSize + length) {
            Fault(cfHeaderPastData, PesPacket);
            PesOpen = false;
            return;
        }
        if (scrambling != 0)
            Scrambled(packetStart);
        PesLeft = PesBounded ? PesFixedSize + length - headerLength : 0;
        PesHeaderDone = true;
        const std::size_t skip = headerLength - before;
        payload += skip;
        size -= skip;
    }
    if (PesBounded) {
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, PesLeft));
        PesLeft -= size;
    }
    if (size != 0)
        Emit(payload, size, packetStart);
}

void TDemux::TransportSection(std::uint32_t pid, const std::uint8_t* payload, std::size_t size, bool unitStart)
{
    auto section = std::find_if(Sections.begin(), Sections.end(), [pid](const TSection& s) { return s.Pid == pid; });
    if (section == Sections.end()) {
        Sections.push_back({pid, {}, false});
        section = Sections.end() - 1;
    }
    if (unitStart) {
        // pointer_field(8): bytes that end the previous section come first.
        const std::size_t pointer = payload[0];
        if (1 + pointer > size)
            return;
        section->Data.assign(payload + 1 + pointer, payload + size);
        section->Collecting = true;
    }
    else if (section->Collecting) {
        section->Data.insert(section->Data.end(), payload, payload + size);
    }
    std::vector<std::uint8_t>& data = section->Data;
    if (!section->Collecting || data.size() < SectionHeaderSize)
        return;
    // table_id(8) section_syntax_indicator(1) '0' reserved(2) section_length(12)
    const std::size_t length = Bits16(data.data() + 1) & 0x0FFF;
    if (data[0] == StuffingTableId || length > MaxSectionLength) {
        section->Collecting = false;
        return;
    }
    if (data.size() < SectionHeaderSize + length)
        return;
    section->Collecting = false;
    data.resize(SectionHeaderSize + length);
    if (pid == PatPid && data[0] == PatTableId)
        ParsePat(data);
    else if (pid != PatPid && data[0] == PmtTableId) {
        ParsePmt(data);
        // Each program's map is read once.
        const auto read = std::find(PmtPids.begin(), PmtPids.end(), pid);
        if (read != PmtPids.end())
            PmtPids.erase(read);
        ProbeComplete = PmtPids.empty();
    }
}

void TDemux::ParsePat(const std::vector<std::uint8_t>& section)
{
    if (PatParsed || section.size() < PatEntriesStart + CrcSize)
        return;
    PatParsed = true;
    // program_number(16) reserved(3) network_PID or program_map_PID(13)
    for (std::size_t i = PatEntriesStart; i + PatEntrySize + CrcSize <= section.size(); i += PatEntrySize) {
        const std::uint32_t program = Bits16(&section[i]);
        const std::uint32_t pid = Bits16(&section[i + 2]) & 0x1FFF;
        if (program != 0)
            Programs.push_back(program);
        if (program != 0 && std::find(PmtPids.begin(), PmtPids.end(), pid) == PmtPids.end())
            PmtPids.push_back(pid);
    }
    ProbeComplete = PmtPids.empty();
}

void TDemux::ParsePmt(const std::vector<std::uint8_t>& section)
{
    if (section.size() < PmtProgramInfoStart + CrcSize)
        return;
    const std::uint32_t program = Bits16(&section[3]);
    // reserved(4) program_info_length(12)
    const std::size_t infoLength = Bits16(&section[10]) & 0x0FFF;
    const std::size_t end = section.size() - CrcSize;
    // stream_type(8) reserved(3) elementary_PID(13) reserved(4) ES_info_length(12)
    for (std::size_t i = PmtProgramInfoStart + infoLength; i + PmtEntrySize <= end;) {
        const std::uint32_t type = section[i];
        const std::uint32_t pid = Bits16(&section[i + 1]) & 0x1FFF;
        const std::size_t esInfoLength = Bits16(&section[i + 3]) & 0x0FFF;
        NoteStream({pid, type, program, type == Mpeg1VideoType || type == Mpeg2VideoType});
        i += PmtEntrySize + esInfoLength;
    }
}

} // namespace Telvarin
