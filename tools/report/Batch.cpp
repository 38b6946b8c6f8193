#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>

#include "Titles.h"
#include "analysis/TelvarinReader.h"
#include "stream/FileStream.h"
#include "text/TerminalText.h"

namespace Telvarin {
namespace {

namespace fs = std::filesystem;

constexpr auto ProgressInterval = std::chrono::milliseconds(250);
// The finished streams' lines are written at least every LineInterval, and
// as soon as FlushBytes of them wait; workers wait while MaximumWaitingBytes
// wait (the output is slower than the checks). Two buffers of about
// FlushBytes take turns, one filled while the other is written: small,
// because a worker takes the page faults of their first use while it holds
// the lock the others wait on.
constexpr auto LineInterval = std::chrono::milliseconds(100);
constexpr std::size_t FlushBytes = std::size_t{128} << 10;
constexpr std::size_t MaximumWaitingBytes = std::size_t{16} << 20;
constexpr const char* ClearLine = "\r\x1b[K";

} // namespace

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
                    result = RefusedStream(streams[i], TStreamState::Unreadable, folder->second, options.Json,
                                           checkOptions.Verdict);
                else
                    result = CheckStream(streams[i], checkOptions, afterStep, startClock);
            }
            catch (const std::exception& e) { // out of memory while keeping the result
                result = RefusedStream(streams[i], TStreamState::Error, e.what(), options.Json, checkOptions.Verdict);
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
