// Transport streams (ISO/IEC 13818-1, 2.4) of 188-byte packets, or of
// 192-byte packets with a 4-byte arrival timestamp first: the payload of the
// video PID handed on, the program association and program map tables
// followed through the run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Demux.h"

namespace Telvarin {

// CRC_32 of ISO/IEC 13818-1 Annex A over size bytes: 0 over a whole section
// whose CRC_32 is right.
std::uint32_t PsiCrc(const std::uint8_t* data, std::size_t size);

class TTransportDemux final : public TDemux {
public:
    TTransportDemux(TContainerKind kind, std::uint32_t streamId, std::size_t fileCount, std::size_t keepBehind);

private:
    struct TSection {
        std::uint32_t Pid = 0;
        std::vector<std::uint8_t> Data;
        std::int64_t Start = 0; // the packet the section began in
        bool Collecting = false;
    };
    static constexpr std::size_t PidCount = 0x2000;
    static constexpr std::size_t NoRecord = static_cast<std::size_t>(-1);

    TUnit Unit() override;
    void EndOfData() override;
    TUnit Resync();
    // One packet, or a search for sync.
    TUnit Packet();
    // Packets that go on with the video's PES packet under way, as many as
    // follow one another.
    void VideoRun();
    // A packet of another PID than the video's that carries PSI.
    void TablePacket(std::uint32_t pid, const std::uint8_t* h, std::int64_t packetStart);
    void VideoPayload(const std::uint8_t* payload, std::size_t size, bool unitStart, std::int64_t packetStart);
    void Section(std::uint32_t pid, const std::uint8_t* payload, std::size_t size, bool unitStart,
                 std::int64_t packetStart);
    void ParsePat(const std::vector<std::uint8_t>& section);
    void ParsePmt(std::uint32_t pid, const std::vector<std::uint8_t>& section, std::int64_t sectionStart);
    // The PES packet that was open ends (a new one starts, or the data ends).
    void ClosePes();
    bool IsTablePid(std::uint32_t pid) const { return (TablePids[pid / 64] >> (pid % 64) & 1) != 0; }
    void SetTablePid(std::uint32_t pid) { TablePids[pid / 64] |= std::uint64_t{1} << (pid % 64); }

    std::size_t PacketSize = 0;   // 188 or 192
    std::size_t PacketPrefix = 0; // bytes before the sync byte
    bool Synced = false;

    // The PES packet of the video PID being read.
    bool PesOpen = false;
    bool PesBounded = false;
    std::uint64_t PesLeft = 0;
    std::int64_t PesPacket = 0;
    std::vector<std::uint8_t> PesHeader; // collected across packets
    bool PesHeaderDone = false;
    int LastContinuity = -1;
    // The continuity gap record of the open PES packet, whose lost bytes
    // its end may tell better.
    std::size_t GapRecord = NoRecord;

    // PSI: the PIDs whose sections are read, the sections being collected.
    std::array<std::uint64_t, PidCount / 64> TablePids{};
    std::vector<TSection> Sections;
    std::vector<std::uint32_t> PmtPids; // probing: program maps not read yet
    bool PatParsed = false;
    int PatVersion = -1;
    // The program that carries the video, once a map listed it, and the
    // version of its latest map.
    std::uint32_t VideoProgram = 0;
    bool VideoProgramKnown = false;
    int VideoMapVersion = -1;
};

} // namespace Telvarin
