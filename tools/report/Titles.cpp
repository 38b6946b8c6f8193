/*
 * Opens DVD titles as registered byte streams and ties what the analysis finds back to places on
 * the disc. A batch has each disc path replaced by one stream name per title; a single run opens
 * one title into a TDiscRun and has its options rewritten to read that title by name. After the
 * run, the text table and the JSON member take a location's byte offset in the title through the
 * same lookup to its chapter, cell, sector and VOB file. PrepareDiscRun must have succeeded before
 * a TDiscRun is used, since its disc and title are used without a null test.
 */
#include "Titles.h"

#include <ostream>
#include <utility>

#include "Report.h"
#include "analysis/Timeline.h"
#include "text/JsonText.h"
#include "text/TerminalText.h"
#include "text/TimelineText.h"

namespace Telvarin {

namespace {

constexpr const char* ProgramName = ReportProgramName;

// Only a count of exactly 1 takes the singular: "0 titles", "1 title", "2 titles".
std::string Plural(int count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The place of a location of the title's stream; Found false when the
// location is not one of the title's bytes.
TDvdPlace PlaceOf(const TDiscRun& run, const TLocation& location)
{
    // The whole title is read as a single file, so only index 0 can belong to it, and the offset
    // in that file is the offset in the title. A negative offset has to be stopped before the cast
    // makes it a huge one.
    if (location.FileIndex != 0 || location.FileOffset < 0)
        return {};
    return run.Title->Place(static_cast<std::uint64_t>(location.FileOffset));
}

// A break of the field order or of the cadence: where a player makes it.
bool IsBreak(const TTimelineEvent& event)
{
    // get_if gives null when the payload is of another type, so only a cadence event has its
    // change looked at. A field order event counts by its kind alone.
    const auto* cadence = std::get_if<TCadenceEvent>(&event.Payload);
    return event.Kind == tkFieldOrder || (cadence != nullptr && cadence->Change == cdBreak);
}

// Meant for a place that was found. A JoinFromCell of 0 means that no join lies there. With
// JoinFromCell 4, Cell 5 and a chapter join from 1 to 2, the text is "at the join of chapter 1 and
// chapter 2 (cell 4 to cell 5)".
std::string JoinText(const TDvdPlace& place)
{
    if (place.JoinFromCell == 0)
        return "inside cell " + std::to_string(place.Cell);
    if (place.AtChapterJoin)
        return "at the join of chapter " + std::to_string(place.JoinFromChapter) + " and chapter " +
               std::to_string(place.Chapter) + " (cell " + std::to_string(place.JoinFromCell) + " to cell " +
               std::to_string(place.Cell) + ")";
    return "at the join of cell " + std::to_string(place.JoinFromCell) + " and cell " + std::to_string(place.Cell) +
           " in chapter " + std::to_string(place.Chapter);
}

// Writes members without braces, so that callers can put them in an object beside their own. The
// same keys appear whether or not the place was found, with null for each value when it was not.
void AppendJsonPlace(TJsonText& json, const TDvdPlace& place)
{
    if (!place.Found) {
        json << "\"chapter\": null, \"cell\": null, \"sector\": null, \"vob\": null, \"vob_offset\": null";
        return;
    }
    json << "\"chapter\": " << place.Chapter << ", \"cell\": " << place.Cell << ", \"sector\": " << place.Sector
         << ", \"vob\": ";
    json.String(place.File) << ", \"vob_offset\": " << place.FileOffset;
}

} // namespace

std::vector<std::vector<std::string>> ExpandDiscStreams(std::vector<std::vector<std::string>> streams,
                                                        TDiscTitleStreams& titles,
                                                        std::map<std::string, std::string>& unreadable)
{
    std::vector<std::vector<std::string>> expanded;
    expanded.reserve(streams.size());
    for (std::vector<std::string>& stream : streams) {
        // Only a stream of a single DVD path is expanded; anything else is moved through
        // unchanged, in its place in the order.
        if (stream.size() != 1 || !IsDvdPath(stream[0])) {
            expanded.push_back(std::move(stream));
            continue;
        }
        const std::string& path = stream[0];
        try {
            auto disc = std::make_unique<TDvdDisc>(path);
            // Each title becomes a stream of its own, opened at angle 1.
            for (const TDvdTitleInfo& info : disc->Titles()) {
                const std::string name = DvdStreamName(path, info.Number, 1, info.Angles);
                // The name is listed before the title is opened, so a title that fails still
                // appears as a stream, with its reason in unreadable. The inner catch keeps one
                // bad title from dropping the rest: of three titles with the second failing, three
                // streams are listed and two registered.
                expanded.push_back({name});
                try {
                    titles.Registrations.push_back(
                        std::make_unique<TByteSourceRegistration>(name, disc->OpenTitle(info.Number, 1)));
                }
                catch (const dvd_error& error) {
                    unreadable[name] = path + ": " + error.what();
                }
            }
            titles.Discs.push_back(std::move(disc));
        }
        catch (const dvd_error& error) {
            // path refers into stream, so the message and its key must be made before stream is
            // moved away on the next line. The disc's own path then stands in the list in place of
            // titles.
            unreadable[path] = path + ": " + error.what();
            expanded.push_back(std::move(stream));
        }
    }
    return expanded;
}

// The lines are returned unescaped; RunTitleList escapes each as it prints it.
std::vector<std::string> TitleListLines(const TDvdDisc& disc)
{
    std::vector<std::vector<std::string>> rows = {{"Title", "Title set", "Duration", "Chapters", "Angles", "Video"}};
    for (const TDvdTitleInfo& title : disc.Titles())
        rows.push_back({std::to_string(title.Number), std::to_string(title.TitleSet), title.Duration,
                        std::to_string(title.Chapters), std::to_string(title.Angles), title.Video});
    std::vector<std::string> lines = {"Titles of " + disc.Path() + ": " + std::to_string(disc.Titles().size()) +
                                      ", the longest " + std::to_string(disc.LongestTitle())};
    // One flag a column, in the order of the headings: true for the columns of numbers, false for
    // the duration and the video text.
    for (std::string& line : AlignColumns(rows, {true, true, false, true, true, false}))
        lines.push_back(std::move(line));
    return lines;
}

// Needs at least one entry in options.Files and looks at the first alone. A disc error gives the
// usage code, a failed write the error code.
int RunTitleList(const TReportOptions& options, std::ostream& out, std::ostream& err)
{
    try {
        const TDvdDisc disc(options.Files[0]);
        for (const std::string& line : TitleListLines(disc))
            out << TerminalText(line) << '\n';
    }
    catch (const dvd_error& error) {
        err << ProgramName << ": " << TerminalText(options.Files[0]) << ": " << TerminalText(error.what()) << "\n";
        return ReportExitUsage;
    }
    // Buffered output may fail only when it is flushed, so the stream is tested after this.
    out.flush();
    if (!out) {
        err << ProgramName << ": " << ReportWriteFailedText << "\n";
        return ReportExitError;
    }
    return ReportExitComplete;
}

// Returns nullopt when the run can go on, or the exit code to stop with. On success options no
// longer name the disc but the opened title.
std::optional<int> PrepareDiscRun(TReportOptions& options, std::ostream& err, TDiscRun& run)
{
    try {
        run.Disc = std::make_unique<TDvdDisc>(options.Files[0]);
        const int number = options.Title.value_or(run.Disc->LongestTitle());
        // Remembered because the title number alone no longer tells whether it was asked for;
        // DiscTitleLine and the JSON member report it.
        run.Longest = !options.Title.has_value();
        run.Title = run.Disc->OpenTitle(number, options.Angle.value_or(1));
        const TDvdTitleInfo& info = run.Title->Info();
        // The name is built from the number and angle of the title as opened, not from the
        // options, which may have left both out.
        run.Registration = std::make_unique<TByteSourceRegistration>(
            DvdStreamName(options.Files[0], info.Number, run.Title->Angle(), info.Angles), run.Title);
    }
    catch (const dvd_error& error) {
        err << ProgramName << ": " << TerminalText(options.Files[0]) << ": " << TerminalText(error.what()) << "\n";
        return ReportExitUsage;
    }
    // Replaced only after the try block, as the error message above needs the path the user gave.
    // CheckStream also recognises a title by such a registered name.
    options.Files = {run.Registration->Name()};
    // A player plays on through the sequence_end_code that ends each cell.
    options.ThroughEndCodes = true;
    return std::nullopt;
}

std::string DiscTitleLine(const TDiscRun& run)
{
    const TDvdTitleInfo& info = run.Title->Info();
    std::string line = "Title " + std::to_string(info.Number) + " of " + run.Disc->Path() + " (title set " +
                       std::to_string(info.TitleSet) + "), angle " + std::to_string(run.Title->Angle()) + " of " +
                       std::to_string(info.Angles) + ": " + Plural(info.Chapters, "chapter", "chapters") + ", " +
                       info.Duration + ", " + info.Video;
    if (run.Longest)
        line += " - the longest of " + Plural(static_cast<int>(run.Disc->Titles().size()), "title", "titles") +
                ", checked as no --title was given";
    return line;
}

std::vector<std::string> TitlePlaceLines(const TDiscRun& run, const TTimeline& timeline,
                                         const std::optional<TLocation>& unclosed)
{
    std::vector<std::string> lines;
    lines.push_back("Places on the disc (title " + std::to_string(run.Title->Info().Number) + ")");
    std::vector<std::vector<std::string>> rows = {
        {"Picture", "What", "Chapter", "Cell", "Sector", "VOB file", "Offset", "Where"}};
    // Makes one row of eight cells in the order of the headings. A place that was not found keeps
    // its picture and name, with dashes for the five position cells and nothing under Where.
    const auto addRow = [&](const TTimelinePlace& where, std::string what, bool isBreak) {
        const TDvdPlace place = PlaceOf(run, where.Location);
        if (!place.Found) {
            rows.push_back({std::to_string(where.Picture), std::move(what), "-", "-", "-", "-", "-", ""});
            return;
        }
        rows.push_back({std::to_string(where.Picture), std::move(what), std::to_string(place.Chapter),
                        std::to_string(place.Cell), std::to_string(place.Sector), place.File,
                        std::to_string(place.FileOffset), isBreak ? JoinText(place) : ""});
    };
    // All segments come first and then all events, so the rows are not in picture order over the
    // whole table.
    for (const TTimelineSegment& segment : TimelineSegments(timeline))
        addRow(segment.First, std::string("segment ") + TimelineModeName(segment.Mode), false);
    // The join text is filled in for breaks alone; other events leave the last column empty.
    for (const TTimelineEvent& event : timeline.Events())
        addRow(event.Place, TimelineEventName(event.Kind), IsBreak(event));
    if (unclosed) {
        // Only a location is known here, not a picture, so the number addRow writes from the
        // default place is overwritten with a dash afterwards.
        TTimelinePlace place;
        place.Location = *unclosed;
        addRow(place, "sequence not closed", false);
        rows.back()[0] = "-";
    }
    for (std::string& line : AlignColumns(rows, {true, false, true, true, true, false, true, false})) {
        // A row without a join ends in its padding.
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(TerminalText(line));
    }
    return lines;
}

// Returns the member "disc_title" with its object, without a comma before or after it, for the
// caller to place in a larger object.
std::string TitleJsonMember(const TDiscRun& run, const TTimeline& timeline, bool oneLine,
                            const std::optional<TLocation>& unclosed)
{
    const TDvdTitleInfo& info = run.Title->Info();
    std::string member;
    TJsonText json(member, oneLine);
    json << "\"disc_title\": {\"disc\": ";
    json.String(run.Disc->Path()) << ", \"title\": " << info.Number << ", \"title_set\": " << info.TitleSet
                                  << ", \"angle\": " << run.Title->Angle() << ", \"angles\": " << info.Angles
                                  << ", \"chapters\": " << info.Chapters << ", \"duration\": ";
    json.String(info.Duration) << ", \"video\": ";
    json.String(info.Video) << ", \"longest\": " << run.Longest << ", \"segments\": [";
    bool first = true;
    for (const TTimelineSegment& segment : TimelineSegments(timeline)) {
        json << (first ? "\n    " : ",\n    ") << "{\"first_picture\": " << segment.First.Picture << ", ";
        AppendJsonPlace(json, PlaceOf(run, segment.First.Location));
        json << "}";
        first = false;
    }
    json << "], \"events\": [";
    first = true;
    // Counts the events from 0 in the order of timeline.Events(). Events whose place is not found
    // are counted too, so an index is always the event's position there.
    std::size_t index = 0;
    for (const TTimelineEvent& event : timeline.Events()) {
        const TDvdPlace place = PlaceOf(run, event.Place.Location);
        json << (first ? "\n    " : ",\n    ") << "{\"index\": " << index++ << ", \"event\": ";
        json.String(TimelineEventName(event.Kind)) << ", \"picture\": " << event.Place.Picture << ", ";
        AppendJsonPlace(json, place);
        json << ", \"join\": ";
        // Unlike the Where column of the text table, the join is given for events of every kind,
        // not only breaks. It is null inside a cell and for a place not found.
        if (!place.Found || place.JoinFromCell == 0)
            json << "null";
        else
            json << "{\"chapter\": " << place.AtChapterJoin << ", \"from_chapter\": " << place.JoinFromChapter
                 << ", \"from_cell\": " << place.JoinFromCell << "}";
        json << "}";
        first = false;
    }
    json << "]";
    // The member is left out altogether when there is no unclosed sequence, rather than written as
    // null.
    if (unclosed) {
        json << ", \"unclosed_sequence\": {";
        AppendJsonPlace(json, PlaceOf(run, *unclosed));
        json << "}";
    }
    json << "}";
    return member;
}

} // namespace Telvarin
