// The analysis engine: parses the stream in steps of whole sequences.
#include "TelvarinReader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "stream/FileStream.h"
#include "stream/StartCodeScan.h"
#include "stream/StartCodes.h"
#include "syntax/Faults.h"
#include "syntax/GroupOfPicturesHeader.h"
#include "syntax/PictureHeader.h"

namespace Telvarin {

namespace {

// The bytes looked at after a sequence_end_code: one start code.
constexpr std::size_t PeekLength = 4;

// PendingField: which field waits for its partner.
constexpr unsigned NoFieldPending = 0;
constexpr unsigned TopFieldPending = 1;
constexpr unsigned BottomFieldPending = 2;

// A top field (1) and a bottom field (2) add up to a pair.
constexpr unsigned FieldPairSum = TopFieldPending + BottomFieldPending;

// Reserve limits: enough for the usual step and sequence, bounded however
// large a step size or a previous sequence was.
constexpr std::uint32_t SequencesReserveLimit = 64;
constexpr std::size_t PicturesReserveLimit = 1024;

// Pictures of the sequence finished so far, kept or not.
std::size_t FinishedPictures(const TSequenceHeader& sequence)
{
    return sequence.Pictures.size() + sequence.PicturesNotKept.Count;
}

// The field that the next picture would leave alone gets this bit.
constexpr std::uint32_t LoneFieldFault(unsigned pendingField)
{
    return pendingField == TopFieldPending ? pcTopFieldAlone : pcBottomFieldAlone;
}

// PendingField after a picture of structure s: a completed pair, a frame and
// the reserved value 0 leave no field waiting; a new field waits.
constexpr unsigned NextPendingField(unsigned pendingField, std::uint32_t s)
{
    if (s + pendingField == FieldPairSum)
        s = 0;
    return s == FramePicture ? NoFieldPending : s;
}

// The bytes of the listed files from start on, as far as they go, into out:
// at most count of them. Files are opened for this alone.
std::size_t ReadFilesAt(const std::vector<std::string>& names, const std::vector<std::uint64_t>& sizes, TLocation start,
                        std::uint8_t* out, std::size_t count)
{
    std::size_t copied = 0;
    auto offset = static_cast<std::uint64_t>(std::max<std::int64_t>(start.FileOffset, 0));
    for (auto file = static_cast<std::size_t>(std::max(start.FileIndex, 0)); file < names.size() && copied < count;
         ++file, offset = 0) {
        if (offset >= sizes[file])
            continue;
        std::ifstream in(names[file], std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(out + copied), static_cast<std::streamsize>(count - copied));
        const std::streamsize got = in.gcount();
        if (got <= 0)
            break;
        copied += static_cast<std::size_t>(got);
    }
    return copied;
}

} // namespace

TTelvarinReader::TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize, std::uint32_t stream,
                                 std::size_t picturesKept, bool throughEndCodes)
    : TTelvarinReader(fileNames, stepSize, ProbeContainer(fileNames, stream), picturesKept, throughEndCodes)
{
}

TTelvarinReader::TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize,
                                 const TContainerProbe& probe, std::size_t picturesKept, bool throughEndCodes)
    : Reader(fileNames), FileNames(fileNames), StepSize(stepSize),
      PicturesKept(std::max<std::size_t>(picturesKept, CadenceWindow)), Probe(probe), ThroughEndCodes(throughEndCodes)
{
    static_assert(CHAR_BIT == 8, "the engine reads 8-bit bytes");
    static_assert(sizeof(unsigned int) * CHAR_BIT == 32, "the engine needs a 32-bit unsigned int");
    if (fileNames.empty())
        throw std::invalid_argument("no files listed");
    if (StepSize == 0)
        throw std::invalid_argument("step size 0");

    if (!Probe.Error.empty())
        throw container_error(Probe.Error);
    if (Probe.Kind != TContainerKind::Elementary)
        Reader.Demultiplex(Probe.Kind, Probe.VideoId);

    // Whatever precedes the first sequence_header_code is passed over.
    Reader.FindStartCode(SequenceHeaderCodeValue);
    NextSequenceStart = StartCodeLocation();
}

TTelvarinReader::~TTelvarinReader()
{
    Reader.Close();
}

std::int32_t TTelvarinReader::CurrentFileIndex() const
{
    return Reader.CurrentFileIndex();
}

std::int64_t TTelvarinReader::CurrentFilePosition() const
{
    return Reader.CurrentFilePosition();
}

TLocation TTelvarinReader::StartCodeLocation() const
{
    return Reader.StartCodeLocation();
}

bool TTelvarinReader::Step()
{
    try {
        if (!StepSequences())
            return false;
    }
    catch (...) {
        // The run ends here: the timeline places what it held back.
        PassContainerFaults(std::nullopt);
        Timeline.Finish();
        throw;
    }
    PassContainerFaults(std::nullopt);
    Timeline.Finish();
    return true;
}

bool TTelvarinReader::StepSequences()
{
    // Releases the previous step's sequences with their pictures.
    Sequences.clear();
    Sequences.reserve(std::min(StepSize, SequencesReserveLimit));

    std::uint32_t closed = 0;
    while (closed < StepSize) {
        TSequenceHeader sequence;
        // The number AddSequence gives it, for the observer before that.
        sequence.SequenceNumber = Statistics.Sequences;
        sequence.Start = NextSequenceStart;
        // The latest picture: final only once the next one came or the
        // sequence closed, since it may be a field left alone.
        std::optional<TPictureHeader> last;
        unsigned pendingField = NoFieldPending;
        std::optional<TLocation> partEnd;
        bool inHeader = true;
        try {
            ReadSequenceHeader(sequence, Reader);
            inHeader = false;
            sequence.Pictures.reserve(std::min({PictureCountHint, PicturesReserveLimit, PicturesKept}));

            bool prefixConsumed = false;
            GroupHeaderPending = false;
            for (;;) {
                // Slices are passed over in bulk.
                const std::uint8_t code = prefixConsumed ? Reader.GetByte() : Reader.FindHeaderStartCode();
                prefixConsumed = false;
                if (code == PictureStartCodeValue) {
                    AddPicture(sequence, last, pendingField);
                }
                else if (code == SequenceHeaderCodeValue) {
                    NextSequenceStart = StartCodeLocation();
                    CloseSequence(sequence, last, pendingField, NextSequenceStart);
                    ++closed;
                    break;
                }
                else if (code == SequenceEndCodeValue) {
                    const TLocation endCode = StartCodeLocation();
                    CloseSequence(sequence, last, pendingField, endCode);
                    if (!ThroughEndCodes) {
                        MeasureRest(endCode);
                        return true;
                    }
                    ++closed;
                    partEnd = endCode;
                    break;
                }
                else if (code == GroupStartCodeValue) {
                    // Pictures past the kept limit are not seen by the timeline, which
                    // works on the kept records; a group starting there is left out.
                    prefixConsumed = ReadGroup(sequence.Pictures.size() + (last ? 1u : 0u));
                }
                // User data and other extensions are passed over.
            }
        }
        catch (const std::runtime_error&) {
            // The input ended (or could not be read) inside this sequence.
            KeepUnclosed(sequence, last, inHeader);
            throw;
        }
        if (partEnd) {
            // The stream ends here unless another part follows; only a code
            // that the run reads through is an event.
            if (!FindNextPart())
                return true;
            Timeline.AddEndCode(partEnd->FileIndex, partEnd->FileOffset);
        }
    }
    return false;
}

void TTelvarinReader::KeepUnclosed(TSequenceHeader& sequence, std::optional<TPictureHeader>& last, bool inHeader)
{
    const bool noExtension = inHeader && (sequence.Faults & (sqExtensionStartCode | sqExtensionIdentifier)) != 0;
    UnclosedSequence = TUnclosedSequence{FinishedPictures(sequence) + (last ? 1u : 0u), sequence.Start, noExtension};
    if (!last && sequence.Pictures.empty())
        return; // a header cut short shows nothing
    // A field waiting for its partner may only have lost it to the cut: it
    // is not marked alone. The record printer saw the other pictures as they
    // were read; the last one it does not see, as it is not counted.
    if (last) {
        FinishPicture(sequence, *last, false);
        last.reset();
    }
    PassContainerFaults(std::nullopt);
    Timeline.AddSequence(sequence);
}

void TTelvarinReader::PassContainerFaults(std::optional<TLocation> end)
{
    const TContainerFaults* faults = Reader.ContainerFaults();
    if (faults == nullptr)
        return;
    const std::vector<TContainerFaultRecord>& records = faults->First;
    FaultsPassed.resize(records.size(), false);
    for (std::size_t i = FaultsNotPassed; i < records.size(); ++i) {
        if (FaultsPassed[i] || (end && *end < records[i].Location))
            continue;
        Timeline.AddContainerFault(records[i].Fault, records[i].Location, records[i].LostBytes);
        FaultsPassed[i] = true;
    }
    while (FaultsNotPassed < records.size() && FaultsPassed[FaultsNotPassed])
        ++FaultsNotPassed;
    // Map changes come in the order of their sections in the files.
    const std::vector<TContainerMapChange>& changes = faults->MapChanges;
    for (; MapChangesPassed < changes.size(); ++MapChangesPassed) {
        if (end && *end < changes[MapChangesPassed].Location)
            break;
        Timeline.AddContainerMapChange(changes[MapChangesPassed]);
    }
}

void TTelvarinReader::MeasureRest(TLocation endCode)
{
    const bool container = Reader.IsDemultiplexing();
    // An elementary stream is not read past the byte after the code; a
    // container from the packet that holds it on.
    TLocation start = container ? endCode : TLocation{Reader.CurrentFileIndex(), Reader.NextByteOffset()};
    if (start.FileIndex < 0 || static_cast<std::size_t>(start.FileIndex) >= FileNames.size() || start.FileOffset < 0)
        return;
    // The sizes of the files from there on, as they are now; those before
    // are not needed.
    std::vector<std::uint64_t> sizes(FileNames.size(), 0);
    for (auto i = static_cast<std::size_t>(start.FileIndex); i < FileNames.size(); ++i)
        if (!RegularFileSize(FileNames[i], sizes[i]))
            sizes[i] = 0;
    const auto count = static_cast<std::int32_t>(sizes.size());
    while (static_cast<std::uint64_t>(start.FileOffset) >= sizes[static_cast<std::size_t>(start.FileIndex)] &&
           start.FileIndex + 1 < count)
        start = {start.FileIndex + 1, 0};
    std::uint64_t bytes = 0;
    for (auto i = static_cast<std::size_t>(start.FileIndex); i < sizes.size(); ++i)
        bytes += sizes[i];
    bytes -= std::min(bytes, static_cast<std::uint64_t>(start.FileOffset));
    if (bytes == 0)
        return;

    // The next four bytes of the stream, from what is read ahead already,
    // else (in an elementary stream) from the files themselves.
    std::array<std::uint8_t, PeekLength> next{};
    std::size_t got = Reader.PeekBuffered(next.data(), next.size());
    if (got < next.size() && !container) {
        TLocation after{Reader.CurrentFileIndex(), Reader.NextByteOffset() + static_cast<std::int64_t>(got)};
        got += ReadFilesAt(FileNames, sizes, after, next.data() + got, next.size() - got);
    }
    TFollowing following = TFollowing::Unknown;
    if (got == next.size())
        following = next == std::array<std::uint8_t, PeekLength>{0, 0, 1, SequenceHeaderCodeValue}
                        ? TFollowing::SequenceHeader
                        : TFollowing::Other;
    else if (!container)
        following = TFollowing::Other; // fewer than four bytes are left
    if (container && got == 0) {
        // A container's own bytes after its video always follow the last
        // packet (the rest of the pack, MPEG_program_end_code, other
        // streams): they count only where the video stream may go on, in
        // the part of the current file not demultiplexed yet or in a later file.
        const auto current = static_cast<std::size_t>(Reader.CurrentFileIndex());
        bool more = current < sizes.size() && static_cast<std::uint64_t>(Reader.CurrentFilePosition()) < sizes[current];
        for (std::size_t i = current + 1; i < sizes.size(); ++i)
            more = more || sizes[i] != 0;
        if (!more)
            return;
    }
    Rest = TNotRead{bytes, start, following};
}

bool TTelvarinReader::FindNextPart()
{
    try {
        Reader.FindStartCode(SequenceHeaderCodeValue);
    }
    catch (const file_eof_error&) {
        // Only stuffing or other data after the last sequence_end_code.
        return false;
    }
    NextSequenceStart = StartCodeLocation();
    return true;
}

bool TTelvarinReader::ReadGroup(std::size_t pictureIndex)
{
    const TLocation start = StartCodeLocation();
    // The header's bytes go through the start-code scanner exactly as the
    // driver's FindStartCode() would take them: a header cut short by a start
    // code leaves that start code to the driver, and the bytes, positions and
    // exceptions of the run stay those of a plain scan.
    std::array<std::uint8_t, GroupOfPicturesHeaderBytes> bytes{};
    TStartCodeState state = scNoZero;
    std::size_t count = 0;
    while (count < bytes.size() && state != scFound) {
        bytes[count] = Reader.GetByte();
        state = PrefixScanStep(state, bytes[count]);
        ++count;
    }
    const bool complete = state != scFound;
    // Zeros at the end may begin the next prefix.
    while (state == scOneZero || state == scTwoZeros)
        state = PrefixScanStep(state, Reader.GetByte());
    GroupHeaderPending = true;
    Timeline.AddGroup(complete ? ParseGroupOfPicturesHeader(bytes) : TGroupOfPicturesHeader{}, complete, pictureIndex,
                      start);
    return state == scFound;
}

void TTelvarinReader::AddPicture(TSequenceHeader& sequence, std::optional<TPictureHeader>& last, unsigned& pendingField)
{
    const TLocation start = StartCodeLocation();
    TPictureHeader picture;
    picture.Start = start;
    picture.FollowsGroupHeader = GroupHeaderPending;
    GroupHeaderPending = false;

    const std::size_t picturesBefore = FinishedPictures(sequence) + (last ? 1 : 0);
    if (ReadPictureHeader(picture, Reader, sequence.progressive_sequence, picturesBefore, pendingField,
                          sequence.chroma_format) == bpOrphan) {
        if (!last)
            throw std::logic_error("bpOrphan reported by first picture");
        last->Faults |= LoneFieldFault(pendingField);
    }
    pendingField = NextPendingField(pendingField, picture.picture_structure);
    if (last)
        FinishPicture(sequence, *last);
    last = std::move(picture);
}

void TTelvarinReader::FinishPicture(TSequenceHeader& sequence, TPictureHeader& picture, bool observed)
{
    if (picture.Faults != 0)
        sequence.Faults |= PictureHasErrors(picture.Faults) ? sqPictureErrors : sqPictureGlitches;
    if (observed && Observer != nullptr)
        Observer->PictureClosed(sequence, FinishedPictures(sequence), picture);

    std::vector<TPictureHeader>& kept = sequence.Pictures;
    if (kept.size() < PicturesKept) {
        // Growth stops at the limit, not at the next doubling past it.
        if (kept.size() == kept.capacity())
            kept.reserve(std::min(kept.capacity() * 2 + 1, PicturesKept));
        kept.push_back(std::move(picture));
        return;
    }
    TPicturesNotKept& notKept = sequence.PicturesNotKept;
    Increment(notKept.Count);
    if (StartsFrame(picture))
        Increment(notKept.Frames);
    if (picture.progressive_frame)
        Increment(notKept.ProgressiveFrames);
    notKept.Faults |= picture.Faults;
    notKept.HeaderBytesNotKept += picture.HeaderBytesNotKept;
}

void TTelvarinReader::CloseSequence(TSequenceHeader& sequence, std::optional<TPictureHeader>& last,
                                    unsigned pendingField, TLocation end)
{
    // Lone fields first, so that their marks are rolled up with the rest.
    if (!last)
        sequence.Faults |= sqNoPictures;
    else {
        if (pendingField != NoFieldPending)
            last->Faults |= LoneFieldFault(pendingField);
        FinishPicture(sequence, *last);
        last.reset();
    }

    PictureCountHint = sequence.Pictures.size();
    // Room first, so that a sequence is either counted and kept or neither.
    if (Sequences.size() == Sequences.capacity())
        Sequences.reserve(Sequences.capacity() * 2 + 1);
    Statistics.AddSequence(sequence);
    if (Observer != nullptr)
        Observer->SequenceClosed(sequence);
    // The record is finished with, so it moves into Sequences.
    Sequences.push_back(std::move(sequence));
    PassContainerFaults(end);
    Timeline.AddSequence(Sequences.back(), end);
}

} // namespace Telvarin
