// Multiplexes a video elementary stream into program streams (DVD-like
// 2048-byte packs) and transport streams (188- and 192-byte packets) as ISO/IEC
// 13818-1 lays them out, with audio, navigation and other programs' data
// between, and records where each run of video bytes went.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Telvarin::Builder {

struct MuxedStream {
    std::vector<std::uint8_t> Bytes;
    // A run of video bytes: its first byte's offset in the elementary stream
    // and the offset in Bytes of the packet that carries it (a PES packet in
    // a program stream, a transport packet in a transport stream).
    struct Piece {
        std::size_t EsOffset = 0;
        std::size_t PacketOffset = 0;
    };
    std::vector<Piece> Video;

    // Offset of the packet that carries elementary-stream byte esOffset.
    std::size_t PacketOf(std::size_t esOffset) const;
};

struct ProgramStreamOptions {
    std::size_t PackSize = 2048;
    std::uint8_t VideoId = 0xE0;
    // A navigation pack (system header, two private stream 2 packets) first
    // and before every this many video packs; 0 for none.
    std::size_t NavigationEvery = 6;
    // An audio pack (private stream 1 holding bytes that look like video
    // start codes) after every this many video packs; 0 for none.
    std::size_t AudioEvery = 2;
    // Another video stream (stream_id VideoId + 1) carrying these bytes,
    // interleaved with the first.
    std::vector<std::uint8_t> OtherVideo;
    std::uint32_t PackStuffing = 0; // 0..7 bytes after each pack header
    bool Mpeg1 = false;             // MPEG-1 pack and PES headers
    bool EndCode = true;            // MPEG_program_end_code at the end
};

MuxedStream MuxProgramStream(const std::vector<std::uint8_t>& video, const ProgramStreamOptions& options = {});

struct TransportStreamOptions {
    bool Timestamped = false; // 192-byte packets: 4-byte arrival timestamp first
    std::uint16_t VideoPid = 0x100;
    std::uint16_t AudioPid = 0x101;
    std::uint8_t VideoStreamType = 0x02;
    // Video bytes per PES packet; PES_packet_length 0 (unbounded) when set.
    std::size_t PesPayload = 3000;
    bool Unbounded = false;
    // Every this many video packets carries an adaptation field (lengths
    // vary, up to a stuffing-only 183); 0 for none.
    std::size_t AdaptationEvery = 4;
    // An audio packet and a null packet after every this many video packets.
    std::size_t AudioEvery = 3;
    // A second program with its own video PID (OtherPid) carrying these bytes.
    std::vector<std::uint8_t> OtherVideo;
    std::uint16_t OtherPid = 0x200;
    std::uint8_t OtherStreamType = 0x02;
    // Descriptors that make the program map section span several packets.
    bool LongProgramMap = false;
    // PAT and PMT before every this many video packets (and first).
    std::size_t TablesEvery = 40;
    // version_number of the program maps.
    std::uint8_t MapVersion = 0;
};

MuxedStream MuxTransportStream(const std::vector<std::uint8_t>& video, const TransportStreamOptions& options = {});

// CRC_32 of ISO/IEC 13818-1 Annex A over data.
std::uint32_t SectionCrc(const std::uint8_t* data, std::size_t size);

} // namespace Telvarin::Builder
