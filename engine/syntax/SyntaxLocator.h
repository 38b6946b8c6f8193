// The syntax walker that reads a header from bytes in memory (a header's
// kept copy, or the few bytes of a group_of_pictures_header) and notes where
// the elements the flag rewrite changes stand: the same syntax the stream's
// reader goes through (HeaderSyntax.h), so that the rewrite changes the bits
// the reader read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>

#include "HeaderBytes.h"
#include "SyntaxElement.h"

namespace Telvarin {

// Where an element stands: its first bit, counted from the first bit of the
// bytes walked (most significant bit first), and its width.
struct TElementPlace {
    std::size_t Bit = 0;
    unsigned Width = 0;
};

class TSyntaxLocator {
public:
    // Walks bytes from bit firstBit on (past a start code the caller knows).
    TSyntaxLocator(std::span<const std::uint8_t> bytes, std::size_t firstBit) : Bytes(bytes), Position(firstBit) {}

    // The next width bits (0 to 32); past the end of the bytes they are
    // zeros, and the walk has run out.
    std::uint32_t Read(unsigned width)
    {
        const std::uint32_t value = NextBits(width);
        Position += width;
        return value;
    }
    std::uint32_t NextBits(unsigned width) const
    {
        std::uint32_t value = 0;
        for (std::size_t bit = Position; bit < Position + width; ++bit)
            value = value << 1 |
                    (bit / ByteBits < Bytes.size() ? std::uint32_t{Bytes[bit / ByteBits]} >> (7 - bit % ByteBits) & 1u
                                                   : 0u);
        return value;
    }

    template <typename T> void Element(T& field, unsigned width) { field = static_cast<T>(Read(width)); }
    template <typename T> void Element(T& field, unsigned width, TSyntaxElement element)
    {
        Mark(element, width);
        Element(field, width);
    }
    template <typename T> void Extends(T& field, unsigned width, unsigned lowBits)
    {
        field = static_cast<T>(field | Read(width) << lowBits);
    }
    void Skip(unsigned width) { Position += width; }
    // The walk goes group by group: it is only an optimization of the reader.
    void SkipRunOfOnes(unsigned /*groupBits*/) {}
    unsigned BitsToBoundary() const { return static_cast<unsigned>((ByteBits - Position % ByteBits) % ByteBits); }

    // Notes where an element of width bits begins. The place of an element
    // past the end of the bytes (a copy cut at HeaderBytesLimit) follows
    // from the syntax all the same; whoever changes it checks that it can
    // reach it.
    void Mark(TSyntaxElement element, unsigned width) { Places[element] = TElementPlace{Position, width}; }

    // From a byte boundary: the zero stuffing of next_start_code() and the
    // extension_start_code with its identifier, as the reader takes them
    // (ReadExtensionStart). False, and the walk ends, when the bytes hold
    // something else there: the reader then searched the stream for the
    // extension, and its copy does not hold the bytes in between.
    template <typename TFaultSet>
    bool ExtensionStart(std::uint32_t identifier, std::uint32_t& extension_start_code, TFaultSet& /*faults*/,
                        std::type_identity_t<TFaultSet> /*wrongStartCode*/,
                        std::type_identity_t<TFaultSet> /*wrongIdentifier*/)
    {
        TSpanBytes bytes{Bytes, Position / ByteBits};
        const TExtensionStart start = ReadExtensionStart(bytes);
        extension_start_code = start.extension_start_code;
        if (Position % ByteBits != 0 || bytes.Ended || start.extension_start_code_identifier != identifier) {
            Position = Bytes.size() * ByteBits;
            return false;
        }
        // Back to the first bit of the identifier's byte.
        Position = (bytes.Index - 1) * ByteBits;
        return true;
    }

    // Where a marked element stands; none when the walk did not reach it
    // (the extension it belongs to is not where the syntax puts it).
    std::optional<TElementPlace> Place(TSyntaxElement element) const { return Places[element]; }

private:
    static constexpr std::size_t ByteBits = 8;

    // The bytes as ReadExtensionStart takes them.
    struct TSpanBytes {
        std::span<const std::uint8_t> Bytes;
        std::size_t Index = 0;
        bool Ended = false;
        std::uint8_t Read()
        {
            if (Index >= Bytes.size()) {
                Ended = true;
                return 0xFF;
            }
            return Bytes[Index++];
        }
        std::uint64_t ReadRun(std::uint8_t value)
        {
            std::uint64_t count = 0;
            while (Index < Bytes.size() && Bytes[Index] == value) {
                ++Index;
                ++count;
            }
            return count;
        }
    };

    std::span<const std::uint8_t> Bytes;
    std::size_t Position = 0;
    std::array<std::optional<TElementPlace>, SyntaxElementKinds> Places{};
};

// Where the named elements of a header stand in its kept copy (from its
// start code on): sequence_header() and sequence_extension() (frame_rate_code,
// progressive_sequence), picture_header() and picture_coding_extension()
// (top_field_first, repeat_first_field, progressive_frame), or
// group_of_pictures_header() (time_code; its bytes start after the start
// code).
TSyntaxLocator LocateSequenceHeader(std::span<const std::uint8_t> copy);
TSyntaxLocator LocatePictureHeader(std::span<const std::uint8_t> copy);
TSyntaxLocator LocateGroupOfPicturesHeader(std::span<const std::uint8_t> bytes);

} // namespace Telvarin
