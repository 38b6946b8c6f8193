// Number and truth-value texts shown by the window and the report.
#pragma once

#include <cstdint>
#include <string>

namespace Telvarin {

// The locale's separators. The window sets them from the system locale at
// start-up; the default is the English form (9,800 and 29.970).
struct TNumberSeparators {
    std::string Thousands = ",";
    std::string Decimal = ".";
};
const TNumberSeparators& NumberSeparators();
void SetNumberSeparators(const TNumberSeparators& separators);

// Fixed-point text: 15 significant digits, rounded half away from zero to
// the given decimals, thousands grouped.
std::string FormatNumber(long double value, int decimals);
// FormatNumber((part / whole) * 100, 1) in extended precision; whole != 0.
std::string FormatPercent(std::uint32_t part, std::uint32_t whole);
// Upper-case hexadecimal without prefix, zero-padded to at least digits.
std::string FormatHex(std::uint64_t value, int digits);
// "true" or "false": the viewers' fields, JSON and the record tables.
std::string BoolText(bool value);

} // namespace Telvarin
