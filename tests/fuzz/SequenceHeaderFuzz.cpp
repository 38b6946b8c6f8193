// Fuzz target for ReadSequenceHeader alone: the input is the bytes after a
// sequence_header_code.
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
#include "syntax/SequenceHeader.h"

using namespace Telvarin;

namespace {

constexpr std::uint8_t SequenceHeaderCode[] = {0x00, 0x00, 0x01, 0xB3};
constexpr std::uint8_t ExtensionStartCode[] = {0x00, 0x00, 0x01, 0xB5};
constexpr std::size_t StartCodeLength = 4;
constexpr std::size_t HeaderFieldBytes = 8;    // s0..s7
constexpr std::size_t ExtensionFieldBytes = 6; // e, x1..x5
constexpr std::size_t QuantiserMatrixBytes = 64;
constexpr std::uint32_t SequenceExtensionId = 1;
constexpr std::uint32_t ExtensionStartCodeValue = 0x000001B5;
constexpr std::uint32_t MainProfileAtMainLevel = 0x48;
constexpr std::uint32_t ChromaFormat420 = 1;
constexpr std::uint16_t ParserBits = 0x01FF; // the driver adds the rest

// Recomputes the value faults from the parsed fields alone. The two start code faults are left
// out, so the caller has to mask them off before comparing.
std::uint16_t ExpectedValueFaults(const TSequenceHeader& s)
{
    std::uint16_t faults = 0;
    if (!s.header_marker_bit)
        faults |= sqHeaderMarkerBit;
    if (s.constrained_parameters_flag)
        faults |= sqConstrainedParameters;
    if (s.profile_and_level_indication != MainProfileAtMainLevel)
        faults |= sqProfileAndLevel;
    if (s.chroma_format != ChromaFormat420)
        faults |= sqChromaFormat;
    if (!s.extension_marker_bit)
        faults |= sqExtensionMarkerBit;
    if (s.frame_rate_extension_n != 0)
        faults |= sqFrameRateExtensionN;
    if (s.frame_rate_extension_d != 0)
        faults |= sqFrameRateExtensionD;
    return faults;
}

// Decodes the kept raw bytes a second time, apart from the parser, and holds the parsed fields and
// fault bits against the result.
void CheckSequence(const TSequenceHeader& s)
{
    const std::vector<std::uint8_t>& bytes = s.HeaderBytes;
    const std::size_t matrices = QuantiserMatrixBytes * (s.load_intra_quantiser_matrix ? 1 : 0) +
                                 QuantiserMatrixBytes * (s.load_non_intra_quantiser_matrix ? 1 : 0);
    // The minimum is 4 + 8 + 4 + 6 = 22 bytes without matrices and 150 with both. It has to be
    // checked first, because the lines below index from both ends of the vector. More bytes are
    // accepted.
    FUZZ_CHECK(bytes.size() >= StartCodeLength + HeaderFieldBytes + matrices + StartCodeLength + ExtensionFieldBytes);
    FUZZ_CHECK(std::memcmp(bytes.data(), SequenceHeaderCode, StartCodeLength) == 0);
    // Found from the end, so extra bytes ahead of the extension do not shift it; HeaderBytes must
    // end with the extension's last byte.
    const std::uint8_t* extension = bytes.data() + bytes.size() - ExtensionFieldBytes;
    FUZZ_CHECK(std::memcmp(extension - StartCodeLength, ExtensionStartCode, StartCodeLength) == 0);
    FUZZ_CHECK(extension[0] >> 4 == SequenceExtensionId);
    FUZZ_CHECK(s.extension_start_code_identifier == SequenceExtensionId);
    FUZZ_CHECK(s.Pictures.empty());

    // The fields against the raw bytes they came from.
    const std::uint8_t* h = bytes.data() + StartCodeLength;
    // The two bits straddle a byte boundary: 0x01 in extension[1] and 0x80 in extension[2] give 3.
    const std::uint32_t horizontal_size_extension = (extension[1] & 0x01u) << 1 | extension[2] >> 7;
    const std::uint32_t vertical_size_extension = (extension[2] >> 5) & 0x03u;
    // Twelve bits from the header, with the extension above them: h[0] = 0x2D and h[1] = 0x02 give
    // 0x2D0 = 720, and an extension of 1 makes it 4816.
    FUZZ_CHECK(s.horizontal_size == ((std::uint32_t{h[0]} << 4 | h[1] >> 4) + (horizontal_size_extension << 12)));
    FUZZ_CHECK(s.vertical_size == (((std::uint32_t{h[1]} & 0x0Fu) << 8 | h[2]) + (vertical_size_extension << 12)));
    FUZZ_CHECK(s.aspect_ratio_information == (h[3] >> 4u));
    FUZZ_CHECK(s.frame_rate_code == (h[3] & 0x0Fu));
    FUZZ_CHECK(s.progressive_sequence == ((extension[1] >> 3) & 1u));
    FUZZ_CHECK(s.low_delay == (extension[5] >> 7));
    FUZZ_CHECK(s.frame_rate_extension_d == (extension[5] & 0x1Fu));

    FUZZ_CHECK((s.Faults & ~ParserBits) == 0);
    const std::uint16_t startCodeBits = sqExtensionStartCode | sqExtensionIdentifier;
    // Equality catches a missing fault as well as a spurious one.
    FUZZ_CHECK((s.Faults & ~startCodeBits) == ExpectedValueFaults(s));
    // Tests the parsed field, not the bytes compared above, so the fault may be set even though
    // HeaderBytes ends with a proper extension.
    FUZZ_CHECK(((s.Faults & sqExtensionStartCode) != 0) == (s.extension_start_code != ExtensionStartCodeValue));
    FUZZ_CHECK(!((s.Faults & sqExtensionStartCode) && (s.Faults & sqExtensionIdentifier)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Checked before the write, so oversized input never reaches the scratch file.
    if (size > Fuzz::HeaderMaxInput)
        return 0;
    const std::string name = Fuzz::WriteScratchFile("sequence.m2v", data, size);

    TFileReader reader({name});
    TSequenceHeader sequence;
    try {
        ReadSequenceHeader(sequence, reader);
    }
    catch (const std::exception& error) {
        // The input ended inside the header; nothing else may be thrown.
        FUZZ_CHECK(dynamic_cast<const file_eof_error*>(&error) || dynamic_cast<const file_empty_error*>(&error));
        // The sequence may be only partly filled here, so CheckSequence must not see it.
        return 0;
    }
    CheckSequence(sequence);
    return 0;
}
