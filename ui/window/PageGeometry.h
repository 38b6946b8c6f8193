// Measures shared by the window's "Main" and "Summary" pages.
#pragma once

// The group boxes of both pages (x and width).
inline constexpr int PageGroupX = 8;
inline constexpr int PageGroupWidth = 609;
// Pixel size of the pages' fonts.
inline constexpr int PageFontPixels = 13;
