#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <cwchar>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <wchar.h>

#include "Titles.h"
#include "analysis/TelvarinReader.h"
#include "analysis/Timeline.h"
#include "format/NumberFormat.h"
#include "stream/ByteSource.h"
#include "stream/DvdTitle.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"
#include "text/CadenceNames.h"
#include "text/ContainerText.h"
#include "text/ContentText.h"
#include "text/JsonText.h"
#include "text/ProgressText.h"
#include "text/TerminalText.h"
#include "text/TimelineText.h"

namespace Telvarin {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t MaximumNameWidth = 60; // longer names push their line out of line
constexpr int StatusWidth = 21;              // "not read to the end" and two blanks
constexpr int VerdictWidth = 9;
constexpr int CountWidth = 10;
constexpr int ShareWidth = 11;
constexpr int FaultWidth = 13;
constexpr double BytesPerMegabyte = 1e6;
constexpr int MegabyteDecimals = 1;
constexpr std::uint32_t MillisecondsPerSecond = 1000;
constexpr std::uint32_t SecondsPerMinute = 60;
constexpr auto ProgressInterval = std::chrono::milliseconds(250);
// --each writes the lines of the streams finished at least this often, and
// as soon as this many bytes of them wait; a worker waits while the most
// wait (the output is slower than the checks). The lines go into two
// buffers by turns, one filled while the other is written, each about
// FlushBytes long: the first touch of each of their pages is a page fault,
// taken by a worker while it holds the lock the others wait on, and at a
// megabyte those faults cost more than all the writes.
constexpr auto LineInterval = std::chrono::milliseconds(100);
constexpr std::size_t FlushBytes = std::size_t{128} << 10;
constexpr std::size_t MaximumWaitingBytes = std::size_t{16} << 20;
constexpr const char* ClearLine = "\r\x1b[K";
constexpr std::uint64_t FnvOffsetBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t FnvPrime = 0x100000001b3ull;
constexpr double MicrosecondsPerSecond = 1e6;

bool IsTitleSetPart(std::string_view fileName)
{
    // Every part is a .VOB: other names are passed without making a list.
    return EndsWithIgnoringCase(fileName, ".vob") &&
           !VobTitleSet(std::string(fileName), {std::string(fileName)}).empty();
}

// The last part of a path, as fs::path::filename() gives it, without
// making a path.
std::string_view FileNameOf(std::string_view path)
{
    const std::size_t separator = path.rfind(fs::path::preferred_separator);
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

// The files as streams: each title set's parts of one folder joined, at the
// place of the first of them; every other file a stream of its own (its
// name moved, not copied).
std::vector<TStreamFiles> GroupTitleSets(std::vector<std::string> files)
{
    // Title set parts by folder, for VobTitleSet to choose from.
    std::vector<bool> isPart(files.size());
    std::map<std::string, std::vector<std::string>> partsByFolder;
    for (std::size_t i = 0; i < files.size(); ++i) {
        isPart[i] = IsTitleSetPart(FileNameOf(files[i]));
        if (!isPart[i])
            continue;
        const fs::path path(files[i]);
        partsByFolder[path.parent_path().string()].push_back(path.filename().string());
    }
    std::vector<TStreamFiles> streams;
    streams.reserve(files.size());
    std::map<std::string, bool> taken; // parts already in a stream
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string& file = files[i];
        if (!isPart[i]) {
            streams.emplace_back().push_back(std::move(file));
            continue;
        }
        if (taken.count(file) != 0)
            continue;
        const fs::path path(file);
        const fs::path folder = path.parent_path();
        TStreamFiles set;
        for (const std::string& part : VobTitleSet(path.filename().string(), partsByFolder[folder.string()])) {
            const std::string partPath = folder.empty() ? part : (folder / part).string();
            if (taken.emplace(partPath, true).second)
                set.push_back(partPath);
        }
        if (set.empty())
            set.push_back(file);
        streams.push_back(std::move(set));
    }
    return streams;
}

// The type of a folder's entry, from the listing (d_type) where it gives
// one: only a link, or an entry of a file system that gives no type, costs
// a stat. A link is followed to a file, never to a folder.
struct TEntryKind {
    bool Folder = false;  // a folder itself, not a link to one
    bool Regular = false; // a regular file, or a link to one
};

TEntryKind EntryKind(int folder, const dirent& entry, bool wanted)
{
    TEntryKind kind;
    unsigned char type = entry.d_type;
    struct stat status {};
    if (type == DT_UNKNOWN && ::fstatat(folder, entry.d_name, &status, AT_SYMLINK_NOFOLLOW) == 0)
        type = S_ISDIR(status.st_mode)   ? DT_DIR
               : S_ISREG(status.st_mode) ? DT_REG
               : S_ISLNK(status.st_mode) ? DT_LNK
                                         : 0;
    kind.Folder = type == DT_DIR;
    kind.Regular = type == DT_REG;
    // Where a link leads is looked at only for a name the search wants.
    if (type == DT_LNK && wanted)
        kind.Regular = ::fstatat(folder, entry.d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
    return kind;
}

// A folder that cannot be listed is a stream of its own, its name and why
// kept in unlisted.
void SearchFolder(const std::string& folder, std::vector<std::string>& files, TUnlistedFolders& unlisted)
{
    const auto notListed = [&](int error) {
        files.push_back(folder);
        unlisted[folder] = UnableToListText(folder, error);
    };
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) {
        notListed(errno);
        return;
    }
    struct TFound {
        std::string Name;
        bool Folder = false;
    };
    std::vector<TFound> found;
    int failure = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            failure = errno;
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Disc images are checked title by title.
        const bool wanted = IsStreamFileName(name) || EndsWithIgnoringCase(name, ".iso");
        const TEntryKind kind = EntryKind(::dirfd(listing.get()), *entry, wanted);
        if (kind.Folder || (wanted && kind.Regular))
            found.push_back({std::string(name), kind.Folder});
    }
    if (failure != 0) { // the listing broke off: the folder is not searched in part
        notListed(failure);
        return;
    }
    // In name order (the order of the whole paths too, as they share their
    // folder), each path the folder's, a separator unless it ends in one,
    // and the name.
    // Pointers are sorted; the entries stay where they are.
    std::vector<const TFound*> order(found.size());
    std::transform(found.begin(), found.end(), order.begin(), [](const TFound& entry) { return &entry; });
    std::sort(order.begin(), order.end(), [](const TFound* a, const TFound* b) { return a->Name < b->Name; });
    const std::string prefix =
        folder.ends_with(fs::path::preferred_separator) ? folder : folder + fs::path::preferred_separator;
    for (const TFound* entry : order) {
        // A disc's folder is one entry: its titles are the streams.
        if (entry->Folder && !IsDvdPath(prefix + entry->Name))
            SearchFolder(prefix + entry->Name, files, unlisted);
        else
            files.push_back(prefix + entry->Name);
    }
}

std::string Megabytes(std::uint64_t bytes)
{
    return FormatNumber(static_cast<long double>(bytes) / BytesPerMegabyte, MegabyteDecimals) + " MB";
}

std::string Padded(std::string text, std::size_t width, bool right)
{
    const std::size_t shown = DisplayWidth(text);
    if (shown < width)
        text.insert(right ? text.begin() : text.end(), width - shown, ' ');
    return text;
}

// "1:05" or "0:07"
std::string MinutesText(std::uint64_t seconds)
{
    const std::uint64_t rest = seconds % SecondsPerMinute;
    return std::to_string(seconds / SecondsPerMinute) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

// Events of each kind, the ones the limits did not keep included.
std::array<std::uint64_t, TimelineEventKindCount> EventCounts(const TTimeline& timeline)
{
    std::array<std::uint64_t, TimelineEventKindCount> counts{};
    for (const TTimelineEvent& event : timeline.Events())
        ++counts[event.Kind];
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind)
        counts[kind] += timeline.EventsNotKept(static_cast<TTimelineEventKind>(kind));
    return counts;
}

// "film 78.2 %, interlaced-tff 21.8 %; events: field-order 2, cadence 1"
std::string TimelineLineText(const TTimeline& timeline)
{
    const std::string shares = TimelineSharesText(timeline);
    std::string text = shares.empty() ? std::string("no display time") : shares;
    const auto counts = EventCounts(timeline);
    std::string events;
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
        if (counts[kind] != 0)
            events += (events.empty() ? "" : ", ") +
                      std::string(TimelineEventName(static_cast<TTimelineEventKind>(kind))) + " " +
                      std::to_string(counts[kind]);
    }
    return text + "; events: " + (events.empty() ? std::string("none") : events);
}

// Whole microseconds: sums over shards then do not depend on the order.
std::int64_t JsonMicroseconds(double seconds)
{
    return static_cast<std::int64_t>(std::llround(seconds * MicrosecondsPerSecond));
}

// The stream's line: the fields a merge needs, ahead of the run's own
// document: the state, the bytes, display microseconds of each mode and the
// event counts.
std::string JsonLineOf(const TStreamResult& result, const TTimeline* timeline, const TRunResult& run,
                       const TContentResult* content = nullptr)
{
    std::string members;
    TJsonText json(members, true);
    json << "\"stream\": ";
    json.String(StreamName(result.Files)) << ", \"state\": ";
    json.String(StreamStateName(result.State)) << ", \"bytes\": " << result.Bytes;
    // The verdict's text for the merge, and the verdict itself.
    if (result.Verdict) {
        json << ", \"verdict\": ";
        json.String(VerdictValue(*result.Verdict)) << ", \"Verdict\": " << VerdictJson(*result.Verdict);
    }
    json << ", \"mode_microseconds\": {";
    const TTimeline none;
    const TTimeline& t = timeline != nullptr ? *timeline : none;
    const auto seconds = t.ModeSeconds();
    bool first = true;
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
        if (seconds[mode] <= 0)
            continue;
        json << (first ? "" : ", ");
        json.String(TimelineModeName(static_cast<TTimelineMode>(mode))) << ": " << JsonMicroseconds(seconds[mode]);
        first = false;
    }
    json << "}, \"event_counts\": {";
    const auto counts = EventCounts(t);
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
        json << (kind == 0 ? "" : ", ");
        json.String(TimelineEventName(static_cast<TTimelineEventKind>(kind))) << ": " << counts[kind];
    }
    json << "}, ";
    if (content != nullptr) {
        json << "\"Content\": ";
        AppendJsonContent(json, *content);
        json << ", ";
    }
    json << FilesBytesMember(result.Files);
    return JsonReportLine(run, result.Files, members);
}

TStreamResult Refused(const TStreamFiles& files, TStreamState state, std::string status, bool json,
                      const TVerdictOptions& verdict)
{
    TStreamResult result;
    result.Files = files;
    result.State = state;
    result.Status = std::move(status);
    if (verdict.Active())
        result.Verdict = NotCheckedVerdict(verdict, result.Status);
    if (json)
        result.JsonLine = JsonLineOf(result, nullptr, {false, result.Status, 0, nullptr});
    return result;
}

} // namespace

std::string UnableToListText(const std::string& folder, int error)
{
    return "Unable to list the folder " + folder + ": " + std::strerror(error);
}

std::vector<TStreamFiles> CollectStreams(const std::vector<std::string>& paths, TUnlistedFolders* unlisted)
{
    std::vector<std::string> files;
    TUnlistedFolders notListed;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error) && !IsDvdPath(path))
            SearchFolder(path, files, unlisted != nullptr ? *unlisted : notListed);
        else
            files.push_back(path);
    }
    return GroupTitleSets(std::move(files));
}

bool ReadPathList(std::istream& in, bool nul, std::vector<std::string>& paths)
{
    for (std::string path; std::getline(in, path, nul ? '\0' : '\n');) {
        if (!nul && path.ends_with('\r'))
            path.pop_back();
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    return !in.bad();
}

std::optional<TShard> ParseShard(const std::string& text)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return std::nullopt;
    const auto number = [](std::string_view digits) -> std::optional<std::uint32_t> {
        std::uint32_t value = 0;
        const auto [end, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
            return std::nullopt;
        return value;
    };
    const auto index = number(std::string_view(text).substr(0, slash));
    const auto count = number(std::string_view(text).substr(slash + 1));
    if (!index || !count || *count == 0 || *count > MaximumShards || *index >= *count)
        return std::nullopt;
    return TShard{*index, *count};
}

std::uint64_t StreamHash(const TStreamFiles& files)
{
    std::uint64_t hash = FnvOffsetBasis;
    for (const std::string& file : files) {
        for (const char c : file) {
            hash ^= static_cast<unsigned char>(c);
            hash *= FnvPrime;
        }
        hash *= FnvPrime; // the NUL that ends each path: XOR with 0 changes nothing
    }
    return hash;
}

bool InShard(const TStreamFiles& files, const TShard& shard)
{
    return StreamHash(files) % shard.Count == shard.Index;
}

TStreamResult CheckStream(const TStreamFiles& files, const TStreamCheckOptions& options,
                          const std::function<void(const TTelvarinReader&)>& afterStep, const TStartClock& startClock)
{
    TListedFiles measured;
    const TListCheck check = MeasureListedFiles(files, measured);
    if (check == TListCheck::Unopenable)
        return Refused(files, TStreamState::Unreadable,
                       UnableToOpenText(files[measured.Refused]) + ": " + RefusalReason(files[measured.Refused]),
                       options.Json, options.Verdict);
    if (check == TListCheck::AllEmpty)
        return Refused(files, TStreamState::Empty, ZeroSizeText, options.Json, options.Verdict);
    // Refused as a single run refuses the same files.
    TContainerProbe probe = ProbeContainer(files, options.Stream);
    if (!probe.Error.empty())
        return Refused(files, TStreamState::Refused, probe.Error, options.Json, options.Verdict);
    if (options.StreamChosen && probe.Kind == TContainerKind::Elementary)
        return Refused(files, TStreamState::Refused,
                       "--stream needs a program or transport stream; \"" + files[0] + "\" is an elementary stream",
                       options.Json, options.Verdict);

    TStreamResult result;
    result.Files = files;
    result.Bytes = measured.TotalBytes;
    TRunOptions runOptions;
    runOptions.Stream = options.Stream;
    runOptions.Probe = std::move(probe); // the engine does not open the files to probe them again
    // A disc's title (a registered source) is read as a player plays it,
    // on through the sequence_end_code that ends each cell.
    const bool discTitle = files.size() == 1 && RegisteredByteSource(files[0]) != nullptr;
    runOptions.ThroughEndCodes = options.ThroughEndCodes || discTitle;
    TAnalysisRun analysis(files, runOptions, startClock);
    const bool verdict = options.Verdict.Active();
    TVerdictSequences verdictSequences(options.Verdict.Profile);
    if (verdict)
        analysis.RunToEnd([&](const TTelvarinReader& engine) {
            verdictSequences.Add(engine.Sequences);
            if (afterStep)
                afterStep(engine);
        });
    else
        analysis.RunToEnd(afterStep);
    // Names as they are, as in the other statuses of the lines: the text
    // line escapes its whole status for a terminal, the JSON string its own
    // way.
    const TRunResult run = RunResultOf(analysis, ReportStatusText(analysis, measured, false));
    // A run that reached the end of its files before a sequence_end_code.
    const bool noEndCode = analysis.End() == TRunEnd::NoSequenceHeader ||
                           (analysis.End() == TRunEnd::Failed && analysis.FailureText() == FileEofErrorMessage);
    // Bytes left unread after the sequence_end_code are never complete.
    const auto notRead = analysis.NotRead();
    result.State = analysis.Completed()
                       ? (notRead && notRead->Bytes != 0 ? TStreamState::NotReadToEnd : TStreamState::Complete)
                   : analysis.End() == TRunEnd::NoSequenceHeader ? TStreamState::NoVideo
                   : noEndCode                                   ? TStreamState::NoEndCode
                                                                 : TStreamState::Error;
    // The pictures, as --content asks or the verdict's content rule needs.
    std::optional<TContentResult> content;
    const bool contentRule = verdict && options.Verdict.Has(TVerdictRule::Content) && ContentCheckAvailable();
    if ((options.Content || contentRule) && analysis.Engine() != nullptr) {
        TContentOptions contentOptions;
        contentOptions.Mode = options.Content.value_or(TContentMode::Quick);
        contentOptions.Stream = options.Stream;
        contentOptions.Probe = analysis.Engine()->Container();
        contentOptions.ThroughEndCodes = runOptions.ThroughEndCodes;
        content = CheckContent(files, contentOptions);
        content->Frames = {}; // the batch keeps the segments and findings alone
        if (options.Content)
            result.Content = ContentLineText(*content);
    }
    if (verdict)
        result.Verdict = VerdictOf(options.Verdict, analysis, verdictSequences,
                                   content ? ContentVerdictFinding(*content) : TVerdictFinding{});
    if (result.State == TStreamState::NotReadToEnd)
        result.Status = NotReadText(*notRead, &analysis.Engine()->Container());
    if (run.Statistics != nullptr) {
        const TStatistics& s = *run.Statistics;
        result.Sequences = s.Sequences;
        result.Pictures = s.Pictures;
        result.Frames = s.Frames;
        result.ProgressiveFrames = s.ProgressiveFrames;
        result.SequenceFaults = s.SequenceFaults;
        result.PictureFaults = s.PictureFaults;
        if (!s.Cadences.Entries.empty())
            result.Cadence = CadenceName(s.Cadences.Entries.front().first);
    }
    if (options.Timeline && run.Timeline != nullptr)
        result.Timeline = TimelineLineText(*run.Timeline);
    if (result.State != TStreamState::NotReadToEnd)
        result.Status = run.Status;
    if (options.Json)
        result.JsonLine = JsonLineOf(result, run.Timeline, run, content && options.Content ? &*content : nullptr);
    return result; // the engine goes with the run
}

std::string ReportStatusText(const TAnalysisRun& run, const TListedFiles& measured, bool terminalNames)
{
    const auto shown = [terminalNames](const std::string& name) { return terminalNames ? TerminalText(name) : name; };
    if (run.End() != TRunEnd::Failed)
        return RunStatusText(run);
    const std::vector<std::string>& files = run.FileNames();
    std::string what = run.FailureText();
    // The file the reader failed on.
    std::size_t failed = files.size();
    if (run.Engine() != nullptr && (what == FileOpenErrorMessage || what == FileReadErrorMessage)) {
        const int index = run.Engine()->CurrentFileIndex();
        if (index >= 0 && static_cast<std::size_t>(index) < files.size()) {
            failed = static_cast<std::size_t>(index);
            what += " \"" + shown(files[failed]) + "\": " + RefusalReason(files[failed]);
        }
    }
    for (std::size_t i = 0; i < files.size() && i < measured.Bytes.size(); ++i) {
        std::uint64_t bytes = 0;
        if (!MeasureRegularFile(files[i], bytes)) {
            what +=
                i == failed ? ", removed during the run" : "; \"" + shown(files[i]) + "\" was removed during the run";
        }
        else if (bytes != measured.Bytes[i])
            what += "; \"" + shown(files[i]) + "\" changed during the run: " + std::to_string(measured.Bytes[i]) +
                    " bytes before, " + std::to_string(bytes) + " after";
    }
    return ErrorText(what, ElapsedText(run.ElapsedMilliseconds()));
}

int StreamExitCode(TStreamState state)
{
    switch (state) {
    case TStreamState::Complete:
    case TStreamState::NotReadToEnd: // as the single run, which completed
        return ReportExitComplete;
    case TStreamState::NoEndCode:
    case TStreamState::Error:
    case TStreamState::NoVideo:
        return ReportExitError;
    case TStreamState::Refused:
    case TStreamState::Unreadable:
    case TStreamState::Empty:
        break;
    }
    return ReportExitUsage;
}

int StreamExitCode(const TStreamResult& result)
{
    const int code = StreamExitCode(result.State);
    if (!result.Verdict || code == ReportExitUsage)
        return code;
    return result.Verdict->Pass ? ReportExitComplete : ReportExitError;
}

namespace {
constexpr const char* StateNames[StreamStateCount] = {
    "complete", "no end code", "error", "refused", "unreadable", "empty", "not read to the end", "no video"};
}

const char* StreamStateName(TStreamState state)
{
    return StateNames[static_cast<std::size_t>(state)];
}

std::optional<TStreamState> StreamStateOfName(std::string_view name)
{
    for (std::size_t i = 0; i < StreamStateCount; ++i) {
        if (name == StateNames[i])
            return static_cast<TStreamState>(i);
    }
    return std::nullopt;
}

std::string StreamName(const TStreamFiles& files)
{
    if (files.empty())
        return {};
    return files.size() == 1 ? files[0] : files[0] + " +" + std::to_string(files.size() - 1);
}

std::size_t DisplayWidth(std::string_view text)
{
    // The widths come from the C library's UTF-8 locale, chosen here so that
    // they do not depend on the user's: wide East Asian characters take two
    // columns, combining marks none.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (utf8 == locale_t{}) // one column per character
        return static_cast<std::size_t>(std::count_if(
            text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    const locale_t previous = ::uselocale(utf8); // for this thread alone
    std::size_t width = 0;
    std::mbstate_t state{};
    for (std::size_t i = 0; i < text.size();) {
        wchar_t character = 0;
        const std::size_t length = std::mbrtowc(&character, text.data() + i, text.size() - i, &state);
        if (length == static_cast<std::size_t>(-1) || length == static_cast<std::size_t>(-2) || length == 0) {
            // A byte that is no character, or a NUL: one column, as a
            // terminal shows its replacement.
            state = {};
            ++width;
            ++i;
            continue;
        }
        width += static_cast<std::size_t>(std::max(::wcwidth(character), 0));
        i += length;
    }
    ::uselocale(previous);
    return width;
}

bool IsUtf8(std::string_view text)
{
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string PercentEscaped(std::string_view name)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F && byte != '%')
            text += c;
        else {
            text += '%';
            text += Digits[byte >> 4];
            text += Digits[byte & 0x0F];
        }
    }
    return text;
}

std::string FilesBytesMember(const std::vector<std::string>& files)
{
    if (std::all_of(files.begin(), files.end(), [](const std::string& file) { return IsUtf8(file); }))
        return {};
    std::string member = "\"files_bytes\": [";
    for (std::size_t i = 0; i < files.size(); ++i)
        member += (i ? ", " : "") + JsonString(PercentEscaped(files[i]));
    return member + "], ";
}

std::string StreamHeaderLine(std::size_t nameWidth, bool verdict)
{
    return Padded("FILE", std::min(nameWidth, MaximumNameWidth), false) + "  " + Padded("STATUS", StatusWidth, false) +
           (verdict ? Padded("VERDICT", VerdictWidth, false) : std::string()) + Padded("SEQUENCES", CountWidth, true) +
           Padded("PICTURES", CountWidth, true) + Padded("PROGRESSIVE", ShareWidth + 1, true) + "  " +
           Padded("FAULTS", FaultWidth, false) + "  CADENCE";
}

std::string StreamLine(const TStreamResult& r, std::size_t nameWidth)
{
    const std::string share = r.Frames == 0 ? "-" : FormatPercent(r.ProgressiveFrames, r.Frames) + "%";
    std::string line = Padded(TerminalText(StreamName(r.Files)), std::min(nameWidth, MaximumNameWidth), false) + "  " +
                       Padded(StreamStateName(r.State), StatusWidth, false) +
                       (r.Verdict ? Padded(r.Verdict->Pass ? "PASS" : "FAIL", VerdictWidth, false) : std::string()) +
                       Padded(std::to_string(r.Sequences), CountWidth, true) +
                       Padded(std::to_string(r.Pictures), CountWidth, true) + Padded(share, ShareWidth + 1, true) +
                       "  " + FormatHex(r.SequenceFaults, SequenceFaultDigits) + "/" +
                       FormatHex(r.PictureFaults, PictureFaultDigits) + "  " + (r.Cadence.empty() ? "-" : r.Cadence);
    if (!r.Timeline.empty())
        line += "  " + r.Timeline;
    if (!r.Content.empty())
        line += "  " + r.Content;
    if (r.State != TStreamState::Complete)
        line += "  " + TerminalText(r.Status);
    if (r.Verdict && !r.Verdict->Pass)
        line += "  FAIL: " + TerminalText(VerdictReasons(*r.Verdict));
    return line;
}

void TBatchTotal::Add(const TStreamResult& result)
{
    ++Streams;
    ++States[static_cast<std::size_t>(result.State)];
    Sequences += result.Sequences;
    Pictures += result.Pictures;
    Bytes += result.Bytes;
    ExitCode = std::max(ExitCode, StreamExitCode(result));
}

std::string TotalLine(const TBatchTotal& total, std::uint32_t elapsedMilliseconds)
{
    std::string line = std::to_string(total.Streams) + " streams:";
    for (std::size_t i = 0; i < StreamStateCount; ++i)
        line += std::string(i == 0 ? " " : ", ") + std::to_string(total.States[i]) + " " +
                StreamStateName(static_cast<TStreamState>(i));
    return line + "; " + std::to_string(total.Sequences) + " sequences, " + std::to_string(total.Pictures) +
           " pictures, " + Megabytes(total.Bytes) + " in " + ElapsedText(elapsedMilliseconds);
}

std::string BatchProgressText(std::size_t filesDone, std::size_t files, std::uint64_t bytesDone, std::uint64_t bytes,
                              std::uint32_t elapsedMilliseconds)
{
    std::string text = std::to_string(filesDone) + "/" + std::to_string(files) + " files, " + Megabytes(bytesDone) +
                       " of " + Megabytes(bytes);
    if (elapsedMilliseconds == 0 || bytesDone == 0)
        return text;
    const double seconds = static_cast<double>(elapsedMilliseconds) / MillisecondsPerSecond;
    const double rate = static_cast<double>(bytesDone) / seconds; // bytes per second
    const double left = static_cast<double>(bytes > bytesDone ? bytes - bytesDone : 0) / rate;
    return text + ", " + Megabytes(static_cast<std::uint64_t>(rate)) + "/s, " +
           MinutesText(static_cast<std::uint64_t>(left + 0.5)) + " left";
}

int RunEach(const TReportOptions& options, std::ostream& out, std::ostream& err, bool progressOnError,
            const TStartClock& startClock)
{
    std::vector<std::string> paths = options.Files;
    if (!options.FilesFrom.empty()) {
        std::vector<std::string> listed;
        bool read = false;
        if (options.FilesFrom == "-")
            read = ReadPathList(std::cin, options.Null, listed);
        else {
            std::ifstream list(options.FilesFrom, std::ios::binary);
            read = list.is_open() && ReadPathList(list, options.Null, listed);
        }
        if (!read) {
            err << ReportProgramName << ": cannot read the list "
                << TerminalText(options.FilesFrom == "-" ? std::string("on standard input") : options.FilesFrom)
                << "\n";
            return ReportExitUsage;
        }
        // A listed "-" is a file of that name, never standard input.
        for (std::string& path : listed) {
            if (path == StandardInputName)
                path = "./-";
        }
        paths.insert(paths.end(), listed.begin(), listed.end());
    }
    TUnlistedFolders unlisted;
    // Discs give a stream per title, registered while the batch runs.
    TDiscTitleStreams discTitles;
    std::vector<TStreamFiles> streams = ExpandDiscStreams(CollectStreams(paths, &unlisted), discTitles, unlisted);
    if (streams.empty()) {
        err << ReportProgramName << ": no stream files found (" << StreamExtensions.front();
        for (std::size_t i = 1; i < StreamExtensions.size(); ++i)
            err << ", " << StreamExtensions[i];
        err << ")\n";
        return ReportExitUsage;
    }
    if (options.Shard) {
        std::erase_if(streams, [&](const TStreamFiles& files) { return !InShard(files, *options.Shard); });
        if (streams.empty()) { // a share of a short list may hold nothing: no error
            (options.Json ? err : out) << TotalLine({}, 0) << '\n';
            out.flush();
            return out ? ReportExitComplete : ReportExitError;
        }
    }
    // The name column of the lines, and the bytes the progress line shows
    // a share of: each only when it is shown.
    std::size_t nameWidth = 0;
    std::uint64_t totalBytes = 0;
    for (const TStreamFiles& stream : streams) {
        if (!options.Json)
            nameWidth = std::max(nameWidth, DisplayWidth(TerminalText(StreamName(stream))));
        if (!progressOnError)
            continue;
        for (const std::string& file : stream) {
            std::error_code error;
            const std::uintmax_t bytes = fs::file_size(file, error);
            totalBytes += error ? 0 : bytes;
        }
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workerCount = std::min<std::size_t>(options.Jobs == 0 ? cores : options.Jobs, streams.size());
    TStreamCheckOptions checkOptions;
    checkOptions.Stream = options.Stream.value_or(AnyVideoStream);
    checkOptions.StreamChosen = options.Stream.has_value();
    checkOptions.Json = options.Json;
    checkOptions.Timeline = options.Timeline && !options.Json; // the JSON line holds the whole timeline
    checkOptions.ThroughEndCodes = options.ThroughEndCodes;
    checkOptions.Verdict = options.Verdict;
    checkOptions.Content = options.Content;

    // Workers take the next stream of the list and add its line to the
    // lines waiting; this thread writes them out every LineInterval, or
    // as soon as FlushBytes of them wait, so that lines never mix and
    // neither a wake-up of this thread nor a write is paid per stream.
    std::mutex mutex;
    std::condition_variable linesWaiting; // this thread waits on it
    std::condition_variable roomMade;     // a worker waits on it while MaximumWaitingBytes wait
    std::string waiting;                  // whole lines, each ended by '\n'
    TBatchTotal done;                     // over the lines in waiting and those written
    // Room for the most that may wait, so that the lines never move to new
    // (unfaulted) memory however late this thread writes; pages that are
    // never touched cost nothing.
    waiting.reserve(MaximumWaitingBytes);
    std::atomic<std::size_t> next = 0;
    const auto positions = std::make_unique<std::atomic<std::uint64_t>[]>(std::max<std::size_t>(workerCount, 1));
    auto work = [&](std::size_t worker) {
        std::function<void(const TTelvarinReader&)> afterStep;
        if (progressOnError)
            afterStep = [&positions, worker](const TTelvarinReader& engine) {
                positions[worker] = static_cast<std::uint64_t>(std::max<std::int64_t>(engine.CurrentFilePosition(), 0));
            };
        for (std::size_t i = next++; i < streams.size(); i = next++) {
            TStreamResult result;
            try {
                const auto folder = unlisted.find(streams[i].front());
                if (streams[i].size() == 1 && folder != unlisted.end())
                    result = Refused(streams[i], TStreamState::Unreadable, folder->second, options.Json,
                                     checkOptions.Verdict);
                else
                    result = CheckStream(streams[i], checkOptions, afterStep, startClock);
            }
            catch (const std::exception& e) { // out of memory while keeping the result
                result = Refused(streams[i], TStreamState::Error, e.what(), options.Json, checkOptions.Verdict);
            }
            positions[worker] = 0;
            const std::string line = options.Json ? std::move(result.JsonLine) : StreamLine(result, nameWidth);
            std::unique_lock lock(mutex);
            roomMade.wait(lock, [&] { return waiting.size() < MaximumWaitingBytes; });
            waiting += line;
            waiting += '\n';
            done.Add(result);
            if (waiting.size() >= FlushBytes || done.Streams == streams.size())
                linesWaiting.notify_one();
        }
    };

    const TElapsedClock elapsed = startClock();
    if (!options.Json)
        out << StreamHeaderLine(nameWidth, options.Verdict.Active()) << '\n' << std::flush;
    TBatchTotal total;
    {
        std::string lines; // the lines being written, swapped with waiting
        lines.reserve(waiting.capacity());
        std::vector<std::jthread> workers;
        for (std::size_t w = 0; w < workerCount; ++w)
            workers.emplace_back(work, w);
        bool progressShown = false;
        auto progressDrawn = std::chrono::steady_clock::now();
        while (total.Streams < streams.size()) {
            lines.clear();
            {
                std::unique_lock lock(mutex);
                linesWaiting.wait_for(lock, LineInterval,
                                      [&] { return waiting.size() >= FlushBytes || done.Streams == streams.size(); });
                lines.swap(waiting); // each string's memory used again and again
                total = done;
            }
            roomMade.notify_all();
            if (!lines.empty()) {
                if (progressShown) {
                    err << ClearLine << std::flush;
                    progressShown = false;
                }
                out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
                out.flush();
            }
            const auto now = std::chrono::steady_clock::now();
            if (progressOnError && total.Streams < streams.size() &&
                (!progressShown || now - progressDrawn >= ProgressInterval)) {
                std::uint64_t bytesDone = total.Bytes;
                for (std::size_t w = 0; w < workerCount; ++w)
                    bytesDone += positions[w];
                err << ClearLine << BatchProgressText(total.Streams, streams.size(), bytesDone, totalBytes, elapsed())
                    << std::flush;
                progressShown = true;
                progressDrawn = now;
            }
        }
    }
    // The total goes with the lines; JSON Lines keep standard output to
    // the streams' documents.
    (options.Json ? err : out) << TotalLine(total, elapsed()) << '\n';
    out.flush();
    if (!out) {
        err << ReportProgramName << ": " << ReportWriteFailedText << "\n";
        return std::max(total.ExitCode, ReportExitError);
    }
    return total.ExitCode;
}

} // namespace Telvarin
