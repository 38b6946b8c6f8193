#include "stream/StartCodeScan.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && defined(__SSE2__)
#include <immintrin.h>
#define TELVARIN_X86_SEARCH 1
#else
#define TELVARIN_X86_SEARCH 0
#endif

namespace Telvarin {

namespace {

// State after one more 00 byte: the zero count, at most two.
TStartCodeState OneMoreZero(TStartCodeState state)
{
    return state == scNoZero ? scOneZero : scTwoZeros;
}

using TFindPrefixOne = const std::uint8_t* (*)(const std::uint8_t*, const std::uint8_t*);

// One byte at a time, for the last few bytes of a range.
const std::uint8_t* FindBytewise(const std::uint8_t* from, const std::uint8_t* end)
{
    for (const std::uint8_t* at = from; at < end; ++at)
        if (at[0] == PrefixOneByte && at[-1] == PrefixZeroByte && at[-2] == PrefixZeroByte)
            return at;
    return end;
}

// Eight bytes at a time: a byte of (bytes at -2) | (bytes at -1) |
// (bytes at 0 xor 01) is zero exactly where 00 00 01 ends.
using TWord = std::uint64_t;
constexpr TWord EveryByteOne = 0x0101010101010101u;
constexpr TWord EveryByteLow7 = 0x7F7F7F7F7F7F7F7Fu;
constexpr int BitsPerByte = 8;

TWord LoadWord(const std::uint8_t* at)
{
    TWord word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// The top bit set in exactly the bytes of word that are zero (no carry
// crosses a byte: the low seven bits are added on their own).
TWord ZeroBytes(TWord word)
{
    return ~(((word & EveryByteLow7) + EveryByteLow7) | word | EveryByteLow7);
}

// Index, in memory order, of the first byte marked in a ZeroBytes() result.
std::size_t FirstMarkedByte(TWord marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return static_cast<std::size_t>(std::countr_zero(marks) / BitsPerByte);
    else
        return static_cast<std::size_t>(std::countl_zero(marks) / BitsPerByte);
}

const std::uint8_t* FindWordwise(const std::uint8_t* from, const std::uint8_t* end)
{
    const std::uint8_t* at = from;
    for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(TWord)); at += sizeof(TWord)) {
        const TWord marks = ZeroBytes(LoadWord(at - 2) | LoadWord(at - 1) | (LoadWord(at) ^ EveryByteOne));
        if (marks != 0)
            return at + FirstMarkedByte(marks);
    }
    return FindBytewise(at, end);
}

#if TELVARIN_X86_SEARCH

// The same test on 16 bytes in SSE2 registers.
constexpr std::ptrdiff_t Sse2Bytes = 16;

__m128i Sse2Hits(const std::uint8_t* at)
{
    const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
    const __m128i before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i ones = _mm_set1_epi8(static_cast<char>(PrefixOneByte));
    const __m128i all = _mm_or_si128(_mm_or_si128(before2, before1), _mm_xor_si128(here, ones));
    return _mm_cmpeq_epi8(all, _mm_setzero_si128());
}

std::uint32_t Sse2Mask(__m128i hits)
{
    return static_cast<std::uint32_t>(_mm_movemask_epi8(hits));
}

// Zero pairs are rare in compressed data (about one in 65,536 positions),
// so a round first looks for them alone, with one compare per vector, over
// the 64 bytes from at; only a round that has one runs the full test.
constexpr std::ptrdiff_t PairRoundBytes = 64;
// Those 64 bytes from at - 2 hold the zero pair of every prefix whose 01
// lies in [at, at + 63).
constexpr std::ptrdiff_t PrefixRoundBytes = PairRoundBytes - 1;

std::uint64_t Sse2ZeroPairs(const std::uint8_t* at)
{
    std::uint64_t zeros = 0;
    for (std::ptrdiff_t i = 0; i < PairRoundBytes; i += Sse2Bytes) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
        zeros |= std::uint64_t{Sse2Mask(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))} << i;
    }
    return zeros & zeros >> 1;
}

const std::uint8_t* FindSse2(const std::uint8_t* from, const std::uint8_t* end)
{
    const std::uint8_t* at = from;
    for (; end - at >= PairRoundBytes; at += PrefixRoundBytes) {
        if (Sse2ZeroPairs(at - 2) == 0)
            continue;
        std::uint64_t mask = 0;
        for (std::ptrdiff_t i = 0; i < PairRoundBytes; i += Sse2Bytes)
            mask |= std::uint64_t{Sse2Mask(Sse2Hits(at + i))} << i;
        if (mask != 0)
            return at + std::countr_zero(mask);
    }
    for (; end - at >= Sse2Bytes; at += Sse2Bytes)
        if (const std::uint32_t mask = Sse2Mask(Sse2Hits(at)); mask != 0)
            return at + std::countr_zero(mask);
    return FindWordwise(at, end);
}

// The same test on 32 bytes in AVX2 registers, 64 bytes per round; built
// for AVX2 whatever the compiler's target, and only called when the
// processor has it.
constexpr std::ptrdiff_t Avx2Bytes = 32;

__attribute__((target("avx2"))) __m256i Avx2Hits(const std::uint8_t* at)
{
    const __m256i before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
    const __m256i before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(PrefixOneByte));
    const __m256i all = _mm256_or_si256(_mm256_or_si256(before2, before1), _mm256_xor_si256(here, ones));
    return _mm256_cmpeq_epi8(all, _mm256_setzero_si256());
}

__attribute__((target("avx2"))) std::uint64_t Avx2Mask(__m256i hits)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

// The zero pairs first, as in FindSse2.
__attribute__((target("avx2"))) std::uint64_t Avx2ZeroPairs(const std::uint8_t* at)
{
    const __m256i zero = _mm256_setzero_si256();
    const std::uint64_t zeros =
        Avx2Mask(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), zero)) |
        Avx2Mask(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + Avx2Bytes)), zero))
            << Avx2Bytes;
    return zeros & zeros >> 1;
}

__attribute__((target("avx2"))) const std::uint8_t* FindAvx2(const std::uint8_t* from, const std::uint8_t* end)
{
    const std::uint8_t* at = from;
    for (; end - at >= PairRoundBytes; at += PrefixRoundBytes) {
        if (Avx2ZeroPairs(at - 2) == 0)
            continue;
        const std::uint64_t mask = Avx2Mask(Avx2Hits(at)) | Avx2Mask(Avx2Hits(at + Avx2Bytes)) << Avx2Bytes;
        if (mask != 0)
            return at + std::countr_zero(mask);
    }
    if (end - at >= Avx2Bytes) {
        if (const std::uint64_t mask = Avx2Mask(Avx2Hits(at)); mask != 0)
            return at + std::countr_zero(mask);
        at += Avx2Bytes;
    }
    return FindSse2(at, end);
}

bool HasAvx2()
{
    return __builtin_cpu_supports("avx2");
}

#endif

TFindPrefixOne SearchFunction(TPrefixSearch search)
{
    switch (search) {
#if TELVARIN_X86_SEARCH
    case TPrefixSearch::Avx2:
        return FindAvx2;
    case TPrefixSearch::Sse2:
        return FindSse2;
#endif
    default:
        return FindWordwise;
    }
}

TPrefixSearch FastestSearch()
{
#if TELVARIN_X86_SEARCH
    return HasAvx2() ? TPrefixSearch::Avx2 : TPrefixSearch::Sse2;
#else
    return TPrefixSearch::Word;
#endif
}

const std::uint8_t* FindOnFirstUse(const std::uint8_t* from, const std::uint8_t* end);

// The search in use, chosen on the first scan (no order of static
// initialization to depend on). Relaxed loads are plain loads.
std::atomic<TFindPrefixOne> ActiveFind{FindOnFirstUse};
std::atomic<TPrefixSearch> ActiveSearch{TPrefixSearch::Word};
std::atomic<bool> SearchChosen{false};

void ChooseSearch()
{
    if (SearchChosen.load(std::memory_order_acquire))
        return;
    const TPrefixSearch search = FastestSearch();
    ActiveSearch.store(search, std::memory_order_relaxed);
    ActiveFind.store(SearchFunction(search), std::memory_order_relaxed);
    SearchChosen.store(true, std::memory_order_release);
}

const std::uint8_t* FindOnFirstUse(const std::uint8_t* from, const std::uint8_t* end)
{
    ChooseSearch();
    return ActiveFind.load(std::memory_order_relaxed)(from, end);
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
    // before the next byte (at most two). The first two bytes may complete
    // a prefix begun before begin; from the third on, the two bytes before
    // each one are in the range and the bulk search takes over.
    constexpr std::ptrdiff_t CarriedBytes = 2;
    const std::ptrdiff_t length = end - begin;
    TStartCodeState zeros = state;
    for (std::ptrdiff_t i = 0; i < length && i < CarriedBytes; ++i) {
        if (zeros == scTwoZeros && begin[i] == PrefixOneByte) {
            state = scNoZero;
            return begin + i + 1;
        }
        zeros = begin[i] == PrefixZeroByte ? OneMoreZero(zeros) : scNoZero;
    }
    if (length <= CarriedBytes) {
        state = zeros;
        return nullptr;
    }
    const std::uint8_t* one = ActiveFind.load(std::memory_order_relaxed)(begin + CarriedBytes, end);
    if (one != end) {
        state = scNoZero;
        return one + 1;
    }
    // No prefix: the state is the zero run at the end of the range.
    state = end[-1] != PrefixZeroByte ? scNoZero : end[-2] != PrefixZeroByte ? scOneZero : scTwoZeros;
    return nullptr;
}

bool PrefixSearchAvailable(TPrefixSearch search)
{
    switch (search) {
    case TPrefixSearch::Word:
        return true;
#if TELVARIN_X86_SEARCH
    case TPrefixSearch::Sse2:
        return true;
    case TPrefixSearch::Avx2:
        return HasAvx2();
#endif
    default:
        return false;
    }
}

TPrefixSearch ActivePrefixSearch()
{
    ChooseSearch();
    return ActiveSearch.load(std::memory_order_relaxed);
}

TPrefixSearch UsePrefixSearch(TPrefixSearch search)
{
    if (!PrefixSearchAvailable(search))
        throw std::invalid_argument("prefix search not available on this processor");
    const TPrefixSearch before = ActivePrefixSearch();
    ActiveSearch.store(search, std::memory_order_relaxed);
    ActiveFind.store(SearchFunction(search), std::memory_order_relaxed);
    return before;
}

const std::uint8_t* FindPrefixOne(TPrefixSearch search, const std::uint8_t* from, const std::uint8_t* end)
{
    if (!PrefixSearchAvailable(search))
        throw std::invalid_argument("prefix search not available on this processor");
    return SearchFunction(search)(from, end);
}

} // namespace Telvarin
