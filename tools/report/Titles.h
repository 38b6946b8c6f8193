// Discs in telvarin-report: the list of a disc's titles, and a title
// checked in play order with its places on the disc (title, chapter, cell,
// sector, VOB file and offset) beside the report.
#pragma once

#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "stream/ByteSource.h"
#include "stream/DvdTitle.h"
#include "stream/Location.h"

namespace Telvarin {

class TTimeline;
struct TReportOptions;

// A title being checked: the disc, the title's byte source, and the name it
// is registered under for the run.
struct TDiscRun {
    std::unique_ptr<TDvdDisc> Disc;
    std::shared_ptr<TDvdTitle> Title;
    bool Longest = false; // chosen as the longest, no --title given
    std::unique_ptr<TByteSourceRegistration> Registration;
};

// --each: the titles of the discs among the streams (a stream of one path
// that IsDvdPath), each a stream of its own named by DvdStreamName and
// registered while titles lives, in place of the disc; angle 1 of a title
// with angles. A disc or title that cannot be read stays a stream of its
// name, with the message in unreadable.
struct TDiscTitleStreams {
    std::vector<std::unique_ptr<TDvdDisc>> Discs;
    std::vector<std::unique_ptr<TByteSourceRegistration>> Registrations;
};
std::vector<std::vector<std::string>> ExpandDiscStreams(std::vector<std::vector<std::string>> streams,
                                                        TDiscTitleStreams& titles,
                                                        std::map<std::string, std::string>& unreadable);

// The titles as aligned lines: a heading, then one line per title (number,
// title set, duration, chapters, angles, the video's format).
std::vector<std::string> TitleListLines(const TDvdDisc& disc);

// --titles: prints the list. Exit status as the report's.
int RunTitleList(const TReportOptions& options, std::ostream& out, std::ostream& err);

// For a disc argument: opens the disc and the title (--title, or the
// longest) and registers its stream; options.Files becomes its name and the
// run reads on through the end codes where a player joins cells. Returns an
// exit status when the disc is refused (the message on err).
std::optional<int> PrepareDiscRun(TReportOptions& options, std::ostream& err, TDiscRun& run);

// "Title 2 of DISC (title set 1), angle 1 of 1: 2 chapters, 00:00:02:00,
// MPEG-2 720x576 PAL 4:3", and " - the longest title, checked as no --title
// was given" when so chosen.
std::string DiscTitleLine(const TDiscRun& run);

// The timeline's segments and events with their places on the disc; a
// field-order or cadence break in the first VOBU of a cell joined to
// another is named as a break at that join.
// unclosed: where the last sequence, not closed by a sequence_end_code,
// begins (its pictures are not counted), when so.
std::vector<std::string> TitlePlaceLines(const TDiscRun& run, const TTimeline& timeline,
                                         const std::optional<TLocation>& unclosed = std::nullopt);

// The same as the JSON member "DiscTitle" (without a leading comma), with
// "unclosed_sequence" for unclosed.
std::string TitleJsonMember(const TDiscRun& run, const TTimeline& timeline, bool oneLine,
                            const std::optional<TLocation>& unclosed = std::nullopt);

} // namespace Telvarin
