#include "stream/StartCodeScan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "stream/StartCodes.h"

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

// A slice_start_code's value byte (Table 6-1).
constexpr bool IsSliceValue(std::uint8_t byte)
{
    return byte >= FirstSliceStartCodeValue && byte <= LastSliceStartCodeValue;
}

// What a search looks for: the 01 of a 00 00 01, of a 00 00 01 followed by
// the value byte code, or of a 00 00 01 followed by any value byte but a
// slice's.
enum class TMatch : std::uint8_t { Prefix, Code, NotSlice };

// A search: the position of the first 01 of the pattern in [from, end), or
// end. It reads the two bytes before from and, when it looks at the value
// byte, the one at end. code is used by TMatch::Code only.
using TFindOne = const std::uint8_t* (*)(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t code);

// One byte at a time, for the last few bytes of a range.
template <TMatch Match>
const std::uint8_t* FindBytewise(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t code)
{
    for (const std::uint8_t* at = from; at < end; ++at)
        if (at[0] == PrefixOneByte && at[-1] == PrefixZeroByte && at[-2] == PrefixZeroByte &&
            (Match == TMatch::Prefix || (Match == TMatch::Code ? at[1] == code : !IsSliceValue(at[1]))))
            return at;
    return end;
}

// Eight bytes at a time: a byte of (bytes at -2) | (bytes at -1) |
// (bytes at 0 xor 01) [| (bytes at +1 xor code)] is zero exactly where the
// pattern's 01 is.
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

// A word with a prefix but only slices after it goes on to the next word.
template <TMatch Match>
const std::uint8_t* FindWordwise(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t code)
{
    const std::uint8_t* at = from;
    for (; end - at >= static_cast<std::ptrdiff_t>(sizeof(TWord)); at += sizeof(TWord)) {
        TWord pattern = LoadWord(at - 2) | LoadWord(at - 1) | (LoadWord(at) ^ EveryByteOne);
        if constexpr (Match == TMatch::Code)
            pattern |= LoadWord(at + 1) ^ (EveryByteOne * code);
        if (const TWord marks = ZeroBytes(pattern); marks != 0) {
            if constexpr (Match != TMatch::NotSlice)
                return at + FirstMarkedByte(marks);
            const std::uint8_t* word = at + sizeof(TWord);
            if (const std::uint8_t* hit = FindBytewise<Match>(at, word, code); hit != word)
                return hit;
        }
    }
    return FindBytewise<Match>(at, end, code);
}

#if TELVARIN_X86_SEARCH

// The same test on 16 bytes in SSE2 registers.
constexpr std::ptrdiff_t Sse2Bytes = 16;

// A slice's value byte v is one with v - 01 (wrapping) <= AF - 01: the
// unsigned minimum with AF - 01 leaves it as it is.
constexpr std::uint8_t SliceValueSpan = LastSliceStartCodeValue - FirstSliceStartCodeValue;

template <TMatch Match> __m128i Sse2Hits(const std::uint8_t* at, std::uint8_t code)
{
    const __m128i before2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
    const __m128i before1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i ones = _mm_set1_epi8(static_cast<char>(PrefixOneByte));
    __m128i all = _mm_or_si128(_mm_or_si128(before2, before1), _mm_xor_si128(here, ones));
    if constexpr (Match == TMatch::Code) {
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        all = _mm_or_si128(all, _mm_xor_si128(after, _mm_set1_epi8(static_cast<char>(code))));
    }
    const __m128i hits = _mm_cmpeq_epi8(all, _mm_setzero_si128());
    if constexpr (Match == TMatch::NotSlice) {
        const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        const __m128i fromFirst = _mm_sub_epi8(after, _mm_set1_epi8(static_cast<char>(FirstSliceStartCodeValue)));
        const __m128i slice =
            _mm_cmpeq_epi8(_mm_min_epu8(fromFirst, _mm_set1_epi8(static_cast<char>(SliceValueSpan))), fromFirst);
        return _mm_andnot_si128(slice, hits);
    }
    return hits;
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

template <TMatch Match>
const std::uint8_t* FindSse2(const std::uint8_t* from, const std::uint8_t* end, std::uint8_t code)
{
    const std::uint8_t* at = from;
    for (; end - at >= PairRoundBytes; at += PrefixRoundBytes) {
        if (Sse2ZeroPairs(at - 2) == 0)
            continue;
        std::uint64_t mask = 0;
        for (std::ptrdiff_t i = 0; i < PairRoundBytes; i += Sse2Bytes)
            mask |= std::uint64_t{Sse2Mask(Sse2Hits<Match>(at + i, code))} << i;
        if (mask != 0)
            return at + std::countr_zero(mask);
    }
    for (; end - at >= Sse2Bytes; at += Sse2Bytes)
        if (const std::uint32_t mask = Sse2Mask(Sse2Hits<Match>(at, code)); mask != 0)
            return at + std::countr_zero(mask);
    return FindWordwise<Match>(at, end, code);
}

// The same test on 32 bytes in AVX2 registers, 64 bytes per round; built
// for AVX2 whatever the compiler's target, and only called when the
// processor has it.
constexpr std::ptrdiff_t Avx2Bytes = 32;

template <TMatch Match> __attribute__((target("avx2"))) __m256i Avx2Hits(const std::uint8_t* at, std::uint8_t code)
{
    const __m256i before2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
    const __m256i before1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
    const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    const __m256i ones = _mm256_set1_epi8(static_cast<char>(PrefixOneByte));
    __m256i all = _mm256_or_si256(_mm256_or_si256(before2, before1), _mm256_xor_si256(here, ones));
    if constexpr (Match == TMatch::Code) {
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        all = _mm256_or_si256(all, _mm256_xor_si256(after, _mm256_set1_epi8(static_cast<char>(code))));
    }
    const __m256i hits = _mm256_cmpeq_epi8(all, _mm256_setzero_si256());
    if constexpr (Match == TMatch::NotSlice) {
        const __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1));
        const __m256i fromFirst = _mm256_sub_epi8(after, _mm256_set1_epi8(static_cast<char>(FirstSliceStartCodeValue)));
        const __m256i slice = _mm256_cmpeq_epi8(
            _mm256_min_epu8(fromFirst, _mm256_set1_epi8(static_cast<char>(SliceValueSpan))), fromFirst);
        return _mm256_andnot_si256(slice, hits);
    }
    return hits;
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

template <TMatch Match>
__attribute__((target("avx2"))) const std::uint8_t* FindAvx2(const std::uint8_t* from, const std::uint8_t* end,
                                                             std::uint8_t code)
{
    const std::uint8_t* at = from;
    for (; end - at >= PairRoundBytes; at += PrefixRoundBytes) {
        if (Avx2ZeroPairs(at - 2) == 0)
            continue;
        const std::uint64_t mask = Avx2Mask(Avx2Hits<Match>(at, code)) | Avx2Mask(Avx2Hits<Match>(at + Avx2Bytes, code))
                                                                             << Avx2Bytes;
        if (mask != 0)
            return at + std::countr_zero(mask);
    }
    // The last 64 positions of a range at least that long in one round:
    // those before at have no 01 of the pattern (the rounds above said so),
    // so the first one this round finds is the first from at.
    if (end - from >= PairRoundBytes) {
        const std::uint8_t* last = end - PairRoundBytes;
        const std::uint64_t mask =
            Avx2Mask(Avx2Hits<Match>(last, code)) | Avx2Mask(Avx2Hits<Match>(last + Avx2Bytes, code)) << Avx2Bytes;
        return mask != 0 ? last + std::countr_zero(mask) : end;
    }
    if (end - at >= Avx2Bytes) {
        if (const std::uint64_t mask = Avx2Mask(Avx2Hits<Match>(at, code)); mask != 0)
            return at + std::countr_zero(mask);
        at += Avx2Bytes;
    }
    return FindSse2<Match>(at, end, code);
}

bool HasAvx2()
{
    __builtin_cpu_init(); // may run before the runtime's own constructors
    return __builtin_cpu_supports("avx2");
}

#endif

// The searches of one kind.
struct TSearchFunctions {
    TFindOne Prefix;
    TFindOne Code;
    TFindOne NotSlice;
};

constexpr TSearchFunctions WordSearch = {FindWordwise<TMatch::Prefix>, FindWordwise<TMatch::Code>,
                                         FindWordwise<TMatch::NotSlice>};
#if TELVARIN_X86_SEARCH
constexpr TSearchFunctions Sse2Search = {FindSse2<TMatch::Prefix>, FindSse2<TMatch::Code>, FindSse2<TMatch::NotSlice>};
constexpr TSearchFunctions Avx2Search = {FindAvx2<TMatch::Prefix>, FindAvx2<TMatch::Code>, FindAvx2<TMatch::NotSlice>};
#endif

const TSearchFunctions* SearchFunctions(TPrefixSearch search)
{
    switch (search) {
#if TELVARIN_X86_SEARCH
    case TPrefixSearch::Avx2:
        return &Avx2Search;
    case TPrefixSearch::Sse2:
        return &Sse2Search;
#endif
    default:
        return &WordSearch;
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

// The search in use, chosen once, on first use (a function-local static:
// no order of static initialization to depend on). Tests may change it.
std::atomic<const TSearchFunctions*>& ActiveSearchFunctions()
{
    static std::atomic<const TSearchFunctions*> active{SearchFunctions(FastestSearch())};
    return active;
}

std::atomic<TPrefixSearch>& ActiveSearchKind()
{
    static std::atomic<TPrefixSearch> active{FastestSearch()};
    return active;
}

const TSearchFunctions& Search()
{
    return *ActiveSearchFunctions().load(std::memory_order_relaxed);
}

// A byte after which the code scanner is in state scNoZero whatever it was
// in before, unless that byte completed the start code looked for.
bool ResetsCodeScan(std::uint8_t byte)
{
    return byte != PrefixZeroByte && byte != PrefixOneByte;
}

// The value byte a value scan looks for: one code, or any but a slice's.
struct TCodeValue {
    std::uint8_t Code;
    bool Matches(std::uint8_t byte) const { return byte == Code; }
};
struct TNotSliceValue {
    std::uint8_t Code = 0; // not used by the search
    bool Matches(std::uint8_t byte) const { return !IsSliceValue(byte); }
};

// The prefix-and-value table.
template <class TValue> TStartCodeState ValueScanStep(TStartCodeState state, std::uint8_t byte, TValue value)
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
        return value.Matches(byte) ? scFound : scNoZero;
    default:
        throw std::logic_error(CodeStateErrorMessage);
    }
}

// ValueScanStep over [from, to): the position just past the value byte
// looked for, or nullptr with state the state after the last byte.
template <class TValue>
const std::uint8_t* StepCodeScan(const std::uint8_t* from, const std::uint8_t* to, TStartCodeState& state, TValue value)
{
    for (const std::uint8_t* at = from; at < to; ++at) {
        state = ValueScanStep(state, *at, value);
        if (state == scFound) {
            state = scNoZero;
            return at + 1;
        }
    }
    return nullptr;
}

// From the byte at first, [first, to) holding no completed start code equal
// to code: the position from which CodeScanStep must run to know the state at
// to, with that state, given the state at known (known <= first).
const std::uint8_t* ResumePoint(const std::uint8_t* known, const std::uint8_t* to, TStartCodeState& state)
{
    for (const std::uint8_t* at = to; at > known; --at)
        if (ResetsCodeScan(at[-1])) {
            state = scNoZero;
            return at;
        }
    return known;
}

} // namespace

TStartCodeState PrefixScanStep(TStartCodeState state, std::uint8_t byte)
{
    // The prefix-and-value table up to its value byte: the prefix is all
    // this scanner looks for, so completing it is the find.
    if (state != scNoZero && state != scOneZero && state != scTwoZeros)
        throw std::logic_error(PrefixStateErrorMessage);
    const TStartCodeState next = ValueScanStep(state, byte, TNotSliceValue{});
    return next == scPrefix ? scFound : next;
}

TStartCodeState CodeScanStep(TStartCodeState state, std::uint8_t byte, std::uint8_t code)
{
    return ValueScanStep(state, byte, TCodeValue{code});
}

TStartCodeState NotSliceScanStep(TStartCodeState state, std::uint8_t byte)
{
    return ValueScanStep(state, byte, TNotSliceValue{});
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
    const std::uint8_t* one = Search().Prefix(begin + CarriedBytes, end, 0);
    if (one != end) {
        state = scNoZero;
        return one + 1;
    }
    // No prefix: the state is the zero run at the end of the range.
    state = end[-1] != PrefixZeroByte ? scNoZero : end[-2] != PrefixZeroByte ? scOneZero : scTwoZeros;
    return nullptr;
}

namespace {

// ScanCode and ScanNotSlice: find is the bulk search for the value.
template <class TValue>
const std::uint8_t* ScanValue(const std::uint8_t* begin, const std::uint8_t* end, TStartCodeState& state, TValue value,
                              TFindOne find)
{
    // The table runs byte by byte only where the bulk search finds the whole
    // 00 00 01 code, and over the 00 and 01 bytes right before it: any other
    // byte leaves the scanner in state scNoZero. Its first bytes may finish a
    // start code begun before begin; the search covers every 01 from the
    // third byte on whose value byte is in the range.
    constexpr std::ptrdiff_t LeadBytes = 3;
    const std::ptrdiff_t length = end - begin;
    const std::uint8_t* known = begin + std::min(length, LeadBytes);
    TStartCodeState knownState = state;
    if (const std::uint8_t* past = StepCodeScan(begin, known, knownState, value)) {
        state = scNoZero;
        return past;
    }
    const std::uint8_t* from = begin + std::min(length, LeadBytes - 1);
    while (length > LeadBytes && from < end - 1) {
        const std::uint8_t* one = find(from, end - 1, value.Code);
        if (one == end - 1)
            break;
        // The 00 00 01 code at one - 2 is a start code unless its first 00
        // is the value byte of a start code just before it.
        TStartCodeState resumed = knownState;
        const std::uint8_t* resume = ResumePoint(known, std::max(known, one - 2), resumed);
        if (const std::uint8_t* past = StepCodeScan(resume, one + 2, resumed, value)) {
            state = scNoZero;
            return past;
        }
        known = one + 2;
        knownState = resumed;
        from = one + 1;
    }
    // None: the state at end, from the last bytes. Three zeros leave two
    // counted zeros whatever came before.
    if (end - known >= LeadBytes && end[-1] == PrefixZeroByte && end[-2] == PrefixZeroByte &&
        end[-3] == PrefixZeroByte) {
        state = scTwoZeros;
        return nullptr;
    }
    TStartCodeState resumed = knownState;
    const std::uint8_t* resume = ResumePoint(known, end, resumed);
    if (const std::uint8_t* past = StepCodeScan(resume, end, resumed, value)) {
        state = scNoZero;
        return past;
    }
    state = resumed;
    return nullptr;
}

} // namespace

const std::uint8_t* ScanCode(const std::uint8_t* begin, const std::uint8_t* end, TStartCodeState& state,
                             std::uint8_t code)
{
    return ScanValue(begin, end, state, TCodeValue{code}, Search().Code);
}

const std::uint8_t* ScanNotSlice(const std::uint8_t* begin, const std::uint8_t* end, TStartCodeState& state)
{
    return ScanValue(begin, end, state, TNotSliceValue{}, Search().NotSlice);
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
    return ActiveSearchKind().load(std::memory_order_relaxed);
}

TPrefixSearch UsePrefixSearch(TPrefixSearch search)
{
    if (!PrefixSearchAvailable(search))
        throw std::invalid_argument("prefix search not available on this processor");
    const TPrefixSearch before = ActiveSearchKind().exchange(search, std::memory_order_relaxed);
    ActiveSearchFunctions().store(SearchFunctions(search), std::memory_order_relaxed);
    return before;
}

} // namespace Telvarin
