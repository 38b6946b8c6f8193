// The analysis engine: parses the stream in steps of whole sequences.
#include "TelvarinReader.h"

#include <algorithm>
#include <array>
#include <climits>
#include <stdexcept>
#include <utility>

#include "stream/StartCodeScan.h"
#include "syntax/Faults.h"
#include "syntax/GroupOfPicturesHeader.h"
#include "syntax/PictureHeader.h"
#include "syntax/StartCodes.h"

namespace Telvarin {

namespace {

// 00 00 01 and the value byte.
constexpr std::int64_t StartCodeLength = 4;
// A start code can reach back over at most three earlier (non-empty) files.
constexpr int MaxFilesBack = 3;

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

} // namespace

TTelvarinReader::TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize, std::uint32_t stream,
                                 std::size_t picturesKept)
    : TTelvarinReader(fileNames, stepSize, ProbeContainer(fileNames, stream), picturesKept)
{
}

TTelvarinReader::TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize,
                                 const TContainerProbe& probe, std::size_t picturesKept)
    : Reader(fileNames), StepSize(stepSize), PicturesKept(std::max<std::size_t>(picturesKept, CadenceWindow)),
      Probe(probe)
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
    if (Reader.IsDemultiplexing()) {
        return Reader.ContainerLocation(StartCodeLength);
    }
    // The value byte has been read, so the prefix began four bytes before the
    // next byte, possibly in an earlier file.
    TLocation location{Reader.CurrentFileIndex(), Reader.NextByteOffset() - StartCodeLength};
    for (int back = 0; location.FileOffset < 0 && back < MaxFilesBack; ++back) {
        location.FileOffset += Reader.PreviousFileSize(back);
        --location.FileIndex;
    }
    return location;
}

bool TTelvarinReader::Step()
{
    try {
        if (!StepSequences())
            return false;
    }
    catch (...) {
        // The run ends here: the timeline places what it held back.
        Timeline.Finish();
        throw;
    }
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
        sequence.StartFileIndex = NextSequenceStart.FileIndex;
        sequence.StartFileOffset = NextSequenceStart.FileOffset;
        ReadSequenceHeader(sequence, Reader);
        sequence.Pictures.reserve(std::min({PictureCountHint, PicturesReserveLimit, PicturesKept}));

        // The latest picture: final only once the next one came or the
        // sequence closed, since it may be a field left alone.
        std::optional<TPictureHeader> last;
        unsigned pendingField = NoFieldPending;
        bool prefixConsumed = false;
        GroupHeaderPending = false;
        for (;;) {
            if (!prefixConsumed)
                Reader.FindStartCode();
            prefixConsumed = false;
            const std::uint8_t code = Reader.GetByte();
            if (code == PictureStartCodeValue) {
                AddPicture(sequence, last, pendingField);
            }
            else if (code == SequenceHeaderCodeValue) {
                NextSequenceStart = StartCodeLocation();
                CloseSequence(sequence, last, pendingField);
                ++closed;
                break;
            }
            else if (code == SequenceEndCodeValue) {
                CloseSequence(sequence, last, pendingField);
                return true;
            }
            else if (code == GroupStartCodeValue) {
                // Pictures past the kept limit are not seen by the timeline, which
                // works on the kept records; a group starting there is left out.
                prefixConsumed = ReadGroup(sequence.Pictures.size() + (last ? 1u : 0u));
            }
            // Slices, user data and other extensions are passed over.
        }
    }
    return false;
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
                      start.FileIndex, start.FileOffset);
    return state == scFound;
}

void TTelvarinReader::AddPicture(TSequenceHeader& sequence, std::optional<TPictureHeader>& last, unsigned& pendingField)
{
    const TLocation start = StartCodeLocation();
    TPictureHeader picture;
    picture.StartFileIndex = start.FileIndex;
    picture.StartFileOffset = start.FileOffset;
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

void TTelvarinReader::FinishPicture(TSequenceHeader& sequence, TPictureHeader& picture)
{
    if (picture.Faults != 0)
        sequence.Faults |= PictureHasErrors(picture.Faults) ? sqPictureErrors : sqPictureGlitches;
    if (Observer != nullptr)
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
                                    unsigned pendingField)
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
    Timeline.AddSequence(Sequences.back());
}

} // namespace Telvarin
