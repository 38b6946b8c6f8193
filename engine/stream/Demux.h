// Program and transport streams (ISO/IEC 13818-1) under the byte source: the
// raw bytes of the listed files are filtered down to the payload of one
// video elementary stream, with a map from elementary-stream offsets back to
// the container packets that held them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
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

// What the kind is called in messages: "elementary stream", "program stream", ...
const char* ContainerKindName(TContainerKind kind);

// The kind of a file, from its first bytes (size of them given).
TContainerKind DetectContainer(const std::uint8_t* data, std::size_t size);

// Faults of the container layer, counted apart from the video's own.
enum TContainerFault : std::uint8_t {
    cfLostSync,       // no packet or pack start where one must be
    cfContinuityGap,  // continuity_counter skipped on the video PID
    cfTransportError, // transport_error_indicator set
    cfPesCutShort,    // a PES packet ended before its PES_packet_length
    cfHeaderPastData, // a pack or PES header longer than the data that holds it
    ContainerFaultKinds,
};

struct TContainerFaultRecord {
    TContainerFault Fault = cfLostSync;
    TLocation Location;
};

struct TContainerFaults {
    // Locations kept per run: the first this many faults of any kind.
    static constexpr std::size_t LocationsKept = 1000;
    std::array<std::uint64_t, ContainerFaultKinds> Counts{};
    std::vector<TContainerFaultRecord> First;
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

// What the files hold and which stream the run reads.
struct TContainerProbe {
    TContainerKind Kind = TContainerKind::Elementary;
    std::vector<TContainerStream> Streams; // of the first file, in stream order
    std::uint32_t VideoId = 0;             // the stream read; valid for a container without Error
    std::string Error;                     // why the files cannot be read (empty when they can)
};

// No stream chosen: the first video stream is read.
inline constexpr std::uint32_t AnyVideoStream = 0xFFFFFFFF;

// Looks at the files before a run: the kind of the first, the kind of each
// later one (a later file of another container kind is refused), the
// streams of the first and the one to read (chosen, or the first video
// stream). Files that cannot be read are left to the run to report.
TContainerProbe ProbeContainer(const std::vector<std::string>& fileNames, std::uint32_t chosen = AnyVideoStream);

// A stream named in a text: "PID 0x0100 (MPEG-2 video)", "stream 0xE0 (MPEG video)".
std::string ContainerStreamText(TContainerKind kind, const TContainerStream& stream);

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

class TDemux {
public:
    // streamId: the PID (TS) or stream_id (PS) to read. keepBehind: how many
    // elementary-stream bytes before the latest produced one must stay
    // locatable (the reader's unread bytes and a start-code prefix).
    TDemux(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount, std::size_t keepBehind);
    ~TDemux();
    TDemux(const TDemux&) = delete;
    TDemux& operator=(const TDemux&) = delete;

    // Reads raw bytes of file fileIndex from stream and writes up to room
    // bytes of the elementary stream to out. 0 only at the end of the file
    // (a packet cut by the end of a file goes on in the next one).
    std::size_t Read(TFileStream& stream, std::int32_t fileIndex, std::uint8_t* out, std::size_t room);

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

    const TContainerFaults& Faults() const { return FaultSet; }

    // Probing: PSI and stream ids are collected instead of payload read.
    void StartProbe();
    // The program maps are read, or enough of the files was looked at.
    bool ProbeDone() const;
    // The streams found, programs in the order of the program association
    // table and each program's streams in the order of its map.
    std::vector<TContainerStream> Streams() const;

private:
    struct TMapEntry {
        std::int64_t EsStart;  // first elementary-stream byte of the run
        std::int64_t RawStart; // offset in the joined files of its packet
        std::int64_t RawByte;  // offset in the joined files of the run's first byte
    };
    struct TSection {
        std::uint32_t Pid = 0;
        std::vector<std::uint8_t> Data;
        bool Collecting = false;
    };
    enum class TUnit : std::uint8_t { Done, NeedMore, Stop };

    TUnit ProgramUnit();
    TUnit TransportUnit();
    void TransportPayload(const std::uint8_t* payload, std::size_t size, bool unitStart, std::int64_t packetStart);
    void TransportSection(std::uint32_t pid, const std::uint8_t* payload, std::size_t size, bool unitStart);
    void ParsePat(const std::vector<std::uint8_t>& section);
    void ParsePmt(const std::vector<std::uint8_t>& section);
    void NoteStream(const TContainerStream& stream);
    // Sends size bytes at data to the output (or holds them until room).
    void Emit(const std::uint8_t* data, std::size_t size, std::int64_t packetStart);
    void Fault(TContainerFault fault, std::int64_t rawOffset);
    void Scrambled(std::int64_t rawOffset) const;
    void EndOfData();
    std::int64_t FileStart(std::int32_t fileIndex) const;
    TLocation Resolve(std::int64_t rawOffset) const;
    std::size_t Available() const { return RawEnd - RawPos; }
    std::int64_t RawOffset(std::size_t pos) const { return RawRead - static_cast<std::int64_t>(RawEnd - pos); }
    bool Refill(TFileStream& stream);

    TContainerKind Kind;
    std::uint32_t VideoId;
    std::size_t FileCount;
    std::size_t KeepBehind;
    std::size_t PacketSize = 0;   // TS: 188 or 192
    std::size_t PacketPrefix = 0; // TS: bytes before the sync byte

    std::unique_ptr<std::uint8_t[]> Raw;
    std::size_t RawPos = 0;
    std::size_t RawEnd = 0;
    std::int64_t RawRead = 0; // bytes of all files read so far
    std::vector<std::int64_t> FileStarts;
    std::int32_t CurrentFile = -1;
    bool FileEnded = false;
    bool DataEnded = false;

    // Output of the current Read().
    std::uint8_t* Out = nullptr;
    std::size_t OutRoom = 0;
    std::size_t OutCount = 0;
    // Payload bytes waiting for room: in Raw, or in PesHeader for TS.
    const std::uint8_t* Held = nullptr;
    std::size_t HeldSize = 0;
    std::int64_t HeldPacket = 0;

    std::int64_t EsProduced = 0;
    std::vector<TMapEntry> Map;
    std::size_t MapHead = 0;

    // Program stream: bytes of the current packet still to skip or to send.
    std::uint64_t SkipLeft = 0;
    std::uint64_t PayloadLeft = 0;
    std::int64_t PayloadPacket = 0;
    bool Synced = false;

    // Transport stream, video PID: the PES being read.
    bool PesOpen = false;
    bool PesBounded = false;
    std::uint64_t PesLeft = 0;
    std::int64_t PesPacket = 0;
    std::vector<std::uint8_t> PesHeader; // collected across packets
    bool PesHeaderDone = false;
    int LastContinuity = -1;

    TContainerFaults FaultSet;

    bool Probing = false;
    bool ProbeComplete = false;
    std::vector<TContainerStream> Found;
    std::vector<TSection> Sections;
    std::vector<std::uint32_t> PmtPids;  // program maps not read yet
    std::vector<std::uint32_t> Programs; // program_number in table order
    bool PatParsed = false;
};

} // namespace Telvarin
