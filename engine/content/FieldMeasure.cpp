// Every sample of every decoded frame passes through here: the loops work
// on bytes with saturating differences, which the compiler turns into whole
// vectors of them, in an AVX2 form where the processor has it.
#include "FieldMeasure.h"

#include <algorithm>

namespace Telvarin {

namespace {

// How far b stands out from both a and c in the same direction: the
// smaller of a and c above b, or b above the larger; 0 when b lies between.
// At most one of the two terms is not 0.
inline std::uint8_t StandsOut(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const std::uint8_t low = std::min(a, c);
    const std::uint8_t high = std::max(a, c);
    const std::uint8_t above = low > b ? static_cast<std::uint8_t>(low - b) : std::uint8_t{0};
    const std::uint8_t below = b > high ? static_cast<std::uint8_t>(b - high) : std::uint8_t{0};
    return static_cast<std::uint8_t>(above | below);
}

inline std::uint8_t AbsoluteDifference(std::uint8_t a, std::uint8_t b)
{
    return a > b ? static_cast<std::uint8_t>(a - b) : static_cast<std::uint8_t>(b - a);
}

const std::uint8_t* Row(const TLumaView& view, int y)
{
    return view.Data + static_cast<std::ptrdiff_t>(y) * view.Stride;
}

// Sums of one line of the active picture.
struct TLineSums {
    std::uint32_t Intra = 0;
    std::uint32_t LaterMiddle = 0;   // the later frame's line between the earlier one's
    std::uint32_t EarlierMiddle = 0; // the earlier frame's line between the later one's
    std::uint32_t Change = 0;
};

[[gnu::target_clones("avx2", "default")]] void SumLine(const std::uint8_t* e0, const std::uint8_t* e1,
                                                       const std::uint8_t* e2, const std::uint8_t* l0,
                                                       const std::uint8_t* l1, const std::uint8_t* l2, int count,
                                                       TLineSums& sums)
{
    std::uint32_t intra = 0;
    std::uint32_t laterMiddle = 0;
    std::uint32_t earlierMiddle = 0;
    std::uint32_t change = 0;
    for (int x = 0; x < count; ++x) {
        intra += StandsOut(l0[x], l1[x], l2[x]);
        laterMiddle += StandsOut(e0[x], l1[x], e2[x]);
        earlierMiddle += StandsOut(l0[x], e1[x], l2[x]);
        change += AbsoluteDifference(e1[x], l1[x]);
    }
    sums = {intra, laterMiddle, earlierMiddle, change};
}

[[gnu::target_clones("avx2", "default")]] std::uint32_t SumIntraLine(const std::uint8_t* r0, const std::uint8_t* r1,
                                                                     const std::uint8_t* r2, int count)
{
    std::uint32_t sum = 0;
    for (int x = 0; x < count; ++x)
        sum += StandsOut(r0[x], r1[x], r2[x]);
    return sum;
}

bool LargeEnough(const TLumaView& view)
{
    return view.Data != nullptr && view.Width > 2 * MeasureMargin + 2 && view.Height > 2 * MeasureMargin + 4;
}

} // namespace

bool Comparable(const TLumaView& a, const TLumaView& b)
{
    return LargeEnough(a) && LargeEnough(b) && a.Width == b.Width && a.Height == b.Height;
}

double IntraComb(const TLumaView& frame)
{
    if (!LargeEnough(frame))
        return 0;
    const int x0 = MeasureMargin;
    const int count = frame.Width - 2 * MeasureMargin;
    const int y0 = MeasureMargin;
    const int y1 = frame.Height - MeasureMargin;
    std::uint64_t sum = 0;
    for (int y = y0; y < y1; ++y)
        sum += SumIntraLine(Row(frame, y - 1) + x0, Row(frame, y) + x0, Row(frame, y + 1) + x0, count);
    return static_cast<double>(sum) / (static_cast<double>(count) * static_cast<double>(y1 - y0));
}

TPairMeasures MeasurePair(const TLumaView& earlier, const TLumaView& later)
{
    TPairMeasures measures;
    if (!Comparable(earlier, later))
        return measures;
    const int x0 = MeasureMargin;
    const int count = later.Width - 2 * MeasureMargin;
    // Middle lines from MeasureMargin (even: a top field line) to the last
    // but MeasureMargin, each with the lines above and below it.
    const int y0 = MeasureMargin;
    const int y1 = later.Height - MeasureMargin;
    std::uint64_t intra = 0;
    std::uint64_t topFirst = 0;
    std::uint64_t bottomFirst = 0;
    std::uint64_t change[2] = {0, 0};
    std::uint64_t lines[2] = {0, 0};
    for (int y = y0; y < y1; ++y) {
        TLineSums sums;
        SumLine(Row(earlier, y - 1) + x0, Row(earlier, y) + x0, Row(earlier, y + 1) + x0, Row(later, y - 1) + x0,
                Row(later, y) + x0, Row(later, y + 1) + x0, count, sums);
        const int parity = y & 1;
        intra += sums.Intra;
        // A top line (even) of the later frame between the earlier frame's
        // bottom lines: the earlier bottom field woven with the later top
        // field. A bottom line (odd) of the earlier frame between the later
        // one's top lines: the same weave, seen from its other lines.
        if (parity == 0) {
            topFirst += sums.LaterMiddle;
            bottomFirst += sums.EarlierMiddle;
        }
        else {
            topFirst += sums.EarlierMiddle;
            bottomFirst += sums.LaterMiddle;
        }
        change[parity] += sums.Change;
        ++lines[parity];
    }
    const double samples = static_cast<double>(count) * static_cast<double>(y1 - y0);
    measures.Intra = static_cast<double>(intra) / samples;
    measures.TopFirstPair = static_cast<double>(topFirst) / samples;
    measures.BottomFirstPair = static_cast<double>(bottomFirst) / samples;
    measures.TopChange = static_cast<double>(change[0]) / (static_cast<double>(count) * static_cast<double>(lines[0]));
    measures.BottomChange =
        static_cast<double>(change[1]) / (static_cast<double>(count) * static_cast<double>(lines[1]));
    return measures;
}

} // namespace Telvarin
