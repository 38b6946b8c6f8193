/*
 * Turns the content check's verdict into a field order for each frame picture, keyed by location,
 * and runs the check on outputs to list remaining field-order findings. Planning walks segments
 * and measured frames together, both in display order. The lookup then reads the finished map.
 */
#include "ContentRepair.h"

namespace Telvarin {

std::function<std::optional<bool>(const TLocation&)> TContentFieldPlan::Lookup() const
{
    // Captures the plan by pointer, so the plan must outlive the returned function and stay where
    // it is.
    return [this](const TLocation& picture) -> std::optional<bool> {
        const auto found = TopFirst.find(picture);
        if (found == TopFirst.end())
            return std::nullopt;
        return found->second;
    };
}

TContentFieldPlan PlanFieldOrderFromContent(const std::vector<std::string>& inputs, const TContentOptions& options)
{
    TContentFieldPlan plan;
    TContentOptions full = options;
    full.Mode = TContentMode::Full;
    plan.Content = CheckContent(inputs, full);
    const std::vector<TFrameEvidence>& frames = plan.Content.Frames;
    std::size_t frame = 0;
    for (const TContentSegment& segment : plan.Content.Segments) {
        const std::uint64_t end = segment.First.Picture + segment.Pictures;
        if (segment.FieldFirst == TFieldFirst::None)
            plan.Kept.push_back(segment);
        // The index carries over between segments, so segments that keep their flags must advance
        // it too. A segment at picture 100 with 50 pictures takes frames starting before 150.
        for (; frame < frames.size() && frames[frame].Picture < end; ++frame) {
            const TFrameEvidence& evidence = frames[frame];
            // Frame pictures only: the order of field pictures is coded.
            if (segment.FieldFirst != TFieldFirst::None && evidence.PictureCount == 1 &&
                evidence.Location.FileIndex >= 0)
                plan.TopFirst.emplace(evidence.Location, segment.FieldFirst == TFieldFirst::Top);
        }
    }
    return plan;
}

std::vector<TContentFinding> FieldOrderFindingsLeft(const std::vector<std::string>& outputs,
                                                    const TContentOptions& options, std::string& failure)
{
    const TContentResult result = CheckContent(outputs, options);
    // An empty list proves nothing unless failure is empty too.
    failure = result.Failure;
    std::vector<TContentFinding> left;
    for (const TContentFinding& finding : result.Findings)
        if (finding.Kind == TFindingKind::FieldOrder)
            left.push_back(finding);
    return left;
}

} // namespace Telvarin
