/*
 * Turns container kinds, stream types and stream ids into short English names, and joins them with
 * hexadecimal numbers into one text for a stream. The name functions return string literals, which
 * callers need not free, and fall back to a general name for values they do not list.
 */
#include "stream/ContainerNames.h"
#include "stream/SystemsLayer.h"

#include <cstdio>

namespace Telvarin {

namespace {

std::string Hex(std::uint32_t value, int digits)
{
    // The longest result, "0x" with eight digits and the final null, takes 11 bytes; digits is a
    // minimum width, so larger values are not cut.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

} // namespace

const char* StreamTypeName(std::uint32_t type)
{
    switch (type) {
    case Mpeg1VideoStreamType:
        return "MPEG-1 video";
    case Mpeg2VideoStreamType:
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
    if (IsAudioStreamId(id))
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

const char* ContainerKindName(TContainerKind kind)
{
    switch (kind) {
    case TContainerKind::Program:
        return "program stream";
    case TContainerKind::Transport:
        return "transport stream";
    case TContainerKind::Transport192:
        return "transport stream of 192-byte packets";
    // Leaves the switch for the return below, which also gives a result for a value outside the
    // enumeration.
    case TContainerKind::Elementary:
        break;
    }
    return "elementary stream";
}

std::string ContainerStreamText(TContainerKind kind, const TContainerStream& stream)
{
    // Only a program stream's Id is read as a stream id; otherwise it is a PID, and the name comes
    // from StreamType. Id 0x1100 with type 0x81 gives "PID 0x1100 (AC-3 audio, stream type 0x81)".
    if (kind == TContainerKind::Program)
        return "stream " + Hex(stream.Id, 2) + " (" + StreamIdName(stream.Id) + ")";
    return "PID " + Hex(stream.Id, 4) + " (" + StreamTypeName(stream.StreamType) + ", stream type " +
           Hex(stream.StreamType, 2) + ")";
}

} // namespace Telvarin
