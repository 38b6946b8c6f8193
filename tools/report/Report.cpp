/*
 * Turns a command line into options, runs the mode they ask for and returns the exit status. The
 * parser fills one options object and refuses combinations that do not go together; the run then
 * hands over to the batch, merge or title-list code, or takes a single stream through measuring,
 * probing, analysis, an optional picture check and a verdict. The container probe feeds both the
 * analysis and the picture check, so it has to come before them. The sequence and picture tables
 * are printed while the analysis is going on, the rest of the report after it. Error messages and
 * progress go to err, apart from the report.
 */
#include "Report.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <ostream>
#include <sstream>
#include <unistd.h>

#include "Arguments.h"
#include "Batch.h"
#include "Merge.h"
#include "Titles.h"
#include "analysis/TelvarinReader.h"
#include "format/NumberFormat.h"
#include "stream/DvdTitle.h"
#include "stream/FileStream.h"
#include "syntax/Faults.h"
#include "text/CadenceNames.h"
#include "text/ContainerText.h"
#include "text/ContentText.h"
#include "text/ProgressText.h"
#include "text/TerminalText.h"
#include "text/TimelineText.h"

namespace Telvarin {
namespace {

constexpr const char* ProgramName = ReportProgramName;
constexpr int ByteDigits = 2;

// Goes to out for --help and to err after a refused command line. The option names are repeated by
// hand in the table inside ParseReportArguments, so a new option has to be added in both places.
constexpr const char* UsageText =
    "Usage: telvarin-report [--json | --pictures] [--timeline] [--content[=quick]] [--stream ID]\n"
    "                       [--through-end-codes] [--fail-on RULES [--profile NAME]] FILE...\n"
    "       telvarin-report --each [--json] [--timeline] [--content[=quick]] [--stream ID]\n"
    "                       [--through-end-codes] [-j N]\n"
    "                       [--fail-on RULES [--profile NAME]] [--files-from LIST [--null]]\n"
    "                       [--shard K/N] [FILE|FOLDER...]\n"
    "       telvarin-report --merge [--json] FILE.jsonl...\n"
    "       telvarin-report --titles DISC\n"
    "       telvarin-report [--json] [--timeline] [--title N [--angle A]] DISC\n"
    "Analyses the MPEG-2 video elementary stream made of the FILEs, read in the given order as one\n"
    "stream, and prints the texts the window shows after a run, then every cadence with its name\n"
    "and its pictures' fields, wrapped to the terminal's width (80 columns when not a terminal).\n"
    "Program streams (VOB, MPG) and transport streams (TS, M2TS) are demultiplexed; their first\n"
    "video stream is read. A FILE - alone reads the stream from standard input (a pipe, such as\n"
    "ffmpeg -i IN -c copy -f mpegts - | telvarin-report -).\n"
    "\n"
    "  --json       one JSON document with the counters, histograms, faults and status\n"
    "  --pictures   tab-separated lines for every sequence and picture, then the report\n"
    "  --stream ID  the video stream to read: a PID of a transport stream or a stream_id of a\n"
    "               program stream, decimal or 0x hex\n"
    "  --each       every FILE, and every .m2v .mpv .vob .mpg .mpeg .ts .m2ts .mts file under a\n"
    "               FOLDER, is a stream of its own (a DVD title set's VTS_nn_k.VOB parts one\n"
    "               stream, each title of a disc's folder or image one); one line per stream\n"
    "               as it finishes (with --json one JSON object per line), then the total;\n"
    "               the exit status is the worst of all streams\n"
    "  -j N         streams checked at once with --each (default: the number of cores)\n"
    "  --files-from LIST  with --each, also the paths in LIST, one a line (- standard input)\n"
    "  --null       the LIST is NUL-separated\n"
    "  --shard K/N  with --each, only share K (0 to N-1) of N of the streams\n"
    "  --merge      one archive summary of the JSON Lines of --each --json runs\n"
    "  --timeline   also the display modes' shares, the segments and the events in display order\n"
    "               (--json always holds them)\n"
    "  --content    also decode every picture and check the flags against what the pictures show\n"
    "               (field order, progressive or interlaced, film telecined into video): the\n"
    "               section \"Pictures against flags\" (--json: the object \"Content\"; with --each\n"
    "               the shares of what the pictures show and the findings in each line)\n"
    "  --content=quick\n"
    "               the same from one group of pictures in four, and the groups around each change\n"
    "  --through-end-codes\n"
    "               read on through every sequence_end_code to the end of the files, each ending\n"
    "               one part of the stream (joined files, DVD cells); without it the run stops at\n"
    "               the first one and says how many bytes after it were not read (with --each:\n"
    "               the state \"not read to the end\")\n"
    "  --fail-on RULES\n"
    "               a verdict: \"Verdict: PASS\", or FAIL with each failed rule's count and first\n"
    "               place, after the report (\"Verdict\" in the JSON, a column with --each);\n"
    "               RULES is a comma list of errors, glitches, no-end-code, not-read,\n"
    "               field-order, cadence, container, content, or all. A stream that could not\n"
    "               be read, or holds no MPEG video, fails whatever the rules. content counts\n"
    "               field-order and interlaced-flagged-progressive findings of the pictures,\n"
    "               checked as --content=quick does unless --content asks for more\n"
    "  --profile NAME\n"
    "               which sequence-level glitches count: dvd (the default: MP@ML, 4:2:0 and\n"
    "               DVD frame sizes), broadcast (MP@ML, MP@H-14, MP@HL, 4:2:2P at main and\n"
    "               high level, 4:2:0 or 4:2:2) or any (none)\n"
    "  --titles     list the titles of DISC (a VIDEO_TS folder, the folder above it or a disc\n"
    "               image .iso): title set, duration, chapters, angles, video format\n"
    "  --title N    check title N of DISC in play order (default: the longest title), with the\n"
    "               chapter, cell, sector, VOB file and offset of each segment and event\n"
    "  --angle A    the angle of a multi-angle title to check (default 1)\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "  --           ends the options\n"
    "\n"
    "A run that ends without a sequence_end_code says after its status how many pictures of the\n"
    "last sequence were not counted.\n"
    "\n"
    "Exit status: 0 the run completed, 1 it ended with an ERROR status (or the report could not\n"
    "be written), 2 usage error, a file that cannot be opened, only empty files or a container\n"
    "that cannot be read. With --fail-on, 0 for PASS and 1 for FAIL instead of the run's 0 and 1.\n"
    "--each: the worst of all streams (no end code, no video and error 1, or FAIL with --fail-on;\n"
    "refused, unreadable and empty 2; not read to the end 0, as the single run, unless not-read\n"
    "fails it). --merge: 1 when inputs are missing or empty, lines invalid or a stream failed\n"
    "(its verdict, or without one its state); a stream or input given twice counts once.\n";

// Two upper-case digits for each byte, the high half first. No bytes give an empty text, which
// TRow still writes as an empty column.
std::string HexBytes(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * ByteDigits);
    for (const std::uint8_t byte : bytes) {
        // For the byte 0xB3 the shift gives 11, the digit B, and the mask on the next line gives
        // 3, so the text grows by "B3".
        text += Digits[byte >> 4];
        text += Digits[byte & 0x0F];
    }
    return text;
}

// Joins the fields with tabs.
class TRow {
public:
    // A tab is written when the row already holds text, so an empty field later in the row keeps
    // its column. The first field must not be empty, or the second would take its place; the table
    // functions begin with a fixed word.
    TRow& operator<<(const std::string& field)
    {
        if (!Text.empty())
            Text += '\t';
        Text += field;
        return *this;
    }
    // Needed for string literals: a pointer turns into bool by a built-in conversion, which C++
    // prefers to building a std::string. Without this overload a column name would be written as a
    // flag.
    TRow& operator<<(const char* field) { return *this << std::string(field); }
    // Flags are written by BoolText, so the integer template below has to shut bool out.
    TRow& operator<<(bool field) { return *this << BoolText(field); }
    template <typename T>
    requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)TRow& operator<<(T field)
    {
        // An 8-bit value is promoted to int here and so comes out as a number, not as a character.
        return *this << std::to_string(field);
    }
    std::string Text;
};

// Writes the record tables as the engine finishes the records: every
// picture as it is parsed (none is held for the table), each sequence after
// its pictures.
class TRecordPrinter : public TRecordObserver {
public:
    explicit TRecordPrinter(std::ostream& out) : Out(out) {}
    void PictureClosed(const TSequenceHeader& sequence, std::size_t index, const TPictureHeader& picture) override
    {
        // Rows of both kinds share one output. A reader tells them apart by the first field and
        // joins them by SequenceNumber.
        Out << PictureTableRow(sequence, index, picture) << '\n';
    }
    void SequenceClosed(const TSequenceHeader& sequence) override { Out << SequenceTableRow(sequence) << '\n'; }

private:
    // Not owned: the stream has to outlive the printer.
    std::ostream& Out;
};

// Progress line on a terminal: the window's "Reading " text and the bar's
// percentage, rewritten in place.
class TProgressLine {
public:
    // bytes: the size of each file as measured before the run.
    TProgressLine(std::ostream& err, const std::vector<std::string>& files, const std::vector<std::uint64_t>& bytes)
        : Err(err), Files(files)
    {
        // Starts ends up one entry longer than Sizes: the start of each file, then the total.
        // Files of 3 and 5 units give Sizes 3, 5 and Starts 0, 3, 8. Both lists count in the units
        // of FileSizeUnits, not in bytes.
        std::uint64_t total = 0;
        Starts.push_back(total);
        for (const std::uint64_t fileBytes : bytes) {
            Sizes.push_back(FileSizeUnits(fileBytes));
            total += Sizes.back();
            Starts.push_back(total);
        }
    }
    void Show(const TTelvarinReader& engine)
    {
        const std::int64_t position = engine.CurrentFilePosition();
        const int index = engine.CurrentFileIndex();
        // An index that names no listed file draws nothing and leaves Shown as it was.
        if (index < 0 || static_cast<std::size_t>(index) >= Files.size())
            return;
        // The carriage return goes back to the start of the line and the escape sequence erases to
        // its end, so a short name leaves no remains of a longer one. The flush is needed because
        // no newline follows.
        Err << "\r\x1b[K" << ReadingText(TerminalText(Files[index])) << "  "
            << ProgressPercent(Sizes, Starts, index, static_cast<std::uint64_t>(position)) << "%" << std::flush;
        Shown = true;
    }
    void Clear()
    {
        // Erases only what Show has written; otherwise err gets no control codes from here.
        if (Shown)
            Err << "\r\x1b[K" << std::flush;
    }

private:
    std::ostream& Err;
    // Refers to the caller's list, which has to stay alive and keep its order, since Sizes and
    // Starts are matched to it by index.
    const std::vector<std::string>& Files;
    std::vector<std::uint64_t> Sizes;
    std::vector<std::uint64_t> Starts;
    bool Shown = false;
};

// Where the last sequence begins when no sequence_end_code closed it.
std::optional<TLocation> UnclosedStart(const TAnalysisRun& run)
{
    if (const std::optional<TUnclosedSequence> unclosed = run.UnclosedSequence())
        return unclosed->Start;
    return std::nullopt;
}

// A whole decimal number from 1 to MaximumJobs.
bool ParseJobCount(const std::string& text, unsigned& jobs)
{
    // Reading into an unsigned value refuses a sign, and a number too large for the type comes
    // back as a failure. The comparison with the end of the text refuses trailing characters, such
    // as the x in "8x". The caller's jobs is written only on success.
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (failure != std::errc() || end != text.data() + text.size() || value == 0 || value > MaximumJobs)
        return false;
    jobs = value;
    return true;
}

// The report's lines and, when a verdict was asked for, a blank line and the
// verdict after them.
std::vector<std::string> WithVerdictLine(std::vector<std::string> lines, const std::optional<TVerdict>& verdict)
{
    if (verdict) {
        lines.emplace_back();
        lines.push_back(TerminalText(VerdictLine(*verdict)));
    }
    return lines;
}

} // namespace

// Works in two passes. The loop stores the arguments and stops at the first bad one; the checks
// after it then refuse combinations, so the order in which options were typed makes no difference
// to them. On false, error holds the message and options may be partly filled, so the caller must
// not use them.
bool ParseReportArguments(const std::vector<std::string>& arguments, TReportOptions& options, std::string& error)
{
    // These values are positions in the Options table below, so both lists must keep the same
    // order. A row added to only one of them would shift the meaning of the options after it.
    enum TOption : std::size_t {
        oJson,
        oPictures,
        oEach,
        oJobs,
        oTimeline,
        oFilesFrom,
        oShard,
        oNull,
        oMerge,
        oThroughEndCodes,
        oContent,
        oStream,
        oFailOn,
        oProfile,
        oTitles,
        oTitle,
        oAngle,
        oHelp,
        oVersion
    };
    static constexpr TOptionSpec Options[] = {
        {"json"},
        {"pictures"},
        {"each"},
        {nullptr, 'j', TOptionValue::Next, true},
        {"timeline"},
        {"files-from", 0, TOptionValue::Next},
        {"shard", 0, TOptionValue::Next},
        {"null"},
        {"merge"},
        {"through-end-codes"},
        {"content", 0, TOptionValue::AfterSign},
        {"stream", 0, TOptionValue::Next},
        {"fail-on", 0, TOptionValue::Next},
        {"profile", 0, TOptionValue::Next},
        {"titles"},
        {"title", 0, TOptionValue::Next},
        {"angle", 0, TOptionValue::Next},
        {"help", 'h'},
        {"version"},
    };
    // Starts from the defaults, so nothing is left of an earlier call with the same object.
    options = {};
    for (const TArgument& argument : ReadArguments(arguments, Options)) {
        const std::string& value = argument.Text;
        // The continue statements here go on to the next argument. Only a complete option leaves
        // this switch by break and reaches the second one, which stores it.
        switch (argument.Kind) {
        case TArgument::TKind::Operand:
            options.Files.push_back(value);
            continue;
        case TArgument::TKind::Unknown:
            error = "unknown option " + value;
            return false;
        case TArgument::TKind::MissingValue:
            switch (argument.Option) {
            case oJobs:
                error = "-j needs a number";
                break;
            case oFilesFrom:
                error = "--files-from needs a list file";
                break;
            case oShard:
                error = "--shard needs K/N";
                break;
            case oStream:
                error = "--stream needs a number";
                break;
            case oFailOn:
                error = "--fail-on needs a list of rules";
                break;
            case oProfile:
                error = "--profile needs dvd, broadcast or any";
                break;
            default: // --title, --angle
                // Only --title and --angle get here, and the limits have to agree with those used
                // when the value is parsed further down.
                error = argument.Spelling + " needs a number from 1 to " + (argument.Option == oTitle ? "99" : "9");
                break;
            }
            return false;
        case TArgument::TKind::OptionsEnd:
            continue;
        case TArgument::TKind::Option:
            break;
        }
        switch (argument.Option) {
        case oJson:
            options.Json = true;
            break;
        case oPictures:
            options.Pictures = true;
            break;
        case oEach:
            options.Each = true;
            break;
        case oJobs:
            if (!ParseJobCount(value, options.Jobs)) {
                error = "-j needs a number from 1 to " + std::to_string(MaximumJobs) + ", not " + value;
                return false;
            }
            break;
        case oTimeline:
            options.Timeline = true;
            break;
        case oFilesFrom:
            options.FilesFrom = value;
            break;
        case oShard:
            // The result is stored and tested in one step; an empty one means the text is no valid
            // share.
            if (!(options.Shard = ParseShard(value))) {
                error = "--shard needs K/N with K from 0 to N-1, not " + value;
                return false;
            }
            break;
        case oNull:
            options.Null = true;
            break;
        case oMerge:
            options.Merge = true;
            break;
        case oThroughEndCodes:
            options.ThroughEndCodes = true;
            break;
        case oContent:
            // A bare --content means the same as --content=full. HasValue is tested first, so that
            // a missing value is not taken for a wrong one.
            if (!argument.HasValue || value == "full")
                options.Content = TContentMode::Full;
            else if (value == "quick")
                options.Content = TContentMode::Quick;
            else {
                error = "--content takes quick or full, not " + value;
                return false;
            }
            break;
        case oStream:
            options.Stream = ParseStreamId(value);
            if (!options.Stream) {
                error = StreamIdError(value);
                return false;
            }
            break;
        case oFailOn:
            // ParseVerdictRules writes the error message itself, so nothing is added here.
            if (!ParseVerdictRules(value, options.Verdict, error))
                return false;
            break;
        case oProfile:
            if (const auto profile = ParseVerdictProfile(value)) {
                options.Verdict.Profile = *profile;
                // Kept apart from the profile itself: a user who names the default profile leaves
                // the same value as one who names none, and the check for --fail-on after the loop
                // has to tell them apart.
                options.ProfileGiven = true;
            }
            else {
                error = "--profile takes dvd, broadcast or any, not " + value;
                return false;
            }
            break;
        case oTitles:
            options.Titles = true;
            break;
        case oTitle:
        case oAngle: {
            const int most = argument.Option == oTitle ? 99 : 9;
            int number = 0;
            // Since the type is signed, "-1" is read as a number and refused by the lower bound.
            // "7a" fails because reading stops at the a, and "100" is above either limit. For
            // --angle, "10" is refused too, while --title takes it.
            const auto [end, failure] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (value.empty() || failure != std::errc() || end != value.data() + value.size() || number < 1 ||
                number > most) {
                error = argument.Spelling + " needs a number from 1 to " + std::to_string(most);
                return false;
            }
            (argument.Option == oTitle ? options.Title : options.Angle) = number;
            break;
        }
        case oHelp:
            options.Help = true;
            break;
        case oVersion:
            options.Version = true;
            break;
        default:
            break;
        }
    }
    // Help and version skip the checks below, so they work without files and next to options that
    // would clash. A bad argument found by the loop has already been refused by then.
    if (options.Help || options.Version)
        return true;
    if (options.Json && options.Pictures) {
        error = "--json and --pictures cannot be combined";
        return false;
    }
    if (options.Each && options.Pictures) {
        error = "--each and --pictures cannot be combined";
        return false;
    }
    if (options.ProfileGiven && !options.Verdict.Active()) {
        error = "--profile needs --fail-on: the profile says which glitches the verdict counts";
        return false;
    }
    // ParseJobCount refuses 0, so 0 here can only mean that -j was not given.
    if (options.Jobs != 0 && !options.Each) {
        error = "-j needs --each";
        return false;
    }
    // These options shape the set of streams of a batch, so they have no meaning for a single run.
    if (!options.Each && (!options.FilesFrom.empty() || options.Null || options.Shard)) {
        error = "--files-from, --null and --shard need --each";
        return false;
    }
    if (options.Null && options.FilesFrom.empty()) {
        error = "--null needs --files-from";
        return false;
    }
    // Some options are not listed because other checks cover them: -j and the list options need
    // --each, which is refused here, --profile needs --fail-on, which is refused here too, and
    // --content and the title options are dealt with below.
    if (options.Merge && (options.Each || options.Pictures || options.Timeline || options.Stream ||
                          options.Verdict.Active() || options.ThroughEndCodes)) {
        error = "--merge takes only --json (the lines carry the verdicts of their --each runs)";
        return false;
    }
    if (options.Content && (options.Merge || options.Pictures)) {
        error = "--content cannot be combined with --merge or --pictures";
        return false;
    }
    const auto input = std::find(options.Files.begin(), options.Files.end(), StandardInputName);
    if (input != options.Files.end() && options.Content) {
        error = "--content reads the files again to decode them, which standard input cannot be";
        return false;
    }
    // --merge may name standard input among other files. A single run takes it as the only
    // operand, so "- a.ts" and "- -" are both refused, and --each does not take it as a stream at
    // all.
    if (input != options.Files.end() && !options.Merge && (options.Each || options.Files.size() != 1)) {
        error = options.Each ? "--each reads no stream from standard input (--files-from - reads a list from it)"
                             : "- (standard input) is read alone, without other files";
        return false;
    }
    // A list is enough on its own, and by this point it can only have come together with --each.
    // Whether the list names anything is not known yet.
    if (options.Files.empty() && options.FilesFrom.empty()) {
        error = "no files listed";
        return false;
    }
    // With exactly one operand required here, RunReport can use Files[0] for the title options
    // without testing the size again.
    if (options.Titles || options.Title || options.Angle) {
        if (options.Each || options.Merge || options.Pictures || options.Stream || options.Files.size() != 1) {
            error = "--titles, --title and --angle take one disc, without --each, --merge, --pictures or --stream";
            return false;
        }
        if (options.Titles && (options.Title || options.Angle || options.Json || options.Timeline)) {
            error = "--titles takes only the disc";
            return false;
        }
        // The angle belongs to a title the user has named, so it is refused when the title is left
        // to the default.
        if (options.Angle && !options.Title) {
            error = "--angle needs --title";
            return false;
        }
    }
    return true;
}

// The names must stay in the order of the values in SequenceTableRow, as nothing else ties the two
// lists together: a column added here needs its value at the same place there. The leading # sets
// this line apart from the rows.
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
        << "StartFileOffset"
        << "HeaderBytesNotKept";
    return row.Text;
}

std::string SequenceTableRow(const TSequenceHeader& s)
{
    TRow row;
    // The Pictures column adds the pictures whose records were not kept: 100 kept and 5 not kept
    // are written as 105. The plus binds tighter than the shift operator, so the sum is one field.
    // HeaderBytes may be cut short in the same way, and HeaderBytesNotKept in the last column says
    // so.
    row << "sequence" << s.SequenceNumber << s.Pictures.size() + s.PicturesNotKept.Count << s.horizontal_size
        << s.vertical_size << s.aspect_ratio_information << s.frame_rate_code << s.bit_rate << s.progressive_sequence
        << s.low_delay << s.header_marker_bit << s.vbv_buffer_size << s.constrained_parameters_flag
        << s.load_intra_quantiser_matrix << s.load_non_intra_quantiser_matrix << s.extension_start_code
        << s.extension_start_code_identifier << s.profile_and_level_indication << s.chroma_format
        << s.extension_marker_bit << s.frame_rate_extension_n << s.frame_rate_extension_d << HexBytes(s.HeaderBytes)
        << FormatHex(s.Faults, SequenceFaultDigits) << s.Start.FileIndex << s.Start.FileOffset << s.HeaderBytesNotKept;
    return row.Text;
}

// Has to match PictureTableRow column by column. The four f_code entries are spread out with the
// first index changing slowest, and the row writes them in the same order.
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
        << "StartFileOffset"
        << "HeaderBytesNotKept";
    return row.Text;
}

// The sequence may still be gaining pictures when this runs, so only its SequenceNumber is read.
// The index is taken from the caller, as the position is not looked up here.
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
        << FormatHex(p.Faults, PictureFaultDigits) << p.Start.FileIndex << p.Start.FileOffset << p.HeaderBytesNotKept;
    return row.Text;
}

// Each stage may end the call early with its own exit status. progressOnError says whether err may
// be given a line that is redrawn in place; outputWidth is used only for wrapping the text report
// of a single stream.
int RunReport(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err, bool progressOnError,
              const TStartClock& startClock, std::size_t outputWidth)
{
    TReportOptions options;
    std::string error;
    if (!ParseReportArguments(arguments, options, error)) {
        // The message can quote an argument as it was typed, so it goes through TerminalText
        // first.
        err << ProgramName << ": " << TerminalText(error) << "\n" << UsageText;
        return ReportExitUsage;
    }
    if (options.Help || options.Version) {
        // When both options are given, the help is printed and the version is not.
        if (options.Help)
            out << UsageText;
        else
            out << ProgramName << " " << ReportVersion << "\n";
        // What could not be written is no success.
        out.flush();
        // Tested after the flush, because a full disk or a closed pipe may not show until buffered
        // text is really written.
        if (!out) {
            err << ProgramName << ": " << (options.Help ? UsageWriteFailedText : VersionWriteFailedText) << "\n";
            return ReportExitError;
        }
        return ReportExitComplete;
    }
    // Batch and merge runs leave here, so the code below deals with one stream or one disc. The
    // parser has already refused the two together.
    if (options.Each)
        return RunEach(options, out, err, progressOnError, startClock);
    if (options.Merge)
        return RunMerge(options, out, err);
    // A disc: its titles listed, or one title checked in play order.
    TDiscRun disc;
    // A lone disc path counts as a disc without any title option. A path that is no disc becomes
    // an error only when --titles or --title asked for one, and is otherwise read as an ordinary
    // stream.
    const bool isDisc = options.Files.size() == 1 && IsDvdPath(options.Files[0]);
    if ((options.Titles || options.Title) && !isDisc) {
        err << ProgramName << ": " << TerminalText(options.Files[0])
            << " is not a disc (a VIDEO_TS folder, the folder above it or a .iso image)\n";
        return ReportExitUsage;
    }
    if (options.Titles)
        return RunTitleList(options, out, err);
    // A returned value is an exit status and ends the run. With no value the run goes on, and
    // disc.Title later decides whether the output gets its disc parts.
    if (isDisc)
        if (const std::optional<int> refused = PrepareDiscRun(options, err, disc))
            return *refused;
    // Standard input is read as it comes, never seeked: the probe's bytes
    // are kept for the run, which then reads on.
    const bool standardInput = options.Files.size() == 1 && options.Files[0] == StandardInputName;
    // Not filled for standard input, which is checked by reading one byte instead of by size.
    TListedFiles measured;
    // Whatever way the run ends, a later run in this process reads
    // standard input on from where this one left it.
    struct TInputRelease {
        bool Active;
        // A destructor covers the early returns below as well, which a call at the end of the
        // function would miss. The object is declared before the analysis run and so destroyed
        // after it, which means the input is released once the run is gone. For files Active is
        // false and nothing happens.
        ~TInputRelease()
        {
            if (Active)
                ReleaseStandardInput();
        }
    } const inputRelease{standardInput};
    if (standardInput) {
        // Without this test the read below would sit waiting for someone to type.
        if (::isatty(STDIN_FILENO) != 0) {
            err << ProgramName << ": - reads standard input, which is a terminal; pipe a stream into it (such as "
                << "ffmpeg -i IN -c copy -f mpegts - | " << ProgramName << " -)\n";
            return ReportExitUsage;
        }
        try {
            std::uint8_t first = 0;
            // A pipe has no size to measure, so one byte is asked for: reading none means the
            // input is empty. This and the probe both come before SealStandardInput, which hands
            // the input over to the run.
            if (TFileStream(StandardInputName).Read(&first, 1) == 0) {
                err << ZeroSizeText << "\n";
                return ReportExitUsage;
            }
        }
        catch (const std::runtime_error&) {
            err << ProgramName << ": cannot read standard input\n";
            return ReportExitUsage;
        }
    }
    else {
        // Measured without an open that could wait: folders, named pipes and
        // devices are refused as the window refuses them, saying why.
        switch (MeasureListedFiles(options.Files, measured)) {
        // Refused is the index of the file that stopped the check, which the message needs for
        // both the name and the reason.
        case TListCheck::Unopenable: {
            const std::string& name = options.Files[measured.Refused];
            err << UnableToOpenText(TerminalText(name)) << ": " << RefusalReason(name) << "\n";
            return ReportExitUsage;
        }
        // Answered like an empty pipe above: same text, same exit status.
        case TListCheck::AllEmpty:
            err << ZeroSizeText << "\n";
            return ReportExitUsage;
        case TListCheck::Ready:
            break;
        }
    }
    // Files that are not one stream, or hold no video stream to read, are
    // refused as the window refuses them.
    const TContainerProbe probe = ProbeContainer(options.Files, options.Stream.value_or(AnyVideoStream));
    if (!probe.Error.empty()) {
        err << ProgramName << ": " << TerminalText(probe.Error) << "\n";
        return ReportExitUsage;
    }
    // There is nothing to choose from in an elementary stream, so the option is refused instead of
    // being silently ignored.
    if (options.Stream && probe.Kind == TContainerKind::Elementary) {
        err << ProgramName << ": --stream needs a program or transport stream; \"" << TerminalText(options.Files[0])
            << "\" is an elementary stream\n";
        return ReportExitUsage;
    }
    if (standardInput)
        SealStandardInput(); // the run reads on after the probe's bytes

    // A pipe has no size to show a share of.
    std::optional<TProgressLine> progress;
    // The sizes are matched to the file names by index, so both lists have to be in the same
    // order.
    if (progressOnError && !standardInput)
        progress.emplace(err, options.Files, measured.Bytes);
    // Written before the run starts, because the printer adds the rows during it. The parser
    // refuses --pictures with --json, so the tables cannot end up in front of a JSON document.
    if (options.Pictures)
        out << SequenceTableHeader() << '\n' << PictureTableHeader() << '\n';
    TRecordPrinter printer(out);
    TVerdictSequences verdictSequences(options.Verdict.Profile);
    // Called as the run advances. The verdict's sequences are gathered bit by bit from what the
    // engine holds at that moment, not in one go at the end, and the progress line is redrawn at
    // the same pace.
    const auto afterStep = [&](const TTelvarinReader& engine) {
        if (options.Verdict.Active())
            verdictSequences.Add(engine.Sequences);
        if (progress)
            progress->Show(engine);
    };
    TRunOptions runOptions;
    runOptions.Stream = options.Stream.value_or(AnyVideoStream);
    // Null when no tables were asked for. The run gets a plain pointer, so the printer is declared
    // before the run and outlives it.
    runOptions.Observer = options.Pictures ? &printer : nullptr;
    runOptions.Probe = probe;
    runOptions.ThroughEndCodes = options.ThroughEndCodes;
    TAnalysisRun run(options.Files, runOptions, startClock);
    run.RunToEnd(afterStep);
    if (progress)
        progress->Clear();

    // Takes its values from the finished run, so it has to stay after RunToEnd.
    const TRunResult result = RunResultOf(run, ReportStatusText(run, measured, true));
    std::optional<TContentResult> content;
    // The verdict's content rule needs the pictures checked: quickly, when
    // --content did not ask for more.
    const bool contentRule = options.Verdict.Has(TVerdictRule::Content) && ContentCheckAvailable();
    // With --fail-on content but no --content, the check runs in quick mode and feeds only the
    // verdict. The output code below tests options.Content as well, so no content section appears
    // that the user did not ask for.
    if (options.Content || contentRule) {
        TContentOptions contentOptions;
        contentOptions.Mode = options.Content.value_or(TContentMode::Quick);
        contentOptions.Stream = runOptions.Stream;
        contentOptions.Probe = probe;
        contentOptions.ThroughEndCodes = options.ThroughEndCodes;
        if (progressOnError)
            contentOptions.Progress = [&err](std::uint64_t done, std::uint64_t total) {
                err << "\r" << ContentProgressText(done, total) << std::flush;
            };
        content = CheckContent(options.Files, contentOptions);
        // Wipes the last progress text, so that a message or the shell prompt does not start
        // behind it.
        if (progressOnError)
            err << "\r\033[K" << std::flush;
        // A failed check is reported on err, but the run goes on and the report is still written.
        if (!content->Failure.empty())
            err << ProgramName << ": " << ContentSectionTitle << ": " << TerminalText(content->Failure) << "\n";
    }
    std::optional<TVerdict> verdict;
    // Without a picture check an empty finding is passed, and the verdict rests on the run and the
    // gathered sequences.
    if (options.Verdict.Active())
        verdict = VerdictOf(options.Verdict, run, verdictSequences,
                            content ? ContentVerdictFinding(*content) : TVerdictFinding{});
    if (options.Json) {
        // A name that is not valid UTF-8 is kept in "files_bytes" as well,
        // the first member.
        std::string document = JsonReport(result, options.Files);
        if (content && options.Content) {
            std::string member = ",\n  \"Content\": ";
            TJsonText json(member, false);
            AppendJsonContent(json, *content);
            // The last line break followed directly by a brace belongs to the closing brace of the
            // whole document. JsonReport has to end that way: with no match, insert would throw.
            document.insert(document.rfind("\n}"), member);
        }
        const std::string bytes = FilesBytesMember(options.Files);
        if (!bytes.empty())
            document.insert(document.find('{') + 1, "\n  " + bytes.substr(0, bytes.size() - 1));
        // A disc's title: its places on the disc.
        if (disc.Title && run.Engine())
            document.insert(document.rfind("\n}"),
                            ",\n  " + TitleJsonMember(disc, run.Engine()->Timeline, false, UnclosedStart(run)));
        // The verdict is the last member.
        if (verdict) {
            // Steps back from the final brace over spaces and line breaks to the end of the last
            // member. In {"A": 1, a line break and }, the brace is at 8, the search from 7 finds
            // the digit at 6, and end is 7, so the comma lands right behind the 1.
            const std::size_t end = document.find_last_not_of(" \n", document.rfind('}') - 1) + 1;
            document.insert(end, ",\n  \"Verdict\": " + VerdictJson(*verdict));
        }
        out << document;
    }
    else {
        if (disc.Title)
            out << TerminalText(DiscTitleLine(disc)) << "\n\n";
        // Parts the tables already printed during the run from the report that follows.
        if (options.Pictures)
            out << '\n';
        // In the text the verdict comes straight after the main report, ahead of the timeline,
        // content and disc sections, whereas in the JSON it stands last.
        for (const std::string& line : WithVerdictLine(TextReportLines(result, outputWidth), verdict))
            out << line << '\n';
        // A run may have no engine, and then there is no timeline to read; the disc section below
        // has the same guard.
        if (options.Timeline && run.Engine()) {
            out << '\n';
            for (const std::string& line : TimelineReportLines(run.Engine()->Timeline))
                out << line << '\n';
        }
        if (content && options.Content) {
            out << '\n';
            for (const std::string& line : ContentReportLines(*content, options.Files))
                out << line << '\n';
        }
        if (disc.Title && run.Engine()) {
            out << '\n';
            for (const std::string& line : TitlePlaceLines(disc, run.Engine()->Timeline, UnclosedStart(run)))
                out << line << '\n';
        }
    }
    out.flush();
    if (!out) {
        // A report that did not reach its reader must not pass for a good run.
        err << ProgramName << ": " << ReportWriteFailedText << "\n";
        return ReportExitError;
    }
    // Once a verdict was asked for, it alone decides between 0 and 1: a run that ended with an
    // ERROR status returns 0 if the verdict is PASS. A report that could not be written has
    // already returned above, whatever the verdict.
    if (verdict)
        return verdict->Pass ? ReportExitComplete : ReportExitError;
    return run.Completed() ? ReportExitComplete : ReportExitError;
}

} // namespace Telvarin
