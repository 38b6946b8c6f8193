/*
 * Carries an analysis from a list of file names to a recorded ending. A caller can measure the
 * files and take a cached container probe first, then give names and options to a run, whose
 * Start() builds the reader and whose Step() advances it until an ending is set. Accessors such as
 * NotRead() go by that ending and the reader's presence together.
 */
#include "AnalysisRun.h"

#include <chrono>
#include <exception>
#include <new>
#include <utility>

#include "stream/FileStream.h"

namespace Telvarin {

TListCheck MeasureListedFiles(const std::vector<std::string>& names, TListedFiles& files)
{
    files = {};
    files.Bytes.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::uint64_t bytes = 0;
        if (!MeasureRegularFile(names[i], bytes)) {
            // On refusal, Bytes and TotalBytes cover just the entries before this one.
            files.Refused = i;
            return TListCheck::Unopenable;
        }
        files.Bytes.push_back(bytes);
        files.TotalBytes += bytes;
    }
    // An empty list of names also gives AllEmpty, as its total is 0.
    return files.TotalBytes == 0 ? TListCheck::AllEmpty : TListCheck::Ready;
}

const TContainerProbe& TListProbe::Of(const std::vector<std::string>& names)
{
    // Probed is tested separately because an empty list of names equals the initial Listed and
    // would otherwise pass as already probed. Clear() runs first, so after a probe that throws the
    // next call probes again.
    if (!Probed || names != Listed) {
        Clear();
        First = ProbeContainer(names, AnyVideoStream);
        Listed = names;
        Probed = true;
    }
    return First;
}

const TContainerProbe& TListProbe::For(const std::vector<std::string>& names, std::uint32_t chosen)
{
    const TContainerProbe& first = Of(names);
    if (chosen == AnyVideoStream || first.Kind == TContainerKind::Elementary || chosen == first.VideoId)
        return first;
    for (const TContainerProbe& probe : Chosen)
        if (probe.VideoId == chosen)
            return probe;
    // References handed out earlier survive this append but not Clear(), which a call with a
    // different list also triggers.
    Chosen.push_back(ChooseStream(first, names, chosen));
    return Chosen.back();
}

void TListProbe::Clear()
{
    Probed = false;
    Listed.clear();
    First = {};
    Chosen.clear();
}

std::uint32_t TickCount()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

TElapsedClock ElapsedSince(std::function<std::uint32_t()> tickCount)
{
    const std::uint32_t start = tickCount();
    // Unsigned subtraction bridges the wrap: a start of 0xFFFFFFF0 and a reading of 0x10 give
    // 0x20, or 32 ms.
    return [tickCount = std::move(tickCount), start] { return static_cast<std::uint32_t>(tickCount() - start); };
}

TElapsedClock SteadyElapsedClock()
{
    return ElapsedSince(TickCount);
}

TAnalysisRun::TAnalysisRun(std::vector<std::string> names, TRunOptions options, TStartClock startClock)
    : Names(std::move(names)), Options(options), StartClock(std::move(startClock))
{
}

TAnalysisRun::~TAnalysisRun() = default;

bool TAnalysisRun::Start()
{
    Reader.reset();
    RunEnd = TRunEnd::NotEnded;
    Failure.clear();
    Elapsed = StartClock();
    try {
        Reader = Options.Probe ? std::make_unique<TTelvarinReader>(Names, Options.StepSize, *Options.Probe,
                                                                   Options.PicturesKept, Options.ThroughEndCodes)
                               : std::make_unique<TTelvarinReader>(Names, Options.StepSize, Options.Stream,
                                                                   Options.PicturesKept, Options.ThroughEndCodes);
        Reader->SetObserver(Options.Observer);
        Reader->Timeline.SetShownObserver(Options.Shown);
    }
    catch (const file_eof_error&) {
        // Every file was searched without finding a sequence_header_code.
        Reader.reset();
        RunEnd = TRunEnd::NoSequenceHeader;
        return false;
    }
    catch (const std::exception& e) {
        Reader.reset();
        Fail(e.what());
        return false;
    }
    return true;
}

bool TAnalysisRun::Step()
{
    // Calls after the end, or without an engine, change nothing and tell the caller to stop.
    if (!Reader || RunEnd != TRunEnd::NotEnded)
        return true;
    try {
        if (Reader->Step())
            RunEnd = TRunEnd::Complete;
    }
    catch (const std::exception& e) {
        Fail(e.what());
    }
    return RunEnd != TRunEnd::NotEnded;
}

void TAnalysisRun::RunToEnd(const std::function<void(const TTelvarinReader&)>& afterStep)
{
    if (!Start())
        return;
    for (bool ended = false; !ended;) {
        ended = Step();
        if (!afterStep)
            continue;
        try {
            // Reader exists here because Start() succeeded and Step() keeps it even on failure. A
            // throwing afterStep turns even a Complete run into Failed.
            afterStep(*Reader);
        }
        catch (const std::exception& e) {
            Fail(e.what());
            ended = true;
        }
    }
}

void TAnalysisRun::Fail(const char* what)
{
    // Set first, so the ending stands even when copying the message runs out of memory.
    RunEnd = TRunEnd::Failed;
    try {
        Failure = what;
    }
    catch (const std::bad_alloc&) {
        Failure.clear(); // no room even for the message
    }
}

int TAnalysisRun::FilesUsed() const
{
    return Reader ? Reader->CurrentFileIndex() + 1 : 0;
}

std::optional<TUnclosedSequence> TAnalysisRun::UnclosedSequence() const
{
    if (!Reader || RunEnd == TRunEnd::NotEnded)
        return std::nullopt;
    return Reader->Unclosed();
}

std::optional<TNotRead> TAnalysisRun::NotRead() const
{
    if (!Reader || RunEnd != TRunEnd::Complete)
        return std::nullopt;
    return Reader->NotRead();
}

std::uint32_t TAnalysisRun::ElapsedMilliseconds() const
{
    // Elapsed is empty until Start(), and calling an empty std::function throws. The clock is not
    // stopped when the run ends.
    return Elapsed ? Elapsed() : 0;
}

} // namespace Telvarin
