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

// Whether two frames can be compared: same size, large enough for the margin.
bool Comparable(const TLumaView& a, const TLumaView& b);

// The combing of a frame woven from two fields: the mean, over the active
// picture, of how far each line stands out from both lines around it in the
// same direction (zero on gradients and edges, large where two instants are
// interleaved). The top field holds the even lines, the bottom field the
// odd ones (ISO/IEC 13818-2, 6.1.1.2).
//
// A frame on its own: its two fields woven as they are.
double IntraComb(const TLumaView& frame);

// A frame and the one shown before it, measured in one pass over both.
struct TPairMeasures {
    double TopFirstPair = 0;    // the earlier frame's bottom field woven with the later one's top field
    double BottomFirstPair = 0; // the earlier frame's top field woven with the later one's bottom field
    double Intra = 0;           // the later frame's own fields
    double TopChange = 0;       // mean absolute difference of the two top fields
    double BottomChange = 0;    // likewise of the bottom fields
};
// earlier and later must be Comparable().
TPairMeasures MeasurePair(const TLumaView& earlier, const TLumaView& later);

} // namespace Telvarin
