#include "Report.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <span>
#include <sstream>

#include "analysis/TelvarinReader.h"
#include "format/NumberFormat.h"
#include "syntax/Faults.h"
#include "text/ContainerText.h"
#include "text/ProgressText.h"

namespace Telvarin {
namespace {

constexpr const char* ProgramName = "telvarin-report";
constexpr int SequenceFaultDigits = 4; // 16-bit set
constexpr int PictureFaultDigits = 8;  // 32-bit set
constexpr int ByteDigits = 2;

constexpr const char* UsageText =
    "Usage: telvarin-report [--json | --pictures] [--stream ID] FILE...\n"
    "Analyses the MPEG-2 video elementary stream made of the FILEs, read in the given order as one\n"
    "stream, and prints the texts the window shows after a run. Program streams (VOB, MPG) and\n"
    "transport streams (TS, M2TS) are demultiplexed; their first video stream is read.\n"
    "\n"
    "  --json       one JSON document with the counters, histograms, faults and status\n"
    "  --pictures   tab-separated lines for every sequence and picture, then the report\n"
    "  --stream ID  the video stream to read: a PID of a transport stream or a stream_id of a\n"
    "               program stream, decimal or 0x hex\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options\n"
    "\n"
    "Exit status: 0 the run completed, 1 it ended with an ERROR status (or the report could not\n"
    "be written), 2 usage error, a file that cannot be opened or only empty files.\n";

const char* BoolText(bool value)
{
    return value ? "true" : "false";
}

std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * ByteDigits);
    for (const std::uint8_t byte : bytes) {
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}

// Joins the fields with tabs.
class TRow {
public:
    TRow& operator<<(const std::string& field)
    {
        if (!Text.empty())
            Text += '\t';
        Text += field;
        return *this;
    }
    TRow& operator<<(const char* field) { return *this << std::string(field); }
    TRow& operator<<(bool field) { return *this << BoolText(field); }
    template <typename T>
    requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)TRow& operator<<(T field)
    {
        return *this << std::to_string(field);
    }
    std::string Text;
};

// Caption labels of the window's "Control" group, with the value label.
std::string ControlLine(const char* caption, const std::string& value)
{
    std::string line = caption;
    if (!value.empty())
        line += " " + value;
    return line;
}

void AppendJsonFaults(std::ostringstream& json, std::span<const TFaultRule> rules, std::uint32_t faults, int digits)
{
    json << "{\"value\": " << JsonString(FormatHex(faults, digits)) << ", \"bits\": [";
    bool first = true;
    for (const TFaultRule& rule : rules) {
        if ((faults & rule.Bit) == 0)
            continue;
        json << (first ? "" : ", ") << "{\"bit\": " << JsonString(FormatHex(rule.Bit, digits))
             << ", \"name\": " << JsonString(rule.Name) << ", \"message\": " << JsonString(rule.Message) << "}";
        first = false;
    }
    json << "]}";
}

template <std::size_t N> void AppendJsonCounts(std::ostringstream& json, const std::uint32_t (&counts)[N])
{
    json << "[";
    for (std::size_t i = 0; i < N; ++i)
        json << (i ? ", " : "") << counts[i];
    json << "]";
}

bool Bit(std::uint32_t mask, unsigned position)
{
    return (mask >> position & 1u) != 0;
}

void AppendJsonCadence(std::ostringstream& json, const TCadence& cadence, std::uint32_t count)
{
    json << "{\"count\": " << count << ", \"progressive_sequence\": " << BoolText(cadence.ProgressiveSequence)
         << ", \"positions\": [";
    for (unsigned i = 0; i < CadencePositions; ++i) {
        const unsigned codingType = Bit(cadence.CodingTypeBit1, i) * 2u + Bit(cadence.CodingTypeBit0, i);
        const unsigned structure = Bit(cadence.StructureBit1, i) * 2u + Bit(cadence.StructureBit0, i);
        json << (i ? ", " : "") << "{\"picture_coding_type\": " << codingType
             << ", \"picture_structure\": " << structure
             << ", \"progressive_frame\": " << BoolText(Bit(cadence.ProgressiveFrame, i))
             << ", \"repeat_first_field\": " << BoolText(Bit(cadence.RepeatFirstField, i))
             << ", \"top_field_first\": " << BoolText(Bit(cadence.TopFieldFirst, i)) << "}";
    }
    json << "]}";
}

void AppendJsonContainer(std::ostringstream& json, const TContainerProbe& probe, const TContainerFaults& faults)
{
    json << ",\n  \"Container\": {\"kind\": " << JsonString(ContainerKindName(probe.Kind))
         << ", \"stream\": " << probe.VideoId << ", \"read\": " << JsonString(ReadStreamText(probe))
         << ", \"FaultCounts\": {";
    for (int kind = 0; kind < ContainerFaultKinds; ++kind)
        json << (kind ? ", " : "") << JsonString(ContainerFaultName(static_cast<TContainerFault>(kind))) << ": "
             << faults.Counts[static_cast<std::size_t>(kind)];
    json << "}, \"Faults\": [";
    bool first = true;
    for (const TContainerFaultRecord& record : faults.First) {
        json << (first ? "\n    " : ",\n    ") << "{\"fault\": " << JsonString(ContainerFaultName(record.Fault))
             << ", \"FileIndex\": " << record.Location.FileIndex << ", \"FileOffset\": " << record.Location.FileOffset
             << "}";
        first = false;
    }
    json << "]}";
}

void PrintRecords(const TTelvarinReader& engine, std::ostream& out)
{
    for (const TSequenceHeader& sequence : engine.Sequences) {
        out << SequenceTableRow(sequence) << '\n';
        for (std::size_t i = 0; i < sequence.Pictures.size(); ++i)
            out << PictureTableRow(sequence, i, sequence.Pictures[i]) << '\n';
    }
}

// Progress line on a terminal: the window's "Reading " text and the bar's
// percentage, rewritten in place.
class TProgressLine {
public:
    TProgressLine(std::ostream& err, const std::vector<std::string>& files) : Err(err), Files(files)
    {
        std::uint64_t total = 0;
        Starts.push_back(total);
        for (const std::string& file : files) {
            std::error_code error;
            const std::uintmax_t bytes = std::filesystem::file_size(file, error);
            Sizes.push_back(FileSizeUnits(error ? 0 : bytes));
            total += Sizes.back();
            Starts.push_back(total);
        }
    }
    void Show(const TTelvarinReader& engine)
    {
        const std::int64_t position = engine.CurrentFilePosition();
        const int index = engine.CurrentFileIndex();
        if (index < 0 || static_cast<std::size_t>(index) >= Files.size())
            return;
        Err << "\r\x1b[K" << ReadingText(Files[index]) << "  "
            << ProgressPercent(Sizes, Starts, index, static_cast<std::uint64_t>(position)) << "%" << std::flush;
        Shown = true;
    }
    void Clear()
    {
        if (Shown)
            Err << "\r\x1b[K" << std::flush;
    }

private:
    std::ostream& Err;
    const std::vector<std::string>& Files;
    std::vector<std::uint64_t> Sizes;
    std::vector<std::uint64_t> Starts;
    bool Shown = false;
};

} // namespace

TRunOutcome::TRunOutcome() = default;
TRunOutcome::~TRunOutcome() = default;
TRunOutcome::TRunOutcome(TRunOutcome&&) noexcept = default;
TRunOutcome& TRunOutcome::operator=(TRunOutcome&&) noexcept = default;

bool ParseReportArguments(const std::vector<std::string>& arguments, TReportOptions& options, std::string& error)
{
    options = {};
    bool optionsEnded = false;
    bool streamNext = false;
    for (const std::string& argument : arguments) {
        if (streamNext) {
            streamNext = false;
            options.Stream = ParseStreamId(argument);
            if (!options.Stream) {
                error = "--stream needs a number from 0 to 0x1FFF, not " + argument;
                return false;
            }
        }
        else if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-")
            options.Files.push_back(argument);
        else if (argument == "--")
            optionsEnded = true;
        else if (argument == "--json")
            options.Json = true;
        else if (argument == "--pictures")
            options.Pictures = true;
        else if (argument == "--stream")
            streamNext = true;
        else if (argument == "--help" || argument == "-h")
            options.Help = true;
        else if (argument == "--version")
            options.Version = true;
        else {
            error = "unknown option " + argument;
            return false;
        }
    }
    if (streamNext) {
        error = "--stream needs a number";
        return false;
    }
    if (options.Help || options.Version)
        return true;
    if (options.Json && options.Pictures) {
        error = "--json and --pictures cannot be combined";
        return false;
    }
    if (options.Files.empty()) {
        error = "no files listed";
        return false;
    }
    return true;
}

std::optional<std::string> FirstUnopenableFile(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        std::error_code error;
        // A folder opens on Linux but cannot be read as a stream.
        if (std::filesystem::is_directory(file, error))
            return file;
        std::ifstream stream(file, std::ios::binary);
        if (!stream.is_open())
            return file;
    }
    return std::nullopt;
}

bool AllFilesEmpty(const std::vector<std::string>& files)
{
    for (const std::string& file : files) {
        std::error_code error;
        const std::uintmax_t bytes = std::filesystem::file_size(file, error);
        if (error || bytes > 0)
            return false;
    }
    return true;
}

TElapsedClock SteadyElapsedClock()
{
    const auto start = std::chrono::steady_clock::now();
    return [start]() {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        return static_cast<std::uint32_t>(elapsed.count());
    };
}

std::optional<std::uint32_t> ParseStreamId(const std::string& text)
{
    constexpr std::uint32_t MaxStreamId = 0x1FFF; // the largest PID
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    if (digits.empty() || digits.size() > 5)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9')
            digit = static_cast<std::uint32_t>(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
        value = value * (hex ? 16u : 10u) + digit;
    }
    if (value > MaxStreamId)
        return std::nullopt;
    return value;
}

TRunOutcome RunAnalysis(const std::vector<std::string>& files,
                        const std::function<void(const TTelvarinReader&)>& afterStep,
                        const std::function<TElapsedClock()>& startClock, std::optional<std::uint32_t> stream)
{
    TRunOutcome outcome;
    const TElapsedClock elapsed = startClock();
    try {
        outcome.Engine = std::make_unique<TTelvarinReader>(files, DefaultStepSize, stream.value_or(AnyVideoStream));
    }
    catch (const file_eof_error&) {
        outcome.Status = NoSequenceHeaderText(ElapsedText(elapsed()));
        return outcome;
    }
    catch (const std::exception& e) {
        outcome.Status = ErrorText(e.what(), ElapsedText(elapsed()));
        return outcome;
    }

    TTelvarinReader& engine = *outcome.Engine;
    try {
        bool finished = false;
        while (!finished) {
            finished = engine.Step();
            if (afterStep)
                afterStep(engine);
        }
    }
    catch (const std::exception& e) {
        if (afterStep)
            afterStep(engine); // the sequences closed before the failure
        outcome.FilesUsed = engine.CurrentFileIndex() + 1;
        outcome.Status = ErrorText(e.what(), ElapsedText(elapsed()));
        return outcome;
    }
    outcome.FilesUsed = engine.CurrentFileIndex() + 1;
    outcome.Status = CompleteText(ElapsedText(elapsed()), outcome.FilesUsed, static_cast<int>(files.size()));
    outcome.Completed = true;
    return outcome;
}

std::vector<std::string> TextReportLines(const TRunOutcome& outcome)
{
    std::vector<std::string> lines;
    lines.push_back(ControlLine("Status:", outcome.Status));
    if (!outcome.Engine) {
        // No engine: the window shows only its status line.
        return lines;
    }
    const TStatistics& statistics = outcome.Engine->Statistics;
    TSummaryTexts texts = BuildSummaryTexts(statistics);
    AddContainerTexts(texts, outcome.Engine->Container(), outcome.Engine->ContainerFaults());
    lines.push_back(ControlLine("Total:", texts.TotalLabel));
    lines.push_back(ControlLine("Progressive:", texts.ProgressiveLabel));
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
    return lines;
}

std::string JsonString(std::string_view text)
{
    static constexpr char Digits[] = "0123456789abcdef";
    static constexpr const char* Replacement = "\xEF\xBF\xBD"; // U+FFFD
    std::string json = "\"";
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size;) {
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                json += '\\';
                json += static_cast<char>(c);
            }
            else if (c == '\n')
                json += "\\n";
            else if (c == '\t')
                json += "\\t";
            else if (c == '\r')
                json += "\\r";
            else if (c < 0x20 || c == 0x7F) {
                json += "\\u00";
                json += Digits[c >> 4];
                json += Digits[c & 0x0F];
            }
            else
                json += static_cast<char>(c);
            ++i;
            continue;
        }
        // A multi-byte UTF-8 sequence (RFC 3629): lead byte, then its
        // continuation bytes within the ranges that exclude overlong forms,
        // surrogates and values above U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            if (c == 0xE0)
                low = 0xA0;
            if (c == 0xED)
                high = 0x9F;
        }
        else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            if (c == 0xF0)
                low = 0x90;
            if (c == 0xF4)
                high = 0x8F;
        }
        bool valid = length != 0 && i + length <= size;
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = bytes[i + k];
            valid = k == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
        }
        if (valid) {
            json.append(text.substr(i, length));
            i += length;
        }
        else {
            json += Replacement;
            ++i;
        }
    }
    json += '"';
    return json;
}

std::string JsonReport(const TRunOutcome& outcome, const std::vector<std::string>& files)
{
    const TStatistics empty;
    const TStatistics& s = outcome.Engine ? outcome.Engine->Statistics : empty;
    std::ostringstream json;
    json << "{\n  \"version\": " << JsonString(ReportVersion) << ",\n  \"files\": [";
    for (std::size_t i = 0; i < files.size(); ++i)
        json << (i ? ", " : "") << JsonString(files[i]);
    json << "],\n  \"FilesUsed\": " << outcome.FilesUsed << ",\n  \"completed\": " << BoolText(outcome.Completed)
         << ",\n  \"status\": " << JsonString(outcome.Status) << ",\n  \"Sequences\": " << s.Sequences
         << ",\n  \"Pictures\": " << s.Pictures << ",\n  \"Frames\": " << s.Frames
         << ",\n  \"SequencesWithoutErrors\": " << s.SequencesWithoutErrors
         << ",\n  \"PicturesWithoutErrors\": " << s.PicturesWithoutErrors
         << ",\n  \"FramesWithoutErrors\": " << s.FramesWithoutErrors
         << ",\n  \"ProgressiveSequences\": " << s.ProgressiveSequences
         << ",\n  \"ProgressiveFrames\": " << s.ProgressiveFrames << ",\n  \"AspectRatios\": ";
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
    if (outcome.Engine && outcome.Engine->ContainerFaults() != nullptr)
        AppendJsonContainer(json, outcome.Engine->Container(), *outcome.Engine->ContainerFaults());
    json << "\n}\n";
    return json.str();
}

std::string SequenceTableHeader()
{
    TRow row;
    row << "#sequence"
        << "SequenceNumber"
        << "Pictures"
        << "horizontal_size"
        << "vertical_size"
        << "aspect_ratio_information"
        << "frame_rate_code"
        << "bit_rate"
        << "progressive_sequence"
        << "low_delay"
        << "header_marker_bit"
        << "vbv_buffer_size"
        << "constrained_parameters_flag"
        << "load_intra_quantiser_matrix"
        << "load_non_intra_quantiser_matrix"
        << "extension_start_code"
        << "extension_start_code_identifier"
        << "profile_and_level_indication"
        << "chroma_format"
        << "extension_marker_bit"
        << "frame_rate_extension_n"
        << "frame_rate_extension_d"
        << "HeaderBytes"
        << "Faults"
        << "StartFileIndex"
        << "StartFileOffset";
    return row.Text;
}

std::string SequenceTableRow(const TSequenceHeader& s)
{
    TRow row;
    row << "sequence" << s.SequenceNumber << s.Pictures.size() << s.horizontal_size << s.vertical_size
        << s.aspect_ratio_information << s.frame_rate_code << s.bit_rate << s.progressive_sequence << s.low_delay
        << s.header_marker_bit << s.vbv_buffer_size << s.constrained_parameters_flag << s.load_intra_quantiser_matrix
        << s.load_non_intra_quantiser_matrix << s.extension_start_code << s.extension_start_code_identifier
        << s.profile_and_level_indication << s.chroma_format << s.extension_marker_bit << s.frame_rate_extension_n
        << s.frame_rate_extension_d << HexBytes(s.HeaderBytes) << FormatHex(s.Faults, SequenceFaultDigits)
        << s.StartFileIndex << s.StartFileOffset;
    return row.Text;
}

std::string PictureTableHeader()
{
    TRow row;
    row << "#picture"
        << "SequenceNumber"
        << "PictureIndex"
        << "picture_coding_type"
        << "picture_structure"
        << "top_field_first"
        << "repeat_first_field"
        << "progressive_frame"
        << "temporal_reference"
        << "vbv_delay"
        << "full_pel_forward_vector"
        << "forward_f_code"
        << "full_pel_backward_vector"
        << "backward_f_code"
        << "padding_before_extension"
        << "extension_start_code"
        << "extension_start_code_identifier"
        << "f_code[0][0]"
        << "f_code[0][1]"
        << "f_code[1][0]"
        << "f_code[1][1]"
        << "intra_dc_precision"
        << "frame_pred_frame_dct"
        << "concealment_motion_vectors"
        << "q_scale_type"
        << "intra_vlc_format"
        << "alternate_scan"
        << "chroma_420_type"
        << "composite_display_flag"
        << "padding_before_next_start_code"
        << "HeaderBytes"
        << "Faults"
        << "StartFileIndex"
        << "StartFileOffset";
    return row.Text;
}

std::string PictureTableRow(const TSequenceHeader& sequence, std::size_t index, const TPictureHeader& p)
{
    TRow row;
    row << "picture" << sequence.SequenceNumber << index << p.picture_coding_type << p.picture_structure
        << p.top_field_first << p.repeat_first_field << p.progressive_frame << p.temporal_reference << p.vbv_delay
        << p.full_pel_forward_vector << p.forward_f_code << p.full_pel_backward_vector << p.backward_f_code
        << p.padding_before_extension << p.extension_start_code << p.extension_start_code_identifier << p.f_code[0][0]
        << p.f_code[0][1] << p.f_code[1][0] << p.f_code[1][1] << p.intra_dc_precision << p.frame_pred_frame_dct
        << p.concealment_motion_vectors << p.q_scale_type << p.intra_vlc_format << p.alternate_scan << p.chroma_420_type
        << p.composite_display_flag << p.padding_before_next_start_code << HexBytes(p.HeaderBytes)
        << FormatHex(p.Faults, PictureFaultDigits) << p.StartFileIndex << p.StartFileOffset;
    return row.Text;
}

int RunReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool progressOnError,
              const std::function<TElapsedClock()>& startClock)
{
    TReportOptions options;
    std::string error;
    if (!ParseReportArguments(arguments, options, error)) {
        err << ProgramName << ": " << error << "\n" << UsageText;
        return ReportExitUsage;
    }
    if (options.Help) {
        out << UsageText;
        return ReportExitComplete;
    }
    if (options.Version) {
        out << ProgramName << " " << ReportVersion << "\n";
        return ReportExitComplete;
    }
    if (const std::optional<std::string> unopenable = FirstUnopenableFile(options.Files)) {
        err << UnableToOpenText(*unopenable) << "\n";
        return ReportExitUsage;
    }
    if (AllFilesEmpty(options.Files)) {
        err << ZeroSizeText << "\n";
        return ReportExitUsage;
    }
    // Files that are not one stream, or hold no video stream to read, are
    // refused as the window refuses them.
    const TContainerProbe probe = ProbeContainer(options.Files, options.Stream.value_or(AnyVideoStream));
    if (!probe.Error.empty()) {
        err << ProgramName << ": " << probe.Error << "\n";
        return ReportExitUsage;
    }
    if (options.Stream && probe.Kind == TContainerKind::Elementary) {
        err << ProgramName << ": --stream needs a program or transport stream; \"" << options.Files[0]
            << "\" is an elementary stream\n";
        return ReportExitUsage;
    }

    std::optional<TProgressLine> progress;
    if (progressOnError)
        progress.emplace(err, options.Files);
    if (options.Pictures)
        out << SequenceTableHeader() << '\n' << PictureTableHeader() << '\n';
    const auto afterStep = [&](const TTelvarinReader& engine) {
        if (options.Pictures)
            PrintRecords(engine, out);
        if (progress)
            progress->Show(engine);
    };
    const TRunOutcome outcome = RunAnalysis(options.Files, afterStep, startClock, options.Stream);
    if (progress)
        progress->Clear();

    if (options.Json) {
        out << JsonReport(outcome, options.Files);
    }
    else {
        if (options.Pictures)
            out << '\n';
        for (const std::string& line : TextReportLines(outcome))
            out << line << '\n';
    }
    out.flush();
    if (!out) {
        // A report that did not reach its reader must not pass for a good run.
        err << ProgramName << ": cannot write the report\n";
        return ReportExitError;
    }
    return outcome.Completed ? ReportExitComplete : ReportExitError;
}

} // namespace Telvarin
