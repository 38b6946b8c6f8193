// ISO/IEC 13818-2 video decoded by libavcodec, one unit of coded picture
// bytes at a time; the decoded frames come out in display order, each with
// the number its unit was sent with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace Telvarin {

// A decoded frame's luma as the decoder holds it (valid until the next
// Receive() or a Reset()).
struct TDecodedFrame {
    const std::uint8_t* Luma = nullptr;
    std::ptrdiff_t Stride = 0;
    int Width = 0;
    int Height = 0;
    std::int64_t Number = -1; // the number its unit was sent with
    bool Corrupt = false;     // the decoder concealed damage in it
};

// A decoded frame kept beyond the decoder's next frame: a reference to its
// buffers, which the decoder does not reuse while it is held.
class TFrameRef {
public:
    TFrameRef() = default;
    ~TFrameRef();
    TFrameRef(TFrameRef&& other) noexcept : Frame(other.Frame), Described(other.Described) { other.Frame = nullptr; }
    TFrameRef& operator=(TFrameRef&& other) noexcept;
    TFrameRef(const TFrameRef&) = delete;
    TFrameRef& operator=(const TFrameRef&) = delete;

    bool Empty() const { return Frame == nullptr; }
    const TDecodedFrame& View() const { return Described; }

private:
    friend class TPictureDecoder;
    AVFrame* Frame = nullptr;
    TDecodedFrame Described;
};

class TPictureDecoder {
public:
    // threads: the decoder's own threads. Throws std::runtime_error when no
    // MPEG-2 decoder can be opened.
    explicit TPictureDecoder(int threads);
    ~TPictureDecoder();
    TPictureDecoder(const TPictureDecoder&) = delete;
    TPictureDecoder& operator=(const TPictureDecoder&) = delete;

    // Sends a unit; false when the decoder wants its frames taken first
    // (Receive() until it returns false, then send again).
    bool Send(const std::uint8_t* data, std::size_t size, std::int64_t number);
    // No more units: the frames held back come out.
    void SendEnd();
    // The next decoded frame, or false when none is ready.
    bool Receive(TDecodedFrame& frame);
    // Forgets every reference and held frame: decoding starts afresh at the
    // next intra picture.
    void Reset();
    // Units the decoder refused as damaged.
    std::uint64_t Refused() const { return RefusedUnits; }

    // A reference to the latest frame received.
    TFrameRef Reference() const;

private:
    void Free();

    AVCodecContext* Context = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    std::uint64_t RefusedUnits = 0;
};

} // namespace Telvarin
