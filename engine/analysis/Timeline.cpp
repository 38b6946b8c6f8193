// The whole run in display order: where the stream changes its display mode,
// breaks its field order or its pulldown cadence, and where each fault is.
//
// Pictures reach the timeline one sequence at a time: each closed one, and
// the last one of a run that ended without a sequence_end_code. Each group of
// pictures is put into display order and its pictures are walked field by
// field, both as the display model gives them. Memory stays bounded: apart from the
// kept segments and events (at most MaxTimelineSegments and
// MaxTimelineEvents of each kind), only a few frames are held back.
#include "Timeline.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <span>

#include "analysis/DisplayModel.h"
#include "syntax/Faults.h"
#include "syntax/FrameRate.h"
#include "syntax/PictureHeader.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {

namespace {

// Field parities as the timeline counts them.
constexpr std::uint32_t NoParity = 0;
constexpr std::uint32_t TopParity = 1;
constexpr std::uint32_t BottomParity = 2;

// Order of events at one picture, by kind.
constexpr std::uint8_t EventRanks[TimelineEventKindCount] = {
    6, // tkFieldOrder
    7, // tkCadence
    2, // tkMode
    1, // tkFormat
    3, // tkBrokenLink
    5, // tkFault
    0, // tkEndCode: the end of what came before
    4, // tkContainer: before the faults of the video it may explain
};

constexpr unsigned HighWordShift = 32;
constexpr std::uint64_t LowWordMask = 0xFFFFFFFF;

// The roll-up bits repeat what the picture events already say.
constexpr std::uint16_t SequenceRollUpFaults = sqPictureErrors | sqPictureGlitches;

// Packing of a format into two values.
constexpr unsigned SizeShift = 16;
constexpr std::uint32_t SizeMask = 0xFFFF;
constexpr unsigned AspectShift = 12;
constexpr unsigned RateCodeShift = 8;
constexpr unsigned ExtensionNShift = 5;
constexpr std::uint32_t NibbleMask = 0xF;
constexpr std::uint32_t ExtensionNMask = 0x3;
constexpr std::uint32_t ExtensionDMask = 0x1F;

TTimeCode TimeCodeOf(const TGroupOfPicturesHeader& header)
{
    TTimeCode code;
    code.Present = true;
    code.drop_frame_flag = header.drop_frame_flag;
    code.hours = static_cast<std::uint8_t>(header.time_code_hours);
    code.minutes = static_cast<std::uint8_t>(header.time_code_minutes);
    code.seconds = static_cast<std::uint8_t>(header.time_code_seconds);
    code.pictures = static_cast<std::uint8_t>(header.time_code_pictures);
    return code;
}

std::uint32_t ParityOf(TShownField field)
{
    return field == TShownField::Top ? TopParity : BottomParity;
}

} // namespace

TTimelineFormat FormatOf(const TSequenceHeader& sequence)
{
    TTimelineFormat format;
    format.horizontal_size = sequence.horizontal_size;
    format.vertical_size = sequence.vertical_size;
    format.aspect_ratio_information = sequence.aspect_ratio_information;
    format.frame_rate_code = sequence.frame_rate_code;
    format.frame_rate_extension_n = sequence.frame_rate_extension_n;
    format.frame_rate_extension_d = sequence.frame_rate_extension_d;
    return format;
}

std::array<std::uint32_t, 2> PackFormat(const TTimelineFormat& format)
{
    return {(format.horizontal_size & SizeMask) << SizeShift | (format.vertical_size & SizeMask),
            (format.aspect_ratio_information & NibbleMask) << AspectShift |
                (format.frame_rate_code & NibbleMask) << RateCodeShift |
                (format.frame_rate_extension_n & ExtensionNMask) << ExtensionNShift |
                (format.frame_rate_extension_d & ExtensionDMask)};
}

TTimelineFormat UnpackFormat(std::uint32_t sizes, std::uint32_t rates)
{
    TTimelineFormat format;
    format.horizontal_size = sizes >> SizeShift & SizeMask;
    format.vertical_size = sizes & SizeMask;
    format.aspect_ratio_information = rates >> AspectShift & NibbleMask;
    format.frame_rate_code = rates >> RateCodeShift & NibbleMask;
    format.frame_rate_extension_n = rates >> ExtensionNShift & ExtensionNMask;
    format.frame_rate_extension_d = rates & ExtensionDMask;
    return format;
}

TTimeline::TTimeline()
{
    Undecided.reserve(MaxFilmGap + 2);
}

void TTimeline::AddGroup(const TGroupOfPicturesHeader& header, bool complete, std::size_t pictureIndex, TLocation start)
{
    // A GOP without pictures gives way to the next one, so that the list
    // holds at most one GOP per picture however many headers a stream repeats.
    if (!Groups.empty() && Groups.back().PictureIndex == pictureIndex) {
        Groups.back() = {header, complete, pictureIndex, start};
        return;
    }
    Groups.push_back({header, complete, pictureIndex, start});
}

double TTimeline::Now() const
{
    if (RateNumerator == 0)
        return BaseSeconds;
    return BaseSeconds + static_cast<double>(FieldsAtRate * RateDenominator) / static_cast<double>(RateNumerator);
}

void TTimeline::SetRate(const TTimelineFormat& format)
{
    // Display time of a field: half a frame period of the sequence's frame
    // rate, frame_rate_value * (frame_rate_extension_n + 1) /
    // (frame_rate_extension_d + 1) (6.3.3). A forbidden or reserved code
    // gives no time: its pictures take none.
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 1;
    if (format.frame_rate_code < FrameRateCodes) {
        const TFrameRate& rate = FrameRates[format.frame_rate_code];
        numerator = 2 * std::uint64_t{rate.Numerator} * (format.frame_rate_extension_n + 1);
        denominator = std::uint64_t{rate.Denominator} * (format.frame_rate_extension_d + 1);
    }
    if (numerator == RateNumerator && denominator == RateDenominator)
        return;
    BaseSeconds = Now();
    FieldsAtRate = 0;
    RateNumerator = numerator;
    RateDenominator = denominator;
}

void TTimeline::AddContainerFault(TContainerFault fault, TLocation location, std::uint64_t lostBytes)
{
    if (Finished)
        return;
    WaitingFaults.push_back({location,
                             fault == cfContinuityGap,
                             {static_cast<std::uint32_t>(fault), static_cast<std::uint32_t>(lostBytes & LowWordMask),
                              static_cast<std::uint32_t>(lostBytes >> HighWordShift), 0}});
}

void TTimeline::AddContainerMapChange(const TContainerMapChange& change)
{
    if (Finished)
        return;
    WaitingFaults.push_back(
        {change.Location, false, {ContainerMapChange, change.OldPid, change.NewPid, change.Version}});
}

void TTimeline::ClaimContainerFaults(const TSequenceHeader& sequence, TLocation end)
{
    ClaimedFaults.clear();
    if (WaitingFaults.empty())
        return;
    const bool bounded = end.FileIndex >= 0;
    const std::vector<TPictureHeader>& pictures = sequence.Pictures;
    // A fault before the first picture (in the sequence's headers, or
    // before the first sequence) goes to the first picture.
    std::size_t kept = 0;
    for (const TWaitingFault& fault : WaitingFaults) {
        // A gap at end lost bytes before it, which are this sequence's.
        if (bounded && (fault.LostBefore ? end < fault.Location : !(fault.Location < end))) {
            WaitingFaults[kept++] = fault;
            continue;
        }
        const auto holder =
            fault.LostBefore
                ? std::lower_bound(pictures.begin(), pictures.end(), fault.Location,
                                   [](const TPictureHeader& p, const TLocation& at) { return p.Start < at; })
                : std::upper_bound(pictures.begin(), pictures.end(), fault.Location,
                                   [](const TLocation& at, const TPictureHeader& p) { return at < p.Start; });
        const auto index = static_cast<std::size_t>(std::max<std::ptrdiff_t>(holder - pictures.begin() - 1, 0));
        ClaimedFaults.emplace_back(index, fault);
    }
    WaitingFaults.resize(kept);
    std::stable_sort(ClaimedFaults.begin(), ClaimedFaults.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

void TTimeline::PlaceContainerFaults(std::size_t index, const TTimelinePlace& place)
{
    if (ClaimedFaults.empty())
        return;
    const auto first = std::lower_bound(ClaimedFaults.begin(), ClaimedFaults.end(), index,
                                        [](const auto& claimed, std::size_t i) { return claimed.first < i; });
    for (auto claimed = first; claimed != ClaimedFaults.end() && claimed->first == index; ++claimed)
        AddEvent(tkContainer, {place.Picture, place.Seconds, place.TimeCode, claimed->second.Location},
                 claimed->second.Values);
}

void TTimeline::AddSequence(const TSequenceHeader& sequence, TLocation sequenceEnd)
{
    if (Finished) {
        Groups.clear();
        return;
    }
    const TTimelineFormat format = FormatOf(sequence);
    TTimelinePlace place{NextPicture, Now(), CurrentTimeCode, sequence.Start};
    if (!Groups.empty() && Groups.front().PictureIndex == 0)
        place.TimeCode = Groups.front().Complete ? TimeCodeOf(Groups.front().Header) : TTimeCode{};
    ClaimContainerFaults(sequence, sequenceEnd);
    if (sequence.Pictures.empty())
        PlaceContainerFaults(0, place); // a sequence without pictures holds them itself

    // A new frame rate, size or aspect ratio starts a segment.
    if (HaveFormat && !(format == Format)) {
        const auto before = PackFormat(Format);
        const auto after = PackFormat(format);
        AddEvent(tkFormat, place, {before[0], before[1], after[0], after[1]});
        ++Epoch;
    }
    SetRate(format);
    Format = format;
    HaveFormat = true;

    if (const std::uint16_t faults = static_cast<std::uint16_t>(sequence.Faults & ~std::uint32_t{SequenceRollUpFaults});
        faults != 0)
        AddEvent(tkFault, place, {faults, 0, 0, 0});

    // The groups of pictures are the display model's (PictureGroups). The
    // headers read before a group's first picture give its time_code, the
    // last of them also its closed_gop and broken_link. Pictures before the
    // sequence's first group_of_pictures_header still belong to the previous
    // GOP and keep its time_code; a header after the last picture carries its
    // time_code on to the next sequence.
    const std::span<const TPictureHeader> pictures(sequence.Pictures);
    auto header = Groups.cbegin();
    const auto takeHeadersUpTo = [&](std::size_t pictureIndex) {
        const TGroupStart* opening = nullptr;
        for (; header != Groups.cend() && header->PictureIndex <= pictureIndex; ++header) {
            CurrentTimeCode = header->Complete ? TimeCodeOf(header->Header) : TTimeCode{};
            opening = header->PictureIndex == pictureIndex ? &*header : nullptr;
        }
        return opening;
    };
    for (std::size_t begin = 0; begin < pictures.size();) {
        const std::size_t end = PictureGroupEnd(pictures, begin);
        ShowGroup(sequence, begin, end, takeHeadersUpTo(begin));
        begin = end;
    }
    takeHeadersUpTo(std::numeric_limits<std::size_t>::max());
    Groups.clear();
    ClaimedFaults.clear();
}

void TTimeline::AddEndCode(std::int32_t fileIndex, std::int64_t offset)
{
    if (Finished)
        return;
    AddEvent(tkEndCode, {NextPicture, Now(), CurrentTimeCode, {fileIndex, offset}}, {});
}

void TTimeline::ShowGroup(const TSequenceHeader& sequence, std::size_t begin, std::size_t end, const TGroupStart* group)
{
    const std::span<const TPictureHeader> pictures(sequence.Pictures.data() + begin, end - begin);
    GroupDisplayOrder(pictures, Order);

    const TPictureHeader& first = pictures.front();
    if (group != nullptr && group->Complete) {
        // broken_link (6.3.8): the B pictures right after the GOP's first
        // I picture cannot be decoded. An open GOP (closed_gop 0) whose B
        // pictures come before that I picture in display order refers to the
        // previous GOP: it is missing at the start of the run, and after a
        // join to a file that starts a stream of its own (with a
        // sequence_header_code at its very start).
        bool leadingB = false;
        for (auto shown = Order.begin(); shown != Order.end() && *shown != 0; ++shown)
            leadingB = leadingB || pictures[*shown].picture_coding_type == BidirectionallyPredictiveCoded;
        const bool joined = LastPictureFile >= 0 && first.Start.FileIndex != LastPictureFile &&
                            sequence.Start.FileIndex == first.Start.FileIndex && sequence.Start.FileOffset == 0;
        std::uint32_t cause = NoTimelineMode;
        if (group->Header.broken_link)
            cause = blBrokenLink;
        else if (!group->Header.closed_gop && leadingB && LastPictureFile < 0)
            cause = blOpenAtStart;
        else if (!group->Header.closed_gop && leadingB && joined)
            cause = blOpenAfterJoin;
        if (cause != NoTimelineMode)
            AddEvent(tkBrokenLink, {NextPicture, Now(), CurrentTimeCode, group->Start}, {cause, 0, 0, 0});
    }
    for (const std::uint32_t i : Order) {
        PlaceContainerFaults(begin + i, {NextPicture, Now(), CurrentTimeCode, pictures[i].Start});
        ShowPicture(sequence, pictures[i]);
    }
    LastPictureFile = pictures.back().Start.FileIndex;
}

void TTimeline::ShowPicture(const TSequenceHeader& sequence, const TPictureHeader& picture)
{
    TShown shown;
    shown.Place = {NextPicture++, Now(), CurrentTimeCode, picture.Start};
    if (ShownObserver != nullptr)
        ShownObserver->PictureShown(shown.Place, sequence, picture);
    shown.Epoch = Epoch;
    shown.Repeat = picture.repeat_first_field;

    // The fields (or frames) the picture shows, in time order (Table 6-18).
    const TDisplayedFields displayed = DisplayedFields(picture, sequence.progressive_sequence);
    bool progressiveFrame = false;
    if (displayed.Shown[0] == TShownField::Frame) {
        shown.Mode = tmProgressive;
        // Frames have no field order: the field walk starts afresh after them.
        LastParity = NoParity;
        PendingFieldParity = NoParity;
    }
    else if (displayed.Count == 1) {
        // A field picture.
        const std::uint32_t parity = ParityOf(displayed.Shown[0]);
        if (LastParity == parity)
            AddEvent(tkFieldOrder, shown.Place, {parity, 0, 0, 0});
        LastParity = parity;
        // A pair takes the mode of its first field's parity.
        if (PendingFieldParity != NoParity && PendingFieldParity != parity) {
            shown.Mode = PendingFieldParity == TopParity ? tmFieldTff : tmFieldBff;
            PendingFieldParity = NoParity;
        }
        else {
            shown.Mode = parity == TopParity ? tmFieldTff : tmFieldBff;
            PendingFieldParity = parity;
        }
    }
    else {
        // A frame picture (or the reserved structure 0, taken as one).
        const std::uint32_t firstParity = ParityOf(displayed.Shown[0]);
        if (LastParity == firstParity)
            AddEvent(tkFieldOrder, shown.Place, {firstParity, 0, 0, 0});
        LastParity = ParityOf(displayed.Shown[displayed.Count - 1]);
        PendingFieldParity = NoParity;
        progressiveFrame = picture.progressive_frame;
        shown.Mode = firstParity == TopParity ? tmInterlacedTff : tmInterlacedBff;
    }
    if (picture.Faults != 0)
        AddEvent(tkFault, shown.Place, {picture.Faults, 1, 0, 0});

    FieldsAtRate += displayed.FieldPeriods;
    shown.EndSeconds = Now();
    if (progressiveFrame)
        ClassifyProgressiveFrame(shown);
    else {
        FlushProgressiveFrames();
        Forward(shown);
    }
}

// ------------------------------------------------------------ film frames
//
// A progressive frame of an interlaced sequence is film when it belongs to a
// pulldown pattern: it repeats a field and another frame within MaxFilmGap
// frames does too; or it repeats none and lies between two such frames at
// most MaxFilmGap frames apart, or right next to one (the frame that
// completes the pattern at a segment's edge). Other progressive frames are
// progressive. Deciding needs MaxFilmGap + 1 frames of look-ahead, so that
// many frames are held back.

void TTimeline::ClassifyProgressiveFrame(const TShown& shown)
{
    if (FrameCount > 0 && FrameEpoch != shown.Epoch)
        FlushProgressiveFrames();
    FrameEpoch = shown.Epoch;
    FrameRepeats = FrameRepeats << 1 | (shown.Repeat ? 1u : 0u);
    ++FrameCount;
    Undecided.push_back(shown);
    while (!Undecided.empty() && FrameCount - 1 - FramesDecided > MaxFilmGap)
        DecideFrontFrame();
}

bool TTimeline::RepeatAt(std::uint64_t index) const
{
    if (index >= FrameCount)
        return false;
    const std::uint64_t back = FrameCount - 1 - index;
    return back < 64 && (FrameRepeats >> back & 1u) != 0;
}

bool TTimeline::RecurringRepeatAt(std::uint64_t index) const
{
    if (!RepeatAt(index))
        return false;
    const std::uint64_t low = index > MaxFilmGap ? index - MaxFilmGap : 0;
    for (std::uint64_t j = low; j <= index + MaxFilmGap; ++j)
        if (j != index && RepeatAt(j))
            return true;
    return false;
}

void TTimeline::DecideFrontFrame()
{
    const std::uint64_t f = FramesDecided;
    bool film = RecurringRepeatAt(f);
    if (!film && !RepeatAt(f)) {
        std::uint64_t previous = 0;
        bool havePrevious = false;
        for (std::uint64_t d = 1; d < MaxFilmGap && d <= f && !havePrevious; ++d)
            if (RepeatAt(f - d)) {
                previous = f - d;
                havePrevious = true;
            }
        std::uint64_t next = 0;
        bool haveNext = false;
        for (std::uint64_t d = 1; d < MaxFilmGap && !haveNext; ++d)
            if (RepeatAt(f + d)) {
                next = f + d;
                haveNext = true;
            }
        film = (havePrevious && haveNext && next - previous <= MaxFilmGap) ||
               (havePrevious && previous + 1 == f && RecurringRepeatAt(previous)) ||
               (haveNext && next == f + 1 && RecurringRepeatAt(next));
    }
    TShown shown = Undecided.front();
    Undecided.erase(Undecided.begin());
    ++FramesDecided;
    shown.Mode = film ? tmFilm : tmProgressive;
    Forward(shown);
}

void TTimeline::FlushProgressiveFrames()
{
    while (!Undecided.empty())
        DecideFrontFrame();
    FrameCount = 0;
    FrameRepeats = 0;
    FramesDecided = 0;
}

void TTimeline::Forward(const TShown& shown)
{
    FollowCadence(shown);
    PlaceShown(shown);
}

// ------------------------------------------------------------ cadence
//
// Within a run of film frames, the repeat_first_field bits form a pattern
// of period p frames (3:2 pulldown: p = 2, bits 1 0). A period is taken up
// when the bits have repeated with it for two whole periods, and four
// frames at least, with at least one repeated field: the smallest such
// period wins. Once taken up, a frame whose bit differs from the one p
// frames before leaves the period (a cadence event); the search then starts
// again after that frame, and where a period is taken up again the pattern
// picks up (a second event, at the first frame of the new pattern). The
// first period of a run is taken up without an event.

void TTimeline::FollowCadence(const TShown& shown)
{
    if (shown.Mode != tmFilm) {
        FilmOpen = false;
        return;
    }
    if (!FilmOpen || shown.Epoch != FilmEpoch) {
        FilmOpen = true;
        FilmEpoch = shown.Epoch;
        FilmFrames = 0;
        FilmRepeats = 0;
        SearchStart = 0;
        LockedPeriod = 0;
        HadLock = false;
        PeriodRuns.fill(0);
    }
    const std::uint64_t n = FilmFrames++;
    const std::uint64_t bit = shown.Repeat ? 1u : 0u;
    FilmRepeats = FilmRepeats << 1 | bit;
    RecentFilm[n % RecentFilmFrames] = shown.Place;
    const auto bitBack = [&](std::uint64_t back) { return FilmRepeats >> back & 1u; };

    for (std::uint64_t p = 1; p <= MaxFilmGap; ++p)
        PeriodRuns[p] = n >= SearchStart + p && bitBack(p) == bit ? PeriodRuns[p] + 1 : 0;

    if (LockedPeriod != 0) {
        const std::uint64_t p = LockedPeriod;
        if (bitBack(p) == bit)
            return;
        std::uint32_t pattern = 0;
        for (std::uint64_t k = 0; k < p; ++k)
            pattern |= static_cast<std::uint32_t>(bitBack(p - k)) << k;
        AddEvent(tkCadence, shown.Place,
                 {cdBreak, static_cast<std::uint32_t>(p), pattern, static_cast<std::uint32_t>(bit)});
        LockedPeriod = 0;
        SearchStart = n + 1;
        PeriodRuns.fill(0);
        return;
    }
    for (std::uint64_t p = 1; p <= MaxFilmGap; ++p) {
        const std::uint64_t needed = std::max(p, MinCadenceFrames > p ? MinCadenceFrames - p : 0);
        if (PeriodRuns[p] < needed || (FilmRepeats & ((std::uint64_t{1} << p) - 1)) == 0)
            continue;
        LockedPeriod = p;
        if (HadLock) {
            const std::uint64_t length = std::min<std::uint64_t>(PeriodRuns[p] + p, RecentFilmFrames);
            const std::uint64_t start = n + 1 - length;
            std::uint32_t pattern = 0;
            for (std::uint64_t k = 0; k < p; ++k)
                pattern |= static_cast<std::uint32_t>(bitBack(n - start - k)) << k;
            AddEvent(tkCadence, RecentFilm[start % RecentFilmFrames],
                     {cdResume, static_cast<std::uint32_t>(p), pattern, 0});
        }
        HadLock = true;
        return;
    }
}

// ------------------------------------------------------------ segments
//
// Pictures of one mode in a row, within one format, form a run. A run of
// at least MinSegmentPictures pictures is a segment of its mode. Runs
// shorter than that, one after the other, form a stretch: a stretch of a
// single run is a segment of that run's mode, a stretch of two or more runs
// is too irregular for any mode and becomes a mixed segment. A format change
// ends the stretch.

void TTimeline::PlaceShown(const TShown& shown)
{
    if (Current.Open && shown.Mode == Current.Mode && shown.Epoch == Current.Epoch) {
        ++Current.Pictures;
        Current.EndSeconds = shown.EndSeconds;
        if (Current.Pictures == MinSegmentPictures) {
            CommitStretch();
            AddModeEvent(Current.First, Current.Mode);
        }
        return;
    }
    const bool newFormat = Current.Open && shown.Epoch != Current.Epoch;
    CloseRun();
    if (newFormat)
        CommitStretch();
    Current = {true, shown.Mode, shown.Epoch, shown.Place, 1, shown.EndSeconds, 1};
}

void TTimeline::CloseRun()
{
    if (!Current.Open)
        return;
    Current.Open = false;
    if (Current.Pictures >= MinSegmentPictures) {
        Commit(Current, Current.Mode);
        return;
    }
    if (!Stretch.Open) {
        Stretch = Current;
        Stretch.Open = true;
        return;
    }
    Stretch.Pictures += Current.Pictures;
    Stretch.EndSeconds = Current.EndSeconds;
    ++Stretch.Runs;
}

void TTimeline::CommitStretch()
{
    if (!Stretch.Open)
        return;
    Stretch.Open = false;
    const TTimelineMode mode = Stretch.Runs > 1 ? tmMixed : Stretch.Mode;
    AddModeEvent(Stretch.First, mode);
    Commit(Stretch, mode);
}

void TTimeline::Commit(const TRun& run, TTimelineMode mode)
{
    CommittedSeconds[mode] += run.EndSeconds - run.First.Seconds;
    if (KeptSegments.size() >= MaxTimelineSegments) {
        ++DroppedSegments;
        return;
    }
    KeptSegments.push_back({mode, run.First, run.Pictures, run.EndSeconds});
}

void TTimeline::AddModeEvent(const TTimelinePlace& place, TTimelineMode mode)
{
    AddEvent(tkMode, place, {mode, PreviousMode, 0, 0});
    PreviousMode = mode;
}

void TTimeline::AddEvent(TTimelineEventKind kind, const TTimelinePlace& place, std::array<std::uint32_t, 4> values)
{
    if (KeptEventCounts[kind] >= MaxTimelineEvents) {
        ++DroppedEvents[kind];
        return;
    }
    ++KeptEventCounts[kind];
    // Events held back (modes, a cadence picking up) come a few pictures
    // late: they go in before the later ones. At one picture a format or
    // mode change comes first.
    const auto after = [&](const TTimelineEvent& event) {
        return event.Place.Picture > place.Picture ||
               (event.Place.Picture == place.Picture && EventRanks[event.Kind] > EventRanks[kind]);
    };
    auto position = KeptEvents.end();
    while (position != KeptEvents.begin() && after(*std::prev(position)))
        --position;
    KeptEvents.insert(position, {kind, place, values});
}

void TTimeline::Finish()
{
    if (Finished)
        return;
    FlushProgressiveFrames();
    CloseRun();
    CommitStretch();
    Groups.clear();
    // Faults after the last picture the run read are at its end.
    for (const TWaitingFault& fault : WaitingFaults)
        AddEvent(tkContainer, {NextPicture, Now(), CurrentTimeCode, fault.Location}, fault.Values);
    WaitingFaults.clear();
    Finished = true;
}

std::vector<TTimelineSegment> TTimeline::OpenSegments() const
{
    std::vector<TTimelineSegment> open;
    if (Current.Open && Current.Pictures >= MinSegmentPictures) {
        open.push_back({Current.Mode, Current.First, Current.Pictures, Current.EndSeconds});
        return open;
    }
    TRun stretch = Stretch;
    if (Current.Open) {
        if (!stretch.Open)
            stretch = Current;
        else {
            stretch.Pictures += Current.Pictures;
            stretch.EndSeconds = Current.EndSeconds;
            ++stretch.Runs;
        }
    }
    if (stretch.Open || Current.Open)
        open.push_back(
            {stretch.Runs > 1 ? tmMixed : stretch.Mode, stretch.First, stretch.Pictures, stretch.EndSeconds});
    return open;
}

std::array<double, TimelineModeCount> TTimeline::ModeSeconds() const
{
    std::array<double, TimelineModeCount> seconds = CommittedSeconds;
    for (const TTimelineSegment& segment : OpenSegments())
        seconds[segment.Mode] += segment.EndSeconds - segment.First.Seconds;
    return seconds;
}

} // namespace Telvarin
