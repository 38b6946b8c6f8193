// The timeline's events: their kinds, and the kept events in display order.
#include "Timeline.h"

#include <iterator>

namespace Telvarin {

namespace {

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

} // namespace

TTimelineEventKind EventKindOf(const TTimelinePayload& payload)
{
    struct TKind {
        TTimelineEventKind operator()(const TFieldOrderEvent&) const { return tkFieldOrder; }
        TTimelineEventKind operator()(const TCadenceEvent&) const { return tkCadence; }
        TTimelineEventKind operator()(const TModeEvent&) const { return tkMode; }
        TTimelineEventKind operator()(const TFormatEvent&) const { return tkFormat; }
        TTimelineEventKind operator()(const TBrokenLinkEvent&) const { return tkBrokenLink; }
        TTimelineEventKind operator()(const TFaultEvent&) const { return tkFault; }
        TTimelineEventKind operator()(const TEndCodeEvent&) const { return tkEndCode; }
        TTimelineEventKind operator()(const TContainerFaultEvent&) const { return tkContainer; }
        TTimelineEventKind operator()(const TMapChangeEvent&) const { return tkContainer; }
    };
    return std::visit(TKind{}, payload);
}

void TTimeline::AddEvent(const TTimelinePlace& place, const TTimelinePayload& payload)
{
    const TTimelineEventKind kind = EventKindOf(payload);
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
    KeptEvents.insert(position, {kind, place, payload});
}

} // namespace Telvarin
