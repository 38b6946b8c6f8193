/*
 * Turns time code fields into their packed bits, into a count of pictures, and back from a count
 * into fields. Packing goes through the same TimeCodeSyntax that reads the field, so widths and
 * order stand in one place. The two conversions share the drop-frame constants below, which assume
 * 30 pictures a second, so a drop-frame code needs fps 30.
 */
#include "TimeCode.h"

namespace Telvarin {

namespace {

// A syntax walker that writes the fields it is given, most significant bit
// first, into one number.
class TBitPacker {
public:
    template <typename T> void Element(const T& field, unsigned width)
    {
        // The mask keeps an oversized value out of its neighbours: 33 in the 5 bits of the hours
        // becomes 1.
        Value = Value << width | (static_cast<std::uint32_t>(field) & ((std::uint32_t{1} << width) - 1u));
    }
    std::uint32_t Value = 0;
};

constexpr std::int64_t MinutesPerHour = 60;
constexpr std::int64_t SecondsPerMinute = 60;
constexpr std::int64_t HoursPerDay = 24;
// Drop-frame time codes count 30 pictures a second and leave out two
// numbers a minute, but for every tenth minute.
constexpr std::int64_t DropFrameRate = 30;
constexpr std::int64_t DroppedPerMinute = 2;
constexpr std::int64_t UndroppedMinuteEvery = 10;
constexpr std::int64_t DropFramePerMinute = DropFrameRate * SecondsPerMinute - DroppedPerMinute; // 1798
constexpr std::int64_t DropFramePerTenMinutes =
    UndroppedMinuteEvery * DropFrameRate * SecondsPerMinute - (UndroppedMinuteEvery - 1) * DroppedPerMinute; // 17982

} // namespace

std::uint32_t PackTimeCode(const TTimeCodeFields& code)
{
    TBitPacker packer;
    TimeCodeSyntax(packer, code);
    return packer.Value;
}

std::int64_t TimeCodePictures(const TTimeCodeFields& code, std::int64_t fps)
{
    const std::int64_t minutes = std::int64_t{code.time_code_hours} * MinutesPerHour + code.time_code_minutes;
    std::int64_t count = (minutes * SecondsPerMinute + code.time_code_seconds) * fps + code.time_code_pictures;
    // Minute 0 and every tenth minute drop nothing: 00:10:00;00 is 18000 - 2 * (10 - 1) = 17982.
    if (code.drop_frame_flag)
        count -= DroppedPerMinute * (minutes - minutes / UndroppedMinuteEvery);
    return count;
}

TTimeCodeFields TimeCodeAt(std::int64_t count, std::int64_t fps, bool dropFrame)
{
    if (dropFrame) {
        // Wraps while count is still in real pictures, 144 * 17982 = 2589408 a day, before the
        // dropped numbers are added back.
        count %= HoursPerDay * 6 * DropFramePerTenMinutes;
        const std::int64_t tens = count / DropFramePerTenMinutes;
        const std::int64_t rest = count % DropFramePerTenMinutes;
        // The first minute of ten has 1800 pictures and the others 1798, hence the shift by two:
        // rest 1799 adds nothing, while 1800 adds 2 and gives 1802, which is 00:01:00;02.
        count += (UndroppedMinuteEvery - 1) * DroppedPerMinute * tens +
                 (rest >= DroppedPerMinute ? DroppedPerMinute * ((rest - DroppedPerMinute) / DropFramePerMinute) : 0);
    }
    else
        count %= HoursPerDay * MinutesPerHour * SecondsPerMinute * fps;
    TTimeCodeFields code;
    code.drop_frame_flag = dropFrame;
    code.marker_bit = true;
    code.time_code_pictures = static_cast<std::uint32_t>(count % fps);
    code.time_code_seconds = static_cast<std::uint32_t>(count / fps % SecondsPerMinute);
    code.time_code_minutes = static_cast<std::uint32_t>(count / (fps * SecondsPerMinute) % MinutesPerHour);
    code.time_code_hours = static_cast<std::uint32_t>(count / (fps * SecondsPerMinute * MinutesPerHour) % HoursPerDay);
    return code;
}

} // namespace Telvarin
