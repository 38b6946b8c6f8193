// The field measurements on planes made for them: one instant woven with
// itself, two instants interleaved, and the changes of each field.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "content/FieldMeasure.h"

namespace Telvarin {
namespace {

constexpr int Width = 96;
constexpr int Height = 64;

// A picture of diagonal stripes moved right by shift samples.
std::vector<std::uint8_t> Stripes(int shift)
{
    std::vector<std::uint8_t> plane(Width * Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            plane[y * Width + x] = ((x + y / 2 + shift) / 4) % 2 ? 200 : 40;
    return plane;
}

// The top field of top with the bottom field of bottom.
std::vector<std::uint8_t> Weave(const std::vector<std::uint8_t>& top, const std::vector<std::uint8_t>& bottom)
{
    std::vector<std::uint8_t> plane(top);
    for (int y = 1; y < Height; y += 2)
        std::copy_n(bottom.begin() + y * Width, Width, plane.begin() + y * Width);
    return plane;
}

TLumaView View(const std::vector<std::uint8_t>& plane)
{
    return {plane.data(), Width, Width, Height};
}

TEST(FieldMeasure, TwoInstantsCombAndOneDoesNot)
{
    const auto still = Stripes(0);
    const auto moved = Stripes(6);
    EXPECT_EQ(IntraComb(View(still)), 0.0);
    const auto combed = Weave(still, moved);
    EXPECT_GT(IntraComb(View(combed)), 20.0);
    // A vertical ramp stands out nowhere.
    std::vector<std::uint8_t> ramp(Width * Height);
    for (int y = 0; y < Height; ++y)
        std::fill_n(ramp.begin() + y * Width, Width, static_cast<std::uint8_t>(y * 3));
    EXPECT_EQ(IntraComb(View(ramp)), 0.0);
}

TEST(FieldMeasure, PairingsWithTheNextFrameTellWhichFieldsShareAnInstant)
{
    // Progressive content with its bottom field a frame late: each frame's
    // bottom field is the next frame's top field.
    const auto a = Stripes(0), b = Stripes(6), c = Stripes(12);
    const auto earlier = Weave(a, b);
    const auto later = Weave(b, c);
    const TPairMeasures pair = MeasurePair(View(earlier), View(later));
    EXPECT_EQ(pair.TopFirstPair, 0.0);
    EXPECT_GT(pair.BottomFirstPair, 20.0);
    EXPECT_EQ(pair.Intra, IntraComb(View(later)));
    EXPECT_GT(pair.TopChange, 0.0);
    EXPECT_GT(pair.BottomChange, 0.0);
    // A frame against itself: its fields are unchanged.
    const TPairMeasures same = MeasurePair(View(later), View(later));
    EXPECT_EQ(same.TopChange, 0.0);
    EXPECT_EQ(same.BottomChange, 0.0);
    EXPECT_EQ(same.TopFirstPair, same.Intra);
    EXPECT_EQ(same.BottomFirstPair, same.Intra);
}

TEST(FieldMeasure, FramesTooSmallOrOfAnotherSizeAreNotCompared)
{
    const auto plane = Stripes(0);
    const TLumaView small{plane.data(), Width, 2 * MeasureMargin, Height};
    EXPECT_FALSE(Comparable(small, small));
    EXPECT_EQ(IntraComb(small), 0.0);
    const TLumaView other{plane.data(), Width, Width, Height - 2};
    EXPECT_FALSE(Comparable(View(plane), other));
    EXPECT_EQ(MeasurePair(View(plane), other).TopChange, 0.0);
}

} // namespace
} // namespace Telvarin
