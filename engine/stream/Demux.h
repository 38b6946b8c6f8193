// Program and transport streams (ISO/IEC 13818-1) under the byte source: the
// raw bytes of the listed files are filtered down to the payload of one
// video elementary stream, with a map from elementary-stream offsets back to
// the container packets that held them. TDemux holds what both kinds share
// (the raw buffer, the offset map, the faults); TProgramDemux and
// TTransportDemux read their packets.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Location.h"

namespace Telvarin {

class TFileStream;

enum class TContainerKind : std::uint8_t {
    Elementary,   // a video elementary stream, read as it is
    Program,      // program stream: packs of PES packets (2.5)
    Transport,    // transport stream of 188-byte packets (2.4)
    Transport192, // 192-byte packets: a 4-byte timestamp before each 188-byte packet
};

// Faults of the container layer, counted apart from the video's own.
enum TContainerFault : std::uint8_t {
    cfLostSync,       // no packet or pack start where one must be
    cfContinuityGap,  // continuity_counter skipped on the video PID
    cfTransportError, // transport_error_indicator set
    cfPesCutShort,    // a PES packet ended before its PES_packet_length
    cfHeaderPastData, // a pack or PES header longer than the data that holds it
    cfSectionCrc,     // a PAT or PMT section whose CRC_32 does not match; not used
    ContainerFaultKinds,
};

struct TContainerFaultRecord {
    TContainerFault Fault = cfLostSync;
    TLocation Location;
    // cfContinuityGap: the fewest bytes of video the missing packets held
    // (the packets the counter skipped, 184 bytes each, or what a bounded PES
    // packet was short by when that is more).
    std::uint64_t LostBytes = 0;
};

// The program map moved the video to another PID (or a new version of the
// map came) at Location.
struct TContainerMapChange {
    TLocation Location;
    std::uint32_t OldPid = 0;
    std::uint32_t NewPid = 0;
    std::uint32_t Version = 0; // version_number of the new map
};

struct TContainerFaults {
    // Locations kept per run: the first this many faults of any kind, and
    // the first this many map changes.
    static constexpr std::size_t LocationsKept = 1000;
    std::array<std::uint64_t, ContainerFaultKinds> Counts{};
    std::vector<TContainerFaultRecord> First;
    std::vector<TContainerMapChange> MapChanges;
    std::uint64_t Total() const;
};

// A stream found in a container: a PID with its stream_type (TS) or a
// stream_id (PS).
struct TContainerStream {
    std::uint32_t Id = 0;
    std::uint32_t StreamType = 0;    // TS only
    std::uint32_t ProgramNumber = 0; // TS only
    bool IsVideo = false;            // MPEG-1 or MPEG-2 video
};

// No stream chosen: the first video stream is read.
inline constexpr std::uint32_t AnyVideoStream = 0xFFFFFFFF;

// The payload is scrambled: nothing of it can be analysed.
class scrambled_video_error : public std::runtime_error {
public:
    explicit scrambled_video_error(const std::string& message) : std::runtime_error(message) {}
};
// The files cannot be read as one container stream.
class container_error : public std::runtime_error {
public:
    explicit container_error(const std::string& message) : std::runtime_error(message) {}
};

// The length of the PES header at h (from the 00 00 01 prefix to the first
// payload byte), in either syntax: MPEG-2 (2.4.3.7) or MPEG-1 (ISO/IEC
// 11172-1, 2.4.3.3). Complete only when all of it is within avail bytes.
enum class TPesHeader : std::uint8_t { Complete, NeedMore, Bad };
TPesHeader PesHeaderLength(const std::uint8_t* h, std::size_t avail, std::size_t& length, unsigned& scrambling);

// "0x0100": value in hexadecimal with digits digits.
std::string HexText(std::uint32_t value, int digits);

// Blocks of a file's raw bytes read ahead of the demultiplexer (by the
// reader's own thread), handed over in file order.
class TRawBlocks {
public:
    // Bytes a demultiplexer carries from one block into the next, at most:
    // the start of a packet, pack or PES header cut by the block's end, or
    // the bytes a search for sync looks ahead.
    static constexpr std::size_t MaxKept = 4096;

    // The next block of the current file: size bytes at data, with the
    // keepSize bytes at keep (at most MaxKept; they may lie in the block
    // taken before) copied right in front of them. False at the end of the
    // file. Throws file_read_error for a failure before any new byte.
    virtual bool Next(const std::uint8_t* keep, std::size_t keepSize, std::uint8_t*& data, std::size_t& size) = 0;

protected:
    TRawBlocks() = default;
    ~TRawBlocks() = default;
    TRawBlocks(const TRawBlocks&) = default;
    TRawBlocks& operator=(const TRawBlocks&) = default;
};

class TDemux {
public:
    // The reader for kind (not Elementary). streamId: the PID (TS) or
    // stream_id (PS) to read. keepBehind: how many elementary-stream bytes
    // before the latest produced one must stay locatable (the reader's
    // unread bytes and a start-code prefix).
    static std::unique_ptr<TDemux> Make(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount,
                                        std::size_t keepBehind);
    virtual ~TDemux();
    TDemux(const TDemux&) = delete;
    TDemux& operator=(const TDemux&) = delete;

    // Reads raw bytes of file fileIndex from stream and writes up to room
    // bytes of the elementary stream to out. 0 only at the end of the file
    // (a packet cut by the end of a file goes on in the next one).
    std::size_t Read(TFileStream& stream, std::int32_t fileIndex, std::uint8_t* out, std::size_t room);
    // The same, with the raw bytes taken from blocks read ahead: the packets
    // are read where the blocks lie, without copying them first.
    std::size_t Read(TRawBlocks& blocks, std::int32_t fileIndex, std::uint8_t* out, std::size_t room);

    // Elementary-stream bytes written so far.
    std::int64_t Produced() const { return EsProduced; }
    // Raw bytes of the current file read so far.
    std::int64_t FileBytesRead() const { return RawRead - FileStart(CurrentFile); }
    // The packet holding elementary-stream byte esOffset (within keepBehind
    // of Produced()).
    TLocation Locate(std::int64_t esOffset) const;
    // The file and offset of elementary-stream byte esOffset itself (within
    // keepBehind of Produced()): the payload of a packet is contiguous in
    // its file. A location with FileIndex -1 when it is no longer kept.
    TLocation LocateByte(std::int64_t esOffset) const;
    // The stream read now: the PID may change with the program map.
    std::uint32_t VideoStream() const { return VideoId; }

    const TContainerFaults& Faults() const { return FaultSet; }

    // Probing: PSI and stream ids are collected instead of payload read.
    void StartProbe() { Probing = true; }
    // The program maps are read, or enough of the files was looked at.
    bool ProbeDone() const { return Probing && (ProbeComplete || RawRead >= ProbeLimit); }
    // The streams found, programs in the order of the program association
    // table and each program's streams in the order of its map.
    std::vector<TContainerStream> Streams() const;

    // Raw bytes of the files a probe looks at, at most.
    static constexpr std::int64_t ProbeLimit = 16 * 1024 * 1024;

protected:
    TDemux(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount, std::size_t keepBehind);

    enum class TUnit : std::uint8_t { Done, NeedMore };
    // One pack, packet or run of bytes from the raw buffer.
    virtual TUnit Unit() = 0;
    // The data of the last file ended.
    virtual void EndOfData() = 0;

    static constexpr std::size_t CopyPiece = 64;
    // Sends size bytes at data to the output, and holds what does not fit
    // until there is room. Payload bytes of one packet are contiguous in
    // their file, so one map entry locates all of them.
    void Emit(const std::uint8_t* data, std::size_t size, std::int64_t packetStart)
    {
        const std::size_t count = std::min(size, OutRoom - OutCount);
        if (count != 0) {
            if (Map.empty() || Map.back().RawStart != packetStart)
                Map.push_back({EsProduced, packetStart, RawOffset(static_cast<std::size_t>(data - Raw)), 0, 0});
            // In pieces of a constant size, which the compiler copies
            // inline: cheaper than the library's copy for packets of about
            // 2 KB.
            std::size_t i = 0;
            for (; i + CopyPiece <= count; i += CopyPiece)
                std::memcpy(Out + OutCount + i, data + i, CopyPiece);
            std::memcpy(Out + OutCount + i, data + i, count - i);
            OutCount += count;
            EsProduced += static_cast<std::int64_t>(count);
        }
        Held = data + count;
        HeldSize = size - count;
        HeldPacket = packetStart;
    }
    // Room left in the output, and where it starts: a reader that copies a
    // run of whole packets itself writes there, then calls EmittedRun().
    std::size_t OutFree() const { return OutRoom - OutCount; }
    std::uint8_t* OutAt() const { return Out + OutCount; }
    // packets packets were copied to OutAt(), payload bytes of each, one
    // after another; the first packet starts at raw offset packetStart, its
    // payload at payloadStart, the next ones stride bytes further each. One
    // map entry locates them all.
    void EmittedRun(std::int64_t packetStart, std::int64_t payloadStart, std::size_t stride, std::size_t payload,
                    std::size_t packets)
    {
        Map.push_back({EsProduced, packetStart, payloadStart, static_cast<std::uint32_t>(stride),
                       static_cast<std::uint32_t>(payload)});
        const std::size_t bytes = packets * payload;
        OutCount += bytes;
        EsProduced += static_cast<std::int64_t>(bytes);
    }
    // Unit() goes on to the next unit only while this is false: the output
    // is full, or a probe has seen enough.
    bool Stopped() const { return HeldSize != 0 || OutCount == OutRoom || ProbeDone(); }
    void Fault(TContainerFault fault, std::int64_t rawOffset, std::uint64_t lostBytes = 0);
    void Scrambled(std::int64_t rawOffset) const;
    void NoteStream(const TContainerStream& stream);
    TLocation Resolve(std::int64_t rawOffset) const;
    std::size_t Available() const { return RawEnd - RawPos; }
    std::int64_t RawOffset(std::size_t pos) const { return RawRead - static_cast<std::int64_t>(RawEnd - pos); }

    TContainerKind Kind;
    std::uint32_t VideoId;
    // The raw bytes being read: RawOwn, or a block of a TRawBlocks.
    std::uint8_t* Raw = nullptr;
    std::size_t RawPos = 0;
    std::size_t RawEnd = 0;
    bool Probing = false;
    bool ProbeComplete = false;
    std::vector<std::uint32_t> Programs; // program_number in table order
    TContainerFaults FaultSet;

private:
    struct TMapEntry {
        std::int64_t EsStart;  // first elementary-stream byte of the run
        std::int64_t RawStart; // offset in the joined files of its packet
        std::int64_t RawByte;  // offset in the joined files of the run's first byte
        // 0: the run is one packet's payload. Otherwise packets Stride bytes
        // apart, each holding Payload bytes of the run.
        std::uint32_t Stride;
        std::uint32_t Payload;
        // The raw offsets of the packet holding es, and of es itself.
        std::int64_t PacketOf(std::int64_t es) const
        {
            return Stride == 0 ? RawStart : RawStart + (es - EsStart) / Payload * Stride;
        }
        std::int64_t ByteOf(std::int64_t es) const
        {
            const std::int64_t delta = es - EsStart;
            return Stride == 0 ? RawByte + delta : RawByte + delta / Payload * Stride + delta % Payload;
        }
    };

    std::int64_t FileStart(std::int32_t fileIndex) const;
    template <class TSource>
    std::size_t ReadFrom(TSource& source, std::int32_t fileIndex, std::uint8_t* out, std::size_t room);
    bool Refill(TFileStream& stream);
    bool Refill(TRawBlocks& blocks);

    std::unique_ptr<std::uint8_t[]> RawOwn; // read into by Read(TFileStream&)

    std::size_t FileCount;
    std::size_t KeepBehind;
    std::int64_t RawRead = 0; // bytes of all files read so far
    std::vector<std::int64_t> FileStarts;
    std::int32_t CurrentFile = -1;
    bool FileEnded = false;
    bool DataEnded = false;

    // Payload bytes waiting for room in the output, always in Raw: a PES
    // header that spans transport packets is copied, its payload never.
    const std::uint8_t* Held = nullptr;
    std::size_t HeldSize = 0;
    std::int64_t HeldPacket = 0;
    // The output of the Read() in progress.
    std::uint8_t* Out = nullptr;
    std::size_t OutCount = 0;
    std::size_t OutRoom = 0;

    std::int64_t EsProduced = 0;
    std::vector<TMapEntry> Map;
    std::size_t MapHead = 0;

    std::vector<TContainerStream> Found;
};

} // namespace Telvarin
