#include "HeaderBytes.h"

#include "stream/FileReader.h"

namespace Telvarin {

namespace {

constexpr unsigned IdentifierShift = 4; // extension_start_code_identifier: bits 7..4

// b0 b1 b2 b3 where a start code must be: a run of zero bytes before the 01
// is accepted (zero stuffing, 6.2.1); b0 and b1 are taken as read.
std::uint32_t ReadStuffedStartCode(THeaderBytes& bytes)
{
    const std::uint32_t b0 = bytes.Read();
    const std::uint32_t b1 = bytes.Read();
    std::uint32_t b2 = bytes.Read();
    while (b2 == 0)
        b2 = bytes.Read();
    const std::uint32_t b3 = bytes.Read();
    return b0 << 24 | b1 << 16 | b2 << 8 | b3;
}

} // namespace

std::uint8_t THeaderBytes::Read()
{
    const std::uint8_t byte = Reader.GetByte();
    Copy.push_back(byte);
    return byte;
}

void THeaderBytes::AppendStartCode(std::uint8_t value)
{
    Copy.push_back(0x00);
    Copy.push_back(0x00);
    Copy.push_back(0x01);
    Copy.push_back(value);
}

TExtensionStart ReadExtensionStart(THeaderBytes& bytes, std::uint32_t identifier)
{
    TExtensionStart start;
    start.extension_start_code = ReadStuffedStartCode(bytes);
    std::uint32_t found = 0;
    if (start.extension_start_code == ExtensionStartCode) {
        start.FirstByte = bytes.Read();
        found = start.FirstByte >> IdentifierShift;
    }
    if (found == identifier)
        return start;

    start.StartCodeWrong = start.extension_start_code != ExtensionStartCode;
    start.IdentifierWrong = !start.StartCodeWrong;
    do {
        bytes.Reader.FindStartCode(ExtensionStartCodeValue);
        start.FirstByte = bytes.Reader.GetByte();
    } while ((start.FirstByte >> IdentifierShift) != identifier);
    bytes.AppendStartCode(ExtensionStartCodeValue);
    bytes.Append(start.FirstByte);
    return start;
}

} // namespace Telvarin
