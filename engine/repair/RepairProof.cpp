// The proof of a rewrite: both sides through the run driver.
#include "repair/RepairProof.h"

#include <stdexcept>

#include "syntax/Faults.h"

namespace Telvarin {

// Runs the engine over one side of a rewrite and reduces what it found to plain values that can be
// compared once the run is gone. AnalyseForProof makes such facts for the input and again for the
// copies; NewFaults takes the pair and puts into words what is new. Cadences, mode seconds and
// events are gathered too, but play no part in that comparison.
TRunFacts AnalyseForProof(const std::vector<std::string>& names, std::uint32_t stream, const TProofStop& stopped,
                          bool throughEndCodes)
{
    TRunOptions options;
    options.Stream = stream;
    options.ThroughEndCodes = throughEndCodes;
    TAnalysisRun run(names, options);
    if (!stopped)
        run.RunToEnd();
    else
        run.RunToEnd([&stopped](const TTelvarinReader& engine) {
            // The callback returns nothing, so it breaks off the run by throwing.
            if (stopped(engine.Statistics.Pictures))
                throw std::runtime_error("stopped");
        });
    TRunFacts facts;
    facts.End = run.End();
    facts.Failure = run.FailureText();
    const TTelvarinReader* engine = run.Engine();
    // Without an engine the counts stay zero; End and Failure still tell how the run went.
    if (engine == nullptr)
        return facts;
    const TStatistics& statistics = engine->Statistics;
    facts.Pictures = statistics.Pictures;
    facts.SequenceFaults = statistics.SequenceFaults;
    facts.PictureFaults = statistics.PictureFaults;
    if (const TContainerFaults* faults = engine->ContainerFaults())
        facts.ContainerFaults = faults->Counts;
    for (const auto& entry : statistics.Cadences.Entries)
        facts.Cadences.emplace_back(entry.first, entry.second);
    facts.ModeSeconds = engine->Timeline.ModeSeconds();
    for (const TTimelineEvent& event : engine->Timeline.Events())
        ++facts.Events[event.Kind];
    // Events the timeline did not keep are missing from Events(), so their number is added per
    // kind.
    for (std::size_t kind = 0; kind < TimelineEventKindCount; ++kind)
        facts.Events[kind] += engine->Timeline.EventsNotKept(static_cast<TTimelineEventKind>(kind));
    return facts;
}

std::vector<std::string> NewFaults(const TRunFacts& before, const TRunFacts& after)
{
    std::vector<std::string> found;
    if (after.End != before.End)
        found.push_back("the run ends differently" + (after.Failure.empty() ? std::string() : ": " + after.Failure));
    if (after.Pictures != before.Pictures)
        found.push_back("the number of pictures differs (" + std::to_string(before.Pictures) + " before, " +
                        std::to_string(after.Pictures) + " after)");
    // Bits set after but not before: 0b0101 before and 0b0110 after give 0b0010.
    const auto sequenceNew = static_cast<std::uint16_t>(after.SequenceFaults & ~before.SequenceFaults);
    for (const std::string& message : SequenceFaultMessages(sequenceNew))
        found.push_back(message);
    for (const std::string& message : PictureFaultMessages(after.PictureFaults & ~before.PictureFaults))
        found.push_back(message);
    for (std::size_t kind = 0; kind < ContainerFaultKinds; ++kind) {
        // Only growth is reported: 2 before and 3 after is, 3 before and 2 after is not.
        if (after.ContainerFaults[kind] > before.ContainerFaults[kind])
            found.push_back("more container faults (kind " + std::to_string(kind) + ")");
    }
    return found;
}

} // namespace Telvarin
