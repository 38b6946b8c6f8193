#include "CadenceNames.h"

#include <optional>

#include "analysis/Cadence.h"
#include "analysis/DisplayModel.h"
#include "analysis/Statistics.h"
#include "syntax/Pulldown.h"
#include "text/CadenceGeometry.h"

namespace Telvarin {

namespace {

constexpr char TopFieldLetter = 'T';
constexpr char BottomFieldLetter = 'B';
constexpr char FrameLetter = 'F';
constexpr const char* BlankPosition = "-";

constexpr std::size_t PulldownLongFields = 3;
constexpr std::size_t PulldownShortFields = 2;
constexpr std::size_t PulldownMinimumFrames = 2; // one of each length

constexpr std::size_t RowIndent = 2;

const char* FieldOrder(bool topFieldFirst)
{
    return topFieldFirst ? "TFF" : "BFF";
}

// The fields a picture shows, in time order, as the display model gives
// them: T, B, or F for each showing of a progressive sequence's frame.
std::string FieldsShown(const TCadenceCell& cell)
{
    std::string fields;
    for (const TShownField field :
         DisplayedFields(cell.Structure, cell.progressive_sequence, cell.top_field_first, cell.repeat_first_field)) {
        switch (field) {
        case TShownField::Top:
            fields += TopFieldLetter;
            break;
        case TShownField::Bottom:
            fields += BottomFieldLetter;
            break;
        case TShownField::Frame:
            fields += FrameLetter;
            break;
        }
    }
    return fields;
}

// The fields a frame of the 3:2 cycle (Pulldown.h) shows: "TBT", "BT",
// "BTB" or "TB".
std::string CycleFields(const TPulldownPhase& phase)
{
    std::string fields;
    bool top = phase.top_field_first;
    for (std::size_t i = 0; i < (phase.repeat_first_field ? PulldownLongFields : PulldownShortFields); ++i, top = !top)
        fields += top ? TopFieldLetter : BottomFieldLetter;
    return fields;
}

// The pictures of a cadence up to the last position that holds one.
std::vector<TCadenceCell> RowCells(const TCadence& cadence)
{
    std::vector<TCadenceCell> cells;
    std::size_t used = 0;
    for (unsigned position = 0; position < CadencePositions; ++position) {
        cells.push_back(CadenceCellAt(cadence, position));
        if (cells.back().CodingType != 0)
            used = cells.size();
    }
    cells.resize(used);
    return cells;
}

bool AllOf(const std::vector<TCadenceCell>& cells, bool (*test)(const TCadenceCell&))
{
    for (const TCadenceCell& cell : cells)
        if (!test(cell))
            return false;
    return true;
}

bool IsFrame(const TCadenceCell& cell)
{
    return cell.Structure == FramePicture;
}

bool IsField(const TCadenceCell& cell)
{
    return cell.Structure == TopField || cell.Structure == BottomField;
}

bool ShownOnce(const TCadenceCell& cell)
{
    return !cell.repeat_first_field;
}

bool IsProgressiveFrame(const TCadenceCell& cell)
{
    return cell.progressive_frame;
}

// Frame pictures each shown as two fields in one field order: "2:2 pulldown"
// when every frame is progressive (film at the field rate's half),
// "interlaced" otherwise. Empty when the field order changes.
std::string TwoFieldName(const std::vector<TCadenceCell>& cells)
{
    const bool topFirst = cells.front().top_field_first;
    for (const TCadenceCell& cell : cells)
        if (cell.top_field_first != topFirst)
            return {};
    const char* kind = AllOf(cells, IsProgressiveFrame) ? "2:2 pulldown " : "interlaced ";
    return kind + std::string(FieldOrder(topFirst));
}

// 3:2 pulldown: progressive frames shown alternately as three and two
// fields, every field of the opposite parity to the one before, over at
// least two frames. The row then follows the cycle of four frames
// T B T | B T | B T B | T B from some point on. Its phase is the display
// position (0 to 3) that the first T B T frame holds in the row, or would
// hold in a row too short to reach it: phase 0 starts with T B T, phase 1
// with T B, phase 2 with B T B and phase 3 with B T.
std::string PulldownName(const std::vector<TCadenceCell>& cells)
{
    if (cells.size() < PulldownMinimumFrames || !AllOf(cells, IsProgressiveFrame))
        return {};
    std::string allFields;
    std::size_t previousCount = 0;
    for (const TCadenceCell& cell : cells) {
        const std::string fields = FieldsShown(cell);
        if (fields.size() != PulldownLongFields && fields.size() != PulldownShortFields)
            return {};
        if (fields.size() == previousCount)
            return {};
        previousCount = fields.size();
        allFields += fields;
    }
    for (std::size_t i = 1; i < allFields.size(); ++i)
        if (allFields[i] == allFields[i - 1])
            return {};
    const std::string first = FieldsShown(cells.front());
    for (std::uint32_t phase = 0; phase < PulldownPhases; ++phase)
        if (first == CycleFields(PulldownCycle[(PulldownPhases - phase) % PulldownPhases]))
            return "3:2 pulldown phase " + std::to_string(phase);
    return {};
}

// Field pictures in pairs of opposite parity, every pair in the same order.
std::string FieldPicturesName(const std::vector<TCadenceCell>& cells)
{
    if (cells.size() % 2 != 0)
        return {};
    const bool topFirst = cells.front().Structure == TopField;
    for (std::size_t i = 0; i < cells.size(); i += 2) {
        const bool pairTopFirst = cells[i].Structure == TopField;
        if (pairTopFirst != topFirst || cells[i].Structure == cells[i + 1].Structure)
            return {};
    }
    return "field pictures " + std::string(FieldOrder(topFirst));
}

std::optional<std::string> NonEmpty(std::string name)
{
    if (name.empty())
        return std::nullopt;
    return name;
}

} // namespace

// The name rests on the recorded positions up to the last picture; a blank
// position among them (a coding type that reads 0) makes the row irregular.
// - A progressive sequence whose frames are each shown once (no
//   repeat_first_field): "progressive".
// - Otherwise frame pictures only:
//   - none repeats a field: "2:2 pulldown" when all are progressive frames,
//     else "interlaced", each with the one field order (top_field_first)
//     of all frames;
//   - else "3:2 pulldown" with its phase (see PulldownName).
// - Field pictures only, in pairs of opposite parity with the same parity
//   first in every pair: "field pictures" with that order.
// - Anything else, a mix of frame and field pictures or a change of field
//   order included: "irregular".
std::string CadenceName(const TCadence& cadence)
{
    const std::vector<TCadenceCell> cells = RowCells(cadence);
    if (cells.empty())
        return CadenceNameIrregular;
    for (const TCadenceCell& cell : cells)
        if (cell.CodingType == 0)
            return CadenceNameIrregular;

    std::optional<std::string> name;
    if (cadence.ProgressiveSequence) {
        if (AllOf(cells, IsFrame) && AllOf(cells, ShownOnce))
            name = CadenceNameProgressive;
    }
    else if (AllOf(cells, IsFrame)) {
        name = NonEmpty(AllOf(cells, ShownOnce) ? TwoFieldName(cells) : PulldownName(cells));
    }
    else if (AllOf(cells, IsField)) {
        name = NonEmpty(FieldPicturesName(cells));
    }
    return name.value_or(CadenceNameIrregular);
}

std::string CadencePositionText(const TCadenceCell& cell)
{
    const TCadenceCellDrawing drawing = CadenceCellDrawing(cell);
    if (drawing.Empty)
        return {};
    return drawing.Letter + ":" + FieldsShown(cell);
}

std::vector<std::string> CadenceRowWords(const TCadence& cadence)
{
    std::vector<std::string> words;
    for (const TCadenceCell& cell : RowCells(cadence)) {
        std::string text = CadencePositionText(cell);
        words.push_back(text.empty() ? BlankPosition : std::move(text));
    }
    return words;
}

std::vector<std::string> WrapWords(const std::vector<std::string>& words, std::size_t width, std::size_t indent)
{
    std::vector<std::string> lines;
    const std::string lead(indent, ' ');
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += line.empty() ? lead : " ";
        line += word;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

std::vector<std::string> CadenceSectionLines(const TStatistics& statistics, std::size_t width)
{
    const auto& histogram = statistics.Cadences;
    std::vector<std::string> lines;
    if (histogram.Entries.empty())
        return lines;
    // The count cell's two texts, as in the Summary's size lines.
    const auto countText = [&](std::uint32_t count) {
        std::string text = CadenceCountText(count) + " Sequences without errors";
        const std::string share = CadenceShareText(count, statistics.SequencesWithoutErrors);
        if (!share.empty())
            text += " " + share;
        return text;
    };
    lines.emplace_back();
    lines.emplace_back("Cadences");
    lines.emplace_back("Each picture in display order: coding type, then the fields it shows in time");
    lines.emplace_back("order (T top field, B bottom field, F whole frame of a progressive sequence)");
    std::size_t number = 0;
    for (const auto& [cadence, count] : histogram.Entries) {
        ++number;
        lines.push_back("Cadence " + std::to_string(number) + ": " + countText(count));
        lines.push_back(std::string(RowIndent, ' ') + "Name: " + CadenceName(cadence));
        lines.push_back(std::string(RowIndent, ' ') +
                        "Progressive sequence: " + (cadence.ProgressiveSequence ? "yes" : "no"));
        const std::vector<std::string> row = WrapWords(CadenceRowWords(cadence), width, RowIndent);
        lines.insert(lines.end(), row.begin(), row.end());
    }
    if (histogram.OtherCount > 0)
        lines.push_back("Other Cadences: " + countText(histogram.OtherCount));
    return lines;
}

} // namespace Telvarin
