// Texts about program and transport streams: which stream is read and the
// faults of the container, shown after the Summary's own lines.
#pragma once

#include <string>
#include <vector>

#include "stream/Demux.h"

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

} // namespace Telvarin
