#include "NumberFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace Telvarin {

namespace {

// Number texts keep at most this many significant decimal digits.
constexpr int SignificantDigits = 15;
// Digits between two thousands separators.
constexpr int GroupSize = 3;
constexpr long double PercentScale = 100.0L;
constexpr int PercentDecimals = 1;

TNumberSeparators& Separators()
{
    static TNumberSeparators separators;
    return separators;
}

// A non-negative decimal number as a digit string and the position of the
// decimal point: the value is 0.d1d2d3... x 10^PointPosition.
struct TDecimalDigits {
    std::string Digits;
    int PointPosition = 0;
};

// The value reduced to SignificantDigits digits (the C library rounds the
// binary value correctly to that many digits).
TDecimalDigits SignificantDecimal(long double magnitude)
{
    TDecimalDigits result;
    if (magnitude == 0.0L) {
        result.Digits = "0";
        result.PointPosition = 1;
        return result;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.*Le", SignificantDigits - 1, magnitude);
    // text is d.dddddddddddddde[+-]x
    std::string digits;
    const char* p = text;
    for (; *p != '\0' && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            digits.push_back(*p);
    }
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    result.Digits = digits;
    result.PointPosition = exponent + 1;
    return result;
}

// Rounds the decimal text half away from zero to the given decimals and
// returns the integer and fraction digits.
void RoundDecimal(const TDecimalDigits& number, int decimals, std::string& integerPart, std::string& fractionPart)
{
    // All digits of the fixed-point form, with leading zeros so that the
    // integer part has at least one digit.
    std::string digits = number.Digits;
    int point = number.PointPosition;
    if (point <= 0) {
        digits.insert(0, static_cast<std::size_t>(1 - point), '0');
        point = 1;
    }
    const std::size_t wanted = static_cast<std::size_t>(point + decimals);
    if (digits.size() < wanted)
        digits.append(wanted - digits.size(), '0');

    const bool roundUp = digits.size() > wanted && digits[wanted] >= '5';
    digits.resize(wanted);
    if (roundUp) {
        std::size_t i = digits.size();
        bool carry = true;
        while (carry && i > 0) {
            --i;
            if (digits[i] == '9') {
                digits[i] = '0';
            }
            else {
                ++digits[i];
                carry = false;
            }
        }
        if (carry) {
            digits.insert(0, 1, '1');
            ++point;
        }
    }
    integerPart = digits.substr(0, static_cast<std::size_t>(point));
    fractionPart = digits.substr(static_cast<std::size_t>(point));
}

std::string GroupThousands(const std::string& integerPart, const std::string& separator)
{
    std::string grouped;
    const std::size_t length = integerPart.size();
    for (std::size_t i = 0; i < length; ++i) {
        if (i > 0 && (length - i) % GroupSize == 0)
            grouped += separator;
        grouped.push_back(integerPart[i]);
    }
    return grouped;
}

} // namespace

const TNumberSeparators& NumberSeparators()
{
    return Separators();
}

void SetNumberSeparators(const TNumberSeparators& separators)
{
    Separators() = separators;
}

std::string FormatNumber(long double value, int decimals)
{
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (decimals < 0)
        decimals = 0;

    std::string integerPart;
    std::string fractionPart;
    RoundDecimal(SignificantDecimal(std::fabs(value)), decimals, integerPart, fractionPart);

    const bool isZero = integerPart.find_first_not_of('0') == std::string::npos &&
                        fractionPart.find_first_not_of('0') == std::string::npos;
    std::string text;
    if (value < 0 && !isZero)
        text = "-";
    text += GroupThousands(integerPart, Separators().Thousands);
    if (decimals > 0)
        text += Separators().Decimal + fractionPart;
    return text;
}

std::string FormatPercent(std::uint32_t part, std::uint32_t whole)
{
    const long double percent = static_cast<long double>(part) / static_cast<long double>(whole) * PercentScale;
    return FormatNumber(percent, PercentDecimals);
}

std::string FormatHex(std::uint64_t value, int digits)
{
    static constexpr char HexDigits[] = "0123456789ABCDEF";
    constexpr int BitsPerDigit = 4;
    constexpr std::uint64_t DigitMask = 0xF;
    std::string text;
    do {
        text.insert(text.begin(), HexDigits[value & DigitMask]);
        value >>= BitsPerDigit;
    } while (value != 0);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return text;
}

std::string BoolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace Telvarin
