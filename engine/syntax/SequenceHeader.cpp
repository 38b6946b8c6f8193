// sequence_header() and sequence_extension() of ISO/IEC 13818-2, taken
// apart byte by byte. Bit 7 is the most significant bit of a byte.
#include "SequenceHeader.h"

#include "Faults.h"
#include "HeaderBytes.h"
#include "stream/FileReader.h"

namespace Telvarin {

namespace {

constexpr std::size_t QuantiserMatrixBytes = 64;
constexpr std::size_t SequenceHeaderBytesReserve = 4 + 8 + 2 * QuantiserMatrixBytes + 16;

constexpr unsigned HorizontalSizeExtensionShift = 12;
constexpr unsigned VerticalSizeExtensionShift = 12;
constexpr unsigned BitRateExtensionShift = 18;
constexpr unsigned VbvBufferSizeExtensionShift = 10;

constexpr std::uint32_t MainProfileAtMainLevel = 0x48; // escape 0, Main profile (100), Main level (1000)
constexpr std::uint32_t ChromaFormat420 = 1;

constexpr bool Bit(std::uint8_t byte, unsigned n)
{
    return ((byte >> n) & 1u) != 0;
}

// sequence_header() after sequence_header_code, up to bit 1 of s7. Returns s7.
std::uint8_t ReadSequenceHeaderFields(TSequenceHeader& sequence, THeaderBytes& bytes)
{
    const std::uint8_t s0 = bytes.Read();
    const std::uint8_t s1 = bytes.Read();
    const std::uint8_t s2 = bytes.Read();
    const std::uint8_t s3 = bytes.Read();
    const std::uint8_t s4 = bytes.Read();
    const std::uint8_t s5 = bytes.Read();
    const std::uint8_t s6 = bytes.Read();
    const std::uint8_t s7 = bytes.Read();

    sequence.horizontal_size = std::uint32_t{s0} << 4 | s1 >> 4;                    // s0 7..0, s1 7..4
    sequence.vertical_size = std::uint32_t{s1 & 0x0Fu} << 8 | s2;                   // s1 3..0, s2 7..0
    sequence.aspect_ratio_information = s3 >> 4;                                    // s3 7..4
    sequence.frame_rate_code = s3 & 0x0Fu;                                          // s3 3..0
    sequence.bit_rate = std::uint32_t{s4} << 10 | std::uint32_t{s5} << 2 | s6 >> 6; // s4, s5, s6 7..6
    sequence.header_marker_bit = Bit(s6, 5);                                        // s6 5 marker_bit
    sequence.vbv_buffer_size = std::uint32_t{s6 & 0x1Fu} << 5 | s7 >> 3;            // s6 4..0, s7 7..3
    sequence.constrained_parameters_flag = Bit(s7, 2);                              // s7 2
    sequence.load_intra_quantiser_matrix = Bit(s7, 1);                              // s7 1
    return s7;
}

// The quantiser matrices are read past, not decoded: they stay in the raw
// copy only. L is the byte whose bit 0 is load_non_intra_quantiser_matrix.
void ReadQuantiserMatrices(TSequenceHeader& sequence, THeaderBytes& bytes, std::uint8_t s7)
{
    std::uint8_t L = s7;
    if (sequence.load_intra_quantiser_matrix) {
        // intra_quantiser_matrix[64]: s7 bit 0, 63 bytes, bits 7..1 of the 64th
        for (std::size_t i = 0; i < QuantiserMatrixBytes; ++i)
            L = bytes.Read();
    }
    sequence.load_non_intra_quantiser_matrix = Bit(L, 0); // L 0
    if (sequence.load_non_intra_quantiser_matrix) {
        // non_intra_quantiser_matrix[64]: 64 whole bytes
        for (std::size_t i = 0; i < QuantiserMatrixBytes; ++i)
            bytes.Read();
    }
}

// sequence_extension() from its first byte e after 00 00 01 B5.
void ReadSequenceExtensionFields(TSequenceHeader& sequence, THeaderBytes& bytes, std::uint8_t e)
{
    const std::uint8_t x1 = bytes.Read();
    const std::uint8_t x2 = bytes.Read();
    const std::uint8_t x3 = bytes.Read();
    const std::uint8_t x4 = bytes.Read();
    const std::uint8_t x5 = bytes.Read();

    sequence.extension_start_code_identifier = e >> 4;                                        // e 7..4
    sequence.profile_and_level_indication = std::uint32_t{e & 0x0Fu} << 4 | x1 >> 4;          // e 3..0, x1 7..4
    sequence.progressive_sequence = Bit(x1, 3);                                               // x1 3
    sequence.chroma_format = (x1 >> 1) & 0x03u;                                               // x1 2..1
    const std::uint32_t horizontal_size_extension = std::uint32_t{x1 & 0x01u} << 1 | x2 >> 7; // x1 0, x2 7
    const std::uint32_t vertical_size_extension = (x2 >> 5) & 0x03u;                          // x2 6..5
    const std::uint32_t bit_rate_extension = std::uint32_t{x2 & 0x1Fu} << 7 | x3 >> 1;        // x2 4..0, x3 7..1
    sequence.extension_marker_bit = Bit(x3, 0);                                               // x3 0 marker_bit
    const std::uint32_t vbv_buffer_size_extension = x4;                                       // x4 7..0
    sequence.low_delay = Bit(x5, 7);                                                          // x5 7
    sequence.frame_rate_extension_n = (x5 >> 5) & 0x03u;                                      // x5 6..5
    sequence.frame_rate_extension_d = x5 & 0x1Fu;                                             // x5 4..0

    sequence.horizontal_size += horizontal_size_extension << HorizontalSizeExtensionShift;
    sequence.vertical_size += vertical_size_extension << VerticalSizeExtensionShift;
    sequence.bit_rate += bit_rate_extension << BitRateExtensionShift;
    sequence.vbv_buffer_size += vbv_buffer_size_extension << VbvBufferSizeExtensionShift;
}

std::uint16_t SequenceFieldFaults(const TSequenceHeader& sequence)
{
    std::uint16_t faults = 0;
    if (!sequence.header_marker_bit)
        faults |= sqHeaderMarkerBit;
    if (sequence.constrained_parameters_flag)
        faults |= sqConstrainedParameters;
    if (sequence.profile_and_level_indication != MainProfileAtMainLevel)
        faults |= sqProfileAndLevel;
    if (sequence.chroma_format != ChromaFormat420)
        faults |= sqChromaFormat;
    if (!sequence.extension_marker_bit)
        faults |= sqExtensionMarkerBit;
    if (sequence.frame_rate_extension_n != 0)
        faults |= sqFrameRateExtensionN;
    if (sequence.frame_rate_extension_d != 0)
        faults |= sqFrameRateExtensionD;
    return faults;
}

} // namespace

void ReadSequenceHeader(TSequenceHeader& sequence, TFileReader& reader)
{
    sequence.HeaderBytes.reserve(SequenceHeaderBytesReserve);
    THeaderBytes bytes(reader, sequence.HeaderBytes, sequence.HeaderBytesNotKept);
    bytes.AppendStartCode(SequenceHeaderCodeValue); // consumed by the caller

    const std::uint8_t s7 = ReadSequenceHeaderFields(sequence, bytes);
    ReadQuantiserMatrices(sequence, bytes, s7);

    const TExtensionStart start = ReadExtensionStart(bytes);
    sequence.extension_start_code = start.extension_start_code;
    std::uint8_t e = start.FirstByte;
    if (start.extension_start_code_identifier != SequenceExtensionId) {
        sequence.Faults |=
            start.extension_start_code != ExtensionStartCode ? sqExtensionStartCode : sqExtensionIdentifier;
        e = SearchExtension(bytes, SequenceExtensionId);
    }

    ReadSequenceExtensionFields(sequence, bytes, e);
    sequence.Faults |= SequenceFieldFaults(sequence);
}

} // namespace Telvarin
