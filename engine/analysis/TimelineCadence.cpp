// The timeline's cadence lock: the period of the pulldown pattern of a film
// run, where it leaves that period and where it picks up again.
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
#include "Timeline.h"

#include <algorithm>

namespace Telvarin {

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
        AddEvent(shown.Place, TCadenceEvent{cdBreak, static_cast<std::uint32_t>(p), pattern, bit != 0});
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
            AddEvent(RecentFilm[start % RecentFilmFrames],
                     TCadenceEvent{cdResume, static_cast<std::uint32_t>(p), pattern});
        }
        HadLock = true;
        return;
    }
}

} // namespace Telvarin
