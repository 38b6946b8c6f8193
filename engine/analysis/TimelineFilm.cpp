// The timeline's film frames: whether a progressive frame of an interlaced
// sequence belongs to a pulldown pattern.
//
// A progressive frame of an interlaced sequence is film when it belongs to a
// pulldown pattern: it repeats a field and another frame within MaxFilmGap
// frames does too; or it repeats none and lies between two such frames at
// most MaxFilmGap frames apart, or right next to one (the frame that
// completes the pattern at a segment's edge). Other progressive frames are
// progressive. Deciding needs MaxFilmGap + 1 frames of look-ahead, so that
// many frames are held back.
#include "Timeline.h"

namespace Telvarin {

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

} // namespace Telvarin
