/*
 * Describes a repair in text lines: what a plan changes, or would change in a dry run, and how the
 * stream's facts compare before and after. RepairPlanLines walks the plan from totals to single
 * pictures and leaves out sections that have nothing to tell. BeforeAfterLines condenses two sets
 * of run facts with the same helpers, so both columns are worded alike, and then lays them out as
 * a table.
 */
#include "RepairText.h"

#include <algorithm>
#include <array>

#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "text/CadenceNames.h"
#include "text/TimelineText.h"

namespace Telvarin {

namespace {

constexpr double Percent = 100;
constexpr int ShareDecimals = 1;
// Cadences named per side.
constexpr std::size_t CadencesShown = 3;
constexpr std::size_t LabelWidth = 22;
constexpr std::size_t ColumnWidth = 37;
constexpr std::size_t ColumnGap = 2; // blanks at least between two columns

// The location as input name and byte offset. The negative index is tested first, since the cast
// to an unsigned type would turn it into a huge number; an index outside the inputs gives "-".
std::string Place(const TLocation& at, const std::vector<std::string>& inputs)
{
    if (at.FileIndex < 0 || static_cast<std::size_t>(at.FileIndex) >= inputs.size())
        return "-";
    return inputs[static_cast<std::size_t>(at.FileIndex)] + " offset " + std::to_string(at.FileOffset);
}

// Fills up with blanks on the right. A text already at or over the width comes back uncut, so a
// column that must not touch the next needs a width chosen to fit.
std::string Padded(std::string text, std::size_t width)
{
    if (text.size() < width)
        text.append(width - text.size(), ' ');
    return text;
}

// Different cadences can share a name, so names are compared and not cadences: each is listed
// once, in the order of facts.Cadences, until CadencesShown is reached.
std::string CadenceNames(const TRunFacts& facts)
{
    std::string text;
    std::vector<std::string> names;
    for (const auto& [cadence, count] : facts.Cadences) {
        const std::string name = CadenceName(cadence);
        if (names.size() < CadencesShown && std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    }
    for (const std::string& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// A value of a change: time codes as hh:mm:ss:ff (';' before the pictures
// of a drop-frame one), the others as numbers.
std::string ValueText(TRepairFlag flag, std::uint32_t value)
{
    if (flag != rfTimeCode)
        return std::to_string(value);
    TTimeCode code;
    code.Present = true;
    // Unpacks a 25-bit time code: drop-frame flag in bit 24, hours from bit 19, minutes from 13,
    // seconds from 6, pictures from 0. Bit 12, between minutes and seconds, is skipped. 544964
    // gives 1 hour, 2 minutes, 3 seconds and 4 pictures.
    code.drop_frame_flag = (value >> 24 & 1u) != 0;
    code.hours = static_cast<std::uint8_t>(value >> 19 & 0x1Fu);
    code.minutes = static_cast<std::uint8_t>(value >> 13 & 0x3Fu);
    code.seconds = static_cast<std::uint8_t>(value >> 6 & 0x3Fu);
    code.pictures = static_cast<std::uint8_t>(value & 0x3Fu);
    return TimeCodeText(code);
}

// Counts kinds of fault, not how often each occurred: one per message of the two fault sets and
// one per container entry that is not 0.
std::size_t FaultCount(const TRunFacts& facts)
{
    std::size_t count =
        SequenceFaultMessages(facts.SequenceFaults).size() + PictureFaultMessages(facts.PictureFaults).size();
    for (const std::uint64_t kind : facts.ContainerFaults)
        count += kind != 0 ? 1 : 0;
    return count;
}

} // namespace

std::vector<std::string> RepairPlanLines(const TRepairPlan& plan, const std::vector<std::string>& inputs, bool dryRun)
{
    std::vector<std::string> lines;
    // dryRun changes just this opening word; the rest of the text is the same for a plan and for a
    // finished repair.
    lines.push_back(std::string(dryRun ? "Would change" : "Changed") + ": " + std::to_string(plan.TotalChanged()) +
                    " flags in " + std::to_string(plan.Pictures) + " pictures, " + std::to_string(plan.Sequences) +
                    " sequences, " + std::to_string(plan.Groups) + " groups of pictures");
    // The flag's number is also its place in plan.Changed, so the kinds are listed in the order of
    // TRepairFlag.
    for (std::size_t flag = 0; flag < RepairFlagKinds; ++flag) {
        if (plan.Changed[flag] != 0)
            lines.push_back("  " + Padded(RepairFlagName(static_cast<TRepairFlag>(flag)), LabelWidth) +
                            std::to_string(plan.Changed[flag]));
    }
    if (!plan.FirstChanges.empty()) {
        lines.push_back("First changes:");
        for (const TRepairChange& change : plan.FirstChanges)
            lines.push_back("  picture " + std::to_string(change.Picture) + ", " + Place(change.Location, inputs) +
                            ": " + RepairFlagName(change.Flag) + " " + ValueText(change.Flag, change.OldValue) +
                            " -> " + ValueText(change.Flag, change.NewValue));
    }
    if (plan.LeftCount != 0) {
        // The total comes from LeftCount, while the lines below it show only the pictures kept in
        // FirstLeft.
        lines.push_back("Left unrepaired: " + std::to_string(plan.LeftCount) + " pictures");
        for (const TRepairLeft& left : plan.FirstLeft)
            lines.push_back("  picture " + std::to_string(left.Picture) + ", " + Place(left.Location, inputs) + ": " +
                            left.Reason);
    }
    if (plan.StoppedAtEndCode)
        lines.push_back("Read up to the sequence_end_code at " + Place(*plan.StoppedAtEndCode, inputs) +
                        ", as the analysis reads; the sequences after it are copied as they are "
                        "(--through-end-codes reads on)");
    if (plan.TotalChanged() == 0)
        lines.push_back("Nothing to change: the input already has these flags");
    return lines;
}

// Each mode's share of the summed seconds, largest first: 30 s and 10 s give 75 and 25 percent.
// Modes without time are left out, and a run without any time reads "none".
std::string ModeSharesText(const TRunFacts& facts)
{
    double total = 0;
    for (const double seconds : facts.ModeSeconds)
        total += seconds;
    std::vector<std::pair<TTimelineMode, double>> shares;
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
        if (facts.ModeSeconds[mode] > 0 && total > 0)
            shares.emplace_back(static_cast<TTimelineMode>(mode), facts.ModeSeconds[mode] / total);
    }
    // The stable sort keeps modes with equal shares in their enum order, so the same facts give
    // the same text each time.
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (const auto& [mode, share] : shares)
        text += (text.empty() ? "" : ", ") + std::string(TimelineModeName(mode)) + " " +
                FormatNumber(share * Percent, ShareDecimals) + " %";
    return text.empty() ? "none" : text;
}

std::vector<std::string> BeforeAfterLines(const TRunFacts& before, const TRunFacts& after)
{
    // The headings are a row like the others, so they take part in the width and the padding
    // below.
    const std::vector<std::array<std::string, 3>> rows = {
        {"", "Before", "After"},
        {"Cadences", CadenceNames(before), CadenceNames(after)},
        {"Timeline", ModeSharesText(before), ModeSharesText(after)},
        {"Field-order events", std::to_string(before.Events[tkFieldOrder]), std::to_string(after.Events[tkFieldOrder])},
        {"Cadence events", std::to_string(before.Events[tkCadence]), std::to_string(after.Events[tkCadence])},
        {"Faults", std::to_string(FaultCount(before)), std::to_string(FaultCount(after))},
    };
    // The Before column is as wide as its longest text and a gap, so that
    // the columns never run together.
    std::size_t width = ColumnWidth;
    // Text of up to 35 characters fits the usual 37 columns; one of 40 widens the column to 42 on
    // every line. The last column needs no padding.
    for (const auto& row : rows)
        width = std::max(width, row[1].size() + ColumnGap);
    std::vector<std::string> lines;
    for (const auto& row : rows)
        lines.push_back(Padded(row[0], LabelWidth) + Padded(row[1], width) + row[2]);
    return lines;
}

} // namespace Telvarin
