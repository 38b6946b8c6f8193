// The analysis engine: parses the stream in steps of whole sequences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Statistics.h"
#include "Timeline.h"
#include "stream/ContainerProbe.h"
#include "stream/FileReader.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {

inline constexpr unsigned DefaultStepSize = 20;
// The most pictures a sequence's record keeps: more than two hours of frame
// pictures. The rest are parsed, checked and counted like them.
inline constexpr std::size_t PicturesKeptLimit = 262144;
static_assert(PicturesKeptLimit >= CadenceWindow, "the cadence is taken from kept pictures");

// The last sequence of a run that ended without a sequence_end_code: its
// pictures were read (and shown on the timeline) but not counted.
struct TUnclosedSequence {
    std::uint64_t Pictures = 0;
    TLocation Start; // its sequence_header_code
    // The input ended in the search for the sequence_extension() that must
    // follow its sequence_header(): none came after it.
    bool NoSequenceExtension = false;
};

// Whether a sequence_header_code comes right after a sequence_end_code.
enum class TFollowing {
    Unknown,        // not read ahead yet in a program or transport stream
    SequenceHeader, // 00 00 01 B3
    Other,
};

// What a run that stopped at a sequence_end_code left unread: the bytes of
// the listed files from Start to the end of the last one. For a program or
// transport stream they are the container's bytes, from the packet that
// holds the sequence_end_code on, counted only when more of the video stream
// was read ahead or may follow in bytes not demultiplexed yet.
struct TNotRead {
    std::uint64_t Bytes = 0;
    TLocation Start;
    TFollowing Next = TFollowing::Unknown;
};

// Sees every record as it is finished, kept or not.
class TRecordObserver {
public:
    virtual ~TRecordObserver() = default;
    // A picture whose record is final (a lone field is marked when the next
    // picture comes or its sequence closes), with its index in the sequence.
    virtual void PictureClosed(const TSequenceHeader& sequence, std::size_t index, const TPictureHeader& picture) = 0;
    // A sequence closed and counted, after all of its pictures.
    virtual void SequenceClosed(const TSequenceHeader& sequence) = 0;
};

class TTelvarinReader {
public:
    std::vector<TSequenceHeader> Sequences; // closed by the latest Step()
    TStatistics Statistics;
    // The run in display order: segments, events and shares. Complete once
    // Step() has returned true or thrown.
    TTimeline Timeline;

    // stream: the PID or stream_id to read from a transport or program
    // stream; by default the first video stream. picturesKept: the most
    // pictures a sequence's record keeps, never fewer than the CadenceWindow
    // that the cadence is taken from.
    // throughEndCodes: a sequence_end_code ends a part of the stream, not
    // the stream; the next part starts at the next sequence_header_code, and
    // the stream ends with the input after a sequence_end_code.
    TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize, std::uint32_t stream = AnyVideoStream,
                    std::size_t picturesKept = PicturesKeptLimit, bool throughEndCodes = false);
    // As above with the files already probed (ProbeContainer() of the same
    // files): they are not looked at again.
    TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize, const TContainerProbe& probe,
                    std::size_t picturesKept = PicturesKeptLimit, bool throughEndCodes = false);
    ~TTelvarinReader();
    TTelvarinReader(const TTelvarinReader&) = delete;
    TTelvarinReader& operator=(const TTelvarinReader&) = delete;

    // Closes up to StepSize sequences; true once a sequence_end_code closed
    // the last one.
    bool Step();

    // The observer (or none) sees the records from the next Step() on.
    void SetObserver(TRecordObserver* observer) { Observer = observer; }

    std::int32_t CurrentFileIndex() const;
    std::int64_t CurrentFilePosition() const;

    // Set once a step ended without a sequence_end_code (the input ran out or
    // could not be read) inside a sequence.
    const std::optional<TUnclosedSequence>& Unclosed() const { return UnclosedSequence; }
    // Set once the stream stopped at a sequence_end_code with bytes after it.
    const std::optional<TNotRead>& NotRead() const { return Rest; }

    // What the files are and which of their streams is read.
    const TContainerProbe& Container() const { return Probe; }
    // Faults of the program or transport stream; null for an elementary stream.
    const TContainerFaults* ContainerFaults() const { return Reader.ContainerFaults(); }

private:
    TFileReader Reader;
    std::vector<std::string> FileNames;
    std::uint32_t StepSize;
    std::size_t PicturesKept;
    TContainerProbe Probe;
    // The sequence_header_code that the next sequence starts with, consumed
    // by the constructor or by the step that closed the previous sequence.
    TLocation NextSequenceStart;
    // Pictures of the previous sequence, a hint for the next one's reserve.
    std::size_t PictureCountHint = 0;
    TRecordObserver* Observer = nullptr;
    bool ThroughEndCodes = false;
    std::optional<TUnclosedSequence> UnclosedSequence;
    std::optional<TNotRead> Rest;
    // A group_of_pictures_header was read since the sequence's latest picture.
    bool GroupHeaderPending = false;
    // The container faults given to the timeline, by their index in the
    // demultiplexer's kept ones; those before FaultsNotPassed all are.
    std::vector<bool> FaultsPassed;
    std::size_t FaultsNotPassed = 0;
    // Program map changes passed to the timeline, in the order they came.
    std::size_t MapChangesPassed = 0;

    bool StepSequences();
    // Keeps what was read of a sequence the input ended in, and gives its
    // pictures to the timeline without counting them.
    // inHeader: the input ended while its header was read.
    void KeepUnclosed(TSequenceHeader& sequence, std::optional<TPictureHeader>& last, bool inHeader);
    // Measures what follows the sequence_end_code just read, without reading it.
    void MeasureRest(TLocation endCode);
    // After a sequence_end_code: false when the input ends before another
    // sequence_header_code.
    bool FindNextPart();
    // Reads a group_of_pictures_header after its start code for the timeline.
    // True when its bytes ran into the next start code's prefix, which is
    // then consumed as FindStartCode() would have consumed it.
    bool ReadGroup(std::size_t pictureIndex);

    // Location of the start code whose value byte was just read.
    TLocation StartCodeLocation() const;
    // Reads a picture and pairs it with a waiting field; the previous
    // picture, final then, is finished and the new one becomes last.
    void AddPicture(TSequenceHeader& sequence, std::optional<TPictureHeader>& last, unsigned& pendingField);
    // Counts a final picture into its sequence, rolls its faults up and
    // keeps it while the sequence keeps pictures.
    void FinishPicture(TSequenceHeader& sequence, TPictureHeader& picture, bool observed = true);
    // Marks a lone field, finishes the last picture, counts and keeps the
    // sequence; end: where its bytes end.
    void CloseSequence(TSequenceHeader& sequence, std::optional<TPictureHeader>& last, unsigned pendingField,
                       TLocation end);
    // Gives the timeline the container faults located up to end (all
    // without one) that it does not have yet. A fault read ahead past end
    // waits here, as the demultiplexer may still add to its lost bytes.
    void PassContainerFaults(std::optional<TLocation> end);
};

} // namespace Telvarin
