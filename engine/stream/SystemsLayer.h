// Constants of the systems layer (ISO/IEC 13818-1): the program stream's
// start codes and stream_id values, the PES packet's fixed part and the
// transport stream packet.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Telvarin {

// A start code: the 00 00 01 prefix and its value byte.
inline constexpr std::size_t StartCodeSize = 4;

// Program streams (2.5.3.1, 2.5.3.3, 2.5.3.5): the value byte of
// MPEG_program_end_code, pack_start_code and system_header_start_code.
inline constexpr std::uint8_t ProgramEndCodeValue = 0xB9;
inline constexpr std::uint8_t PackStartCodeValue = 0xBA;
inline constexpr std::uint8_t SystemHeaderStartCodeValue = 0xBB;

// stream_id (Table 2-22).
inline constexpr std::uint8_t ProgramStreamMapId = 0xBC;
inline constexpr std::uint8_t PrivateStream1Id = 0xBD;
inline constexpr std::uint8_t PaddingStreamId = 0xBE;
inline constexpr std::uint8_t PrivateStream2Id = 0xBF;
inline constexpr std::uint8_t FirstAudioStreamId = 0xC0;
inline constexpr std::uint8_t LastAudioStreamId = 0xDF;
inline constexpr std::uint8_t FirstVideoStreamId = 0xE0;
inline constexpr std::uint8_t LastVideoStreamId = 0xEF;
inline constexpr std::uint8_t EcmStreamId = 0xF0;
inline constexpr std::uint8_t EmmStreamId = 0xF1;
inline constexpr std::uint8_t DsmccStreamId = 0xF2;
inline constexpr std::uint8_t H2221TypeEStreamId = 0xF8;
inline constexpr std::uint8_t DirectoryStreamId = 0xFF;

constexpr bool IsVideoStreamId(std::uint32_t id)
{
    return id >= FirstVideoStreamId && id <= LastVideoStreamId;
}
constexpr bool IsAudioStreamId(std::uint32_t id)
{
    return id >= FirstAudioStreamId && id <= LastAudioStreamId;
}

// stream_type (Table 2-34) of video.
inline constexpr std::uint32_t Mpeg1VideoStreamType = 0x01;
inline constexpr std::uint32_t Mpeg2VideoStreamType = 0x02;

// A PES packet (2.4.3.6) up to its PES_packet_length: packet_start_code_prefix,
// stream_id and PES_packet_length.
inline constexpr std::size_t PesFixedSize = 6;

// Transport stream packets (2.4.3.2), and the 192-byte packets that put a
// 4-byte arrival timestamp before each.
inline constexpr std::size_t TransportPacketSize = 188;
inline constexpr std::size_t ArrivalTimestampSize = 4;
inline constexpr std::size_t TimestampedPacketSize = ArrivalTimestampSize + TransportPacketSize;
inline constexpr std::uint8_t TransportSyncByte = 0x47;
// The 13-bit PID after the first byte of a packet's header or of a PSI
// table's entry.
inline constexpr std::uint32_t PidMask = 0x1FFF;

} // namespace Telvarin
