/*
 * Turns the engine's statistics, file positions and times into the texts of the progress display.
 * BuildSummaryTexts sets the short labels and passes the same TSummaryTexts on to be filled with
 * the Summary and fault lines. Two row tables, for aspect ratios and frame rates, drive both the
 * Summary listing and the lookup of a single code's label, so the wording agrees in both.
 * ProgressPercent works apart from the statistics, on file sizes that must be in the units
 * FileSizeUnits returns.
 */
#include "ProgressText.h"

#include <algorithm>

#include "analysis/Statistics.h"
#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "syntax/FrameRate.h"

namespace Telvarin {

namespace {

// Shared by FileSizeUnits and ProgressPercent, so that sizes and read positions are measured in
// the same unit.
constexpr std::uint64_t BytesPerUnit = 1000;
constexpr int FullPercent = 100;
// Above this many units the bar divides by total / 100 so that the product
// done * 100 of small runs is not needed.
constexpr std::uint64_t LargeTotalUnits = 0xFFFF;
constexpr std::uint32_t MillisecondsPerSecond = 1000;
constexpr int GridHeaderRows = 1;
// The grid keeps two rows while there is no cadence to list: the header and an empty one.
constexpr int ResetGridRows = 2;

constexpr const char* MultipleText = "multiple (see Summary)";
constexpr const char* WithoutErrorsText = " Sequences without errors (";

// One category of a Summary listing. Index serves twice: CategoryLabel compares it with a stream's
// code, and ListCategories uses it as the subscript into the counts.
struct TCategoryRow {
    unsigned Index;     // into AspectRatios / FrameRates
    std::string Label;  // the progress panel's label
    std::string Prefix; // the Summary line's prefix
};

// aspect_ratio_information values (ISO/IEC 13818-2, Table 6-3) in the
// order the Summary lists them.
const TCategoryRow AspectRatioRows[] = {
    {2, "4:3", "4:3 Aspect Ratio: "}, {3, "16:9", "16:9 Aspect Ratio: "},       {4, "2.21", "2.21 Aspect Ratio: "},
    {1, "1:1", "1:1 Aspect Ratio: "}, {0, "unknown", "Unknown Aspect Ratio: "},
};

// A frame_rate_code of ISO/IEC 13818-2's Table 6-4 (FrameRate.h) and its name.
TCategoryRow FrameRateRow(std::uint32_t frame_rate_code)
{
    // The code is used as a subscript without a range check, so pass only codes that FrameRates
    // has an entry for.
    const std::string label = FrameRates[frame_rate_code].Label;
    return {frame_rate_code, label, "Frame Rate " + label + ": "};
}

// frame_rate_code values in listing order.
const TCategoryRow FrameRateRows[] = {
    FrameRateRow(FrameRate2997), FrameRateRow(FrameRate30), FrameRateRow(FrameRate23976),
    FrameRateRow(FrameRate24),   FrameRateRow(FrameRate25), FrameRateRow(FrameRate5994),
    FrameRateRow(FrameRate60),   FrameRateRow(FrameRate50), {0, "unknown", "Unknown Frame Rate: "},
};

// Finds the label by a linear search, since the rows stand in listing order and not in code order.
// A code without a row gets the last row's label, so "unknown" has to stay last in both tables.
template <std::size_t N> std::string CategoryLabel(const TCategoryRow (&rows)[N], std::uint32_t code)
{
    for (const TCategoryRow& row : rows)
        if (row.Index == code)
            return row.Label;
    return rows[N - 1].Label;
}

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

// The first category names itself, every further one makes it "multiple".
void NameCategory(std::string& label, const std::string& name)
{
    // An empty label means that nothing was named yet. With "4:3" and then "16:9" the label goes
    // from "4:3" to "multiple (see Summary)" and stays there for further names.
    label = label.empty() ? name : MultipleText;
}

std::string CountLine(const std::string& prefix, std::uint32_t count, std::uint32_t whole)
{
    return prefix + Number(count) + WithoutErrorsText + FormatPercent(count, whole) + "%)";
}

// Appends one line for each category that occurs and returns the label for the panel: the name if
// just one occurs, the "multiple" text if several do, and an empty string if none does. The counts
// array must reach up to the highest Index in the rows.
std::string ListCategories(const TCategoryRow* rows, std::size_t rowCount, const std::uint32_t* counts,
                           std::uint32_t whole, std::vector<std::string>& lines)
{
    std::string label;
    for (std::size_t i = 0; i < rowCount; ++i) {
        const std::uint32_t count = counts[rows[i].Index];
        if (count == 0)
            continue;
        NameCategory(label, rows[i].Label);
        lines.push_back(CountLine(rows[i].Prefix, count, whole));
    }
    return label;
}

// Each half is left out when its own total is 0, which also avoids a percentage of nothing; the
// comma appears only between two halves. With neither, the label is empty.
std::string ProgressiveLabelText(const TStatistics& s)
{
    std::string text;
    if (s.SequencesWithoutErrors > 0)
        text += FormatPercent(s.ProgressiveSequences, s.SequencesWithoutErrors) + "% of Sequences";
    if (s.SequencesWithoutErrors > 0 && s.FramesWithoutErrors > 0)
        text += ", ";
    if (s.FramesWithoutErrors > 0)
        text += FormatPercent(s.ProgressiveFrames, s.FramesWithoutErrors) + "% of Frames";
    return text;
}

// Fills the Summary lines from top to bottom and, on the way, the three optional labels, because
// the loop that lists the categories also finds out whether there is one or several.
void AddSummaryLines(const TStatistics& s, TSummaryTexts& texts)
{
    std::vector<std::string>& lines = texts.SummaryLines;
    lines.push_back("Sequences: " + Number(s.SequencesWithoutErrors) + " without errors, " + Number(s.Sequences) +
                    " total");
    lines.push_back("Pictures:  " + Number(s.PicturesWithoutErrors) + " without errors, " + Number(s.Pictures) +
                    " total");
    lines.push_back("Frames:    " + Number(s.FramesWithoutErrors) + " without errors, " + Number(s.Frames) + " total");
    lines.push_back("");
    lines.push_back("Progressive Sequences: " + Number(s.ProgressiveSequences) + " without errors");
    lines.push_back("Progressive Frames:    " + Number(s.ProgressiveFrames) + " without errors");
    if (s.SequencesWithoutErrors > 0)
        lines.push_back(FormatPercent(s.ProgressiveSequences, s.SequencesWithoutErrors) +
                        "% of Sequences without errors are progressive");
    if (s.FramesWithoutErrors > 0)
        lines.push_back(FormatPercent(s.ProgressiveFrames, s.FramesWithoutErrors) +
                        "% of Frames without errors are progressive");

    // Sizes, aspect ratios and frame rates are all given as shares of the sequences without
    // errors, not of all sequences. Returning at 0 leaves the three optional labels as nullopt.
    const std::uint32_t whole = s.SequencesWithoutErrors;
    if (whole == 0)
        return; // the size, aspect and frame-rate labels keep their text

    lines.push_back("");
    std::string sizeLabel;
    for (const auto& [size, count] : s.Sizes.Entries) {
        const std::string name = Number(size.first) + "x" + Number(size.second);
        NameCategory(sizeLabel, name);
        lines.push_back(CountLine("Size " + name + ": ", count, whole));
    }
    if (s.Sizes.OtherCount > 0)
        lines.push_back(CountLine("Other Sizes: ", s.Sizes.OtherCount, whole));
    texts.SizeLabel = sizeLabel;

    texts.AspectRatioLabel = ListCategories(AspectRatioRows, std::size(AspectRatioRows), s.AspectRatios, whole, lines);
    texts.FrameRateLabel = ListCategories(FrameRateRows, std::size(FrameRateRows), s.FrameRates, whole, lines);
}

// Sequence faults come first because their list replaces the contents of lines, while picture
// faults are appended after a blank line. "None" is added only when neither set has left a line.
void AddFaultLines(const TStatistics& s, std::vector<std::string>& lines)
{
    if (s.SequenceFaults != 0)
        lines = ListSequenceFaults(s.SequenceFaults);
    if (s.PictureFaults != 0) {
        lines.push_back("");
        // The returned vector lives until the loop ends, so its strings can be moved out instead
        // of copied.
        for (std::string& line : ListPictureFaults(s.PictureFaults))
            lines.push_back(std::move(line));
    }
    if (lines.empty())
        lines.push_back("None");
}

// One row per listed cadence, one for the header and one more if others were counted together: 3
// entries with an OtherCount above 0 give 5 rows.
int CadenceRows(const TStatistics& s)
{
    const std::size_t entries = s.Cadences.Entries.size();
    if (entries == 0)
        return ResetGridRows;
    int rows = static_cast<int>(entries) + GridHeaderRows;
    if (s.Cadences.OtherCount > 0)
        ++rows;
    return rows;
}

} // namespace

TSummaryTexts BuildSummaryTexts(const TStatistics& statistics)
{
    const TStatistics& s = statistics;
    TSummaryTexts texts;
    texts.TotalLabel = Number(s.Sequences) + " Sequences, " + Number(s.Pictures) + " Pictures";
    texts.ProgressiveLabel = ProgressiveLabelText(s);
    // Only sequence faults show this label. Picture faults alone leave it hidden, though they
    // still appear in the fault lines.
    texts.ErrorLabelVisible = s.SequenceFaults != 0;
    texts.ErrorLabel = SequenceHasErrors(s.SequenceFaults) ? "STREAM ERRORS" : "STREAM GLITCHES";
    AddSummaryLines(s, texts);
    AddFaultLines(s, texts.FaultLines);
    texts.CadenceRowCount = CadenceRows(s);
    texts.CadenceTabVisible = !s.Cadences.Entries.empty();
    return texts;
}

std::vector<std::string> ListSequenceFaults(std::uint16_t faults)
{
    return SequenceFaultMessages(faults);
}

std::vector<std::string> ListPictureFaults(std::uint32_t faults)
{
    return PictureFaultMessages(faults);
}

// Adds the units read of the current file to the running sum at its start. With sizes {5, 3} and
// starts {0, 5, 8}, file 1 at byte 2000 gives done = 5 + 2 = 7 and (700 + 1) / 9 = 77 percent.
int ProgressPercent(const std::vector<std::uint64_t>& fileSizes, const std::vector<std::uint64_t>& fileStarts,
                    int fileIndex, std::uint64_t filePosition)
{
    const int count = static_cast<int>(fileSizes.size());
    // fileStarts needs one entry more than fileSizes, the last being the total. Lists that do not
    // match give a full bar instead of a read past their end.
    if (fileIndex >= count || fileStarts.size() != fileSizes.size() + 1)
        return FullPercent;
    // The engine reports -1 before it opened its first file.
    const std::size_t index = static_cast<std::size_t>(std::max(fileIndex, 0));
    const std::uint64_t total = fileStarts[fileSizes.size()];
    std::uint64_t done = fileStarts[index];
    const std::uint64_t unitsRead = filePosition / BytesPerUnit;
    // The minimum keeps a position beyond the file's counted size from running into the next
    // file's share.
    if (unitsRead > 0)
        done += std::min(unitsRead, fileSizes[index]);
    std::uint64_t percent;
    // For a total of 100,000 units with 50,000 done this is 50,001 / 1000 = 50. In the other
    // branch, total + 1 keeps the divisor from being 0.
    if (total > LargeTotalUnits)
        percent = (done + 1) / (total / FullPercent);
    else
        percent = (done * FullPercent + 1) / (total + 1);
    return static_cast<int>(std::min<std::uint64_t>(percent, FullPercent));
}

std::uint64_t FileSizeUnits(std::uint64_t bytes)
{
    // Whole units, rounded down: 2500 bytes give 2, while 0 and 999 bytes both give 1.
    const std::uint64_t units = bytes / BytesPerUnit;
    return units == 0 ? 1 : units;
}

std::string ElapsedText(std::uint32_t milliseconds)
{
    constexpr int FractionDigits = 3;
    std::string fraction = Number(milliseconds % MillisecondsPerSecond);
    // Pads with zeros on the left: 12034 ms leaves a remainder of 34, which becomes "034". The
    // remainder is below 1000, so it has at most three digits and the subtraction cannot wrap.
    fraction.insert(0, FractionDigits - fraction.size(), '0');
    return Number(milliseconds / MillisecondsPerSecond) + "." + fraction + " seconds";
}

std::string ReadingText(const std::string& fileName)
{
    return "Reading " + fileName;
}

std::string CompleteText(const std::string& elapsed, int usedFiles, int fileCount)
{
    std::string text = "Complete: Total time " + elapsed;
    // The note appears only when the counts differ; a single used file reads "first file" without
    // a number.
    if (usedFiles != fileCount) {
        text += " (only used first ";
        if (usedFiles > 1)
            text += std::to_string(usedFiles) + " files)";
        else
            text += "file)";
    }
    return text;
}

std::string ErrorText(const std::string& what, const std::string& elapsed)
{
    return "ERROR: " + what + " (Total time " + elapsed + ")";
}

std::string NoSequenceHeaderText(const std::string& elapsed)
{
    return ErrorText("No sequence_header found", elapsed);
}

std::string IllegalTransitionText(const std::string& fromName, const std::string& toName)
{
    return "Illegal transition: " + fromName + " to " + toName;
}

std::string UnableToOpenText(const std::string& path)
{
    return "Unable to open " + path;
}

std::string AspectRatioLabel(std::uint32_t aspect_ratio_information)
{
    // A code that no row lists, such as 7, falls through to the last row and reads "unknown".
    return CategoryLabel(AspectRatioRows, aspect_ratio_information);
}

std::string FrameRateLabel(std::uint32_t frame_rate_code)
{
    return CategoryLabel(FrameRateRows, frame_rate_code);
}

} // namespace Telvarin
