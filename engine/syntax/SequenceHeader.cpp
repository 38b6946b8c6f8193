// sequence_header() (6.2.2.1) and sequence_extension() (6.2.2.3) of
// ISO/IEC 13818-2, one line per syntax element with its width in bits.
#include "SequenceHeader.h"

#include "BitReader.h"
#include "Faults.h"
#include "HeaderBytes.h"
#include "stream/FileReader.h"

namespace Telvarin {

namespace {

constexpr unsigned QuantiserMatrixValues = 64;
constexpr std::size_t SequenceHeaderBytesReserve = 4 + 8 + 2 * QuantiserMatrixValues + 16;

// The extensions are the high bits of the values they extend (6.3.3,
// 6.3.5): horizontal_size_value and vertical_size_value take 12 bits,
// bit_rate_value 18, vbv_buffer_size_value 10.
constexpr unsigned SizeValueBits = 12;
constexpr unsigned BitRateValueBits = 18;
constexpr unsigned VbvBufferSizeValueBits = 10;

constexpr std::uint32_t MainProfileAtMainLevel = 0x48; // escape 0, Main profile (100), Main level (1000)

} // namespace

void ReadSequenceHeader(TSequenceHeader& sequence, TFileReader& reader)
{
    sequence.HeaderBytes.reserve(SequenceHeaderBytesReserve);
    THeaderBytes bytes(reader, sequence.HeaderBytes, sequence.HeaderBytesNotKept);
    bytes.AppendStartCode(SequenceHeaderCodeValue); // sequence_header_code 32: consumed by the caller
    TBitReader bits(bytes);
    // The field rules' faults, added to the record once the header is read.
    std::uint16_t faults = 0;

    // sequence_header()
    const auto horizontal_size_value = bits.Read(12);
    const auto vertical_size_value = bits.Read(12);
    bits.Read(sequence.aspect_ratio_information, 4);
    bits.Read(sequence.frame_rate_code, 4);
    const auto bit_rate_value = bits.Read(18);
    bits.Read(sequence.header_marker_bit, 1); // marker_bit
    if (!sequence.header_marker_bit)
        faults |= sqHeaderMarkerBit;
    const auto vbv_buffer_size_value = bits.Read(10);
    bits.Read(sequence.constrained_parameters_flag, 1);
    if (sequence.constrained_parameters_flag)
        faults |= sqConstrainedParameters;
    // The quantiser matrices are passed over, not decoded: they stay in the
    // raw copy only.
    bits.Read(sequence.load_intra_quantiser_matrix, 1);
    if (sequence.load_intra_quantiser_matrix) {
        for (unsigned i = 0; i < QuantiserMatrixValues; ++i)
            bits.Skip(8); // intra_quantiser_matrix[i]
    }
    bits.Read(sequence.load_non_intra_quantiser_matrix, 1);
    if (sequence.load_non_intra_quantiser_matrix) {
        for (unsigned i = 0; i < QuantiserMatrixValues; ++i)
            bits.Skip(8); // non_intra_quantiser_matrix[i]
    }

    // next_start_code(), extension_start_code 32 and the byte that holds
    // extension_start_code_identifier; when something else stands there,
    // the search goes on to the next sequence_extension().
    const std::uint8_t identifierByte = ReadExtensionAt(bytes, SequenceExtensionId, sequence.extension_start_code,
                                                        sequence.Faults, sqExtensionStartCode, sqExtensionIdentifier);

    // sequence_extension()
    bits.Continue(identifierByte);
    bits.Read(sequence.extension_start_code_identifier, 4);
    bits.Read(sequence.profile_and_level_indication, 8);
    if (sequence.profile_and_level_indication != MainProfileAtMainLevel)
        faults |= sqProfileAndLevel;
    bits.Read(sequence.progressive_sequence, 1);
    bits.Read(sequence.chroma_format, 2);
    if (sequence.chroma_format != ChromaFormat420)
        faults |= sqChromaFormat;
    const auto horizontal_size_extension = bits.Read(2);
    const auto vertical_size_extension = bits.Read(2);
    const auto bit_rate_extension = bits.Read(12);
    bits.Read(sequence.extension_marker_bit, 1); // marker_bit
    if (!sequence.extension_marker_bit)
        faults |= sqExtensionMarkerBit;
    const auto vbv_buffer_size_extension = bits.Read(8);
    bits.Read(sequence.low_delay, 1);
    bits.Read(sequence.frame_rate_extension_n, 2);
    if (sequence.frame_rate_extension_n != 0)
        faults |= sqFrameRateExtensionN;
    bits.Read(sequence.frame_rate_extension_d, 5);
    if (sequence.frame_rate_extension_d != 0)
        faults |= sqFrameRateExtensionD;

    // The record keeps the whole values.
    sequence.horizontal_size = horizontal_size_extension << SizeValueBits | horizontal_size_value;
    sequence.vertical_size = vertical_size_extension << SizeValueBits | vertical_size_value;
    sequence.bit_rate = bit_rate_extension << BitRateValueBits | bit_rate_value;
    sequence.vbv_buffer_size = vbv_buffer_size_extension << VbvBufferSizeValueBits | vbv_buffer_size_value;
    sequence.Faults |= faults;
}

} // namespace Telvarin
