#include "HeaderBytes.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Telvarin {

namespace {

constexpr unsigned IdentifierShift = 4; // extension_start_code_identifier: bits 7..4

} // namespace

void THeaderBytes::Grow(std::uint8_t byte)
{
    Copy.push_back(byte);
}

void THeaderBytes::AppendStartCode(std::uint8_t value)
{
    Append(0x00);
    Append(0x00);
    Append(0x01);
    Append(value);
}

std::uint64_t THeaderBytes::ReadRun(std::uint8_t value)
{
    // What still fits in the copy goes there, the rest is counted.
    const std::uint64_t kept = Reader.SkipRun(value, HeaderBytesLimit - std::min(Copy.size(), HeaderBytesLimit));
    Copy.insert(Copy.end(), static_cast<std::size_t>(kept), value);
    if (Copy.size() < HeaderBytesLimit)
        return kept;
    const std::uint64_t counted = Reader.SkipRun(value, std::numeric_limits<std::uint64_t>::max());
    NotKept += counted;
    return kept + counted;
}

TExtensionStart ReadExtensionStart(THeaderBytes& bytes)
{
    // b0 and b1 are taken as read; a run of zero bytes before the 01 is
    // zero stuffing (next_start_code(), 6.2.1).
    const std::uint32_t b0 = bytes.Read();
    const std::uint32_t b1 = bytes.Read();
    std::uint32_t b2 = bytes.Read();
    if (b2 == 0) {
        bytes.ReadRun(0x00);
        b2 = bytes.Read();
    }
    const std::uint32_t b3 = bytes.Read();

    TExtensionStart start;
    start.extension_start_code = b0 << 24 | b1 << 16 | b2 << 8 | b3;
    if (start.extension_start_code == ExtensionStartCode) {
        start.FirstByte = bytes.Read();
        start.extension_start_code_identifier = start.FirstByte >> IdentifierShift;
    }
    return start;
}

std::uint8_t SearchExtension(THeaderBytes& bytes, std::uint32_t identifier)
{
    std::uint8_t first = 0;
    do {
        bytes.Reader.FindStartCode(ExtensionStartCodeValue);
        first = bytes.Reader.GetByte();
    } while ((first >> IdentifierShift) != identifier);
    bytes.AppendStartCode(ExtensionStartCodeValue);
    bytes.Append(first);
    return first;
}

} // namespace Telvarin
