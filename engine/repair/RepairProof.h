// The proof of a rewrite: the input and the output analysed with the same
// engine, and what the output has that the input had not.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisRun.h"
#include "analysis/Cadence.h"
#include "analysis/Timeline.h"

namespace Telvarin {

// What a run found, reduced to what a before/after comparison shows.
struct TRunFacts {
    TRunEnd End = TRunEnd::NotEnded;
    std::string Failure;
    std::uint64_t Pictures = 0;
    std::uint16_t SequenceFaults = 0;
    std::uint32_t PictureFaults = 0;
    std::array<std::uint64_t, ContainerFaultKinds> ContainerFaults{};
    // Cadences of the sequences without errors, most frequent first.
    std::vector<std::pair<TCadence, std::uint32_t>> Cadences;
    std::array<double, TimelineModeCount> ModeSeconds{};
    std::array<std::uint64_t, TimelineEventKindCount> Events{};
};

// Called after each step of the run with the pictures counted so far; true
// stops the run.
using TProofStop = std::function<bool(std::uint64_t pictures)>;

// Runs the engine over names to the end, or until stopped says so (the run
// then ends as failed); through every sequence_end_code with
// throughEndCodes.
TRunFacts AnalyseForProof(const std::vector<std::string>& names, std::uint32_t stream = AnyVideoStream,
                          const TProofStop& stopped = {}, bool throughEndCodes = false);

// What the output has that the input had not: a run that no longer ends as
// the input's did, fault bits or container fault kinds that are new. Empty
// when nothing is new.
std::vector<std::string> NewFaults(const TRunFacts& before, const TRunFacts& after);

} // namespace Telvarin
