// Texts about program and transport streams: which stream is read and the
// faults of the container, shown after the Summary's own lines.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "stream/ContainerNames.h"
#include "stream/ContainerProbe.h"

namespace Telvarin {

struct TSummaryTexts;

// "Lost packet sync" and the like.
const char* ContainerFaultName(TContainerFault fault);

// "PID 0x0100 (MPEG-2 video, stream type 0x02) of a transport stream"; empty
// for an elementary stream.
std::string ReadStreamText(const TContainerProbe& probe);

// The lines a container adds: which stream was read (after the Summary
// lines) and the container faults with their first locations (after the
// fault lines). Nothing for an elementary stream.
void AddContainerTexts(TSummaryTexts& texts, const TContainerProbe& probe, const TContainerFaults* faults);

// "in file 0 at byte 1316": files are counted from 0, as in the timeline.
std::string LocationText(const TLocation& location);
// "Continuity counter gap on the video PID in file 0 at byte 1316: at least
// 368 bytes of video lost".
std::string ContainerFaultText(const TContainerFaultRecord& record);
// "Program map changed in file 0 at byte 94000: video moved from PID 0x0100
// to PID 0x0200".
std::string MapChangeText(const TContainerMapChange& change);

// Name endings (letter case ignored) of the stream files a folder gives, in
// the report's --each and in the window: those the open dialog lists.
inline constexpr std::array<std::string_view, 8> StreamExtensions = {".m2v",  ".mpv", ".vob",  ".mpg",
                                                                     ".mpeg", ".ts",  ".m2ts", ".mts"};
// Whether a file name ends in one of the StreamExtensions.
bool IsStreamFileName(std::string_view name);
// ".m2v, .mpv, ..., .mts"
std::string StreamExtensionsText();

// The DVD title set that a chosen VTS_nn_k.VOB (k from 1 to 9) belongs to:
// the entries named VTS_nn_1.VOB to VTS_nn_9.VOB, letter case ignored, in
// playing order. Empty when the chosen name is no such file; the menu file
// VTS_nn_0.VOB and other title sets are never part of it.
std::vector<std::string> VobTitleSet(const std::string& chosenName, const std::vector<std::string>& entries);

} // namespace Telvarin
