// The bit-level view of a header for its syntax table: fields are read most
// significant bit first, as ISO/IEC 13818-2 (5.2, 6.2) writes them, and
// every byte they take goes through THeaderBytes into the header's raw copy.
// It is the syntax walker that reads the stream (HeaderSyntax.h).
#pragma once

#include <cstdint>

#include "HeaderBytes.h"
#include "SyntaxElement.h"

namespace Telvarin {

class TBitReader {
public:
    explicit TBitReader(THeaderBytes& bytes) : Bytes(bytes) {}
    TBitReader(const TBitReader&) = delete;
    TBitReader& operator=(const TBitReader&) = delete;

    // The next width bits (0 to 32) as an unsigned number. A byte is taken
    // from the stream only when a bit of it is needed. Inlined with a
    // constant width, the reads of a syntax table fold into the byte reads
    // and shifts of a hand-written parser.
    [[gnu::always_inline]] std::uint32_t Read(unsigned width)
    {
        const std::uint32_t value = NextBits(width);
        Held -= width;
        return value;
    }
    // Reads a field of the record: the low width bits of field's type.
    template <typename T> [[gnu::always_inline]] void Read(T& field, unsigned width)
    {
        field = static_cast<T>(Read(width));
    }
    // Passes over width bits that are not kept.
    [[gnu::always_inline]] void Skip(unsigned width) { Read(width); }

    // The syntax walker's steps (HeaderSyntax.h): the names of elements
    // and the marks are for the locator; the reader has no use for them.
    template <typename T> [[gnu::always_inline]] void Element(T& field, unsigned width) { Read(field, width); }
    template <typename T> [[gnu::always_inline]] void Element(T& field, unsigned width, TSyntaxElement /*element*/)
    {
        Read(field, width);
    }
    template <typename T> [[gnu::always_inline]] void Extends(T& field, unsigned width, unsigned lowBits)
    {
        field = static_cast<T>(field | Read(width) << lowBits);
    }
    void Mark(TSyntaxElement /*element*/, unsigned /*width*/) {}
    // next_start_code() and the extension_start_code of the extension with
    // the given identifier (ReadExtensionAt), then on from its
    // extension_start_code_identifier. Always true: when something else
    // stands there, its fault goes into faults and the stream is searched
    // for the next such extension.
    template <typename TFaultSet>
    [[gnu::always_inline]] bool ExtensionStart(std::uint32_t identifier, std::uint32_t& extension_start_code,
                                               TFaultSet& faults, std::type_identity_t<TFaultSet> wrongStartCode,
                                               std::type_identity_t<TFaultSet> wrongIdentifier)
    {
        Continue(ReadExtensionAt(Bytes, identifier, extension_start_code, faults, wrongStartCode, wrongIdentifier));
        return true;
    }

    // nextbits(): the next width bits without reading past them.
    [[gnu::always_inline]] std::uint32_t NextBits(unsigned width)
    {
        // Unrolled: with the constant width of a syntax element it becomes
        // the few byte reads that element needs.
#pragma GCC unroll 5
        while (Held < width) {
            Current = Current << ByteBits | Bytes.Read();
            Held += ByteBits;
        }
        return static_cast<std::uint32_t>(Current >> (Held - width) & ((std::uint64_t{1} << width) - 1u));
    }

    // The bits left before the next byte boundary (0 to 7).
    unsigned BitsToBoundary() const
    {
        return Held;
    }

    // Goes on from the first bit of a byte that was taken from the stream
    // elsewhere (the one that holds an extension_start_code_identifier) and
    // is in the copy already.
    void Continue(std::uint8_t byte)
    {
        Current = byte;
        Held = ByteBits;
    }

    // Where the stream holds groups of groupBits ones (extra_bit_picture '1'
    // and extra_information_picture 0xFF), reading group after group would
    // walk a run of 0xFF bytes one byte at a time, however long it is. After
    // a byte of all ones, at the start of a group, this passes over the 0xFF
    // bytes that follow at scanner speed, through THeaderBytes::ReadRun, and
    // stops where the walk would first stand with fewer than groupBits ones
    // ahead: a run of n bytes moves that place by 8 * n bits modulo
    // groupBits.
    void SkipRunOfOnes(unsigned groupBits)
    {
        if ((Current & AllOnesByte) != AllOnesByte)
            return;
        const std::uint64_t run = Bytes.ReadRun(AllOnesByte);
        // The ones held, all of the last byte's unread bits, and then the
        // run's; the walk's place is a whole number of groups on.
        Held = static_cast<unsigned>((Held + run % groupBits * ByteBits) % groupBits);
        Current = ~std::uint64_t{0};
    }

private:
    static constexpr unsigned ByteBits = 8;
    static constexpr std::uint8_t AllOnesByte = 0xFF;

    THeaderBytes& Bytes;
    // The latest bytes taken, the last one lowest; its Held lowest bits are
    // not read yet.
    std::uint64_t Current = 0;
    unsigned Held = 0;
};

} // namespace Telvarin
