// What the listed files are before a run: their container kind, the streams
// of the first and the video stream the run reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Demux.h"

namespace Telvarin {

// The kind of a file, from its first bytes (size of them given). A
// transport stream may start anywhere in a packet: three sync bytes at 188-
// or 192-byte spacing within the first bytes mark it.
TContainerKind DetectContainer(const std::uint8_t* data, std::size_t size);

// What the files hold and which stream the run reads.
struct TContainerProbe {
    TContainerKind Kind = TContainerKind::Elementary;
    std::vector<TContainerStream> Streams; // of the first file, in stream order
    std::uint32_t VideoId = 0;             // the stream read; valid for a container without Error
    std::string Error;                     // why the files cannot be read (empty when they can)
};

// The message for video without a sequence_extension() in a container.
inline constexpr const char* Mpeg1VideoText = "MPEG-1 video: Telvarin checks MPEG-2 video";

// Looks at the files before a run: the kind of the first, the kind of each
// later one (a later file of another container kind is refused), the
// streams of the first and the one to read (chosen, or the first video
// stream), and whether that stream is MPEG-2 video (a sequence_header()
// followed by a sequence_extension()). Files that cannot be read are left
// to the run to report.
TContainerProbe ProbeContainer(const std::vector<std::string>& fileNames, std::uint32_t chosen = AnyVideoStream);

// The probe of the same files (ProbeContainer() of fileNames) with another
// stream chosen: the kind and the streams found stay, only the chosen video
// stream's first bytes are looked at.
TContainerProbe ChooseStream(const TContainerProbe& listed, const std::vector<std::string>& fileNames,
                             std::uint32_t chosen);

// How often this process looked at files: whole lists (ProbeContainer())
// and a video stream's first bytes (ProbeContainer() and ChooseStream()).
struct TProbeCounts {
    std::uint64_t Lists = 0;
    std::uint64_t Streams = 0;
};
TProbeCounts ProbesMade();

} // namespace Telvarin
