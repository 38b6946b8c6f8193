// Transport streams (ISO/IEC 13818-1, 2.4).
#include "stream/TransportStream.h"
#include "stream/SystemsLayer.h"

#include <algorithm>
#include <cstring>

namespace Telvarin {

namespace {

// Transport stream packets (2.4.3.2).
constexpr std::size_t TransportHeaderSize = 4;
constexpr std::size_t TransportPayloadSize = TransportPacketSize - TransportHeaderSize;
constexpr std::uint32_t PatPid = 0x0000;
// Sync bytes that must follow a candidate to regain sync after a loss.
constexpr std::size_t ResyncPackets = 3;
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

constexpr std::size_t MaxPesHeaderSize = 9 + 255;

std::uint32_t Bits16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

// CRC_32 (Annex A): generator 0x04C11DB7, register preset to all ones, most
// significant bit first, no final inversion; one table lookup per byte.
constexpr std::array<std::uint32_t, 256> MakeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000) != 0 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
        table[i] = crc;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> CrcTable = MakeCrcTable();

} // namespace

std::uint32_t PsiCrc(const std::uint8_t* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i)
        crc = crc << 8 ^ CrcTable[(crc >> 24 ^ data[i]) & 0xFF];
    return crc;
}

TTransportDemux::TTransportDemux(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount,
                                 std::size_t keepBehind)
    : TDemux(kind, streamId, fileCount, keepBehind)
{
    if (kind == TContainerKind::Transport192) {
        PacketSize = TimestampedPacketSize;
        PacketPrefix = ArrivalTimestampSize;
    }
    else {
        PacketSize = TransportPacketSize;
    }
    PesHeader.reserve(MaxPesHeaderSize + TransportPayloadSize);
    SetTablePid(PatPid);
}

TDemux::TUnit TTransportDemux::Resync()
{
    if (Synced)
        Fault(cfLostSync, RawOffset(RawPos));
    Synced = false;
    // Sync again where this and the next three aligned bytes are 0x47.
    const std::size_t span = PacketPrefix + ResyncPackets * PacketSize;
    for (std::size_t at = RawPos + 1; at + span < RawEnd; ++at) {
        bool aligned = true;
        for (std::size_t k = 0; k <= ResyncPackets && aligned; ++k)
            aligned = Raw[at + PacketPrefix + k * PacketSize] == TransportSyncByte;
        if (aligned) {
            RawPos = at;
            return TUnit::Done;
        }
    }
    RawPos = std::max(RawPos + 1, RawEnd > span ? RawEnd - span : 0);
    return TUnit::NeedMore;
}

TDemux::TUnit TTransportDemux::Unit()
{
    // Packet after packet while the output has room, without a return to
    // the caller for each one.
    do {
        if (PesOpen && PesHeaderDone)
            VideoRun();
        if (Stopped())
            break;
        if (Packet() == TUnit::NeedMore)
            return TUnit::NeedMore;
    } while (!Stopped());
    return TUnit::Done;
}

void TTransportDemux::VideoRun()
{
    // Most packets of the video PID carry nothing but the next 184 bytes of
    // the PES packet under way. Those are taken here, one after another,
    // with one compare of the header each and one map entry for them all;
    // any other packet goes to Packet().
    std::size_t count = std::min(Available() / PacketSize, OutFree() / TransportPayloadSize);
    if (PesBounded)
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, PesLeft / TransportPayloadSize));
    if (count == 0 || LastContinuity < 0)
        return;
    // sync_byte 0x47, transport_error_indicator 0, payload_unit_start_indicator
    // 0, transport_priority either, the PID, transport_scrambling_control 00,
    // adaptation_field_control 01 (payload only), continuity_counter one on:
    // the four header bytes as one little-endian word.
    constexpr std::uint32_t PriorityMask = ~(std::uint32_t{0x20} << 8);
    const std::uint32_t fixed =
        TransportSyncByte | (VideoId >> 8 & 0x1F) << 8 | (VideoId & 0xFF) << 16 | std::uint32_t{0x10} << 24;
    const std::uint8_t* h = Raw + RawPos + PacketPrefix;
    std::uint8_t* out = OutAt();
    auto continuity = static_cast<std::uint32_t>(LastContinuity);
    std::size_t taken = 0;
    for (; taken < count; ++taken, h += PacketSize, out += TransportPayloadSize) {
        const std::uint32_t next = (continuity + 1) % ContinuityModulo;
        const std::uint32_t header =
            std::uint32_t{h[0]} | std::uint32_t{h[1]} << 8 | std::uint32_t{h[2]} << 16 | std::uint32_t{h[3]} << 24;
        if ((header & PriorityMask) != (fixed | next << 24))
            break;
        std::memcpy(out, h + TransportHeaderSize, TransportPayloadSize);
        continuity = next;
    }
    if (taken == 0)
        return;
    const std::int64_t start = RawOffset(RawPos);
    EmittedRun(start, start + static_cast<std::int64_t>(PacketPrefix + TransportHeaderSize), PacketSize,
               TransportPayloadSize, taken);
    RawPos += taken * PacketSize;
    if (PesBounded)
        PesLeft -= taken * TransportPayloadSize;
    LastContinuity = static_cast<int>(continuity);
    Synced = true;
}

TDemux::TUnit TTransportDemux::Packet()
{
    if (Available() < PacketSize)
        return TUnit::NeedMore;
    const std::uint8_t* h = Raw + RawPos + PacketPrefix;
    if (h[0] != TransportSyncByte)
        return Resync();
    const std::int64_t start = RawOffset(RawPos);
    RawPos += PacketSize;
    Synced = true;

    // transport_packet() (2.4.3.2): transport_error_indicator(1)
    // payload_unit_start_indicator(1) transport_priority(1) PID(13)
    if ((h[1] & 0x80) != 0)
        Fault(cfTransportError, start);
    const std::uint32_t pid = Bits16(h + 1) & PidMask;
    if (pid != VideoId) {
        // Packets of other PIDs cost this compare, and a bit test.
        if (IsTablePid(pid))
            TablePacket(pid, h, start);
        return TUnit::Done;
    }

    const bool unitStart = (h[1] & 0x40) != 0;
    const unsigned scrambling = h[3] >> 6;                     // transport_scrambling_control(2)
    const unsigned adaptation = (h[3] >> 4) & 0x3;             // adaptation_field_control(2)
    const auto continuity = static_cast<unsigned>(h[3] & 0xF); // continuity_counter(4)
    const std::uint8_t* payload = h + TransportHeaderSize;
    std::size_t size = TransportPayloadSize;
    bool discontinuity = false;
    if ((adaptation & AdaptationFieldBit) != 0) {
        // adaptation_field(): adaptation_field_length(8), discontinuity_indicator(1), ...
        const std::size_t length = payload[0];
        const std::size_t limit = (adaptation & PayloadBit) != 0 ? MaxAdaptationWithPayload : MaxAdaptationOnly;
        if (length > limit) {
            Fault(cfHeaderPastData, start);
            return TUnit::Done;
        }
        discontinuity = length != 0 && (payload[1] & 0x80) != 0;
        payload += 1 + length;
        size -= 1 + length;
    }
    if ((adaptation & PayloadBit) == 0)
        return TUnit::Done;
    // transport_scrambling_control applies to the payload.
    if (scrambling != 0 && size != 0)
        Scrambled(start);
    if (LastContinuity >= 0 && !discontinuity) {
        const auto expected = (static_cast<unsigned>(LastContinuity) + 1) % ContinuityModulo;
        // A packet may be sent twice in a row (2.4.3.3); the copy is dropped.
        if (continuity == static_cast<unsigned>(LastContinuity))
            return TUnit::Done;
        if (continuity != expected) {
            // The packets the counter skipped, each at most a full payload.
            const std::uint64_t missing = (continuity + ContinuityModulo - expected) % ContinuityModulo;
            Fault(cfContinuityGap, start, missing * TransportPayloadSize);
            GapRecord = FaultSet.First.empty() || FaultSet.First.back().Fault != cfContinuityGap
                            ? NoRecord
                            : FaultSet.First.size() - 1;
        }
    }
    LastContinuity = static_cast<int>(continuity);
    if (size != 0)
        VideoPayload(payload, size, unitStart, start);
    return TUnit::Done;
}

void TTransportDemux::ClosePes()
{
    if (PesOpen && PesBounded && PesLeft != 0) {
        // What the PES packet was short by is what the gap lost.
        if (GapRecord != NoRecord && GapRecord < FaultSet.First.size())
            FaultSet.First[GapRecord].LostBytes = std::max(FaultSet.First[GapRecord].LostBytes, PesLeft);
        Fault(cfPesCutShort, PesPacket);
    }
    GapRecord = NoRecord;
}

void TTransportDemux::VideoPayload(const std::uint8_t* payload, std::size_t size, bool unitStart,
                                   std::int64_t packetStart)
{
    if (unitStart) {
        // A gap just before this packet cut the end of the PES packet before.
        ClosePes();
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
        const TPesHeader header = PesHeaderLength(PesHeader.data(), PesHeader.size(), headerLength, scrambling);
        if (header == TPesHeader::NeedMore && PesHeader.size() < MaxPesHeaderSize)
            return;
        if (header != TPesHeader::Complete) {
            Fault(header == TPesHeader::Bad ? cfLostSync : cfHeaderPastData, PesPacket);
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

void TTransportDemux::EndOfData()
{
    if (PesOpen && PesBounded && PesLeft != 0) {
        ClosePes();
        return;
    }
    // A last packet cut by the end of the data, on the video PID.
    if (!Synced || Available() < PacketPrefix + 3)
        return;
    const std::uint8_t* p = Raw + RawPos + PacketPrefix;
    if (p[0] == TransportSyncByte && (Bits16(p + 1) & PidMask) == VideoId)
        Fault(cfPesCutShort, RawOffset(RawPos));
}

void TTransportDemux::TablePacket(std::uint32_t pid, const std::uint8_t* h, std::int64_t packetStart)
{
    const bool unitStart = (h[1] & 0x40) != 0;
    const unsigned adaptation = (h[3] >> 4) & 0x3;
    if ((adaptation & PayloadBit) == 0)
        return;
    const std::uint8_t* payload = h + TransportHeaderSize;
    std::size_t size = TransportPayloadSize;
    if ((adaptation & AdaptationFieldBit) != 0) {
        const std::size_t length = payload[0];
        if (length > MaxAdaptationWithPayload)
            return;
        payload += 1 + length;
        size -= 1 + length;
    }
    if (size != 0)
        Section(pid, payload, size, unitStart, packetStart);
}

void TTransportDemux::Section(std::uint32_t pid, const std::uint8_t* payload, std::size_t size, bool unitStart,
                              std::int64_t packetStart)
{
    auto section = std::find_if(Sections.begin(), Sections.end(), [pid](const TSection& s) { return s.Pid == pid; });
    if (section == Sections.end()) {
        Sections.push_back({pid, {}, 0, false});
        section = Sections.end() - 1;
    }
    if (unitStart) {
        // pointer_field(8): bytes that end the previous section come first.
        const std::size_t pointer = payload[0];
        if (1 + pointer > size)
            return;
        section->Data.assign(payload + 1 + pointer, payload + size);
        section->Collecting = true;
        section->Start = packetStart;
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
    const bool pat = pid == PatPid && data[0] == PatTableId;
    const bool pmt = pid != PatPid && data[0] == PmtTableId;
    if (!pat && !pmt)
        return;
    if (length < CrcSize || PsiCrc(data.data(), data.size()) != 0) {
        Fault(cfSectionCrc, section->Start);
        return;
    }
    if (pat)
        ParsePat(data);
    else
        ParsePmt(pid, data, section->Start);
}

void TTransportDemux::ParsePat(const std::vector<std::uint8_t>& section)
{
    if (section.size() < PatEntriesStart + CrcSize)
        return;
    // version_number(5) current_next_indicator(1)
    const int version = section[5] >> 1 & 0x1F;
    if ((section[5] & 1) == 0 || (PatParsed && version == PatVersion))
        return;
    const bool first = !PatParsed;
    PatParsed = true;
    PatVersion = version;
    if (!first)
        TablePids.fill(0);
    SetTablePid(PatPid);
    // program_number(16) reserved(3) network_PID or program_map_PID(13)
    for (std::size_t i = PatEntriesStart; i + PatEntrySize + CrcSize <= section.size(); i += PatEntrySize) {
        const std::uint32_t program = Bits16(&section[i]);
        const std::uint32_t pid = Bits16(&section[i + 2]) & PidMask;
        if (program == 0)
            continue;
        SetTablePid(pid);
        if (!first)
            continue;
        Programs.push_back(program);
        if (std::find(PmtPids.begin(), PmtPids.end(), pid) == PmtPids.end())
            PmtPids.push_back(pid);
    }
    if (first)
        ProbeComplete = PmtPids.empty();
}

void TTransportDemux::ParsePmt(std::uint32_t pid, const std::vector<std::uint8_t>& section, std::int64_t sectionStart)
{
    if (section.size() < PmtProgramInfoStart + CrcSize || (section[5] & 1) == 0)
        return;
    const std::uint32_t program = Bits16(&section[3]);
    const int version = section[5] >> 1 & 0x1F;
    // reserved(4) program_info_length(12)
    const std::size_t infoLength = Bits16(&section[10]) & 0x0FFF;
    const std::size_t end = section.size() - CrcSize;
    bool listsVideo = false;
    std::uint32_t firstVideo = VideoId;
    bool hasVideo = false;
    // stream_type(8) reserved(3) elementary_PID(13) reserved(4) ES_info_length(12)
    for (std::size_t i = PmtProgramInfoStart + infoLength; i + PmtEntrySize <= end;) {
        const std::uint32_t type = section[i];
        const std::uint32_t stream = Bits16(&section[i + 1]) & PidMask;
        const std::size_t esInfoLength = Bits16(&section[i + 3]) & 0x0FFF;
        const bool video = type == Mpeg1VideoStreamType || type == Mpeg2VideoStreamType;
        if (Probing)
            NoteStream({stream, type, program, video});
        listsVideo = listsVideo || stream == VideoId;
        if (video && !hasVideo) {
            hasVideo = true;
            firstVideo = stream;
        }
        i += PmtEntrySize + esInfoLength;
    }
    if (Probing) {
        // Each program's map is read once.
        const auto read = std::find(PmtPids.begin(), PmtPids.end(), pid);
        if (read != PmtPids.end())
            PmtPids.erase(read);
        ProbeComplete = PatParsed && PmtPids.empty();
        return;
    }
    if (!VideoProgramKnown) {
        if (listsVideo) {
            VideoProgramKnown = true;
            VideoProgram = program;
            VideoMapVersion = version;
        }
        return;
    }
    if (program != VideoProgram || (version == VideoMapVersion && listsVideo))
        return;
    // A new map of the video's program: the video goes on on the PID it
    // names now (the first video stream when it no longer names the old one).
    VideoMapVersion = version;
    const std::uint32_t oldPid = VideoId;
    if (!listsVideo && hasVideo) {
        VideoId = firstVideo;
        LastContinuity = -1;
        ClosePes();
        PesOpen = false;
    }
    if (FaultSet.MapChanges.size() < TContainerFaults::LocationsKept)
        FaultSet.MapChanges.push_back({Resolve(sectionStart), oldPid, VideoId, static_cast<std::uint32_t>(version)});
}

} // namespace Telvarin
