// Program streams (ISO/IEC 13818-1, 2.5).
#include "stream/ProgramStream.h"
#include "stream/SystemsLayer.h"

#include <algorithm>

namespace Telvarin {

namespace {

// Takes the payload of one video stream out of a program stream's raw bytes, one unit per call of
// Unit(). SkipLeft and PayloadLeft carry a packet that runs past the buffered bytes from call to
// call, and must both reach 0 before a new start code is looked for. Synced tells whether the last
// bytes parsed as stream structure, so a stretch of garbage raises one fault, not one per byte.
// While Probing, streams are noted and their payload skipped instead of emitted.
constexpr std::size_t Mpeg2PackHeaderSize = 14; // up to pack_stuffing_length
constexpr std::size_t Mpeg1PackHeaderSize = 12;
// The header data length is a single byte, so a PES header is at most 264 bytes long.
constexpr std::size_t MaxPesHeaderSize = 9 + 255;

std::uint32_t Bits16(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 8 | p[1];
}

} // namespace

TProgramDemux::TProgramDemux(std::uint32_t streamId, std::size_t fileCount, std::size_t keepBehind)
    : TDemux(TContainerKind::Program, streamId, fileCount, keepBehind)
{
}

// Bytes still owed to a packet mean it was cut short. Otherwise a nonzero leftover while in sync
// is a fault; zero padding at the end, or leftovers out of sync, pass silently.
void TProgramDemux::EndOfData()
{
    if (SkipLeft != 0 || PayloadLeft != 0)
        Fault(cfPesCutShort, PayloadPacket);
    else if (Synced && Available() != 0 &&
             std::any_of(Raw + RawPos, Raw + RawEnd, [](std::uint8_t b) { return b != 0; }))
        Fault(cfHeaderPastData, RawOffset(RawPos));
}

// Every refusal comes before any member changes, so Unit() can parse the same bytes again step by
// step.
bool TProgramDemux::VideoPack()
{
    // The pack of a DVD or of most program streams: an MPEG-2 pack_header()
    // and right after it a PES packet of the video, all of it in the buffer,
    // with room in the output for its payload.
    const std::size_t avail = Available();
    const std::uint8_t* p = Raw + RawPos;
    if (Probing || avail < Mpeg2PackHeaderSize + PesFixedSize || p[0] != 0 || p[1] != 0 || p[2] != 1 ||
        p[3] != PackStartCodeValue || (p[4] & 0xC0) != 0x40)
        return false;
    // Stuffing adds 0 to 7 bytes, so the length must be checked again: a p[13] of FB gives 14 + 3
    // = 17.
    const std::size_t pack = Mpeg2PackHeaderSize + (p[13] & 0x07);
    if (avail < pack + PesFixedSize)
        return false;
    const std::uint8_t* pes = p + pack;
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || pes[3] != VideoId)
        return false;
    // The length field counts the bytes after itself: 07 EC reads as 2028, to which the fixed part
    // is added.
    const std::size_t total = PesFixedSize + Bits16(pes + 4);
    std::size_t headerLength = 0;
    unsigned scrambling = 0;
    if (avail < pack + total || PesHeaderLength(pes, total, headerLength, scrambling) != TPesHeader::Complete ||
        scrambling != 0 || total - headerLength > OutFree())
        return false;
    Synced = true;
    if (total != headerLength)
        Emit(pes + headerLength, total - headerLength, RawOffset(RawPos + pack));
    RawPos += pack + total;
    return true;
}

TDemux::TUnit TProgramDemux::Unit()
{
    if (SkipLeft == 0 && PayloadLeft == 0 && VideoPack()) {
        // VideoPack() leaves SkipLeft and PayloadLeft alone, so they need no new test between
        // packs.
        while (!Stopped() && VideoPack()) {
        }
        return TUnit::Done;
    }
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
        // Each piece of a payload split over several blocks is located at the start of its packet.
        Emit(Raw + RawPos, count, PayloadPacket);
        RawPos += count;
        PayloadLeft -= count;
        return TUnit::Done;
    }
    if (avail < StartCodeSize)
        return TUnit::NeedMore;
    const std::uint8_t* p = Raw + RawPos;
    if (p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] < ProgramEndCodeValue) {
        // Zero bytes between packs (as MPEG-1 system streams and some
        // muxers pad their sectors) are passed over while in sync.
        if (Synced && p[0] == 0) {
            const std::uint8_t* end = Raw + RawEnd;
            const std::uint8_t* q = p;
            // Stops with a prefix's two zeros still unread: 00 00 00 00 01 BA moves on by two.
            // Zeros up to the buffer's end leave two behind, since the 01 may come next.
            while (q + 2 < end && q[0] == 0 && q[1] == 0 && q[2] == 0)
                ++q;
            if (q != p) {
                RawPos = static_cast<std::size_t>(q - Raw);
                return TUnit::Done;
            }
        }
        if (Synced)
            Fault(cfLostSync, RawOffset(RawPos));
        Synced = false;
        // The next pack, system header or PES packet start code.
        const std::uint8_t* end = Raw + RawEnd - (StartCodeSize - 1);
        for (const std::uint8_t* q = p + 1; q < end; ++q) {
            if (q[0] == 0 && q[1] == 0 && q[2] == 1 && q[3] >= ProgramEndCodeValue) {
                RawPos = static_cast<std::size_t>(q - Raw);
                return TUnit::Done;
            }
        }
        // The last three bytes may begin a start code that the next block completes, so they stay
        // unread.
        RawPos = RawEnd - (StartCodeSize - 1);
        return TUnit::NeedMore;
    }
    const std::int64_t start = RawOffset(RawPos);
    const std::uint8_t code = p[3];
    if (code == PackStartCodeValue) {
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
            // One byte on, the same bad pack header is not met again and the search resumes behind
            // it.
            ++RawPos;
            return TUnit::Done;
        }
        if (avail < length)
            return TUnit::NeedMore;
        RawPos += length;
        Synced = true;
        return TUnit::Done;
    }
    if (code == ProgramEndCodeValue) {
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
    if (code == SystemHeaderStartCodeValue || !video) {
        if (Probing && code != SystemHeaderStartCodeValue && code != PaddingStreamId && code != ProgramStreamMapId)
            NoteStream({code, 0, 0, false});
        // RawPos still stands on the start code, so the skip covers the whole packet, header
        // included.
        SkipLeft = total;
        return TUnit::Done;
    }
    std::size_t headerLength = 0;
    unsigned scrambling = 0;
    const TPesHeader header =
        PesHeaderLength(p, static_cast<std::size_t>(std::min<std::uint64_t>(avail, total)), headerLength, scrambling);
    // Waiting helps only while the packet is incomplete and fewer than 264 bytes are here; beyond
    // that an unfinished header is a fault.
    if (header == TPesHeader::NeedMore && avail < total && avail < MaxPesHeaderSize)
        return TUnit::NeedMore;
    if (header != TPesHeader::Complete) {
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
        // The header is already consumed here, so only the rest is skipped.
        SkipLeft = total - headerLength;
        return TUnit::Done;
    }
    PayloadLeft = total - headerLength;
    PayloadPacket = start;
    return TUnit::Done;
}

} // namespace Telvarin
