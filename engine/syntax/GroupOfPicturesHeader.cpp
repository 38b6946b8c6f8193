// group_of_pictures_header() of ISO/IEC 13818-2 (6.2.2.6).
#include "GroupOfPicturesHeader.h"

namespace Telvarin {

namespace {

// Reads fields most significant bit first from a fixed run of bytes.
class TGroupBits {
public:
    explicit TGroupBits(std::span<const std::uint8_t, GroupOfPicturesHeaderBytes> bytes) : Bytes(bytes) {}

    std::uint32_t Read(unsigned width)
    {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < width; ++i, ++Position) {
            const unsigned bit = 7u - Position % 8u;
            value = value << 1 | (static_cast<std::uint32_t>(Bytes[Position / 8u]) >> bit & 1u);
        }
        return value;
    }
    bool Flag() { return Read(1) != 0; }

private:
    std::span<const std::uint8_t, GroupOfPicturesHeaderBytes> Bytes;
    unsigned Position = 0;
};

} // namespace

TGroupOfPicturesHeader ParseGroupOfPicturesHeader(std::span<const std::uint8_t, GroupOfPicturesHeaderBytes> bytes)
{
    TGroupBits bits(bytes);
    TGroupOfPicturesHeader gop;
    gop.drop_frame_flag = bits.Flag();     // 1
    gop.time_code_hours = bits.Read(5);    // 5
    gop.time_code_minutes = bits.Read(6);  // 6
    gop.marker_bit = bits.Flag();          // 1
    gop.time_code_seconds = bits.Read(6);  // 6
    gop.time_code_pictures = bits.Read(6); // 6
    gop.closed_gop = bits.Flag();          // 1
    gop.broken_link = bits.Flag();         // 1
    // The remaining five bits are next_start_code() zero stuffing.
    return gop;
}

} // namespace Telvarin
