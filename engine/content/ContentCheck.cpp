#include "ContentCheck.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "ContentVerdict.h"
#include "FieldMeasure.h"
#include "PictureDecoder.h"
#include "PictureUnits.h"
#include "analysis/AnalysisRun.h"
#include "analysis/DisplayModel.h"
#include "syntax/PictureHeader.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {

namespace {

// The decoder's own threads: the two cores decode side by side, slice rows
// each.
constexpr int DecoderThreads = 2;
// Quick mode decodes one group of pictures in this many.
constexpr std::uint64_t QuickGroupStride = 4;
// Progress is told every this many frames.
constexpr std::uint64_t ProgressFrames = 25;
// A run of flags decides a segment's flags when it holds this share of its frames.
constexpr double FlaggedShare = 0.9;
// Pictures around a start that a mismatch between the two passes is searched in.
constexpr std::uint64_t ResyncReach = 16;

class check_stopped : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

// A picture as the flag analysis showed it.
struct TPictureRecord {
    bool Shown = false;
    TTimelinePlace Place;
    std::uint8_t Structure = FramePicture;
    std::uint8_t CodingType = 0;
    bool TopFirst = false;
    bool Repeat = false;
    bool ProgressiveFrame = false;
    bool ProgressiveSequence = false;
    bool OpensGroup = false;
    std::uint64_t Group = 0; // groups of pictures counted in stream order
};

bool IsField(const TPictureRecord& record)
{
    return record.Structure == TopField || record.Structure == BottomField;
}

// Collects the records in stream order from the pictures the timeline shows
// in display order: a picture's place in its sequence's record gives its
// position in the stream.
class TRecordCollector final : public TShownPictureObserver {
public:
    std::vector<TPictureRecord> Records;
    std::uint64_t PicturesShown = 0;

    void PictureShown(const TTimelinePlace& place, const TSequenceHeader& sequence,
                      const TPictureHeader& picture) override
    {
        if (!Started || sequence.SequenceNumber != Sequence) {
            Base += Count;
            Sequence = sequence.SequenceNumber;
            Count = sequence.Pictures.size() + sequence.PicturesNotKept.Count;
            Started = true;
        }
        const auto index = Base + static_cast<std::uint64_t>(&picture - sequence.Pictures.data());
        if (Records.size() <= index)
            Records.resize(index + 1);
        TPictureRecord& record = Records[index];
        record.Shown = true;
        record.Place = place;
        record.Structure = picture.picture_structure;
        record.CodingType = picture.picture_coding_type;
        record.TopFirst = picture.top_field_first;
        record.Repeat = picture.repeat_first_field;
        record.ProgressiveFrame = picture.progressive_frame;
        record.ProgressiveSequence = sequence.progressive_sequence;
        record.OpensGroup = picture.FollowsGroupHeader;
        PicturesShown = std::max(PicturesShown, place.Picture + 1);
    }

private:
    bool Started = false;
    std::uint64_t Sequence = 0;
    std::uint64_t Base = 0;
    std::uint64_t Count = 0;
};

struct TFlagPass {
    std::vector<TPictureRecord> Records;
    std::vector<std::uint64_t> StreamIndexOf; // by display number; max for a picture not kept
    std::uint64_t PicturesShown = 0;
    std::uint64_t Groups = 0;
};

TContainerProbe ProbeOf(const std::vector<std::string>& files, const TContentOptions& options)
{
    return options.Probe ? *options.Probe : ProbeContainer(files, options.Stream);
}

bool Stopping(const TContentOptions& options)
{
    return options.Stop != nullptr && options.Stop->load(std::memory_order_relaxed);
}

TFlagPass RunFlagPass(const std::vector<std::string>& files, const TContainerProbe& probe,
                      const TContentOptions& options)
{
    TRecordCollector collector;
    TRunOptions runOptions;
    runOptions.Stream = options.Stream;
    runOptions.Probe = probe;
    runOptions.ThroughEndCodes = options.ThroughEndCodes;
    runOptions.Shown = &collector;
    TAnalysisRun run(files, runOptions);
    run.RunToEnd([&](const TTelvarinReader&) {
        if (Stopping(options))
            throw check_stopped();
    });
    if (Stopping(options))
        throw check_stopped();
    if (run.End() == TRunEnd::NoSequenceHeader)
        throw std::runtime_error("the stream holds no sequence_header_code");

    TFlagPass pass;
    pass.Records = std::move(collector.Records);
    pass.PicturesShown = collector.PicturesShown;
    pass.StreamIndexOf.assign(pass.PicturesShown, UINT64_MAX);
    std::uint64_t group = 0;
    for (std::uint64_t i = 0; i < pass.Records.size(); ++i) {
        TPictureRecord& record = pass.Records[i];
        if (i > 0 && record.OpensGroup)
            ++group;
        record.Group = group;
        if (record.Shown && record.Place.Picture < pass.PicturesShown)
            pass.StreamIndexOf[record.Place.Picture] = i;
    }
    pass.Groups = pass.Records.empty() ? 0 : group + 1;
    return pass;
}

// What the flags of a frame say.
void FlagFrame(TFrameEvidence& evidence, const TPictureRecord& record)
{
    evidence.FlagProgressive = record.ProgressiveFrame || record.ProgressiveSequence;
    evidence.FlagRepeat = record.Repeat;
    const TDisplayedFields shown =
        DisplayedFields(record.Structure, record.ProgressiveSequence, record.TopFirst, record.Repeat);
    if (shown.Count == 0 || shown.Shown[0] == TShownField::Frame)
        evidence.FlagFirst = TFieldFirst::None;
    else
        evidence.FlagFirst = shown.Shown[0] == TShownField::Top ? TFieldFirst::Top : TFieldFirst::Bottom;
}

TLumaView ViewOf(const TDecodedFrame& frame)
{
    return {frame.Luma, frame.Stride, frame.Width, frame.Height};
}

// The frames the decoder gives, handed to the thread that measures them: at
// most QueuedFrames wait, each holding the decoder's buffers.
constexpr std::size_t QueuedFrames = 4;

struct TMeasureJob {
    TFrameRef Frame;         // empty: a break, nothing is paired across it
    std::uint64_t Index = 0; // the stream index of its (first) picture
};

class TMeasureQueue {
public:
    // False when the queue was closed (the consumer failed).
    bool Push(TMeasureJob job)
    {
        std::unique_lock lock(Mutex);
        Room.wait(lock, [&] { return Jobs.size() < QueuedFrames || Closed; });
        if (Closed)
            return false;
        Jobs.push_back(std::move(job));
        Ready.notify_one();
        return true;
    }
    // False once the queue is closed and empty.
    bool Pop(TMeasureJob& job)
    {
        std::unique_lock lock(Mutex);
        Ready.wait(lock, [&] { return !Jobs.empty() || Closed; });
        if (Jobs.empty())
            return false;
        job = std::move(Jobs.front());
        Jobs.pop_front();
        Room.notify_one();
        return true;
    }
    void Close()
    {
        std::lock_guard lock(Mutex);
        Closed = true;
        Ready.notify_all();
        Room.notify_all();
    }

private:
    std::mutex Mutex;
    std::condition_variable Ready;
    std::condition_variable Room;
    std::deque<TMeasureJob> Jobs;
    bool Closed = false;
};

// Pairs each frame with the one shown just before it and measures both.
class TFrameMeasurer {
public:
    TFrameMeasurer(const TFlagPass& flags, std::vector<TFrameEvidence>& frames) : Flags(flags), Frames(frames) {}

    void Take(TMeasureJob job)
    {
        if (job.Frame.Empty()) {
            Break();
            return;
        }
        const TPictureRecord& record = Flags.Records[job.Index];
        const std::uint8_t count = IsField(record) ? 2 : 1;
        const TDecodedFrame& frame = job.Frame.View();
        TFrameEvidence evidence;
        evidence.Picture = record.Place.Picture;
        evidence.PictureCount = count;
        evidence.Location = record.Place.Location;
        FlagFrame(evidence, record);
        const TLumaView now = ViewOf(frame);
        if (Latest && !Before.Empty() && LatestEnd == evidence.Picture && Comparable(ViewOf(Before.View()), now)) {
            const TPairMeasures pair = MeasurePair(ViewOf(Before.View()), now);
            Latest->TopFirstPair = static_cast<float>(pair.TopFirstPair);
            Latest->BottomFirstPair = static_cast<float>(pair.BottomFirstPair);
            evidence.Intra = static_cast<float>(pair.Intra);
            evidence.TopChange = static_cast<float>(pair.TopChange);
            evidence.BottomChange = static_cast<float>(pair.BottomChange);
        }
        else
            evidence.Intra = static_cast<float>(IntraComb(now));
        Finish();
        Latest = evidence;
        LatestEnd = evidence.Picture + count;
        Before = std::move(job.Frame);
    }
    // Nothing is paired across this point.
    void Break()
    {
        Finish();
        Before = TFrameRef();
    }

private:
    const TFlagPass& Flags;
    std::vector<TFrameEvidence>& Frames;
    // The frame measured last, waiting for the next one to pair with.
    std::optional<TFrameEvidence> Latest;
    std::uint64_t LatestEnd = 0; // the picture number after it
    TFrameRef Before;

    void Finish()
    {
        if (Latest) {
            Frames.push_back(*Latest);
            Latest.reset();
        }
    }
};

// One pass of decoding: the units of the chosen groups are sent to the
// decoder on the caller's thread, and the frames that come out measured on
// a thread of their own beside it.
class TDecodePass {
public:
    TDecodePass(const TFlagPass& flags, const TContentOptions& options, std::vector<TFrameEvidence>& frames)
        : Flags(flags), Options(options), Measurer(flags, frames), Decoder(DecoderThreads)
    {
    }

    // decodeGroup: whether the units of a group are decoded. stopAt: the
    // pass ends once the frame of this stream index came out (for a single
    // picture), with its luma kept in Target; nothing is measured then.
    void Run(const std::vector<std::string>& files, const TContainerProbe& probe,
             const std::function<bool(std::uint64_t group)>& decodeGroup,
             std::optional<std::uint64_t> stopAt = std::nullopt)
    {
        StopAt = stopAt;
        std::exception_ptr failure;
        std::thread measuring;
        if (!StopAt)
            measuring = std::thread([&] {
                try {
                    TMeasureJob job;
                    while (Queue.Pop(job))
                        Measurer.Take(std::move(job));
                    Measurer.Break(); // the last frame has no next one
                }
                catch (...) {
                    failure = std::current_exception();
                    Queue.Close();
                }
            });
        // The thread ends with the queue, however the pass ends.
        struct TJoin {
            TMeasureQueue& Queue;
            std::thread& Thread;
            ~TJoin()
            {
                Queue.Close();
                if (Thread.joinable())
                    Thread.join();
            }
        } join{Queue, measuring};
        try {
            Decode(files, probe, decodeGroup);
        }
        catch (...) {
            Queue.Close();
            if (measuring.joinable())
                measuring.join();
            // A failure of the measuring thread stopped the decoding.
            if (failure)
                std::rethrow_exception(failure);
            throw;
        }
        Queue.Close();
        if (measuring.joinable())
            measuring.join();
        if (failure)
            std::rethrow_exception(failure);
    }

    std::optional<TLumaPicture> Target;
    std::uint64_t Measured = 0;
    std::uint64_t NotDecoded = 0;

private:
    const TFlagPass& Flags;
    const TContentOptions& Options;
    TFrameMeasurer Measurer;
    TMeasureQueue Queue;
    TPictureDecoder Decoder;
    std::vector<std::uint8_t> Pending;
    std::uint64_t PendingIndex = 0;
    bool PendingFieldOpen = false;
    bool WaitingForIntra = false;
    std::optional<std::uint64_t> StopAt;
    bool Done = false;
    std::uint64_t FramesSinceProgress = 0;
    // The display number of the latest frame handed to the measurer.
    bool HandedAny = false;
    std::uint64_t LastHanded = 0;

    void Decode(const std::vector<std::string>& files, const TContainerProbe& probe,
                const std::function<bool(std::uint64_t group)>& decodeGroup)
    {
        TPictureUnits units(files, probe, Options.ThroughEndCodes);
        TPictureUnit unit;
        std::uint64_t next = 0;
        bool decoding = false;
        while (!Done && units.Next(unit)) {
            if (Stopping(Options))
                throw check_stopped();
            if (unit.Picture.FileIndex < 0)
                continue;
            const std::uint64_t index = Match(next, unit.Picture);
            const TPictureRecord* record = index < Flags.Records.size() ? &Flags.Records[index] : nullptr;
            const bool wanted = record != nullptr && decodeGroup(record->Group);
            if (wanted && !decoding) {
                // Decoding starts afresh: the frames before the first intra
                // picture's refer to pictures not decoded.
                SendPending();
                Drain();
                Decoder.Reset();
                Hand({});
                WaitingForIntra = true;
            }
            decoding = wanted;
            if (!wanted) {
                SendPending();
                Pending.clear();
                continue;
            }
            // The second field of a pair goes to the decoder with its first.
            if (record != nullptr && IsField(*record) && PendingFieldOpen && !Pending.empty() &&
                Flags.Records[PendingIndex].Structure != record->Structure) {
                Pending.insert(Pending.end(), unit.Bytes.begin(), unit.Bytes.end());
                PendingFieldOpen = false;
                continue;
            }
            SendPending();
            Pending.swap(unit.Bytes);
            PendingIndex = index;
            PendingFieldOpen = record != nullptr && IsField(*record);
        }
        SendPending();
        Decoder.SendEnd();
        Drain();
    }

    // The stream index of the unit whose picture begins at location,
    // expected at next; the records are searched near it when the two passes
    // disagree. Past the records when none matches.
    std::uint64_t Match(std::uint64_t& next, TLocation location)
    {
        const auto& records = Flags.Records;
        const std::uint64_t expected = next;
        const auto matches = [&](std::uint64_t i) {
            return i < records.size() && records[i].Shown && records[i].Place.Location == location;
        };
        std::uint64_t found = UINT64_MAX;
        if (matches(expected))
            found = expected;
        for (std::uint64_t d = 1; found == UINT64_MAX && d <= ResyncReach; ++d) {
            if (matches(expected + d))
                found = expected + d;
            else if (expected >= d && matches(expected - d))
                found = expected - d;
        }
        if (found == UINT64_MAX) {
            ++next;
            return UINT64_MAX;
        }
        next = found + 1;
        return found;
    }

    void SendPending()
    {
        if (Pending.empty())
            return;
        while (!Decoder.Send(Pending.data(), Pending.size(), static_cast<std::int64_t>(PendingIndex)))
            Drain();
        Pending.clear();
        Drain();
    }

    void Drain()
    {
        TDecodedFrame frame;
        while (!Done && Decoder.Receive(frame))
            Take(frame);
    }

    // To the measuring thread; a failure there closed the queue, and the
    // pass stops to report it.
    void Hand(TMeasureJob job)
    {
        if (StopAt)
            return;
        if (!Queue.Push(std::move(job)))
            throw check_stopped();
    }

    void Take(const TDecodedFrame& frame)
    {
        const auto index = static_cast<std::uint64_t>(frame.Number);
        if (frame.Number < 0 || index >= Flags.Records.size() || !Flags.Records[index].Shown)
            return;
        const TPictureRecord& record = Flags.Records[index];
        if (WaitingForIntra) {
            if (record.CodingType != IntraCoded)
                return;
            WaitingForIntra = false;
        }
        const std::uint8_t count = IsField(record) ? 2 : 1;
        if (StopAt) {
            if (index == *StopAt) {
                TLumaPicture picture;
                picture.Picture = record.Place.Picture;
                picture.Width = frame.Width;
                picture.Height = frame.Height;
                picture.Luma.resize(static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height));
                for (int y = 0; y < frame.Height; ++y)
                    std::copy_n(frame.Luma + y * frame.Stride, frame.Width,
                                picture.Luma.begin() + static_cast<std::ptrdiff_t>(y) * frame.Width);
                Target = std::move(picture);
                Done = true;
            }
            return;
        }
        // A damaged picture is a gap: nothing is measured across it. So is
        // one the decoder puts out of the display order the flags gave (a
        // damaged stream can make its reordering differ): the frames are
        // measured, paired and tiled in that order.
        if (frame.Corrupt || (HandedAny && record.Place.Picture <= LastHanded)) {
            NotDecoded += count;
            Hand({});
            return;
        }
        HandedAny = true;
        LastHanded = record.Place.Picture;
        Hand({Decoder.Reference(), index});
        Measured += count;
        if (++FramesSinceProgress >= ProgressFrames && Options.Progress) {
            FramesSinceProgress = 0;
            Options.Progress(Measured, Flags.PicturesShown);
        }
    }
};

std::string FieldName(TFieldFirst first)
{
    return first == TFieldFirst::Top ? "top" : "bottom";
}

TFlagged FlagsOf(std::span<const TFrameEvidence> frames)
{
    std::size_t top = 0;
    std::size_t bottom = 0;
    std::size_t progressive = 0;
    for (const TFrameEvidence& frame : frames) {
        if (frame.FlagProgressive)
            ++progressive;
        else if (frame.FlagFirst == TFieldFirst::Top)
            ++top;
        else if (frame.FlagFirst == TFieldFirst::Bottom)
            ++bottom;
    }
    const double enough = FlaggedShare * static_cast<double>(frames.size());
    if (frames.empty())
        return TFlagged::Mixed;
    if (static_cast<double>(progressive) >= enough)
        return TFlagged::Progressive;
    if (static_cast<double>(top) >= enough)
        return TFlagged::Tff;
    if (static_cast<double>(bottom) >= enough)
        return TFlagged::Bff;
    return TFlagged::Mixed;
}

TTimelinePlace PlaceOf(const TFlagPass& flags, std::uint64_t picture)
{
    if (picture < flags.StreamIndexOf.size() && flags.StreamIndexOf[picture] != UINT64_MAX)
        return flags.Records[flags.StreamIndexOf[picture]].Place;
    TTimelinePlace place;
    place.Picture = picture;
    return place;
}

void BuildResult(TContentResult& result, const TFlagPass& flags)
{
    const std::vector<TFrameEvidence>& frames = result.Frames;
    const TContentDecision verdict = DecideContent(frames);
    result.NoiseFloor = verdict.NoiseFloor;
    // Segments tile the pictures: the first from picture 0, each up to the
    // next one's first frame, the last to the end.
    for (std::size_t s = 0; s < verdict.Segments.size(); ++s) {
        const TDecidedSegment& decided = verdict.Segments[s];
        const std::uint64_t first = s == 0 ? 0 : frames[decided.FirstFrame].Picture;
        const std::uint64_t end =
            s + 1 < verdict.Segments.size()
                ? frames[verdict.Segments[s + 1].FirstFrame].Picture
                : std::max(flags.PicturesShown, frames.back().Picture + frames.back().PictureCount);
        TContentSegment segment;
        segment.First = PlaceOf(flags, first);
        segment.Pictures = end - first;
        segment.Content = decided.Content;
        segment.FieldFirst = decided.FieldFirst;
        segment.FieldShifted = decided.FieldShifted;
        segment.CadencePhase = decided.CadencePhase;
        segment.Flags = FlagsOf(std::span(frames).subspan(decided.FirstFrame, decided.EndFrame - decided.FirstFrame));
        segment.Usable = decided.Usable;
        segment.Confidence = decided.Confidence;
        result.Segments.push_back(segment);
    }
    for (const TDecidedFinding& decided : verdict.Findings) {
        const TFrameEvidence& first = frames[decided.FirstFrame];
        const TFrameEvidence& last = frames[decided.EndFrame - 1];
        const TDecidedSegment& segment = verdict.Segments[decided.Segment];
        TContentFinding finding;
        finding.Kind = decided.Kind;
        finding.First = PlaceOf(flags, first.Picture);
        finding.Pictures = last.Picture + last.PictureCount - first.Picture;
        bool fieldPictures = false;
        for (std::size_t i = decided.FirstFrame; i < decided.EndFrame; ++i)
            fieldPictures = fieldPictures || frames[i].PictureCount > 1;
        switch (decided.Kind) {
        case TFindingKind::FieldOrder:
            finding.Details =
                "the pictures show the " + FieldName(segment.FieldFirst) + " field first, the flags the " +
                FieldName(segment.FieldFirst == TFieldFirst::Top ? TFieldFirst::Bottom : TFieldFirst::Top) + " field";
            if (segment.FieldShifted)
                finding.Details += " (progressive frames with their fields shifted)";
            if (segment.Content == TContent::HardPulldown)
                finding.Details += " (3:2 pulldown coded as interlaced frames)";
            if (fieldPictures)
                finding.Details += "; field pictures: their order is coded, not flagged";
            else
                finding.Mend = "--field-order auto";
            break;
        case TFindingKind::InterlacedFlaggedProgressive:
            finding.Details = "combed frames flagged progressive";
            break;
        case TFindingKind::ProgressiveFlaggedInterlaced:
            finding.Details = "progressive frames flagged interlaced (shown right; deinterlacers work for nothing)";
            break;
        case TFindingKind::HardPulldown:
            finding.Details = "film telecined into interlaced frames, " + FieldName(segment.FieldFirst) +
                              " field first, cadence phase " + std::to_string(segment.CadencePhase);
            break;
        }
        result.Findings.push_back(finding);
    }
}

// What a run of frames decoded together (an island of quick mode's first
// pass) shows by most of its votes, with its flags: islands that differ
// have a change between them.
struct TIslandLabel {
    int Order = 0; // +1 top first, -1 bottom first
    bool Progressive = false;
    TFieldFirst Flags = TFieldFirst::None;
    bool operator==(const TIslandLabel&) const = default;
};

// Quick mode's second pass: every group between two islands of the first
// pass that show something else, and the group before each such stretch
// (decoded again for the references of its first pictures).
std::set<std::uint64_t> GroupsAroundChanges(const std::vector<TFrameEvidence>& frames, const TFlagPass& flags)
{
    const TContentDecision verdict = DecideContent(frames);
    const auto groupOf = [&](std::uint64_t picture) -> std::uint64_t {
        if (picture < flags.StreamIndexOf.size() && flags.StreamIndexOf[picture] != UINT64_MAX)
            return flags.Records[flags.StreamIndexOf[picture]].Group;
        return UINT64_MAX;
    };
    struct TIsland {
        std::size_t Begin = 0, End = 0;
        TIslandLabel Label;
        bool Mixed = false; // its own votes tell of a change inside it
    };
    // A minority of a fifth of the votes is a change, not noise.
    const auto minority = [](std::size_t a, std::size_t b) { return 5 * std::min(a, b) >= a + b && a + b > 0; };
    std::vector<TIsland> islands;
    for (std::size_t i = 0; i < frames.size();) {
        std::size_t j = i + 1;
        while (j < frames.size() && frames[j - 1].Picture + frames[j - 1].PictureCount == frames[j].Picture)
            ++j;
        std::size_t topVotes = 0, bottomVotes = 0, progressive = 0;
        std::size_t top = 0, bottom = 0;
        for (std::size_t k = i; k < j; ++k) {
            topVotes += verdict.Votes[k].Order > 0 ? 1u : 0u;
            bottomVotes += verdict.Votes[k].Order < 0 ? 1u : 0u;
            progressive += verdict.Votes[k].Shape == TFrameShape::Progressive ? 1u : 0u;
            top += frames[k].FlagFirst == TFieldFirst::Top ? 1u : 0u;
            bottom += frames[k].FlagFirst == TFieldFirst::Bottom ? 1u : 0u;
        }
        TIsland island{i, j, {}, false};
        island.Label.Order = topVotes > bottomVotes ? 1 : bottomVotes > topVotes ? -1 : 0;
        island.Label.Progressive = 2 * progressive > j - i;
        island.Label.Flags = top > bottom ? TFieldFirst::Top : bottom > top ? TFieldFirst::Bottom : TFieldFirst::None;
        island.Mixed =
            minority(topVotes, bottomVotes) || minority(topVotes + bottomVotes, progressive) || minority(top, bottom);
        islands.push_back(island);
        i = j;
    }
    std::set<std::uint64_t> groups;
    // The groups from the end of one island to the start of the next.
    const auto between = [&](std::size_t k) {
        const std::uint64_t from = groupOf(frames[islands[k - 1].End - 1].Picture);
        const std::uint64_t to = groupOf(frames[islands[k].Begin].Picture);
        if (from == UINT64_MAX || to == UINT64_MAX)
            return;
        for (std::uint64_t g = from; g <= to; ++g)
            groups.insert(g);
    };
    for (std::size_t k = 1; k < islands.size(); ++k)
        if (!(islands[k].Label == islands[k - 1].Label) || islands[k].Mixed || islands[k - 1].Mixed)
            between(k);
    return groups;
}

// Frames of two passes in display order, one each: where a picture was
// measured twice, the measurement with its pairings.
void MergeFrames(std::vector<TFrameEvidence>& frames)
{
    std::stable_sort(frames.begin(), frames.end(),
                     [](const TFrameEvidence& a, const TFrameEvidence& b) { return a.Picture < b.Picture; });
    std::vector<TFrameEvidence> merged;
    for (const TFrameEvidence& frame : frames) {
        if (!merged.empty() && merged.back().Picture == frame.Picture) {
            if (frame.TopFirstPair >= 0 || merged.back().TopFirstPair < 0)
                merged.back() = frame;
            continue;
        }
        merged.push_back(frame);
    }
    frames.swap(merged);
}

} // namespace

bool ContentCheckAvailable()
{
    return true;
}

TContentResult CheckContent(const std::vector<std::string>& files, const TContentOptions& options)
{
    TContentResult result;
    result.Mode = options.Mode;
    try {
        const TContainerProbe probe = ProbeOf(files, options);
        if (!probe.Error.empty())
            throw std::runtime_error(probe.Error);
        const TFlagPass flags = RunFlagPass(files, probe, options);
        result.PicturesShown = flags.PicturesShown;
        if (flags.Records.empty())
            return result;

        std::set<std::uint64_t> extra;
        const auto firstPass = [&](std::uint64_t group) {
            return options.Mode == TContentMode::Full || group % QuickGroupStride == 0;
        };
        {
            TDecodePass pass(flags, options, result.Frames);
            pass.Run(files, probe, firstPass);
            result.PicturesDecoded += pass.Measured;
            result.PicturesNotDecoded += pass.NotDecoded;
        }
        if (options.Mode == TContentMode::Quick && !result.Frames.empty()) {
            extra = GroupsAroundChanges(result.Frames, flags);
            if (!extra.empty()) {
                TDecodePass pass(flags, options, result.Frames);
                pass.Run(files, probe, [&](std::uint64_t group) { return extra.count(group) != 0; });
                MergeFrames(result.Frames);
                result.PicturesNotDecoded += pass.NotDecoded;
                // Pictures measured in both passes count once.
                result.PicturesDecoded = 0;
                for (const TFrameEvidence& frame : result.Frames)
                    result.PicturesDecoded += frame.PictureCount;
            }
        }
        if (!result.Frames.empty())
            BuildResult(result, flags);
    }
    catch (const check_stopped&) {
        result.Stopped = true;
        result.Failure = "stopped";
    }
    catch (const std::bad_alloc&) {
        result.Failure = "out of memory";
    }
    catch (const std::exception& e) {
        result.Failure = e.what();
    }
    return result;
}

std::optional<TLumaPicture> DecodePictureAt(const std::vector<std::string>& files, const TContentOptions& options,
                                            std::uint64_t picture)
{
    try {
        const TContainerProbe probe = ProbeOf(files, options);
        if (!probe.Error.empty())
            return std::nullopt;
        const TFlagPass flags = RunFlagPass(files, probe, options);
        if (picture >= flags.StreamIndexOf.size() || flags.StreamIndexOf[picture] == UINT64_MAX)
            return std::nullopt;
        std::uint64_t index = flags.StreamIndexOf[picture];
        // The second field of a pair comes out with its first.
        if (index > 0 && IsField(flags.Records[index]) && IsField(flags.Records[index - 1]) &&
            flags.Records[index - 1].Structure != flags.Records[index].Structure &&
            flags.Records[index - 1].Place.Picture + 1 == flags.Records[index].Place.Picture)
            --index;
        // From the group before the target's: an open group's first pictures
        // refer to it.
        const std::uint64_t group = flags.Records[index].Group;
        const std::uint64_t from = group > 0 ? group - 1 : 0;
        std::vector<TFrameEvidence> frames;
        TDecodePass pass(flags, options, frames);
        pass.Run(
            files, probe, [&](std::uint64_t g) { return g >= from && g <= group + 1; }, index);
        return pass.Target;
    }
    catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace Telvarin
