// The timeline's container faults: each fault of a program or transport
// stream waits for the picture whose bytes hold its location, and is placed
// with it.
#include "Timeline.h"

#include <algorithm>

#include "syntax/SequenceHeader.h"

namespace Telvarin {

void TTimeline::AddContainerFault(TContainerFault fault, TLocation location, std::uint64_t lostBytes)
{
    if (Finished)
        return;
    WaitingFaults.push_back({location, fault == cfContinuityGap, TContainerFaultEvent{fault, lostBytes}});
}

void TTimeline::AddContainerMapChange(const TContainerMapChange& change)
{
    if (Finished)
        return;
    WaitingFaults.push_back({change.Location, false, TMapChangeEvent{change.OldPid, change.NewPid, change.Version}});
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
        AddEvent({place.Picture, place.Seconds, place.TimeCode, claimed->second.Location}, claimed->second.Payload);
}

} // namespace Telvarin
