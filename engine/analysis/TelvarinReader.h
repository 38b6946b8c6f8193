// The analysis engine: parses the stream in steps of whole sequences.
#pragma once

#include <cstddef>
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

    // stream: the PID or stream_id to read from a transport or program
    // stream; by default the first video stream.
    TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize,
                    std::uint32_t stream = AnyVideoStream);
    ~TTelvarinReader();
    TTelvarinReader(const TTelvarinReader&) = delete;
    TTelvarinReader& operator=(const TTelvarinReader&) = delete;

    // Closes up to StepSize sequences; true once a sequence_end_code closed
    // the last one.
    bool Step();

    std::int32_t CurrentFileIndex() const;
    std::int64_t CurrentFilePosition() const;

    // What the files are and which of their streams is read.
    const TContainerProbe& Container() const { return Probe; }
    // Faults of the program or transport stream; null for an elementary stream.
    const TContainerFaults* ContainerFaults() const { return Reader.ContainerFaults(); }

private:
    // Where a start code's 00 00 01 prefix begins: file index and offset.
    struct TLocation {
        std::int32_t FileIndex = -1;
        std::int64_t FileOffset = -1;
    };

    TFileReader Reader;
    std::uint32_t StepSize;
    TContainerProbe Probe;
    // The sequence_header_code that the next sequence starts with, consumed
    // by the constructor or by the step that closed the previous sequence.
    TLocation NextSequenceStart;
    // Pictures of the previous sequence, a hint for the next one's reserve.
    std::size_t PictureCountHint = 0;

    // Location of the start code whose value byte was just read.
    TLocation StartCodeLocation() const;
    // Pairs the new picture with a waiting field and appends it.
    void AddPicture(TSequenceHeader& sequence, unsigned& pendingField);
    // Marks a lone field, rolls up picture faults, counts and keeps the sequence.
    void CloseSequence(TSequenceHeader& sequence, unsigned pendingField);
};

} // namespace Telvarin
