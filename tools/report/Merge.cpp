#include "Merge.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "format/NumberFormat.h"
#include "text/TerminalText.h"
#include "text/TimelineText.h"

namespace Telvarin {
namespace {

constexpr double MicrosecondsPerSecond = 1e6;
constexpr double Percent = 100;
constexpr int ShareDecimals = 1;
constexpr int SecondsDecimals = 3;
constexpr double BytesPerGigabyte = 1e9;

// The members of one --each --json line that the summary takes; the run's
// document after them is checked to be JSON and otherwise skipped.
class TLineReader : public nlohmann::json_sax<nlohmann::json> {
public:
    std::optional<std::string> Stream, State, Status;
    std::uint64_t Bytes = 0, Sequences = 0, Pictures = 0;
    std::array<std::uint64_t, TimelineModeCount> ModeMicroseconds{};
    std::array<std::uint64_t, TimelineEventKindCount> Events{};
    std::string Error;

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t value) override
    {
        return value < 0 ? Number(0) : Number(static_cast<std::uint64_t>(value));
    }
    bool number_unsigned(number_unsigned_t value) override { return Number(value); }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t& value) override
    {
        if (Depth == 1 && TopKey == "stream")
            Stream = value;
        else if (Depth == 1 && TopKey == "state")
            State = value;
        else if (Depth == 1 && TopKey == "status")
            Status = value;
        return true;
    }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return Open(); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(); }
    bool end_array() override { return Close(); }
    bool key(string_t& name) override
    {
        if (Depth == 1)
            TopKey = name;
        else if (Depth == 2)
            InnerKey = name;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        Error = "not JSON (at byte " + std::to_string(position) + ")";
        return false;
    }

private:
    bool Open()
    {
        if (Depth == 1)
            InnerKey.clear();
        ++Depth;
        return true;
    }
    bool Close()
    {
        --Depth;
        return true;
    }
    bool Number(std::uint64_t value)
    {
        if (Depth == 1) {
            if (TopKey == "bytes")
                Bytes = value;
            else if (TopKey == "Sequences")
                Sequences = value;
            else if (TopKey == "Pictures")
                Pictures = value;
        }
        else if (Depth == 2 && !InnerKey.empty()) {
            if (TopKey == "mode_microseconds") {
                for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
                    if (InnerKey == TimelineModeName(static_cast<TTimelineMode>(mode)))
                        ModeMicroseconds[mode] = value;
                }
            }
            else if (TopKey == "event_counts") {
                for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind) {
                    if (InnerKey == TimelineEventName(static_cast<TTimelineEventKind>(kind)))
                        Events[kind] = value;
                }
            }
        }
        return true;
    }
    int Depth = 0;
    std::string TopKey, InnerKey;
};

// Keeps the MergeTopFiles largest counts, ties in name order.
void AddTop(std::vector<TMergeCount>& top, std::uint64_t count, const std::string& stream)
{
    if (count == 0)
        return;
    const auto before = [](const TMergeCount& a, const TMergeCount& b) {
        return a.Count != b.Count ? a.Count > b.Count : a.Stream < b.Stream;
    };
    const TMergeCount entry{count, stream};
    if (top.size() == MergeTopFiles && !before(entry, top.back()))
        return;
    top.insert(std::upper_bound(top.begin(), top.end(), entry, before), entry);
    if (top.size() > MergeTopFiles)
        top.pop_back();
}

std::string Seconds(std::uint64_t microseconds)
{
    return FormatNumber(static_cast<long double>(microseconds) / MicrosecondsPerSecond, SecondsDecimals) + " s";
}

// Modes with display time, largest first.
std::vector<std::pair<std::size_t, std::uint64_t>> Shares(const std::array<std::uint64_t, TimelineModeCount>& modes)
{
    std::vector<std::pair<std::size_t, std::uint64_t>> shares;
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode) {
        if (modes[mode] != 0)
            shares.emplace_back(mode, modes[mode]);
    }
    std::stable_sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return shares;
}

std::uint64_t Total(const std::array<std::uint64_t, TimelineModeCount>& modes)
{
    std::uint64_t total = 0;
    for (const std::uint64_t m : modes)
        total += m;
    return total;
}

void AppendTopJson(std::string& json, const char* name, const std::vector<TMergeCount>& top)
{
    json += std::string(",\n  ") + JsonString(name) + ": [";
    for (std::size_t i = 0; i < top.size(); ++i)
        json += std::string(i ? ", " : "") + "{\"stream\": " + JsonString(top[i].Stream) +
                ", \"count\": " + std::to_string(top[i].Count) + "}";
    json += "]";
}

void AppendPairsJson(std::string& json, const char* name, const char* first, const char* second,
                     const std::vector<std::pair<std::string, std::string>>& pairs)
{
    json += std::string(",\n  ") + JsonString(name) + ": [";
    for (std::size_t i = 0; i < pairs.size(); ++i)
        json += std::string(i ? ", " : "") + "{" + JsonString(first) + ": " + JsonString(pairs[i].first) + ", " +
                JsonString(second) + ": " + JsonString(pairs[i].second) + "}";
    json += "]";
}

// A list in name order: the same however the lines were split and ordered.
std::vector<std::pair<std::string, std::string>> Sorted(std::vector<std::pair<std::string, std::string>> list)
{
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

void TArchiveSummary::AddLine(std::string_view line, const std::string& source, std::uint64_t lineNumber)
{
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    TLineReader reader;
    const bool parsed = nlohmann::json::sax_parse(line, &reader);
    std::optional<TStreamState> state;
    if (parsed && reader.State)
        state = StreamStateOfName(*reader.State);
    if (!parsed || !reader.Stream || !state) {
        ++InvalidLines;
        if (InvalidLinesNamed.size() < MergeInvalidLinesNamed)
            InvalidLinesNamed.push_back(source + ":" + std::to_string(lineNumber) + ": " +
                                        (!parsed ? reader.Error : "no \"stream\" and \"state\" of a stream"));
        return;
    }
    ++Streams;
    ++States[static_cast<std::size_t>(*state)];
    Sequences += reader.Sequences;
    Pictures += reader.Pictures;
    Bytes += reader.Bytes;
    for (std::size_t mode = 0; mode < TimelineModeCount; ++mode)
        ModeMicroseconds[mode] += reader.ModeMicroseconds[mode];
    AddTop(FieldOrderBreaks, reader.Events[tkFieldOrder], *reader.Stream);
    AddTop(CadenceBreaks, reader.Events[tkCadence], *reader.Stream);
    AddTop(Faults, reader.Events[tkFault], *reader.Stream);
    if (*state == TStreamState::Unreadable || *state == TStreamState::Empty)
        Unreadable.emplace_back(*reader.Stream, reader.Status.value_or(""));
    else if (*state == TStreamState::Refused)
        Refused.emplace_back(*reader.Stream, reader.Status.value_or(""));
}

void TArchiveSummary::AddGap(const std::string& source, const std::string& reason)
{
    Gaps.emplace_back(source, reason);
}

std::vector<std::string> TArchiveSummary::TextLines() const
{
    std::vector<std::string> lines;
    lines.push_back("Streams: " + std::to_string(Streams));
    std::string states;
    for (std::size_t i = 0; i < StreamStateCount; ++i)
        states += std::string(i ? ", " : "") + std::to_string(States[i]) + " " +
                  StreamStateName(static_cast<TStreamState>(i));
    lines.push_back("States: " + states);
    lines.push_back("Sequences: " + std::to_string(Sequences) + ", pictures: " + std::to_string(Pictures) +
                    ", bytes: " + std::to_string(Bytes) + " (" +
                    FormatNumber(static_cast<long double>(Bytes) / BytesPerGigabyte, SecondsDecimals) + " GB)");
    const std::uint64_t total = Total(ModeMicroseconds);
    lines.push_back("Display time: " + Seconds(total));
    std::string shares;
    for (const auto& [mode, microseconds] : Shares(ModeMicroseconds))
        shares += (shares.empty() ? "" : ", ") + std::string(TimelineModeName(static_cast<TTimelineMode>(mode))) + " " +
                  FormatNumber(static_cast<long double>(microseconds) * Percent / static_cast<long double>(total),
                               ShareDecimals) +
                  " %";
    lines.push_back("Display modes: " + (shares.empty() ? std::string("none") : shares));
    const auto top = [&](const char* title, const std::vector<TMergeCount>& list) {
        lines.emplace_back();
        lines.push_back(std::string(title) + (list.empty() ? ": none" : ":"));
        for (const TMergeCount& entry : list)
            lines.push_back("  " + std::to_string(entry.Count) + "  " + TerminalText(entry.Stream));
    };
    top("Most field-order breaks", FieldOrderBreaks);
    top("Most cadence breaks", CadenceBreaks);
    top("Most faults", Faults);
    const auto pairs = [&](const char* title, const std::vector<std::pair<std::string, std::string>>& list) {
        lines.emplace_back();
        lines.push_back(std::string(title) + ": " + std::to_string(list.size()));
        for (const auto& [name, why] : list)
            lines.push_back("  " + TerminalText(name) + ": " + TerminalText(why));
    };
    pairs("Unreadable or empty", Sorted(Unreadable));
    pairs("Refused", Sorted(Refused));
    lines.emplace_back();
    lines.push_back("Invalid lines: " + std::to_string(InvalidLines));
    for (const std::string& named : InvalidLinesNamed)
        lines.push_back("  " + TerminalText(named));
    pairs("Gaps (inputs missing or empty)", Gaps);
    return lines;
}

std::string TArchiveSummary::Json() const
{
    std::string json = "{\n  \"version\": " + JsonString(ReportVersion) +
                       ",\n  \"streams\": " + std::to_string(Streams) + ",\n  \"states\": {";
    for (std::size_t i = 0; i < StreamStateCount; ++i)
        json += std::string(i ? ", " : "") + JsonString(StreamStateName(static_cast<TStreamState>(i))) + ": " +
                std::to_string(States[i]);
    const std::uint64_t total = Total(ModeMicroseconds);
    json += "},\n  \"sequences\": " + std::to_string(Sequences) + ",\n  \"pictures\": " + std::to_string(Pictures) +
            ",\n  \"bytes\": " + std::to_string(Bytes) + ",\n  \"display_microseconds\": " + std::to_string(total) +
            ",\n  \"mode_microseconds\": {";
    bool first = true;
    for (const auto& [mode, microseconds] : Shares(ModeMicroseconds)) {
        json += std::string(first ? "" : ", ") + JsonString(TimelineModeName(static_cast<TTimelineMode>(mode))) + ": " +
                std::to_string(microseconds);
        first = false;
    }
    json += "},\n  \"shares\": {";
    first = true;
    for (const auto& [mode, microseconds] : Shares(ModeMicroseconds)) {
        const double share = static_cast<double>(microseconds) / static_cast<double>(total);
        json += std::string(first ? "" : ", ") + JsonString(TimelineModeName(static_cast<TTimelineMode>(mode))) + ": " +
                std::to_string(share);
        first = false;
    }
    json += "}";
    AppendTopJson(json, "field_order_breaks", FieldOrderBreaks);
    AppendTopJson(json, "cadence_breaks", CadenceBreaks);
    AppendTopJson(json, "faults", Faults);
    AppendPairsJson(json, "unreadable", "stream", "status", Sorted(Unreadable));
    AppendPairsJson(json, "refused", "stream", "status", Sorted(Refused));
    json += ",\n  \"invalid_lines\": {\"count\": " + std::to_string(InvalidLines) + ", \"named\": [";
    for (std::size_t i = 0; i < InvalidLinesNamed.size(); ++i)
        json += std::string(i ? ", " : "") + JsonString(InvalidLinesNamed[i]);
    json += "]}";
    AppendPairsJson(json, "gaps", "input", "reason", Gaps);
    return json + "\n}\n";
}

int RunMerge(const TReportOptions& options, std::ostream& out, std::ostream& err)
{
    TArchiveSummary summary;
    for (const std::string& source : options.Files) {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (source != "-") {
            file.open(source, std::ios::binary);
            if (!file.is_open()) {
                summary.AddGap(source, "cannot be opened");
                continue;
            }
            in = &file;
        }
        std::uint64_t lineNumber = 0, streams = summary.Streams, invalid = summary.InvalidLines;
        for (std::string line; std::getline(*in, line);) {
            ++lineNumber;
            if (line.find_first_not_of(" \t\r") != std::string::npos)
                summary.AddLine(line, source, lineNumber);
        }
        if (in->bad())
            summary.AddGap(source, "read failed after line " + std::to_string(lineNumber));
        else if (summary.Streams == streams && summary.InvalidLines == invalid)
            summary.AddGap(source, "holds no stream");
    }
    if (options.Json)
        out << summary.Json();
    else {
        for (const std::string& line : summary.TextLines())
            out << line << '\n';
    }
    for (const auto& [source, reason] : summary.Gaps)
        err << ReportProgramName << ": " << TerminalText(source) << ": " << reason << "\n";
    if (summary.InvalidLines != 0)
        err << ReportProgramName << ": " << summary.InvalidLines << " invalid lines\n";
    out.flush();
    if (!out) {
        err << ReportProgramName << ": " << ReportWriteFailedText << "\n";
        return ReportExitError;
    }
    return summary.ExitCode();
}

} // namespace Telvarin
