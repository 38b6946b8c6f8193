/*
 * Fills a header's capped raw copy in bulk: runs are rebuilt from their length, and a searched
 * extension is added only once it matches.
 */
#include "HeaderBytes.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace Telvarin {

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
    // Room left means the run itself ended. With 4090 bytes held and a run of 10, 6 are kept, 4
    // counted, and 10 returned.
    if (Copy.size() < HeaderBytesLimit)
        return kept;
    const std::uint64_t counted = Reader.SkipRun(value, std::numeric_limits<std::uint64_t>::max());
    NotKept += counted;
    return kept + counted;
}

std::uint8_t SearchExtension(THeaderBytes& bytes, std::uint32_t identifier)
{
    std::uint8_t first = 0;
    // Taking bytes from Reader directly keeps rejected extensions out of the copy; a first byte of
    // 0x8F matches identifier 8.
    do {
        bytes.Reader.FindStartCode(ExtensionStartCodeValue);
        first = bytes.Reader.GetByte();
    } while ((first >> ExtensionIdentifierShift) != identifier);
    bytes.AppendStartCode(ExtensionStartCodeValue);
    bytes.Append(first);
    return first;
}

} // namespace Telvarin
