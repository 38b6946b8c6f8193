// sequence_header() (6.2.2.1) and sequence_extension() (6.2.2.3) of
// ISO/IEC 13818-2, read through their syntax (HeaderSyntax.h).
#include "SequenceHeader.h"

#include "BitReader.h"
#include "Faults.h"
#include "HeaderBytes.h"
#include "HeaderSyntax.h"
#include "stream/FileReader.h"

namespace Telvarin {

namespace {

constexpr std::size_t SequenceHeaderBytesReserve = 4 + 8 + 2 * QuantiserMatrixValues + 16;

} // namespace

void ReadSequenceHeader(TSequenceHeader& sequence, TFileReader& reader)
{
    sequence.HeaderBytes.reserve(SequenceHeaderBytesReserve);
    THeaderBytes bytes(reader, sequence.HeaderBytes, sequence.HeaderBytesNotKept);
    bytes.AppendStartCode(SequenceHeaderCodeValue); // sequence_header_code 32: consumed by the caller
    TBitReader bits(bytes);
    SequenceHeaderSyntax(bits, sequence);
    SequenceExtensionSyntax(bits, sequence);
    // The rules of the fields, once the header is read whole.
    sequence.Faults |= SequenceFieldFaults(sequence);
}

} // namespace Telvarin
