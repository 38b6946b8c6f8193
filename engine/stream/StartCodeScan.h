// The state tables of the start-code scanners (ISO/IEC 13818-2, 5.3: a
// start code is the byte-aligned prefix 00 00 01 followed by one value byte)
// and the bulk search that gives the same results over a run of bytes.
#pragma once

#include <cstdint>

namespace Telvarin {

// Scanner states: the number of 00 bytes seen in a row (at most two), then
// "prefix complete, value byte next". scFound is only ever a result.
enum TStartCodeState : std::uint8_t {
    scNoZero = 0,
    scOneZero = 1,
    scTwoZeros = 2,
    scPrefix = 3,
    scFound = 4,
};

inline constexpr std::uint8_t PrefixZeroByte = 0x00;
inline constexpr std::uint8_t PrefixOneByte = 0x01;

inline constexpr const char* PrefixStateErrorMessage = "FindStartCode() state error";
inline constexpr const char* PrefixEndErrorMessage = "FindStartCode() end error";
inline constexpr const char* CodeStateErrorMessage = "FindStartCode(uchar) state error";
inline constexpr const char* CodeEndErrorMessage = "FindStartCode(uchar) end error";

// One byte through the prefix-only table (states scNoZero to scTwoZeros):
// scFound on the 01 after two or more zeros. Throws std::logic_error for a
// state outside the table.
TStartCodeState PrefixScanStep(TStartCodeState state, std::uint8_t byte);

// One byte through the prefix-and-value table (states scNoZero to
// scPrefix): scFound when the value byte after a prefix equals code. A value
// byte that does not match always goes back to scNoZero, even a 00. Throws
// std::logic_error for a state outside the table.
TStartCodeState CodeScanStep(TStartCodeState state, std::uint8_t byte, std::uint8_t code);

// Searches [begin, end) for the 01 that completes a prefix, entering in state
// (scNoZero to scTwoZeros: the zeros seen just before begin). Returns the
// position just past that 01, or nullptr when there is none; state is then
// the state after the last byte. Gives exactly what PrefixScanStep would,
// byte by byte, but searches the whole 00 00 01 pattern many bytes at a time.
const std::uint8_t* ScanPrefix(const std::uint8_t* begin, const std::uint8_t* end, TStartCodeState& state);

// Searches [begin, end) for the value byte equal to code after a prefix,
// entering in state (scNoZero to scPrefix). Returns the position just past
// that byte, or nullptr when there is none; state is then the state after
// the last byte (scPrefix when the range ends on a prefix). Gives exactly
// what CodeScanStep would, byte by byte, but searches for 00 00 01 code many
// bytes at a time.
const std::uint8_t* ScanCode(const std::uint8_t* begin, const std::uint8_t* end, TStartCodeState& state,
                             std::uint8_t code);

// One byte through the prefix-and-value table with any value byte but a
// slice_start_code's (01 to AF, ISO/IEC 13818-2 Table 6-1) as the one looked
// for: the start codes of the headers, which a reader of headers stops at.
TStartCodeState NotSliceScanStep(TStartCodeState state, std::uint8_t byte);

// ScanCode for the value bytes NotSliceScanStep looks for: the slices in
// between are passed over in bulk, not one call each.
const std::uint8_t* ScanNotSlice(const std::uint8_t* begin, const std::uint8_t* end, TStartCodeState& state);

// The ways of searching for 00 00 01 in bulk. The fastest the processor
// offers is chosen once, at start-up; the others stay callable so that each
// can be checked against the byte-wise tables.
enum class TPrefixSearch : std::uint8_t {
    Word, // eight bytes at a time in general-purpose registers, any processor
    Sse2, // 16 bytes at a time (x86-64)
    Avx2, // 32 bytes at a time (x86-64 processors that have AVX2)
};

// Whether this build and this processor can run the search.
bool PrefixSearchAvailable(TPrefixSearch search);
// The search ScanPrefix and ScanCode use.
TPrefixSearch ActivePrefixSearch();
// Makes ScanPrefix and ScanCode use search, which must be available;
// returns the one used before. Not synchronized with running scans: for tests, between runs.
TPrefixSearch UsePrefixSearch(TPrefixSearch search);

} // namespace Telvarin
