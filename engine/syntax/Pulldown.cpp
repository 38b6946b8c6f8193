#include "Pulldown.h"

namespace Telvarin {

std::int64_t PulldownFrame(std::int64_t k)
{
    return (PulldownCycleFields * (k / PulldownPhases) + PulldownCycle[k % PulldownPhases].FieldsBefore) / 2;
}

std::int64_t FilmFrame(std::int64_t n)
{
    // The film frame that starts during each video frame of a cycle.
    constexpr std::int64_t Within[PulldownCycleFrames] = {0, 1, 2, 3, 3};
    return PulldownPhases * (n / PulldownCycleFrames) + Within[n % PulldownCycleFrames];
}

} // namespace Telvarin
