// Byte-level reading shared by the sequence and picture header parsers:
// every byte pulled for a header is also kept in the header's raw copy, up
// to HeaderBytesLimit bytes; the bytes past that are only counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "stream/FileReader.h"
#include "stream/StartCodes.h"

namespace Telvarin {

// extension_start_code_identifier values (Table 6-2).
inline constexpr std::uint32_t SequenceExtensionId = 0x1;
inline constexpr std::uint32_t PictureCodingExtensionId = 0x8;

// The most bytes a header's raw copy keeps: far above any real header (a
// sequence header with both quantiser matrices has 150). Only zero stuffing
// or extra_information_picture can make a header longer.
inline constexpr std::size_t HeaderBytesLimit = 4096;

class THeaderBytes {
public:
    // copy keeps the bytes up to HeaderBytesLimit, notKept counts the rest.
    THeaderBytes(TFileReader& reader, std::vector<std::uint8_t>& copy, std::uint64_t& notKept)
        : Reader(reader), Copy(copy), NotKept(notKept)
    {
    }

    // The next byte of the stream, appended to the copy. Inlined: a header
    // takes its bytes one by one.
    [[gnu::always_inline]] std::uint8_t Read()
    {
        const std::uint8_t byte = Reader.GetByte();
        Append(byte);
        return byte;
    }
    // Appends a byte that was not read here (a start code the caller consumed).
    [[gnu::always_inline]] void Append(std::uint8_t byte)
    {
        if (Copy.size() >= HeaderBytesLimit) [[unlikely]]
            ++NotKept;
        else if (Copy.size() == Copy.capacity()) [[unlikely]]
            Grow(byte);
        else
            Copy.push_back(byte);
    }
    // Appends 00 00 01 value.
    void AppendStartCode(std::uint8_t value);
    // Reads past the bytes equal to value that come next, as many Read()s
    // would, but at scanner speed; returns how many there were.
    std::uint64_t ReadRun(std::uint8_t value);

    TFileReader& Reader;

private:
    // Appends a byte to a copy that has no room left for it: out of line,
    // so that the inlined Append() holds no reallocation.
    [[gnu::noinline]] void Grow(std::uint8_t byte);

    std::vector<std::uint8_t>& Copy;
    std::uint64_t& NotKept;
};

// What was found where an extension must begin.
struct TExtensionStart {
    // The 32-bit start code read there, zero stuffing before the 01 skipped.
    std::uint32_t extension_start_code = 0;
    // extension_start_code_identifier when that start code is 00 00 01 B5,
    // else 0.
    std::uint32_t extension_start_code_identifier = 0;
    // The byte that holds the identifier in bits 7..4 (0 when none was read).
    std::uint8_t FirstByte = 0;
};

// extension_start_code_identifier: bits 7..4 of its byte.
inline constexpr unsigned ExtensionIdentifierShift = 4;

// Reads the start code where an extension must begin, zero stuffing before
// its 01 accepted, and the identifier byte when it is 00 00 01 B5. TBytes
// gives Read() and ReadRun(value) as THeaderBytes does (which puts all of it
// into the copy).
template <typename TBytes> TExtensionStart ReadExtensionStart(TBytes& bytes)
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
        start.extension_start_code_identifier = start.FirstByte >> ExtensionIdentifierShift;
    }
    return start;
}

// Searches forward for the next extension with the given identifier and
// returns its first byte after 00 00 01 B5. The bytes passed are not
// copied, only 00 00 01 B5 and that first byte.
std::uint8_t SearchExtension(THeaderBytes& bytes, std::uint32_t identifier);

// Reads where the extension with the given identifier must begin: the start
// code found there goes to extension_start_code. When something else stands
// there, its fault goes into faults at once (the search may run out of
// input) and the search goes on to the next such extension. Returns the byte
// that holds its extension_start_code_identifier.
template <typename TFaultSet>
std::uint8_t ReadExtensionAt(THeaderBytes& bytes, std::uint32_t identifier, std::uint32_t& extension_start_code,
                             TFaultSet& faults, std::type_identity_t<TFaultSet> wrongStartCode,
                             std::type_identity_t<TFaultSet> wrongIdentifier)
{
    const TExtensionStart start = ReadExtensionStart(bytes);
    extension_start_code = start.extension_start_code;
    if (start.extension_start_code_identifier == identifier)
        return start.FirstByte;
    faults |= start.extension_start_code != ExtensionStartCode ? wrongStartCode : wrongIdentifier;
    return SearchExtension(bytes, identifier);
}

} // namespace Telvarin
