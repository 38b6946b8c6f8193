// The analysis engine: parses the stream in steps of whole sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../stream/FileReader.h"
#include "../syntax/SequenceHeader.h"
#include "Statistics.h"
#include "Timeline.h"

namespace Telvarin {

inline constexpr unsigned DefaultStepSize = 20;

class TTelvarinReader {
public:
    std::vector<TSequenceHeader> Sequences; // closed by the latest Step()
    TStatistics Statistics;
    // The run in display order: segments, events and shares. Complete once
    // Step() has returned true or thrown.
    TTimeline Timeline;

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
    // Where a start code's 00 00 01 prefix begins: file index and offset.
    struct TLocation {
        std::int32_t FileIndex = -1;
        std::int64_t FileOffset = -1;
    };

    TFileReader Reader;
    std::uint32_t StepSize;
    // The sequence_header_code that the next sequence starts with, consumed
    // by the constructor or by the step that closed the previous sequence.
    TLocation NextSequenceStart;
    // Pictures of the previous sequence, a hint for the next one's reserve.
    std::size_t PictureCountHint = 0;

    bool StepSequences();
    // Reads a group_of_pictures_header after its start code for the timeline.
    // True when its bytes ran into the next start code's prefix, which is
    // then consumed as FindStartCode() would have consumed it.
    bool ReadGroup(const TSequenceHeader& sequence);

    // Location of the start code whose value byte was just read.
    TLocation StartCodeLocation() const;
    // Pairs the new picture with a waiting field and appends it.
    void AddPicture(TSequenceHeader& sequence, unsigned& pendingField);
    // Marks a lone field, rolls up picture faults, counts and keeps the sequence.
    void CloseSequence(TSequenceHeader& sequence, unsigned pendingField);
};

} // namespace Telvarin
