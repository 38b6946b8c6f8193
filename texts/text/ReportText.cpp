/*
 * Turns the results of a run into text lines or a JSON document, and words the messages about what
 * was not counted or not read. RunResultOf gathers values and pointers from the run into a
 * TRunResult, which the report functions only read. TextReportLines builds the text and returns
 * early when there are no statistics or no closed sequence, while AppendJsonReport writes the
 * members of both JSON layouts in one fixed order. SavedReport chooses between text and JSON by
 * the file name. The result points into the engine, so the engine must outlive every report made
 * from it.
 */
#include "ReportText.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <utility>

#include "analysis/AnalysisRun.h"
#include "analysis/Statistics.h"
#include "analysis/Timeline.h"
#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "text/CadenceNames.h"
#include "text/ContainerText.h"
#include "text/JsonText.h"
#include "text/ProgressText.h"
#include "text/TimelineJson.h"

namespace Telvarin {
namespace {

// Bytes reserved for a document on one line: that of a short stream fits.
constexpr std::size_t JsonLineReserve = 8192;

// Caption labels of the window's "Control" group, with the value label.
std::string ControlLine(const char* caption, const std::string& value)
{
    std::string line = caption;
    // The space belongs to the value: an empty value leaves the bare caption, "Size:", with no
    // trailing blank.
    if (!value.empty())
        line += " " + value;
    return line;
}

// Writes the whole set as "value" and then one object for each rule whose bit is set, in the order
// of the rule table. A set bit that no rule covers therefore shows in "value" only.
void AppendJsonFaults(TJsonText& json, std::span<const TFaultRule> rules, std::uint32_t faults, int digits)
{
    json << "{\"value\": ";
    json.String(FormatHex(faults, digits)) << ", \"bits\": [";
    bool first = true;
    for (const TFaultRule& rule : rules) {
        if ((faults & rule.Bit) == 0)
            continue;
        json << (first ? "" : ", ") << "{\"bit\": ";
        json.String(FormatHex(rule.Bit, digits)) << ", \"name\": ";
        json.String(rule.Name) << ", \"message\": ";
        json.String(rule.Message) << "}";
        first = false;
    }
    json << "]}";
}

// Takes the array by reference so that N comes from its type; a pointer would lose the length.
// Zero counts are written too, which keeps a value's place in the JSON array equal to its index.
template <std::size_t N> void AppendJsonCounts(TJsonText& json, const std::uint32_t (&counts)[N])
{
    json << "[";
    for (std::size_t i = 0; i < N; ++i)
        json << (i ? ", " : "") << counts[i];
    json << "]";
}

// Shifts before it masks, so mask 0x4 gives true at position 2 and false at position 1. The
// position must stay below 32, the width of the mask.
bool Bit(std::uint32_t mask, unsigned position)
{
    return (mask >> position & 1u) != 0;
}

// Unpacks a cadence, which holds one bit mask per flag with bit i belonging to position i, into
// one JSON object per position. All CadencePositions entries are written, whatever the cadence
// holds.
void AppendJsonCadence(TJsonText& json, const TCadence& cadence, std::uint32_t count)
{
    json << "{\"count\": " << count << ", \"name\": ";
    json.String(CadenceName(cadence)) << ", \"progressive_sequence\": " << cadence.ProgressiveSequence
                                      << ", \"positions\": [";
    for (unsigned i = 0; i < CadencePositions; ++i) {
        // The two-bit code is split over two masks: with bit i set in CodingTypeBit1 and clear in
        // CodingTypeBit0 this gives 1 * 2 + 0 = 2. The structure on the next line is put together
        // in the same way.
        const unsigned codingType = Bit(cadence.CodingTypeBit1, i) * 2u + Bit(cadence.CodingTypeBit0, i);
        const unsigned structure = Bit(cadence.StructureBit1, i) * 2u + Bit(cadence.StructureBit0, i);
        json << (i ? ", " : "") << "{\"picture_coding_type\": " << codingType
             << ", \"picture_structure\": " << structure
             << ", \"progressive_frame\": " << Bit(cadence.ProgressiveFrame, i)
             << ", \"repeat_first_field\": " << Bit(cadence.RepeatFirstField, i)
             << ", \"top_field_first\": " << Bit(cadence.TopFieldFirst, i) << "}";
    }
    json << "]}";
}

// Starts with its own comma and line break, so it can only follow a member already written, and
// the caller adds no separator when the container is left out.
void AppendJsonContainer(TJsonText& json, const TContainerProbe& probe, const TContainerFaults& faults)
{
    json << ",\n  \"Container\": {\"kind\": ";
    json.String(ContainerKindName(probe.Kind)) << ", \"stream\": " << probe.VideoId << ", \"read\": ";
    json.String(ReadStreamText(probe)) << ", \"fault_counts\": {";
    // Writes a count for every kind, zeros included, so the keys are the same in each document
    // that has a container. The loop number serves both as enum value and as index into Counts, so
    // the kinds must run from 0 to ContainerFaultKinds - 1 without gaps.
    for (int kind = 0; kind < ContainerFaultKinds; ++kind) {
        json << (kind ? ", " : "");
        json.String(ContainerFaultName(static_cast<TContainerFault>(kind)))
            << ": " << faults.Counts[static_cast<std::size_t>(kind)];
    }
    json << "}, \"faults\": [";
    bool first = true;
    for (const TContainerFaultRecord& record : faults.First) {
        json << (first ? "\n    " : ",\n    ") << "{\"fault\": ";
        json.String(ContainerFaultName(record.Fault))
            << ", \"file_index\": " << record.Location.FileIndex << ", \"offset\": " << record.Location.FileOffset;
        // This key exists for continuity gaps alone; a reader of the JSON has to treat it as
        // optional.
        if (record.Fault == cfContinuityGap)
            json << ", \"lost_bytes\": " << record.LostBytes;
        json << "}";
        first = false;
    }
    json << "], \"map_changes\": [";
    // The flag is used again for the second list; without this reset its first entry would get a
    // leading comma whenever a fault was listed before it.
    first = true;
    for (const TContainerMapChange& change : faults.MapChanges) {
        json << (first ? "\n    " : ",\n    ") << "{\"file_index\": " << change.Location.FileIndex
             << ", \"offset\": " << change.Location.FileOffset << ", \"old_pid\": " << change.OldPid
             << ", \"new_pid\": " << change.NewPid << ", \"version\": " << change.Version << "}";
        first = false;
    }
    json << "]}";
}

// The report's document, laid out over lines or on one line; firstMembers
// (each ended by ", ") come before its own.
void AppendJsonReport(TJsonText& json, const TRunResult& result, const std::vector<std::string>& files,
                      std::string_view firstMembers = {})
{
    // Stands in when the run has no statistics, so that the same keys are written with default
    // values. It is a named local because s refers to it until the end of the function.
    const TStatistics empty;
    const TStatistics& s = result.Statistics != nullptr ? *result.Statistics : empty;
    json << "{\n  \"format_version\": " << JsonFormatVersion << ",";
    // The text goes in as it is, without escaping. Its own trailing ", " separates it from
    // "version", so a caller that leaves the comma out breaks the document.
    if (!firstMembers.empty())
        json << " " << firstMembers;
    json << "\n  \"version\": ";
    json.String(ReportVersion) << ",\n  \"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i) {
        json << (i ? ", " : "");
        json.String(files[i]);
    }
    json << "],\n  \"files_used\": " << result.FilesUsed << ",\n  \"completed\": " << result.Completed
         << ",\n  \"status\": ";
    json.String(result.Status) << ",\n  \"Sequences\": " << s.Sequences << ",\n  \"Pictures\": " << s.Pictures
                               << ",\n  \"Frames\": " << s.Frames
                               << ",\n  \"SequencesWithoutErrors\": " << s.SequencesWithoutErrors
                               << ",\n  \"PicturesWithoutErrors\": " << s.PicturesWithoutErrors
                               << ",\n  \"FramesWithoutErrors\": " << s.FramesWithoutErrors
                               << ",\n  \"ProgressiveSequences\": " << s.ProgressiveSequences
                               << ",\n  \"ProgressiveFrames\": " << s.ProgressiveFrames
                               << ",\n  \"HeaderBytesNotKept\": " << s.HeaderBytesNotKept
                               << ",\n  \"PicturesNotKept\": " << s.PicturesNotKept << ",\n  \"AspectRatios\": ";
    AppendJsonCounts(json, s.AspectRatios);
    json << ",\n  \"FrameRates\": ";
    AppendJsonCounts(json, s.FrameRates);
    json << ",\n  \"Sizes\": {\"OtherCount\": " << s.Sizes.OtherCount << ", \"Entries\": [";
    bool first = true;
    for (const auto& [size, count] : s.Sizes.Entries) {
        json << (first ? "\n    " : ",\n    ") << "{\"horizontal_size\": " << size.first
             << ", \"vertical_size\": " << size.second << ", \"count\": " << count << "}";
        first = false;
    }
    json << "]},\n  \"Cadences\": {\"OtherCount\": " << s.Cadences.OtherCount << ", \"Entries\": [";
    first = true;
    for (const auto& [cadence, count] : s.Cadences.Entries) {
        json << (first ? "\n    " : ",\n    ");
        AppendJsonCadence(json, cadence, count);
        first = false;
    }
    json << "]},\n  \"SequenceFaults\": ";
    AppendJsonFaults(json, SequenceFaultRules(), s.SequenceFaults, SequenceFaultDigits);
    json << ",\n  \"PictureFaults\": ";
    AppendJsonFaults(json, PictureFaultRules(), s.PictureFaults, PictureFaultDigits);
    // Both pointers are needed. RunResultOf sets Container whenever there is an engine, so it is
    // the faults pointer that decides here whether the object appears.
    if (result.Container != nullptr && result.ContainerFaults != nullptr)
        AppendJsonContainer(json, *result.Container, *result.ContainerFaults);
    // From here to NotRead the members are optional: each brings its leading comma and is missing,
    // not null, when it does not apply.
    if (const std::string cause = LikelyCauseText(result); !cause.empty()) {
        json << ",\n  \"likely_cause\": ";
        json.String(cause);
    }
    if (result.Unclosed)
        json << ",\n  \"UnclosedSequence\": {\"pictures\": " << result.Unclosed->Pictures
             << ", \"file_index\": " << result.Unclosed->Start.FileIndex
             << ", \"offset\": " << result.Unclosed->Start.FileOffset << "}";
    if (result.NotRead) {
        const TFollowing next = result.NotRead->Next;
        json << ",\n  \"NotRead\": {\"bytes\": " << result.NotRead->Bytes
             << ", \"file_index\": " << result.NotRead->Start.FileIndex
             << ", \"offset\": " << result.NotRead->Start.FileOffset << ", \"sequence_header_follows\": ";
        // Three answers are possible: null when it is not known what follows, otherwise whether a
        // sequence header does. Other must not be merged with Unknown, since it is a definite no.
        if (next == TFollowing::Unknown)
            json << "null";
        else
            json << (next == TFollowing::SequenceHeader);
        json << "}";
    }
    json << ",\n  \"timeline\": ";
    // The timeline comes last and is always present; without one an empty TTimeline is written, a
    // temporary that lasts until the call returns.
    AppendJsonTimeline(json, result.Timeline != nullptr ? *result.Timeline : TTimeline{});
    json << "\n}\n";
}

} // namespace

// Only a count of exactly 1 takes the singular, so 0 gives "0 pictures". The text has no final
// full stop, as it stands on a line of its own in the report.
std::string UnclosedSequenceText(const TUnclosedSequence& unclosed)
{
    return "Not counted: " + std::to_string(unclosed.Pictures) + (unclosed.Pictures == 1 ? " picture" : " pictures") +
           " of the last sequence, which has no sequence_end_code; its sequence_header_code is in file " +
           std::to_string(unclosed.Start.FileIndex) + " at byte " + std::to_string(unclosed.Start.FileOffset);
}

// Builds the text in three parts: the byte count, where the bytes start, and what follows the end
// code. The result has no full stop; TimelineEndLines adds one for its page.
std::string NotReadText(const TNotRead& notRead, const TContainerProbe* container)
{
    const std::string where =
        "file " + std::to_string(notRead.Start.FileIndex) + " at byte " + std::to_string(notRead.Start.FileOffset);
    std::string text = "Not read: " + std::to_string(notRead.Bytes) + (notRead.Bytes == 1 ? " byte" : " bytes");
    // A null container and one of kind Elementary get the same wording. For the other kinds the
    // position is that of a packet, so the text must not claim that the bytes start right after
    // the sequence_end_code.
    if (container != nullptr && container->Kind != TContainerKind::Elementary)
        text += std::string(" of the ") + ContainerKindName(container->Kind) +
                " from the packet with the sequence_end_code on (" + where + ")";
    else
        text += " after the sequence_end_code, from " + where + " on";
    switch (notRead.Next) {
    case TFollowing::SequenceHeader:
        text += "; a sequence_header_code follows it directly";
        break;
    case TFollowing::Other:
        text += "; no sequence_header_code follows it directly";
        break;
    // Nothing is added when it is unknown what follows, so that the text makes no claim either
    // way.
    case TFollowing::Unknown:
        break;
    }
    return text;
}

// Speaks up only when no sequence was counted and the unclosed one lacks its extension; a single
// counted sequence is enough to keep it silent. The tests run from left to right, so the null
// check and the test of the optional must stay ahead of the accesses they guard.
std::string LikelyCauseText(const TRunResult& result)
{
    if (result.Statistics == nullptr || result.Statistics->Sequences != 0 || !result.Unclosed ||
        !result.Unclosed->NoSequenceExtension)
        return {};
    return "Likely cause: MPEG-1 video; the sequence header in file " +
           std::to_string(result.Unclosed->Start.FileIndex) + " at byte " +
           std::to_string(result.Unclosed->Start.FileOffset) +
           " has no sequence extension after it, and Telvarin checks MPEG-2 video";
}

// Each line depends on its own optional, and the unclosed sequence comes before the unread bytes.
// TextReportLines puts these lines below the status, even when there is no engine.
std::vector<std::string> NotCountedLines(const TRunResult& result)
{
    std::vector<std::string> lines;
    if (result.Unclosed)
        lines.push_back(UnclosedSequenceText(*result.Unclosed));
    if (result.NotRead)
        lines.push_back(NotReadText(*result.NotRead, result.Container));
    return lines;
}

// Words the unclosed sequence differently from UnclosedSequenceText, because its pictures are
// visible on this page, but shares NotReadText with the report.
std::vector<std::string> TimelineEndLines(const TRunResult& result)
{
    std::vector<std::string> lines;
    if (result.Unclosed)
        lines.push_back("The last sequence was not closed by a sequence_end_code: the timeline shows its " +
                        std::to_string(result.Unclosed->Pictures) +
                        (result.Unclosed->Pictures == 1 ? " picture" : " pictures") +
                        ", which the Summary does not count.");
    if (result.NotRead)
        lines.push_back(NotReadText(*result.NotRead, result.Container) + ".");
    return lines;
}

// Collects the lines from top to bottom. The status, the likely cause and the lines on what was
// not counted come before the first return, so a run without statistics still reports them.
std::vector<std::string> TextReportLines(const TRunResult& result, std::size_t width)
{
    std::vector<std::string> lines;
    lines.push_back(ControlLine("Status:", result.Status));
    if (std::string cause = LikelyCauseText(result); !cause.empty())
        lines.push_back(std::move(cause));
    const std::vector<std::string> notCounted = NotCountedLines(result);
    lines.insert(lines.end(), notCounted.begin(), notCounted.end());
    if (result.Statistics == nullptr) {
        // No engine: the window shows only its status line.
        return lines;
    }
    const TStatistics& statistics = *result.Statistics;
    TSummaryTexts texts = BuildSummaryTexts(statistics);
    // Has to run before the lines below are taken from texts, since it changes them. The faults
    // may be null here and are passed on as they are.
    if (result.Container != nullptr)
        AddContainerTexts(texts, *result.Container, result.ContainerFaults);
    lines.push_back(ControlLine("Total:", texts.TotalLabel));
    lines.push_back(ControlLine("Progressive:", texts.ProgressiveLabel));
    // A label that is not set becomes an empty string, which ControlLine turns into the caption
    // alone; the line itself stays in the report.
    lines.push_back(ControlLine("Size:", texts.SizeLabel.value_or("")));
    lines.push_back(ControlLine("Aspect Ratio:", texts.AspectRatioLabel.value_or("")));
    lines.push_back(ControlLine("Frame Rate:", texts.FrameRateLabel.value_or("")));
    if (texts.ErrorLabelVisible)
        lines.push_back(texts.ErrorLabel);
    // The Summary page shows once a sequence has been closed.
    if (statistics.Sequences == 0)
        return lines;
    lines.emplace_back();
    lines.emplace_back("Details");
    lines.insert(lines.end(), texts.SummaryLines.begin(), texts.SummaryLines.end());
    lines.emplace_back();
    lines.emplace_back("Cummulative Stream Errors/Glitches");
    lines.insert(lines.end(), texts.FaultLines.begin(), texts.FaultLines.end());
    // The width reaches the cadence section only; the lines above are not wrapped here.
    const std::vector<std::string> cadences = CadenceSectionLines(statistics, width);
    lines.insert(lines.end(), cadences.begin(), cadences.end());
    return lines;
}

std::string JsonString(std::string_view text)
{
    std::string json;
    // Leaves room for the two quotes; escapes can still make the string grow beyond this.
    json.reserve(text.size() + 2);
    AppendJsonString(json, text);
    return json;
}

std::string JsonReport(const TRunResult& result, const std::vector<std::string>& files)
{
    std::string document;
    TJsonText json(document, false);
    AppendJsonReport(json, result, files);
    return document;
}

std::string JsonReportLine(const TRunResult& result, const std::vector<std::string>& files,
                           std::string_view firstMembers)
{
    std::string line;
    line.reserve(JsonLineReserve + firstMembers.size());
    // The second argument asks for the layout on one line. AppendJsonReport writes the same line
    // breaks in both cases, so it is TJsonText that has to leave them out.
    TJsonText json(line, true);
    AppendJsonReport(json, result, files, firstMembers);
    return line;
}

// The file list goes into the JSON document only. The text form uses the default width, and each
// line gets a '\n', the last one included.
std::string SavedReport(const TRunResult& result, const std::vector<std::string>& files, const std::string& fileName)
{
    if (EndsWithIgnoringCase(fileName, JsonReportExtension))
        return JsonReport(result, files);
    std::string text;
    for (const std::string& line : TextReportLines(result))
        text += line + '\n';
    return text;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending)
{
    // Without this test the start of the comparison below would lie before the beginning of a
    // short text. For "A.JSON" and ".json" it is 6 - 5 = 1, so ".JSON" is compared.
    if (text.size() < ending.size())
        return false;
    return std::equal(
        ending.begin(), ending.end(), text.end() - static_cast<std::ptrdiff_t>(ending.size()), [](char a, char b) {
            // std::tolower is undefined for negative values other than EOF, and a plain char above
            // 0x7F may be negative, hence the casts.
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
}

// The switch has no default and names each end it handles; a run that has not ended falls through
// to the empty string.
std::string RunStatusText(const TAnalysisRun& run)
{
    switch (run.End()) {
    case TRunEnd::Complete:
        return CompleteText(ElapsedText(run.ElapsedMilliseconds()), run.FilesUsed(), run.FileCount());
    case TRunEnd::NoSequenceHeader:
        return NoSequenceHeaderText(ElapsedText(run.ElapsedMilliseconds()));
    case TRunEnd::Failed:
        return ErrorText(run.FailureText(), ElapsedText(run.ElapsedMilliseconds()));
    case TRunEnd::NotEnded:
        break;
    }
    return {};
}

TRunResult RunResultOf(const TAnalysisRun& run, std::string status)
{
    const TTelvarinReader* engine = run.Engine();
    // The values are matched to the fields of TRunResult by position, so a field added or moved
    // there must be added or moved here too. Without an engine the four pointers are null
    // together, which the reports take as "no statistics".
    return {run.Completed(),
            std::move(status),
            run.FilesUsed(),
            engine ? &engine->Statistics : nullptr,
            engine ? &engine->Timeline : nullptr,
            engine ? &engine->Container() : nullptr,
            engine ? engine->ContainerFaults() : nullptr,
            run.UnclosedSequence(),
            run.NotRead()};
}

std::string UnableToWriteText(const std::string& path, const std::string& reason)
{
    return "Unable to write " + path + ": " + reason;
}

} // namespace Telvarin
