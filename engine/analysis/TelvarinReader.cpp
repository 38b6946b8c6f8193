// The analysis engine: parses the stream in steps of whole sequences.
#include "TelvarinReader.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <utility>

#include "../syntax/Faults.h"
#include "../syntax/PictureHeader.h"
#include "../syntax/StartCodes.h"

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

// picture_structure (ISO/IEC 13818-2, 6.3.10).
constexpr unsigned FramePicture = 3;
// A top field (1) and a bottom field (2) add up to a pair.
constexpr unsigned FieldPairSum = TopFieldPending + BottomFieldPending;

// Reserve limits: enough for the usual step and sequence, bounded however
// large a step size or a previous sequence was.
constexpr std::uint32_t SequencesReserveLimit = 64;
constexpr std::size_t PicturesReserveLimit = 1024;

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

TTelvarinReader::TTelvarinReader(const std::vector<std::string>& fileNames, unsigned stepSize, std::uint32_t stream)
    : Reader(fileNames), StepSize(stepSize)
{
    if constexpr (CHAR_BIT != 8)
        throw std::logic_error("CHAR_BIT != 8");
    if constexpr (sizeof(unsigned int) * CHAR_BIT != 32)
        throw std::logic_error("uint is not 32 bits");
    if (fileNames.empty())
        throw std::invalid_argument("no files listed");
    if (StepSize == 0)
        throw std::invalid_argument("step size 0");

    Probe = ProbeContainer(fileNames, stream);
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

TTelvarinReader::TLocation TTelvarinReader::StartCodeLocation() const
{
    if (Reader.IsDemultiplexing()) {
        const TContainerLocation packet = Reader.ContainerLocation(StartCodeLength);
        return {packet.FileIndex, packet.FileOffset};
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
    // Releases the previous step's sequences with their pictures.
    Sequences.clear();
    Sequences.reserve(std::min(StepSize, SequencesReserveLimit));

    std::uint32_t closed = 0;
    while (closed < StepSize) {
        TSequenceHeader sequence;
        sequence.StartFileIndex = NextSequenceStart.FileIndex;
        sequence.StartFileOffset = NextSequenceStart.FileOffset;
        ReadSequenceHeader(sequence, Reader);
        sequence.Pictures.reserve(std::min(PictureCountHint, PicturesReserveLimit));

        unsigned pendingField = NoFieldPending;
        for (;;) {
            Reader.FindStartCode();
            const std::uint8_t code = Reader.GetByte();
            if (code == PictureStartCodeValue) {
                AddPicture(sequence, pendingField);
            }
            else if (code == SequenceHeaderCodeValue) {
                NextSequenceStart = StartCodeLocation();
                CloseSequence(sequence, pendingField);
                ++closed;
                break;
            }
            else if (code == SequenceEndCodeValue) {
                CloseSequence(sequence, pendingField);
                return true;
            }
            // Slices, user data, group of pictures and other extensions are
            // passed over.
        }
    }
    return false;
}

void TTelvarinReader::AddPicture(TSequenceHeader& sequence, unsigned& pendingField)
{
    const TLocation start = StartCodeLocation();
    TPictureHeader picture;
    picture.StartFileIndex = start.FileIndex;
    picture.StartFileOffset = start.FileOffset;

    if (ReadPictureHeader(picture, Reader, sequence.progressive_sequence, sequence.Pictures.size(), pendingField) ==
        bpOrphan) {
        if (sequence.Pictures.empty())
            throw std::logic_error("bpOrphan reported by first picture");
        sequence.Pictures.back().Faults |= LoneFieldFault(pendingField);
    }
    pendingField = NextPendingField(pendingField, picture.picture_structure);
    sequence.Pictures.push_back(std::move(picture));
}

void TTelvarinReader::CloseSequence(TSequenceHeader& sequence, unsigned pendingField)
{
    if (sequence.Pictures.empty())
        sequence.Faults |= sqNoPictures;
    else if (pendingField != NoFieldPending)
        sequence.Pictures.back().Faults |= LoneFieldFault(pendingField);

    for (const TPictureHeader& picture : sequence.Pictures) {
        if (picture.Faults == 0)
            continue;
        sequence.Faults |= PictureHasErrors(picture.Faults) ? sqPictureErrors : sqPictureGlitches;
    }

    PictureCountHint = sequence.Pictures.size();
    // Room first, so that a sequence is either counted and kept or neither.
    if (Sequences.size() == Sequences.capacity())
        Sequences.reserve(Sequences.capacity() * 2 + 1);
    Statistics.AddSequence(sequence);
    // The record is finished with, so it moves into Sequences.
    Sequences.push_back(std::move(sequence));
}

} // namespace Telvarin
