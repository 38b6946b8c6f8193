// One analysis run over the listed files, as both the window and the report
// drive it: the files are measured without blocking, the engine is built
// with the run's options and stepped, and every exception becomes the way
// the run ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TelvarinReader.h"
#include "stream/FileReader.h"

namespace Telvarin {

// The listed files as measured before a run.
struct TListedFiles {
    std::vector<std::uint64_t> Bytes; // size of each measured file in bytes
    std::uint64_t TotalBytes = 0;
    std::size_t Refused = 0; // with TListCheck::Unopenable: the index of the entry refused
};

enum class TListCheck {
    Ready,      // every file measured, not all of them empty
    Unopenable, // entry Refused is missing, unreadable or not a regular file
    AllEmpty,   // every file has zero size
};

// Measures every listed name in order and stops at the first that cannot be
// opened. Folders, named pipes and devices are refused without being opened,
// so nothing blocks and no writer waiting on a pipe is released.
TListCheck MeasureListedFiles(const std::vector<std::string>& names, TListedFiles& files);

// The probe of one list of files, kept for every run over that list: the
// files are looked at once per list, and once more per video stream chosen
// other than the first (its first bytes only).
class TListProbe {
public:
    // The list's probe with the first video stream chosen; a new list is
    // probed, the same list is not.
    const TContainerProbe& Of(const std::vector<std::string>& names);
    // The probe with stream chosen (AnyVideoStream: the first video stream).
    const TContainerProbe& For(const std::vector<std::string>& names, std::uint32_t chosen);
    // The list probed now; empty before the first probe.
    const std::vector<std::string>& Names() const { return Listed; }
    // Forgets the list: the next call probes.
    void Clear();

private:
    bool Probed = false;
    std::vector<std::string> Listed;
    TContainerProbe First;
    // The probes with another video stream chosen (a deque: the ones given
    // out stay where they are).
    std::deque<TContainerProbe> Chosen;
};

// Milliseconds since a run started, in unsigned 32-bit arithmetic.
using TElapsedClock = std::function<std::uint32_t()>;
// Makes the clock of a run when the run starts.
using TStartClock = std::function<TElapsedClock()>;
// The system's millisecond tick count, wrapping at 2^32.
std::uint32_t TickCount();
// The ticks of tickCount since this call, carried over the wrap at 2^32.
TElapsedClock ElapsedSince(std::function<std::uint32_t()> tickCount);
// A clock that starts when it is made, on the system's tick count.
TElapsedClock SteadyElapsedClock();

// How the engine of a run is built.
struct TRunOptions {
    unsigned StepSize = DefaultStepSize;
    std::uint32_t Stream = AnyVideoStream; // a PID or stream_id; by default the first video stream
    TRecordObserver* Observer = nullptr;   // sees every record when given
    // Sees every picture the timeline shows, in display order, when given.
    TShownPictureObserver* Shown = nullptr;
    std::size_t PicturesKept = PicturesKeptLimit;
    // The files as the caller probed them for Stream (ProbeContainer() of
    // the same files): the engine does not look at them again. Empty: the
    // engine probes them.
    std::optional<TContainerProbe> Probe;
    // Reads on through every sequence_end_code to the end of the input, each
    // ending one part of the stream; the run completes at the end of the input
    // after a sequence_end_code.
    bool ThroughEndCodes = false;
};

enum class TRunEnd {
    NotEnded,         // not started, or between two steps
    Complete,         // a sequence_end_code closed the stream
    NoSequenceHeader, // the stream held no sequence_header_code
    Failed,           // a standard exception; FailureText() holds its what()
};

class TAnalysisRun {
public:
    explicit TAnalysisRun(std::vector<std::string> names, TRunOptions options = {},
                          TStartClock startClock = SteadyElapsedClock);
    ~TAnalysisRun();
    TAnalysisRun(const TAnalysisRun&) = delete;
    TAnalysisRun& operator=(const TAnalysisRun&) = delete;

    // Starts the clock and builds the engine (which searches for the first
    // sequence_header_code). False when that threw: End() says how, and no
    // engine exists.
    bool Start();
    // One step of the engine; true once the run has ended, with End() set.
    // The sequences a failed step closed are still in the engine.
    bool Step();
    // Start(), then Step() until the end; afterStep sees the engine after
    // every step that returned or threw. An exception from afterStep ends
    // the run as failed.
    void RunToEnd(const std::function<void(const TTelvarinReader&)>& afterStep = {});
    // Ends the run as failed with what: for the caller's own work on a
    // step's results that threw.
    void Fail(const char* what);

    TRunEnd End() const { return RunEnd; }
    bool Completed() const { return RunEnd == TRunEnd::Complete; }
    const std::string& FailureText() const { return Failure; }
    // Null before Start() and after a failed construction.
    const TTelvarinReader* Engine() const { return Reader.get(); }
    const std::vector<std::string>& FileNames() const { return Names; }
    int FileCount() const { return static_cast<int>(Names.size()); }
    // Files the stream used: CurrentFileIndex() + 1, 0 without an engine.
    int FilesUsed() const;
    // The last sequence when the run ended inside it, without a
    // sequence_end_code: its pictures are on the timeline but not counted.
    std::optional<TUnclosedSequence> UnclosedSequence() const;
    // What a completed run left unread after its sequence_end_code.
    std::optional<TNotRead> NotRead() const;
    // Milliseconds since Start(); 0 before.
    std::uint32_t ElapsedMilliseconds() const;

private:
    std::vector<std::string> Names;
    TRunOptions Options;
    TStartClock StartClock;
    TElapsedClock Elapsed;
    std::unique_ptr<TTelvarinReader> Reader;
    TRunEnd RunEnd = TRunEnd::NotEnded;
    std::string Failure;
};

} // namespace Telvarin
