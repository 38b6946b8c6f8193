#include "stream/StartCodeScan.h"

#include <cstring>
#include <stdexcept>

namespace Telvarin {

namespace {

// State after one more 00 byte: the zero count, at most two.
TStartCodeState OneMoreZero(TStartCodeState state)
{
    return state == scNoZero ? scOneZero : scTwoZeros;
}

} // namespace

TStartCodeState PrefixScanStep(TStartCodeState state, std::uint8_t byte)
{
    switch (state) {
    case scNoZero:
    case scOneZero:
        return byte == PrefixZeroByte ? OneMoreZero(state) : scNoZero;
    case scTwoZeros:
        if (byte == PrefixZeroByte)
            return scTwoZeros;
        return byte == PrefixOneByte ? scFound : scNoZero;
    default:
        throw std::logic_error(PrefixStateErrorMessage);
    }
}

TStartCodeState CodeScanStep(TStartCodeState state, std::uint8_t byte, std::uint8_t code)
{
    switch (state) {
    case scNoZero:
    case scOneZero:
        return byte == PrefixZeroByte ? OneMoreZero(state) : scNoZero;
    case scTwoZeros:
        if (byte == PrefixZeroByte)
            return scTwoZeros;
        return byte == PrefixOneByte ? scPrefix : scNoZero;
    case scPrefix:
        // The value byte: never counted as the first zero of a new prefix.
        return byte == code ? scFound : scNoZero;
    default:
        throw std::logic_error(CodeStateErrorMessage);
    }
}

const std::uint8_t* ScanPrefix(const std::uint8_t* begin, const std::uint8_t* end, TStartCodeState& state)
{
    // Outside state scPrefix the state is just the number of zeros right
    // before the next byte (at most two), so a prefix ends at the first 01
    // with two zeros before it, counting the zeros seen before begin.
    const std::uint8_t* from = begin;
    while (from < end) {
        const auto* one = static_cast<const std::uint8_t*>(std::memchr(from, PrefixOneByte, end - from));
        if (one == nullptr)
            break;
        TStartCodeState before = state;
        if (one - begin >= 2)
            before = one[-1] != PrefixZeroByte ? scNoZero : one[-2] != PrefixZeroByte ? scOneZero : scTwoZeros;
        else if (one - begin == 1)
            before = one[-1] != PrefixZeroByte ? scNoZero : OneMoreZero(state);
        if (before == scTwoZeros) {
            state = scNoZero;
            return one + 1;
        }
        from = one + 1;
    }
    // No prefix: the state is the zero run at the end of the range.
    const auto length = end - begin;
    if (length >= 2)
        state = end[-1] != PrefixZeroByte ? scNoZero : end[-2] != PrefixZeroByte ? scOneZero : scTwoZeros;
    else if (length == 1)
        state = end[-1] != PrefixZeroByte ? scNoZero : OneMoreZero(state);
    return nullptr;
}

} // namespace Telvarin
