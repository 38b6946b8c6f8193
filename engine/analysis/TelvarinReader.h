// The analysis engine: parses the stream in steps of whole sequences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../stream/FileReader.h"
#include "../syntax/SequenceHeader.h"
#include "Statistics.h"

namespace Telvarin {

inline constexpr unsigned DefaultStepSize = 20;

class TTelvarinReader {
public:
    std::vector<TSequenceHeader> Sequences; // closed by the latest Step()
    TStatistics Statistics;

    TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize);
    ~TTelvarinReader();
    TTelvarinReader(const TTelvarinReader&) = delete;
    TTelvarinReader& operator=(const TTelvarinReader&) = delete;

    // Closes up to StepSize sequences; true once a sequence_end_code closed
    // the last one.
    bool Step();

    std::int32_t CurrentFileIndex() const;
    std::int64_t CurrentFilePosition() const;

private:
    TFileReader Reader;
    std::uint32_t StepSize;
};

} // namespace Telvarin
