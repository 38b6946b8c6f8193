#include "ContainerText.h"

#include "ProgressText.h"

namespace Telvarin {

const char* ContainerFaultName(TContainerFault fault)
{
    switch (fault) {
    case cfLostSync:
        return "Lost packet sync";
    case cfContinuityGap:
        return "Continuity counter gap on the video PID";
    case cfTransportError:
        return "Transport error indicator set";
    case cfPesCutShort:
        return "PES packet cut short";
    case cfHeaderPastData:
        return "Pack or PES header runs past its data";
    case ContainerFaultKinds:
        break;
    }
    return "Unknown container fault";
}

std::string ReadStreamText(const TContainerProbe& probe)
{
    if (probe.Kind == TContainerKind::Elementary)
        return {};
    for (const TContainerStream& stream : probe.Streams) {
        if (stream.Id == probe.VideoId)
            return ContainerStreamText(probe.Kind, stream) + " of a " + ContainerKindName(probe.Kind);
    }
    return ContainerKindName(probe.Kind);
}

void AddContainerTexts(TSummaryTexts& texts, const TContainerProbe& probe, const TContainerFaults* faults)
{
    if (probe.Kind == TContainerKind::Elementary || faults == nullptr)
        return;
    texts.SummaryLines.emplace_back();
    texts.SummaryLines.push_back("Video read: " + ReadStreamText(probe));

    std::vector<std::string>& lines = texts.FaultLines;
    lines.emplace_back();
    if (faults->Total() == 0) {
        lines.emplace_back("Container faults: None");
        return;
    }
    lines.push_back("Container faults: " + std::to_string(faults->Total()));
    for (int kind = 0; kind < ContainerFaultKinds; ++kind) {
        const std::uint64_t count = faults->Counts[static_cast<std::size_t>(kind)];
        if (count != 0)
            lines.push_back(std::string(ContainerFaultName(static_cast<TContainerFault>(kind))) + ": " +
                            std::to_string(count));
    }
    if (faults->Total() > faults->First.size())
        lines.push_back("The first " + std::to_string(faults->First.size()) + ":");
    for (const TContainerFaultRecord& record : faults->First)
        lines.push_back(std::string(ContainerFaultName(record.Fault)) + " in file " +
                        std::to_string(record.Location.FileIndex + 1) + " at byte " +
                        std::to_string(record.Location.FileOffset));
}

} // namespace Telvarin
