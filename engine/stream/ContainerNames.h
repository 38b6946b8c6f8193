// The names of container kinds, stream types and stream ids as messages and
// the window show them. Used by the engine's own messages too, so it needs
// nothing but the container types.
#pragma once

#include <cstdint>
#include <string>

#include "stream/Demux.h"

namespace Telvarin {

// "elementary stream", "program stream", "transport stream", ...
const char* ContainerKindName(TContainerKind kind);
// A transport stream's stream_type (Table 2-34): "MPEG-2 video", "AC-3 audio", ..., "other".
const char* StreamTypeName(std::uint32_t type);
// A program stream's stream_id (Table 2-22): "MPEG video", "private stream 1", ..., "other".
const char* StreamIdName(std::uint32_t id);
// A stream named in a text: "PID 0x0100 (MPEG-2 video, stream type 0x02)", "stream 0xE0 (MPEG video)".
std::string ContainerStreamText(TContainerKind kind, const TContainerStream& stream);

} // namespace Telvarin
