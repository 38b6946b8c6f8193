// picture_header() (6.2.3) and picture_coding_extension() (6.2.3.1) of
// ISO/IEC 13818-2, read through their syntax (HeaderSyntax.h), and the
// pairing of fields.
#include "PictureHeader.h"

#include <stdexcept>

#include "BitReader.h"
#include "Faults.h"
#include "HeaderBytes.h"
#include "HeaderSyntax.h"
#include "stream/FileReader.h"

namespace Telvarin {

namespace {

// Room for the longest header without stuffing: 4 + 5 + 4 + 5 + 2 bytes,
// with a little to spare. Many pictures may be kept: every byte counts.
constexpr std::size_t PictureHeaderBytesReserve = 24;

// The caller's pairing state: 0 no field, 1 a top field, 2 a bottom field
// waits for its partner.
constexpr unsigned BottomFieldPending = 2;

// Whether this picture leaves the waiting field without its partner: only a
// field of the opposite parity completes the pair.
TBrokenPair PairingOutcome(std::uint32_t picture_structure, unsigned pendingField)
{
    // [picture_structure][pendingField]
    static constexpr TBrokenPair Outcomes[4][3] = {
        /* reserved */ {bpNone, bpNone, bpNone},
        /* top      */ {bpNone, bpOrphan, bpNone},
        /* bottom   */ {bpNone, bpNone, bpOrphan},
        /* frame    */ {bpNone, bpOrphan, bpOrphan},
    };
    return Outcomes[picture_structure][pendingField];
}

} // namespace

TBrokenPair ReadPictureHeader(TPictureHeader& picture, TFileReader& reader, bool progressive_sequence,
                              std::size_t picturesInSequence, unsigned pendingField, std::uint32_t chroma_format)
{
    if (pendingField > BottomFieldPending)
        throw std::invalid_argument("ReadPictureHeader: pending field must be 0, 1 or 2");

    picture.HeaderBytes.reserve(PictureHeaderBytesReserve);
    THeaderBytes bytes(reader, picture.HeaderBytes, picture.HeaderBytesNotKept);
    bytes.AppendStartCode(PictureStartCodeValue); // picture_start_code 32: consumed by the caller
    TBitReader bits(bytes);
    PictureHeaderSyntax(bits, picture);
    PictureCodingExtensionSyntax(bits, picture);
    // The rules of the fields, once the header is read whole.
    picture.Faults |= PictureFieldFaults(picture, {progressive_sequence, picturesInSequence == 0, chroma_format});
    return PairingOutcome(picture.picture_structure, pendingField);
}

} // namespace Telvarin
