#include "FieldMeasure.h"

#include <algorithm>
#include <cstdlib>

namespace Telvarin {

namespace {

// How far b stands out from both a and c in the same direction; 0 when it
// lies between them. Written without branches so that the loops vectorise.
inline int StandsOut(int a, int b, int c)
{
    const int up = a - b;
    const int down = c - b;
    return std::max(0, std::min(up, down)) + std::max(0, std::min(-up, -down));
}

const std::uint8_t* Row(const TLumaView& view, int y)
{
    return view.Data + static_cast<std::ptrdiff_t>(y) * view.Stride;
}

} // namespace

bool Comparable(const TLumaView& a, const TLumaView& b)
{
    return a.Data != nullptr && b.Data != nullptr && a.Width == b.Width && a.Height == b.Height &&
           a.Width > 2 * MeasureMargin + 2 && a.Height > 2 * MeasureMargin + 4;
}

double WovenComb(const TLumaView& top, const TLumaView& bottom)
{
    if (!Comparable(top, bottom))
        return 0;
    const int x0 = MeasureMargin;
    const int x1 = top.Width - MeasureMargin;
    // Middle lines from MeasureMargin to the last but MeasureMargin, each
    // with the lines above and below it from the other field.
    const int y0 = MeasureMargin;
    const int y1 = top.Height - MeasureMargin;
    std::uint64_t sum = 0;
    for (int y = y0; y < y1; ++y) {
        const bool middleTop = (y & 1) == 0;
        const std::uint8_t* a = Row(middleTop ? bottom : top, y - 1);
        const std::uint8_t* b = Row(middleTop ? top : bottom, y);
        const std::uint8_t* c = Row(middleTop ? bottom : top, y + 1);
        std::uint32_t line = 0;
        for (int x = x0; x < x1; ++x)
            line += static_cast<std::uint32_t>(StandsOut(a[x], b[x], c[x]));
        sum += line;
    }
    const auto samples = static_cast<double>(x1 - x0) * static_cast<double>(y1 - y0);
    return static_cast<double>(sum) / samples;
}

double FieldChange(const TLumaView& a, const TLumaView& b, TParity parity)
{
    if (!Comparable(a, b))
        return 0;
    const int x0 = MeasureMargin;
    const int x1 = a.Width - MeasureMargin;
    const int first = MeasureMargin + (parity == TParity::Bottom ? 1 : 0);
    const int y1 = a.Height - MeasureMargin;
    std::uint64_t sum = 0;
    std::uint64_t lines = 0;
    for (int y = first; y < y1; y += 2, ++lines) {
        const std::uint8_t* p = Row(a, y);
        const std::uint8_t* q = Row(b, y);
        std::uint32_t line = 0;
        for (int x = x0; x < x1; ++x)
            line += static_cast<std::uint32_t>(std::abs(p[x] - q[x]));
        sum += line;
    }
    if (lines == 0)
        return 0;
    return static_cast<double>(sum) / (static_cast<double>(x1 - x0) * static_cast<double>(lines));
}

} // namespace Telvarin
