// The timeline's segments: runs of pictures of one display mode.
//
// Pictures of one mode in a row, within one format, form a run. A run of
// at least MinSegmentPictures pictures is a segment of its mode. Runs
// shorter than that, one after the other, form a stretch: a stretch of a
// single run is a segment of that run's mode, a stretch of two or more runs
// is too irregular for any mode and becomes a mixed segment. A format change
// ends the stretch.
#include "Timeline.h"

namespace Telvarin {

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
    AddEvent(place, TModeEvent{mode, PreviousMode});
    PreviousMode = mode;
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
