// time_code of group_of_pictures_header() (ISO/IEC 13818-2, 6.3.8, Table
// 6-11): its fields, their syntax, and the count of pictures it stands for.
#pragma once

#include <cstdint>

namespace Telvarin {

// The 25 bits of time_code.
inline constexpr unsigned TimeCodeBits = 25;

struct TTimeCodeFields {
    bool drop_frame_flag = false;
    std::uint32_t time_code_hours = 0;
    std::uint32_t time_code_minutes = 0;
    bool marker_bit = false;
    std::uint32_t time_code_seconds = 0;
    std::uint32_t time_code_pictures = 0;
};

// time_code, Table 6-11: one line per field with its width in bits. S is a
// syntax walker (HeaderSyntax.h); TCode is TTimeCodeFields, const for a
// walker that writes.
template <typename S, typename TCode> [[gnu::always_inline]] inline void TimeCodeSyntax(S& s, TCode& code)
{
    s.Element(code.drop_frame_flag, 1);
    s.Element(code.time_code_hours, 5);
    s.Element(code.time_code_minutes, 6);
    s.Element(code.marker_bit, 1);
    s.Element(code.time_code_seconds, 6);
    s.Element(code.time_code_pictures, 6);
}

// The 25 bits of a time_code as the stream holds them, most significant
// first; each field is cut to its width.
std::uint32_t PackTimeCode(const TTimeCodeFields& code);

// Pictures since 00:00:00:00 at the nominal rate of fps pictures a second;
// a drop-frame time_code (29.97 pictures a second) leaves out the numbers 0
// and 1 of every minute not divisible by 10.
std::int64_t TimeCodePictures(const TTimeCodeFields& code, std::int64_t fps);
// The time_code of picture count at fps (the inverse of TimeCodePictures),
// wrapped at 24 hours; marker_bit set.
TTimeCodeFields TimeCodeAt(std::int64_t count, std::int64_t fps, bool dropFrame);

} // namespace Telvarin
