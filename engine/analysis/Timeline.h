// The whole run in display order: where the stream changes its display mode,
// breaks its field order or its pulldown cadence, and where each fault is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>
#include <variant>
#include <vector>

#include "stream/Demux.h"
#include "stream/Location.h"
#include "syntax/GroupOfPicturesHeader.h"

namespace Telvarin {

struct TSequenceHeader;
struct TPictureHeader;

// Display modes of a segment.
enum TTimelineMode : std::uint8_t {
    tmProgressive,
    tmFilm,
    tmInterlacedTff,
    tmInterlacedBff,
    tmFieldTff,
    tmFieldBff,
    tmMixed,
};
inline constexpr std::size_t TimelineModeCount = 7;
// No mode: the previous mode of the run's first segment.
inline constexpr std::uint32_t NoTimelineMode = 0xFF;

enum TTimelineEventKind : std::uint8_t {
    tkFieldOrder,
    tkCadence,
    tkMode,
    tkFormat,
    tkBrokenLink,
    tkFault,
    tkEndCode,
    tkContainer,
};
inline constexpr std::size_t TimelineEventKindCount = 8;

// Most segments and most events of each kind kept; the rest are counted.
inline constexpr std::size_t MaxTimelineSegments = 100000;
inline constexpr std::size_t MaxTimelineEvents = 100000;

// The time_code of a group_of_pictures_header; Present is false for pictures
// before the first one.
struct TTimeCode {
    bool Present = false;
    bool drop_frame_flag = false;
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
    std::uint8_t pictures = 0;
    bool operator==(const TTimeCode&) const = default;
};

// Where a picture is: its number in display order from 0, its display time,
// its GOP's time_code and where its start code begins.
struct TTimelinePlace {
    std::uint64_t Picture = 0;
    double Seconds = 0;
    TTimeCode TimeCode;
    TLocation Location; // where its picture (or sequence) header begins
};

struct TTimelineSegment {
    TTimelineMode Mode = tmProgressive;
    TTimelinePlace First; // the first picture
    std::uint64_t Pictures = 0;
    double EndSeconds = 0;
};

// What a sequence displays: a change of any of these starts a segment. Each
// value in the width of its field of the sequence header and its extension
// (horizontal_size and vertical_size with their extensions).
struct TTimelineFormat {
    std::uint16_t horizontal_size = 0;
    std::uint16_t vertical_size = 0;
    std::uint8_t aspect_ratio_information = 0;
    std::uint8_t frame_rate_code = 0;
    std::uint8_t frame_rate_extension_n = 0;
    std::uint8_t frame_rate_extension_d = 0;
    bool operator==(const TTimelineFormat&) const = default;
};
TTimelineFormat FormatOf(const TSequenceHeader& sequence);

enum TCadenceChange : std::uint8_t { cdBreak = 0, cdResume = 1 };
enum TBrokenLinkCause : std::uint8_t { blBrokenLink = 0, blOpenAtStart = 1, blOpenAfterJoin = 2 };

// What each kind of event says.
// tkFieldOrder: a field shown twice in a row.
struct TFieldOrderEvent {
    std::uint32_t Parity = 0; // of that field: 1 top, 2 bottom
    bool operator==(const TFieldOrderEvent&) const = default;
};
// tkCadence: the pulldown pattern of a film run leaves its period (cdBreak)
// or picks up again (cdResume, placed at the new pattern's first frame).
struct TCadenceEvent {
    TCadenceChange Change = cdBreak;
    std::uint32_t Period = 0;  // in frames
    std::uint32_t Pattern = 0; // the period's repeat_first_field bits, the first frame in bit 0
    // cdBreak: the frame repeats a field it was not due to.
    bool UnexpectedRepeat = false;
    bool operator==(const TCadenceEvent&) const = default;
};
// tkMode: a segment of a new display mode begins.
struct TModeEvent {
    TTimelineMode Mode = tmProgressive;
    std::uint32_t Previous = NoTimelineMode; // the mode before, or NoTimelineMode
    bool operator==(const TModeEvent&) const = default;
};
// tkFormat: the frame rate, size or aspect ratio changes.
struct TFormatEvent {
    TTimelineFormat Before;
    TTimelineFormat After;
    bool operator==(const TFormatEvent&) const = default;
};
// tkBrokenLink: B pictures after a GOP's first I picture that refer to a
// picture that is not there.
struct TBrokenLinkEvent {
    TBrokenLinkCause Cause = blBrokenLink;
    bool operator==(const TBrokenLinkEvent&) const = default;
};
// tkFault: a picture's fault set (TPictureFault) or a sequence's
// (TSequenceFault).
struct TFaultEvent {
    std::uint32_t Faults = 0;
    bool Picture = false;
    bool operator==(const TFaultEvent&) const = default;
};
// tkEndCode: a sequence_end_code that the run read on through, placed before
// the first picture after it.
struct TEndCodeEvent {
    bool operator==(const TEndCodeEvent&) const = default;
};
// tkContainer: a fault of the program or transport stream, with the fewest
// bytes of video it lost. The place's location is the fault's own, its
// picture the one whose bytes hold that location (for a continuity gap, the
// one whose bytes the missing packets cut).
struct TContainerFaultEvent {
    TContainerFault Fault = cfLostSync;
    std::uint64_t LostBytes = 0;
    bool operator==(const TContainerFaultEvent&) const = default;
};
// tkContainer: a transport stream's program map changed; the place's
// location is that of the map section.
struct TMapChangeEvent {
    std::uint32_t OldPid = 0;  // the video's PID before
    std::uint32_t NewPid = 0;  // and after
    std::uint32_t Version = 0; // version_number of the new program map
    bool operator==(const TMapChangeEvent&) const = default;
};
using TTimelinePayload = std::variant<TFieldOrderEvent, TCadenceEvent, TModeEvent, TFormatEvent, TBrokenLinkEvent,
                                      TFaultEvent, TEndCodeEvent, TContainerFaultEvent, TMapChangeEvent>;
// Events are kept by the hundred thousand: payloads stay small.
static_assert(sizeof(TTimelinePayload) <= 24);
// The kind of event a payload belongs to.
TTimelineEventKind EventKindOf(const TTimelinePayload& payload);

struct TTimelineEvent {
    TTimelineEventKind Kind = tkEndCode; // EventKindOf(Payload)
    TTimelinePlace Place;
    TTimelinePayload Payload = TEndCodeEvent{};
};

// Sees every picture the timeline shows, in display order, with its place.
class TShownPictureObserver {
public:
    virtual ~TShownPictureObserver() = default;
    virtual void PictureShown(const TTimelinePlace& place, const TSequenceHeader& sequence,
                              const TPictureHeader& picture) = 0;
};

class TTimeline {
public:
    TTimeline();

    // The observer (or none) sees the pictures shown from now on.
    void SetShownObserver(TShownPictureObserver* observer) { ShownObserver = observer; }

    // A group_of_pictures_header read before picture pictureIndex of the
    // sequence being parsed; complete is false when a start code cut it short.
    void AddGroup(const TGroupOfPicturesHeader& header, bool complete, std::size_t pictureIndex, TLocation start);
    // A sequence with its pictures in stream order: a closed one, or the
    // last one of a run that ended without a sequence_end_code. sequenceEnd:
    // where its bytes end (the next sequence_header_code or its
    // sequence_end_code); none for the last one. The container faults added
    // before, up to there, are placed at its pictures.
    void AddSequence(const TSequenceHeader& sequence, TLocation sequenceEnd = {});
    // A fault of the program or transport stream, located in its files. It
    // waits for the picture whose bytes hold its location (for a continuity
    // gap, the bytes just before it): the picture of a sequence added later,
    // or the end of the run when Finish() comes first.
    void AddContainerFault(TContainerFault fault, TLocation location, std::uint64_t lostBytes);
    // A transport stream's program map changed at location (a new version,
    // or the video moved to another PID); placed as a container event as
    // the faults are.
    void AddContainerMapChange(const TContainerMapChange& change);
    // A sequence_end_code after the latest sequence that the run reads on
    // through, where its start code begins.
    void AddEndCode(std::int32_t fileIndex, std::int64_t offset);
    // The stream has ended: the pictures held back for their context are
    // placed. Later calls change nothing.
    void Finish();

    // Segments and events placed so far, in display order. Deques: they grow
    // without copying, so that the peak stays near their size.
    const std::deque<TTimelineSegment>& Segments() const { return KeptSegments; }
    const std::deque<TTimelineEvent>& Events() const { return KeptEvents; }
    std::uint64_t SegmentsNotKept() const { return DroppedSegments; }
    std::uint64_t EventsNotKept(TTimelineEventKind kind) const { return DroppedEvents[kind]; }
    // Segments not placed yet (at most two): the run's end as it stands.
    std::vector<TTimelineSegment> OpenSegments() const;
    // Display seconds of each mode, open segments included.
    std::array<double, TimelineModeCount> ModeSeconds() const;
    // Displayed pictures so far.
    std::uint64_t PictureCount() const { return NextPicture; }

    // Rules shared with the tests.
    // Frames between two repeated fields of one film segment, at most.
    static constexpr std::uint64_t MaxFilmGap = 12;
    // A run of one mode shorter than this is part of a mixed stretch.
    static constexpr std::uint64_t MinSegmentPictures = 6;
    // A cadence is taken up after two whole periods, and four frames at least.
    static constexpr std::uint64_t MinCadenceFrames = 4;

private:
    struct TGroupStart {
        TGroupOfPicturesHeader Header;
        bool Complete = false;
        std::size_t PictureIndex = 0;
        TLocation Start;
    };
    // One displayed picture on its way to the segments.
    struct TShown {
        TTimelinePlace Place;
        double EndSeconds = 0;
        TTimelineMode Mode = tmProgressive;
        std::uint32_t Epoch = 0;
        bool Repeat = false; // repeat_first_field of a progressive frame
    };
    // A run of pictures of one mode, or a stretch of short runs.
    struct TRun {
        bool Open = false;
        TTimelineMode Mode = tmProgressive;
        std::uint32_t Epoch = 0;
        TTimelinePlace First;
        std::uint64_t Pictures = 0;
        double EndSeconds = 0;
        std::uint64_t Runs = 0;
    };

    // The walk of each group of pictures and display time (Timeline.cpp).
    double Now() const;
    void SetRate(const TTimelineFormat& format);
    // A picture whose mode is known goes on to the cadence and the segments.
    void Forward(const TShown& shown);
    void ShowGroup(const TSequenceHeader& sequence, std::size_t begin, std::size_t end, const TGroupStart* group);
    void ShowPicture(const TSequenceHeader& sequence, const TPictureHeader& picture);

    // Film or progressive for progressive frames, decided with the frames
    // around them (TimelineFilm.cpp).
    void ClassifyProgressiveFrame(const TShown& shown);
    void FlushProgressiveFrames();
    void DecideFrontFrame();
    bool RepeatAt(std::uint64_t index) const;
    bool RecurringRepeatAt(std::uint64_t index) const;

    // Cadence of the film runs (TimelineCadence.cpp).
    void FollowCadence(const TShown& shown);
    // Runs, stretches and segments (TimelineSegments.cpp).
    void PlaceShown(const TShown& shown);
    void CloseRun();
    void CommitStretch();
    void Commit(const TRun& run, TTimelineMode mode);
    void AddModeEvent(const TTimelinePlace& place, TTimelineMode mode);

    // A kept event in display order, or one more counted (TimelineEvents.cpp).
    void AddEvent(const TTimelinePlace& place, const TTimelinePayload& payload);
    // Container faults at (or in the bytes before) the location
    // (TimelineFaults.cpp).
    struct TWaitingFault {
        TLocation Location;
        bool LostBefore = false;
        TTimelinePayload Payload; // a TContainerFaultEvent or TMapChangeEvent
    };
    // The waiting faults up to end (all without one) go to the sequence's
    // pictures: each to the coded picture whose bytes hold it.
    void ClaimContainerFaults(const TSequenceHeader& sequence, TLocation end);
    // The claimed faults of coded picture index, at place.
    void PlaceContainerFaults(std::size_t index, const TTimelinePlace& place);

    TShownPictureObserver* ShownObserver = nullptr;
    // Parsing state of the sequence being read.
    std::vector<TGroupStart> Groups;
    // The GOP of the latest pictures, carried into sequences without one.
    TTimeCode CurrentTimeCode;
    // Display order scratch, kept for its capacity.
    std::vector<std::uint32_t> Order;

    // Display time: seconds at the latest frame-rate change plus the fields
    // shown since, at that rate.
    double BaseSeconds = 0;
    std::uint64_t FieldsAtRate = 0;
    std::uint64_t RateNumerator = 0;   // field rate = numerator / denominator
    std::uint64_t RateDenominator = 1; // per second
    std::uint64_t NextPicture = 0;
    bool HaveFormat = false;
    TTimelineFormat Format;
    std::uint32_t Epoch = 0;
    // Parity of the last field shown (0 none, 1 top, 2 bottom).
    std::uint32_t LastParity = 0;
    // The first field of a field pair waits for its second: its parity.
    std::uint32_t PendingFieldParity = 0;
    std::int32_t LastPictureFile = -1;
    bool Finished = false;

    // Progressive frames of the current run of them: their count, whether
    // each repeats a field (bit 0 the latest), and those not decided yet.
    std::uint64_t FrameCount = 0;
    std::uint64_t FrameRepeats = 0;
    std::uint64_t FramesDecided = 0;
    std::uint32_t FrameEpoch = 0;
    std::vector<TShown> Undecided;

    // Cadence of the current film run.
    bool FilmOpen = false;
    std::uint32_t FilmEpoch = 0;
    std::uint64_t FilmFrames = 0;
    std::uint64_t FilmRepeats = 0;
    std::uint64_t SearchStart = 0;
    std::uint64_t LockedPeriod = 0;
    bool HadLock = false;
    std::array<std::uint64_t, MaxFilmGap + 1> PeriodRuns{};
    static constexpr std::size_t RecentFilmFrames = 32;
    std::array<TTimelinePlace, RecentFilmFrames> RecentFilm{};

    // Container faults not placed yet, in the order they came, and those
    // claimed by the sequence being shown, with their coded picture's index.
    std::vector<TWaitingFault> WaitingFaults;
    std::vector<std::pair<std::size_t, TWaitingFault>> ClaimedFaults;

    TRun Current;
    TRun Stretch;
    std::uint32_t PreviousMode = NoTimelineMode;

    std::deque<TTimelineSegment> KeptSegments;
    std::deque<TTimelineEvent> KeptEvents;
    std::uint64_t DroppedSegments = 0;
    std::array<std::uint64_t, TimelineEventKindCount> KeptEventCounts{};
    std::array<std::uint64_t, TimelineEventKindCount> DroppedEvents{};
    std::array<double, TimelineModeCount> CommittedSeconds{};
};

} // namespace Telvarin
