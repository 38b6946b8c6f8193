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
#include <limits>
#include <optional>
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

// The roll-up bits repeat what the picture events already say.
constexpr std::uint16_t SequenceRollUpFaults = sqPictureErrors | sqPictureGlitches;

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
    format.horizontal_size = static_cast<std::uint16_t>(sequence.horizontal_size);
    format.vertical_size = static_cast<std::uint16_t>(sequence.vertical_size);
    format.aspect_ratio_information = static_cast<std::uint8_t>(sequence.aspect_ratio_information);
    format.frame_rate_code = static_cast<std::uint8_t>(sequence.frame_rate_code);
    format.frame_rate_extension_n = static_cast<std::uint8_t>(sequence.frame_rate_extension_n);
    format.frame_rate_extension_d = static_cast<std::uint8_t>(sequence.frame_rate_extension_d);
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
        AddEvent(place, TFormatEvent{Format, format});
        ++Epoch;
    }
    SetRate(format);
    Format = format;
    HaveFormat = true;

    if (const std::uint16_t faults = static_cast<std::uint16_t>(sequence.Faults & ~std::uint32_t{SequenceRollUpFaults});
        faults != 0)
        AddEvent(place, TFaultEvent{faults, false});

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
    AddEvent({NextPicture, Now(), CurrentTimeCode, {fileIndex, offset}}, TEndCodeEvent{});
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
        std::optional<TBrokenLinkCause> cause;
        if (group->Header.broken_link)
            cause = blBrokenLink;
        else if (!group->Header.closed_gop && leadingB && LastPictureFile < 0)
            cause = blOpenAtStart;
        else if (!group->Header.closed_gop && leadingB && joined)
            cause = blOpenAfterJoin;
        if (cause)
            AddEvent({NextPicture, Now(), CurrentTimeCode, group->Start}, TBrokenLinkEvent{*cause});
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
            AddEvent(shown.Place, TFieldOrderEvent{parity});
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
            AddEvent(shown.Place, TFieldOrderEvent{firstParity});
        LastParity = ParityOf(displayed.Shown[displayed.Count - 1]);
        PendingFieldParity = NoParity;
        progressiveFrame = picture.progressive_frame;
        shown.Mode = firstParity == TopParity ? tmInterlacedTff : tmInterlacedBff;
    }
    if (picture.Faults != 0)
        AddEvent(shown.Place, TFaultEvent{picture.Faults, true});

    FieldsAtRate += displayed.FieldPeriods;
    shown.EndSeconds = Now();
    if (progressiveFrame)
        ClassifyProgressiveFrame(shown);
    else {
        FlushProgressiveFrames();
        Forward(shown);
    }
}

void TTimeline::Forward(const TShown& shown)
{
    FollowCadence(shown);
    PlaceShown(shown);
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
        AddEvent({NextPicture, Now(), CurrentTimeCode, fault.Location}, fault.Payload);
    WaitingFaults.clear();
    Finished = true;
}

} // namespace Telvarin
