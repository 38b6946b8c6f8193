#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "analysis/TelvarinReader.h"
#include "format/NumberFormat.h"
#include "syntax/PictureHeader.h"
#include "text/CadenceGeometry.h"
#include "text/ProgressText.h"
#include "text/TerminalText.h"

namespace Telvarin {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t StateCount = 4;
constexpr std::size_t MaximumNameWidth = 60; // longer names push their line out of line
constexpr int StatusWidth = 10;
constexpr int CountWidth = 10;
constexpr int ShareWidth = 11;
constexpr int FaultWidth = 13;
constexpr double BytesPerMegabyte = 1e6;
constexpr int MegabyteDecimals = 1;
constexpr std::uint32_t MillisecondsPerSecond = 1000;
constexpr std::uint32_t SecondsPerMinute = 60;
constexpr auto ProgressInterval = std::chrono::milliseconds(250);
constexpr const char* ClearLine = "\r\x1b[K";

bool EndsWithStreamExtension(const std::string& name)
{
    return std::any_of(StreamExtensions.begin(), StreamExtensions.end(),
                       [&](std::string_view extension) { return EndsWithIgnoringCase(name, extension); });
}

void SearchFolder(const fs::path& folder, std::vector<std::string>& streams)
{
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) {
        streams.push_back(folder.string()); // its check tells that it cannot be read
        return;
    }
    std::vector<fs::path> names;
    for (const fs::directory_entry& entry : entries)
        names.push_back(entry.path());
    std::sort(names.begin(), names.end());
    for (const fs::path& name : names) {
        std::error_code statusError;
        if (fs::is_directory(fs::symlink_status(name, statusError)))
            SearchFolder(name, streams);
        else if (EndsWithStreamExtension(name.filename().string()) && fs::is_regular_file(name, statusError))
            streams.push_back(name.string());
    }
}

std::string Megabytes(std::uint64_t bytes)
{
    return FormatNumber(static_cast<long double>(bytes) / BytesPerMegabyte, MegabyteDecimals) + " MB";
}

std::string Padded(std::string text, std::size_t width, bool right)
{
    if (text.size() < width)
        text.insert(right ? text.begin() : text.end(), width - text.size(), ' ');
    return text;
}

// "1:05" or "0:07"
std::string MinutesText(std::uint64_t seconds)
{
    const std::uint64_t rest = seconds % SecondsPerMinute;
    return std::to_string(seconds / SecondsPerMinute) + (rest < 10 ? ":0" : ":") + std::to_string(rest);
}

} // namespace

std::vector<std::string> CollectStreams(const std::vector<std::string>& paths)
{
    std::vector<std::string> streams;
    for (const std::string& path : paths) {
        std::error_code error;
        if (fs::is_directory(path, error))
            SearchFolder(path, streams);
        else
            streams.push_back(path);
    }
    return streams;
}

TStreamResult CheckStream(const std::string& path, const std::function<void(const TTelvarinReader&)>& afterStep,
                          const TStartClock& startClock)
{
    TStreamResult result;
    result.Path = path;
    const std::vector<std::string> files = {path};
    TListedFiles measured;
    const TListCheck check = MeasureListedFiles(files, measured);
    if (check != TListCheck::Ready) {
        TRunResult refused;
        result.State = check == TListCheck::Unopenable ? TStreamState::Unreadable : TStreamState::Empty;
        refused.Status = check == TListCheck::Unopenable ? UnableToOpenText(path) : ZeroSizeText;
        result.Status = refused.Status;
        result.JsonLine = JsonReportLine(refused, files);
        return result;
    }
    result.Bytes = measured.TotalBytes;
    TAnalysisRun analysis(files, {}, startClock);
    analysis.RunToEnd(afterStep);
    const TRunResult run = RunResultOf(analysis);
    result.State = analysis.Completed() ? TStreamState::Complete : TStreamState::Error;
    if (run.Statistics != nullptr) {
        const TStatistics& s = *run.Statistics;
        result.Sequences = s.Sequences;
        result.Pictures = s.Pictures;
        result.Frames = s.Frames;
        result.ProgressiveFrames = s.ProgressiveFrames;
        result.SequenceFaults = s.SequenceFaults;
        result.PictureFaults = s.PictureFaults;
        if (!s.Cadences.Entries.empty())
            result.Cadence = CadenceText(s.Cadences.Entries.front().first);
    }
    result.JsonLine = JsonReportLine(run, files);
    result.Status = run.Status;
    return result; // the engine goes with the run
}

int StreamExitCode(TStreamState state)
{
    switch (state) {
    case TStreamState::Complete:
        return ReportExitComplete;
    case TStreamState::Error:
        return ReportExitError;
    case TStreamState::Unreadable:
    case TStreamState::Empty:
        break;
    }
    return ReportExitUsage;
}

const char* StreamStateName(TStreamState state)
{
    static constexpr const char* Names[StateCount] = {"complete", "error", "unreadable", "empty"};
    return Names[static_cast<std::size_t>(state)];
}

std::string CadenceText(const TCadence& cadence)
{
    unsigned last = 0; // positions up to the last picture
    for (unsigned p = 0; p < CadencePositions; ++p) {
        if (CadenceCellAt(cadence, p).CodingType != 0)
            last = p + 1;
    }
    std::string text;
    for (unsigned p = 0; p < std::min(last, CadenceTextPictures); ++p) {
        const TCadenceCell cell = CadenceCellAt(cadence, p);
        if (!text.empty())
            text += ' ';
        if (cell.CodingType == 0)
            text += '-';
        else if (cell.Structure != FramePicture)
            text += cell.Structure == TopField ? "T1" : "B1";
        else if (cell.progressive_sequence)
            text += !cell.repeat_first_field ? "F1" : cell.top_field_first ? "F3" : "F2";
        else {
            text += cell.top_field_first ? 'T' : 'B';
            text += cell.repeat_first_field ? '3' : '2';
        }
    }
    if (last > CadenceTextPictures)
        text += " ...";
    return text;
}

std::string StreamHeaderLine(std::size_t nameWidth)
{
    return Padded("FILE", std::min(nameWidth, MaximumNameWidth), false) + "  " + Padded("STATUS", StatusWidth, false) +
           Padded("SEQUENCES", CountWidth, true) + Padded("PICTURES", CountWidth, true) +
           Padded("PROGRESSIVE", ShareWidth + 1, true) + "  " + Padded("FAULTS", FaultWidth, false) + "  CADENCE";
}

std::string StreamLine(const TStreamResult& r, std::size_t nameWidth)
{
    const std::string share = r.Frames == 0 ? "-" : FormatPercent(r.ProgressiveFrames, r.Frames) + "%";
    std::string line = Padded(TerminalText(r.Path), std::min(nameWidth, MaximumNameWidth), false) + "  " +
                       Padded(StreamStateName(r.State), StatusWidth, false) +
                       Padded(std::to_string(r.Sequences), CountWidth, true) +
                       Padded(std::to_string(r.Pictures), CountWidth, true) + Padded(share, ShareWidth + 1, true) +
                       "  " + FormatHex(r.SequenceFaults, SequenceFaultDigits) + "/" +
                       FormatHex(r.PictureFaults, PictureFaultDigits) + "  " + (r.Cadence.empty() ? "-" : r.Cadence);
    if (r.State != TStreamState::Complete)
        line += "  " + TerminalText(r.Status);
    return line;
}

void TBatchTotal::Add(const TStreamResult& result)
{
    ++Streams;
    ++States[static_cast<std::size_t>(result.State)];
    Sequences += result.Sequences;
    Pictures += result.Pictures;
    Bytes += result.Bytes;
    ExitCode = std::max(ExitCode, StreamExitCode(result.State));
}

std::string TotalLine(const TBatchTotal& total, std::uint32_t elapsedMilliseconds)
{
    std::string line = std::to_string(total.Streams) + " streams:";
    for (std::size_t i = 0; i < StateCount; ++i)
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
    const std::vector<std::string> streams = CollectStreams(options.Files);
    if (streams.empty()) {
        err << ReportProgramName << ": no " << StreamExtensions.front() << " files found\n";
        return ReportExitUsage;
    }
    std::size_t nameWidth = 0;
    std::uint64_t totalBytes = 0;
    for (const std::string& stream : streams) {
        nameWidth = std::max(nameWidth, TerminalText(stream).size());
        std::error_code error;
        const std::uintmax_t bytes = fs::file_size(stream, error);
        totalBytes += error ? 0 : bytes;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workerCount = std::min<std::size_t>(options.Jobs == 0 ? cores : options.Jobs, streams.size());

    // Workers take the next stream and queue its result; this thread
    // writes every line, so lines never mix.
    std::mutex mutex;
    std::condition_variable finishedChanged;
    std::deque<TStreamResult> finished;
    std::atomic<std::size_t> next = 0;
    const auto positions = std::make_unique<std::atomic<std::uint64_t>[]>(std::max<std::size_t>(workerCount, 1));
    auto work = [&](std::size_t worker) {
        for (std::size_t i = next++; i < streams.size(); i = next++) {
            TStreamResult result;
            try {
                result = CheckStream(
                    streams[i],
                    [&](const TTelvarinReader& engine) {
                        positions[worker] =
                            static_cast<std::uint64_t>(std::max<std::int64_t>(engine.CurrentFilePosition(), 0));
                    },
                    startClock);
            }
            catch (const std::exception& e) { // out of memory while keeping the result
                result = {};
                result.Path = streams[i];
                result.State = TStreamState::Error;
                result.Status = e.what();
                result.JsonLine = JsonReportLine({false, result.Status, 0, nullptr}, {streams[i]});
            }
            positions[worker] = 0;
            const std::lock_guard lock(mutex);
            finished.push_back(std::move(result));
            finishedChanged.notify_one();
        }
    };

    const TElapsedClock elapsed = startClock();
    if (!options.Json)
        out << StreamHeaderLine(nameWidth) << '\n' << std::flush;
    TBatchTotal total;
    {
        std::vector<std::jthread> workers;
        for (std::size_t w = 0; w < workerCount; ++w)
            workers.emplace_back(work, w);
        bool progressShown = false;
        while (total.Streams < streams.size()) {
            std::deque<TStreamResult> ready;
            {
                std::unique_lock lock(mutex);
                finishedChanged.wait_for(lock, ProgressInterval, [&] { return !finished.empty(); });
                ready.swap(finished);
            }
            if (progressShown && !ready.empty()) {
                err << ClearLine << std::flush;
                progressShown = false;
            }
            for (const TStreamResult& result : ready) {
                out << (options.Json ? result.JsonLine : StreamLine(result, nameWidth)) << '\n';
                total.Add(result);
            }
            out.flush();
            if (progressOnError && total.Streams < streams.size()) {
                std::uint64_t bytesDone = total.Bytes;
                for (std::size_t w = 0; w < workerCount; ++w)
                    bytesDone += positions[w];
                err << ClearLine << BatchProgressText(total.Streams, streams.size(), bytesDone, totalBytes, elapsed())
                    << std::flush;
                progressShown = true;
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
