// Fuzz target for ReadPictureHeader alone: the pairing state, the sequence's
// progressive_sequence and its picture count come from the input, the rest
// are the bytes after a picture_start_code.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScratchFiles.h"
#include "stream/FileReader.h"
#include "syntax/Faults.h"
#include "syntax/PictureHeader.h"

using namespace Telvarin;

namespace {

// Drives the picture header parser with one decoded input and holds its result against a second,
// independent derivation. The bytes go through a scratch file into a TFileReader. Once the parse
// returns, CheckPicture compares the parsed fields with the raw header bytes kept in the picture,
// then compares the pairing outcome and the fault bits with what ExpectedOutcome and
// ExpectedValueFaults work out from the parsed values. A rule changed in the parser therefore has
// to be changed here as well.
constexpr std::uint8_t PictureStartCode[] = {0x00, 0x00, 0x01, 0x00};
constexpr std::uint8_t ExtensionStartCode[] = {0x00, 0x00, 0x01, 0xB5};
constexpr std::size_t StartCodeLength = 4;
constexpr std::uint32_t PictureCodingExtensionId = 8;
// The same four bytes as ExtensionStartCode, read as one big-endian number for comparison with the
// parsed field.
constexpr std::uint32_t ExtensionStartCodeValue = 0x000001B5;
constexpr std::size_t CodingExtensionBytes = 5;  // e, c1..c4
constexpr std::size_t CompositeDisplayBytes = 2; // c5, c6
// The low 22 bits; a fault bit above them fails the check in CheckPicture.
constexpr std::uint32_t PictureBitsUsed = 0x003FFFFF;

// A field is an orphan case when the pending field has its own parity: with pendingField 1,
// another top field gives bpOrphan, while a bottom field completes the pair and gives bpNone. A
// frame cannot complete a pair, so either pending value makes it bpOrphan. A reserved structure
// gives bpNone whatever is pending.
TBrokenPair ExpectedOutcome(std::uint32_t picture_structure, unsigned pendingField)
{
    switch (picture_structure) {
    case TopField:
        return pendingField == 1 ? bpOrphan : bpNone;
    case BottomField:
        return pendingField == 2 ? bpOrphan : bpNone;
    case FramePicture:
        return pendingField != 0 ? bpOrphan : bpNone;
    default:
        return bpNone;
    }
}

// The bits decided by the parsed values alone (the two extension start-code
// bits depend on what was searched past, and are checked apart).
std::uint32_t ExpectedValueFaults(const TPictureHeader& p, bool progressive_sequence, std::size_t pictures)
{
    const bool field = p.picture_structure == TopField || p.picture_structure == BottomField;
    const bool knownType = p.picture_coding_type == IntraCoded || p.picture_coding_type == PredictiveCoded ||
                           p.picture_coding_type == BidirectionallyPredictiveCoded;
    std::uint32_t faults = 0;
    // An unknown coding type at the start of a sequence gets only pcCodingType, not this bit as
    // well.
    if ((p.picture_coding_type == PredictiveCoded || p.picture_coding_type == BidirectionallyPredictiveCoded) &&
        pictures == 0)
        faults |= pcFirstNotI;
    if (!knownType)
        faults |= pcCodingType;
    if (field && p.top_field_first)
        faults |= pcFieldTopFieldFirst;
    if (field && p.frame_pred_frame_dct)
        faults |= pcFieldFramePredFrameDct;
    if (field && p.repeat_first_field)
        faults |= pcFieldRepeatFirstField;
    if (field && p.progressive_frame)
        faults |= pcFieldProgressiveFrame;
    if (p.picture_structure == ReservedStructure)
        faults |= pcPictureStructure;
    // Judged for frames and fields alike, so a top field in a progressive sequence can carry this
    // bit together with pcFieldTopFieldFirst.
    if (p.top_field_first && progressive_sequence && !p.repeat_first_field)
        faults |= pcTopFieldFirstWithoutRepeat;
    if (p.chroma_420_type != p.progressive_frame)
        faults |= pcChroma420Type;
    if (p.progressive_frame && !p.frame_pred_frame_dct)
        faults |= pcProgressiveWithoutFramePred;
    if (!p.progressive_frame && progressive_sequence)
        faults |= pcProgressiveSequenceInterlaced;
    if (!p.progressive_frame && p.repeat_first_field)
        faults |= pcRepeatWithoutProgressive;
    if (p.padding_before_extension != 0)
        faults |= pcPaddingBeforeExtension;
    if (p.padding_before_next_start_code != 0)
        faults |= pcPaddingBeforeStartCode;
    if (p.full_pel_forward_vector)
        faults |= pcFullPelForward;
    if (p.full_pel_backward_vector)
        faults |= pcFullPelBackward;
    if (p.forward_f_code != 7)
        faults |= pcForwardFCode;
    if (p.backward_f_code != 7)
        faults |= pcBackwardFCode;
    return faults;
}

// Expects HeaderBytes to start at the picture start code and to end with the last byte of the
// coding extension.
void CheckPicture(const TPictureHeader& p, const Fuzz::TPictureInput& input, TBrokenPair outcome)
{
    const std::vector<std::uint8_t>& bytes = p.HeaderBytes;
    const std::size_t tail = CodingExtensionBytes + (p.composite_display_flag ? CompositeDisplayBytes : 0);
    // Two start codes, at least 4 picture header bytes and the tail: 17 bytes, or 19 with the
    // composite display fields. It comes first because the fixed offsets and the pointer
    // arithmetic below rely on this length.
    FUZZ_CHECK(bytes.size() >= 2 * StartCodeLength + 4 + tail);
    FUZZ_CHECK(std::memcmp(bytes.data(), PictureStartCode, StartCodeLength) == 0);
    // Located from the end, because the distance from the picture start code varies with extra
    // information and whatever was searched past.
    const std::uint8_t* extension = bytes.data() + bytes.size() - tail;
    FUZZ_CHECK(std::memcmp(extension - StartCodeLength, ExtensionStartCode, StartCodeLength) == 0);

    // The fields against the raw bytes they came from.
    const std::uint8_t p0 = bytes[4], p1 = bytes[5];
    // The 10-bit value spans two bytes: 0x01 0x50 gives 1 << 2 | 1 = 5, and the next three bits of
    // 0x50 give coding type 2.
    FUZZ_CHECK(p.temporal_reference == (std::uint32_t{p0} << 2 | p1 >> 6));
    FUZZ_CHECK(p.picture_coding_type == ((p1 >> 3) & 0x07u));
    FUZZ_CHECK(p.extension_start_code_identifier == PictureCodingExtensionId);
    FUZZ_CHECK(extension[0] >> 4 == PictureCodingExtensionId);
    FUZZ_CHECK(p.f_code[0][0] == (extension[0] & 0x0Fu));
    FUZZ_CHECK(p.picture_structure == (extension[2] & 0x03u));
    FUZZ_CHECK(p.top_field_first == ((extension[3] >> 7) & 1u));
    FUZZ_CHECK(p.repeat_first_field == ((extension[3] >> 1) & 1u));
    FUZZ_CHECK(p.chroma_420_type == (extension[3] & 1u));
    FUZZ_CHECK(p.progressive_frame == ((extension[4] >> 7) & 1u));
    FUZZ_CHECK(p.forward_f_code <= 7 && p.backward_f_code <= 7);
    FUZZ_CHECK(p.padding_before_extension < 0x80);
    // The flag leaves 6 bits in its byte. Without composite display they are all padding, hence
    // below 0x40; with it, 20 bits of fields fill 22 bits, leaving 2, hence below 0x04.
    FUZZ_CHECK(p.padding_before_next_start_code < (p.composite_display_flag ? 0x04u : 0x40u));

    FUZZ_CHECK(outcome == ExpectedOutcome(p.picture_structure, input.PendingField));
    FUZZ_CHECK((p.Faults & ~PictureBitsUsed) == 0);
    const std::uint32_t startCodeBits = pcExtensionStartCode | pcExtensionIdentifier;
    // Equality catches both a missing fault and a surplus one; the two start-code bits are masked
    // out because the parsed values alone don't determine them.
    FUZZ_CHECK((p.Faults & ~startCodeBits) ==
               ExpectedValueFaults(p, input.ProgressiveSequence, input.PicturesInSequence));
    FUZZ_CHECK(((p.Faults & pcExtensionStartCode) != 0) == (p.extension_start_code != ExtensionStartCodeValue));
    // The two bits exclude each other: a wrong start code is not also reported as a wrong
    // identifier.
    FUZZ_CHECK(!((p.Faults & pcExtensionStartCode) && (p.Faults & pcExtensionIdentifier)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::TPictureInput input;
    if (size > Fuzz::HeaderMaxInput || !Fuzz::DecodePictureInput(data, size, input))
        return 0;
    const std::string name = Fuzz::WriteScratchFile("picture.m2v", input.Bytes, input.Size);

    TFileReader reader({name});
    TPictureHeader picture;
    TBrokenPair outcome = bpNone;
    try {
        // The arguments after the reader are the same values CheckPicture later uses for its
        // expectations, so both sides judge the same state.
        outcome =
            ReadPictureHeader(picture, reader, input.ProgressiveSequence, input.PicturesInSequence, input.PendingField);
    }
    catch (const std::exception& error) {
        // The input ended inside the header; nothing else may be thrown.
        FUZZ_CHECK(dynamic_cast<const file_eof_error*>(&error) || dynamic_cast<const file_empty_error*>(&error));
        // After a throw the picture may be only partly filled, so none of its fields are checked.
        return 0;
    }
    CheckPicture(picture, input, outcome);
    return 0;
}
