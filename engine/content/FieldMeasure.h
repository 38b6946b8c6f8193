// Measurements on the fields of decoded frames, on luma inside the active
// picture (a margin of MeasureMargin samples and lines left out, where
// encoders and capture leave black, blanking or half lines).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Telvarin {

inline constexpr int MeasureMargin = 8;

// A frame's luma plane.
struct TLumaView {
    const std::uint8_t* Data = nullptr;
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;
};

// Field parity: the top field holds the even lines (0, 2, ...), the bottom
// field the odd ones (ISO/IEC 13818-2, 6.1.1.2).
enum class TParity : std::uint8_t { Top, Bottom };

// The combing of a frame woven from the top field of top and the bottom
// field of bottom: the mean, over the active picture, of how far each line
// stands out from both lines around it in the same direction (zero on
// gradients and edges, large where two instants are interleaved). Top and
// bottom must have the same size.
double WovenComb(const TLumaView& top, const TLumaView& bottom);

// The mean absolute difference of one field of two frames of the same size.
double FieldChange(const TLumaView& a, const TLumaView& b, TParity parity);

// Whether two frames can be compared: same size, large enough for the margin.
bool Comparable(const TLumaView& a, const TLumaView& b);

} // namespace Telvarin
