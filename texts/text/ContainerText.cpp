/*
 * Puts the probe result and fault tally of a program or transport stream into words and recognises
 * stream files by name. AddContainerTexts does the joining: it appends finished lines to the
 * caller's TSummaryTexts and gets their wording from the smaller functions, which return text and
 * keep no state. The name functions at the end work on bare file names and open no file.
 * VobTitleSet rests on VobPart, which checks the whole form of a name before its characters are
 * read by fixed position.
 */
#include "ContainerText.h"

#include "ProgressText.h"
#include "ReportText.h"

#include <algorithm>
#include <cctype>

namespace Telvarin {

// ContainerFaultKinds, the number of kinds, has a case only so that the switch names each
// enumerator; it and a value outside the enum both reach the text after the switch.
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
    case cfSectionCrc:
        return "PSI section with a wrong CRC";
    case ContainerFaultKinds:
        break;
    }
    return "Unknown container fault";
}

std::string ReadStreamText(const TContainerProbe& probe)
{
    if (probe.Kind == TContainerKind::Elementary)
        return {};
    // The stream read is the one whose Id equals VideoId. When the list has none, the answer falls
    // back to the container's name alone.
    for (const TContainerStream& stream : probe.Streams) {
        if (stream.Id == probe.VideoId)
            return ContainerStreamText(probe.Kind, stream) + " of a " + ContainerKindName(probe.Kind);
    }
    return ContainerKindName(probe.Kind);
}

void AddContainerTexts(TSummaryTexts& texts, const TContainerProbe& probe, const TContainerFaults* faults)
{
    // Null faults count as having no container to report, so even the line about the video read is
    // left out.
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
    // Kinds appear in the order of the enum, whose values serve as indexes into Counts; kinds that
    // never occurred get no line.
    for (int kind = 0; kind < ContainerFaultKinds; ++kind) {
        const std::uint64_t count = faults->Counts[static_cast<std::size_t>(kind)];
        if (count != 0)
            lines.push_back(std::string(ContainerFaultName(static_cast<TContainerFault>(kind))) + ": " +
                            std::to_string(count));
    }
    // First can hold fewer records than were counted. With 250 faults and 100 records the heading
    // reads "The first 100:"; when all are held, the records follow without a heading.
    if (faults->Total() > faults->First.size())
        lines.push_back("The first " + std::to_string(faults->First.size()) + ":");
    for (const TContainerFaultRecord& record : faults->First)
        lines.push_back(ContainerFaultText(record));
    for (const TContainerMapChange& change : faults->MapChanges)
        texts.SummaryLines.push_back(MapChangeText(change));
}

std::string LocationText(const TLocation& location)
{
    return "in file " + std::to_string(location.FileIndex) + " at byte " + std::to_string(location.FileOffset);
}

std::string ContainerFaultText(const TContainerFaultRecord& record)
{
    std::string text = std::string(ContainerFaultName(record.Fault)) + " " + LocationText(record.Location);
    // Only a continuity gap can tell how much is missing, and a LostBytes of 0 adds nothing to the
    // text.
    if (record.Fault == cfContinuityGap && record.LostBytes != 0)
        text += ": at least " + std::to_string(record.LostBytes) + " bytes of video lost";
    return text;
}

std::string MapChangeText(const TContainerMapChange& change)
{
    // A move to another PID is told by the two PIDs alone; the version number appears only when
    // the video stays where it was.
    if (change.OldPid != change.NewPid)
        return "Program map changed " + LocationText(change.Location) + ": video moved from PID " +
               HexText(change.OldPid, 4) + " to PID " + HexText(change.NewPid, 4);
    return "Program map changed " + LocationText(change.Location) + " (version " + std::to_string(change.Version) +
           "): video stays on PID " + HexText(change.NewPid, 4);
}

namespace {

// "VTS_", two digits, "_", one digit, ".VOB": the digit, or -1.
constexpr std::size_t VobNameLength = 12;
constexpr std::size_t VobTitleDigits = 4; // where the title set number starts
constexpr std::size_t VobPartDigit = 7;

// Matches in upper case, so "vts_03_2.vob" gives 2: digits at 4 and 5, "_" at 6, the part at 7.
// The length test must come first, since it makes every fixed index below valid.
int VobPart(const std::string& name)
{
    if (name.size() != VobNameLength)
        return -1;
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for letters outside ASCII.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    const auto digit = [&](std::size_t i) { return std::isdigit(static_cast<unsigned char>(upper[i])) != 0; };
    if (upper.compare(0, VobTitleDigits, "VTS_") != 0 || !digit(VobTitleDigits) || !digit(VobTitleDigits + 1) ||
        upper[VobTitleDigits + 2] != '_' || !digit(VobPartDigit) || upper.compare(VobPartDigit + 1, 4, ".VOB") != 0)
        return -1;
    return upper[VobPartDigit] - '0';
}

} // namespace

std::vector<std::string> VobTitleSet(const std::string& chosenName, const std::vector<std::string>& entries)
{
    std::vector<std::string> set;
    // Below 1 covers both the -1 of a foreign name and the 0 of the menu file.
    if (VobPart(chosenName) < 1)
        return set;
    // Going through the parts outside and the entries inside gives playing order whatever the
    // order of entries; gaps in the numbering are passed over.
    for (int part = 1; part <= 9; ++part) {
        for (const std::string& entry : entries) {
            // VobPart has to be tested first: it proves the entry long enough for compare, which
            // throws when the start lies past the end. Comparing the two digits alone leaves
            // letter case out of it.
            if (VobPart(entry) == part && entry.compare(VobTitleDigits, 2, chosenName, VobTitleDigits, 2) == 0)
                set.push_back(entry);
        }
    }
    return set;
}

bool IsStreamFileName(std::string_view name)
{
    return std::any_of(StreamExtensions.begin(), StreamExtensions.end(),
                       [&](std::string_view extension) { return EndsWithIgnoringCase(name, extension); });
}

std::string StreamExtensionsText()
{
    std::string text;
    for (const std::string_view extension : StreamExtensions)
        text += (text.empty() ? "" : ", ") + std::string(extension);
    return text;
}

} // namespace Telvarin
