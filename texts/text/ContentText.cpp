/*
 * Words the result of the picture check for its different readers: table rows, a one-line summary,
 * report lines, a mend command and JSON. The row functions turn segments and findings into
 * finished cell texts, and the report and the single finding line are built from those rows, so
 * their wording agrees. The JSON goes back to the result itself and writes raw numbers instead of
 * the formatted cells. Nothing here changes the result or keeps state between calls.
 */
#include "text/ContentText.h"

#include <array>

#include "format/NumberFormat.h"
#include "text/TerminalText.h"
#include "text/TimelineJson.h"
#include "text/TimelineText.h"

namespace Telvarin {

namespace {

std::string Count(std::uint64_t value)
{
    return FormatNumber(static_cast<long double>(value), 0);
}

// Takes a fraction, not a percentage: 0.25 becomes 25 before it is formatted.
std::string Share(double share)
{
    return FormatNumber(static_cast<long double>(share) * 100, 1) + " %";
}

// None and a value outside the enum both read "-", which fills a table cell; the JSON tests for
// None itself and writes null.
const char* FieldFirstText(TFieldFirst first)
{
    switch (first) {
    case TFieldFirst::Top:
        return "top";
    case TFieldFirst::Bottom:
        return "bottom";
    case TFieldFirst::None:
        break;
    }
    return "-";
}

// A file name as one shell word.
std::string ShellWord(const std::string& text)
{
    // Only a word made wholly of these characters goes unquoted. An empty name fails the test on
    // purpose and becomes '', since otherwise the argument would vanish from the command.
    if (!text.empty() &&
        text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./+,:=@") ==
            std::string::npos)
        return text;
    std::string quoted = "'";
    // Within single quotes a POSIX shell has no escape, so a quote in the name closes the string,
    // adds \' and opens it again: it's becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

// The suffix is for display only; the JSON gives the bare content name and tells the shift under
// its own key.
std::string ContentSegmentName(const TContentSegment& segment)
{
    std::string name = ContentName(segment.Content);
    if (segment.FieldShifted)
        name += " (field-shifted)";
    return name;
}

TContentSegmentRow ContentSegmentRow(const TContentSegment& segment)
{
    TContentSegmentRow row;
    row.Content = ContentSegmentName(segment);
    row.FieldFirst = FieldFirstText(segment.FieldFirst);
    // A phase has meaning only for hard pulldown, so other contents show the field alone; a
    // pulldown cell reads like "top, phase 2".
    if (segment.Content == TContent::HardPulldown)
        row.FieldFirst += ", phase " + std::to_string(segment.CadencePhase);
    row.FirstPicture = Count(segment.First.Picture);
    row.Pictures = Count(segment.Pictures);
    row.Start = SecondsText(segment.First.Seconds);
    row.TimeCode = TimeCodeText(segment.First.TimeCode);
    row.Flags = FlaggedName(segment.Flags);
    row.Usable = Share(segment.Usable);
    row.Confidence = Share(segment.Confidence);
    return row;
}

TContentFindingRow ContentFindingRow(const TContentFinding& finding)
{
    TContentFindingRow row;
    row.Kind = FindingKindName(finding.Kind);
    row.FirstPicture = Count(finding.First.Picture);
    row.Pictures = Count(finding.Pictures);
    row.Start = SecondsText(finding.First.Seconds);
    row.TimeCode = TimeCodeText(finding.First.TimeCode);
    // File index and offset are written as plain digits rather than through Count, as they
    // identify a place and are not amounts.
    row.File = std::to_string(finding.First.Location.FileIndex);
    row.Offset = std::to_string(finding.First.Location.FileOffset);
    row.Details = finding.Details;
    return row;
}

std::string ContentFindingLine(const TContentFinding& finding)
{
    const TContentFindingRow row = ContentFindingRow(finding);
    return "picture " + row.FirstPicture + " (" + row.Pictures + " pictures, " + row.TimeCode + "): " + row.Details;
}

// An empty result means that the finding has no mend, and callers test for that. Mend goes in
// unquoted, so it can hold several arguments, while each file name is quoted as one word. OUT is a
// literal word that the user replaces with an output name.
std::string ContentMendCommand(const TContentFinding& finding, const std::vector<std::string>& files)
{
    if (finding.Mend.empty())
        return {};
    std::string command = "telvarin-fix " + finding.Mend + " -o OUT";
    for (const std::string& file : files)
        command += " " + ShellWord(file);
    return command;
}

std::string ContentDecodedText(const TContentResult& result)
{
    std::string text = std::string(ContentModeName(result.Mode)) + ": " + Count(result.PicturesDecoded) + " of " +
                       Count(result.PicturesShown) + " pictures decoded";
    // The damaged pictures are mentioned only when there are some, so the usual text ends after
    // "decoded".
    if (result.PicturesNotDecoded != 0)
        text += ", " + Count(result.PicturesNotDecoded) + " damaged";
    return text;
}

std::string ContentProgressText(std::uint64_t done, std::uint64_t total)
{
    return "Decoding pictures: " + Count(done) + " of " + Count(total);
}

TVerdictFinding ContentVerdictFinding(const TContentResult& result)
{
    TVerdictFinding found;
    // Only these two kinds weigh on the verdict; the other findings still appear in the report and
    // the JSON.
    for (const TContentFinding& finding : result.Findings)
        if (finding.Kind == TFindingKind::FieldOrder || finding.Kind == TFindingKind::InterlacedFlaggedProgressive)
            found.Add(finding.First);
    // A check that failed counts as one more finding, but there is no picture to point to, so the
    // count is raised directly and no position is added.
    if (!result.Failure.empty())
        ++found.Count;
    return found;
}

std::string ContentLineText(const TContentResult& result)
{
    // A failure replaces the whole line, so shares from a partly finished check are not shown
    // here. The full report does list them, beside a "Not finished" line.
    if (!result.Failure.empty())
        return "pictures: not checked (" + TerminalText(result.Failure) + ")";
    std::array<std::uint64_t, ContentKinds> pictures{};
    std::uint64_t total = 0;
    for (const TContentSegment& segment : result.Segments) {
        // The enum value is the index, so the values of TContent must run from 0 to below
        // ContentKinds. Segments of the same content are added up wherever they lie.
        pictures[static_cast<std::size_t>(segment.Content)] += segment.Pictures;
        total += segment.Pictures;
    }
    std::string text = "pictures:";
    bool first = true;
    // Shares are of the pictures in all segments: 300 of one kind and 100 of another give 75 and
    // 25 percent. A total of 0 skips the loop and so keeps the division from running on it.
    for (std::size_t kind = 0; kind < ContentKinds && total != 0; ++kind) {
        if (pictures[kind] == 0)
            continue;
        text += std::string(first ? " " : ", ") + ContentName(static_cast<TContent>(kind)) + " " +
                Share(static_cast<double>(pictures[kind]) / static_cast<double>(total));
        first = false;
    }
    // Still true only if no content was written, which is the case without segments or when they
    // hold no pictures.
    if (first)
        text += " none";
    std::array<std::uint64_t, FindingKinds> findings{};
    for (const TContentFinding& finding : result.Findings)
        ++findings[static_cast<std::size_t>(finding.Kind)];
    // Findings are tallied by kind and follow in enum order, each after a semicolon; kinds with
    // none are left out.
    for (std::size_t kind = 0; kind < FindingKinds; ++kind)
        if (findings[kind] != 0)
            text += "; " + std::string(FindingKindName(static_cast<TFindingKind>(kind))) + " " +
                    std::to_string(findings[kind]);
    return text;
}

std::vector<std::string> ContentReportLines(const TContentResult& result, const std::vector<std::string>& files)
{
    std::vector<std::string> lines;
    lines.emplace_back(ContentSectionTitle);
    lines.push_back("Decoded: " + ContentDecodedText(result));
    if (!result.Failure.empty())
        lines.push_back("Not finished: " + TerminalText(result.Failure));

    lines.emplace_back();
    lines.push_back("Segments: " + Count(result.Segments.size()));
    // The header is the first row, so AlignColumns takes its width into account with the data.
    // Each row must keep the order of these nine titles.
    std::vector<std::vector<std::string>> rows = {{"Content", "Field first", "First picture", "Pictures", "Start (s)",
                                                   "Time code", "Flags", "Usable", "Confidence"}};
    for (const TContentSegment& segment : result.Segments) {
        const TContentSegmentRow r = ContentSegmentRow(segment);
        rows.push_back({r.Content, r.FieldFirst, r.FirstPicture, r.Pictures, r.Start, r.TimeCode, r.Flags, r.Usable,
                        r.Confidence});
    }
    // One flag per column, true for the number columns; a column added to the rows needs its flag
    // here too.
    for (std::string& line : AlignColumns(rows, {false, false, true, true, true, false, false, true, true}))
        lines.push_back(std::move(line));

    lines.emplace_back();
    lines.push_back("Findings: " + Count(result.Findings.size()));
    // The vector is used again for the second table, and the assignment drops all the segment
    // rows.
    rows = {{"Kind", "First picture", "Pictures", "Start (s)", "Time code", "File", "Offset", "Details"}};
    for (const TContentFinding& finding : result.Findings) {
        const TContentFindingRow r = ContentFindingRow(finding);
        rows.push_back({r.Kind, r.FirstPicture, r.Pictures, r.Start, r.TimeCode, r.File, r.Offset, r.Details});
    }
    for (std::string& line : AlignColumns(rows, {false, true, true, true, false, true, true, false}))
        lines.push_back(std::move(line));
    // Only the first finding that has a mend prints its command; later ones are passed over, so
    // the report ends with at most one.
    bool mended = false;
    for (const TContentFinding& finding : result.Findings) {
        const std::string command = ContentMendCommand(finding, files);
        if (command.empty() || mended)
            continue;
        lines.emplace_back();
        lines.push_back("To set the flags as the pictures show them: " + TerminalText(command));
        mended = true;
    }
    return lines;
}

// Writes one object as a value: the caller supplies the key before it and whatever follows the
// closing brace. The indentation is fixed in the strings and fits an object one level deep.
void AppendJsonContent(TJsonText& json, const TContentResult& result)
{
    json << "{\n    \"mode\": ";
    json.String(ContentModeName(result.Mode))
        << ",\n    \"pictures\": " << result.PicturesShown << ",\n    \"pictures_decoded\": " << result.PicturesDecoded
        << ",\n    \"pictures_damaged\": " << result.PicturesNotDecoded << ",\n    \"noise_floor\": ";
    json.Number(result.NoiseFloor) << ",\n    \"failure\": ";
    // null tells a finished check from one that failed, so a reader need not compare with an empty
    // string.
    if (result.Failure.empty())
        json << "null";
    else
        json.String(result.Failure);
    json << ",\n    \"segments\": [";
    // Each element writes the separator before itself, with a comma for all but the first. No
    // trailing comma can arise, and an empty list closes as [].
    bool first = true;
    for (const TContentSegment& segment : result.Segments) {
        json << (first ? "\n      " : ",\n      ") << "{\"first_picture\": " << segment.First.Picture
             << ", \"pictures\": " << segment.Pictures << ", \"start_seconds\": ";
        json.Number(segment.First.Seconds) << ", \"content\": ";
        json.String(ContentName(segment.Content))
            << ", \"field_shifted\": " << segment.FieldShifted << ", \"field_first\": ";
        if (segment.FieldFirst == TFieldFirst::None)
            json << "null";
        else
            json.String(FieldFirstText(segment.FieldFirst));
        // The key is missing, not null, for every other content, so a reader must test whether it
        // is there.
        if (segment.Content == TContent::HardPulldown)
            json << ", \"cadence_phase\": " << segment.CadencePhase;
        json << ", \"flags\": ";
        json.String(FlaggedName(segment.Flags)) << ", \"usable\": ";
        json.Number(segment.Usable) << ", \"confidence\": ";
        json.Number(segment.Confidence) << "}";
        first = false;
    }
    json << "],\n    \"findings\": [";
    // Has to be set again, since the segment loop leaves it false and the list of findings would
    // then open with a comma.
    first = true;
    for (const TContentFinding& finding : result.Findings) {
        json << (first ? "\n      " : ",\n      ") << "{\"kind\": ";
        json.String(FindingKindName(finding.Kind)) << ", \"first_picture\": " << finding.First.Picture
                                                   << ", \"pictures\": " << finding.Pictures << ", \"start_seconds\": ";
        json.Number(finding.First.Seconds) << ", \"time_code\": ";
        AppendJsonTimeCode(json, finding.First.TimeCode);
        json << ", \"file_index\": " << finding.First.Location.FileIndex
             << ", \"offset\": " << finding.First.Location.FileOffset << ", \"details\": ";
        json.String(finding.Details) << ", \"mend\": ";
        // As with the failure, an empty Mend is written as null. The JSON gives only the mend
        // arguments, without program or file names.
        if (finding.Mend.empty())
            json << "null";
        else
            json.String(finding.Mend);
        json << "}";
        first = false;
    }
    json << "]\n  }";
}

} // namespace Telvarin
