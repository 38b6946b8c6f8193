#include "PictureDecoder.h"

#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

namespace Telvarin {

namespace {

constexpr std::int64_t MaxPicturePixels = std::int64_t{4096} * 2304;

// Damage the decoder concealed: the frame flag, moved in later libavutil
// versions beside the other frame flags, or the error bits.
bool FrameCorrupt(const AVFrame* frame)
{
    return (frame->flags & AV_FRAME_FLAG_CORRUPT) != 0 || frame->decode_error_flags != 0;
}

TDecodedFrame Describe(const AVFrame* frame)
{
    TDecodedFrame described;
    described.Luma = frame->data[0];
    described.Stride = frame->linesize[0];
    described.Width = frame->width;
    described.Height = frame->height;
    described.Number = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
    described.Corrupt = FrameCorrupt(frame);
    return described;
}

} // namespace

TPictureDecoder::TPictureDecoder(int threads)
{
    // The decoder's complaints about damaged input are findings of the
    // check, not messages for the terminal.
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (codec == nullptr)
        throw std::runtime_error("no MPEG-2 video decoder in libavcodec");
    Context = avcodec_alloc_context3(codec);
    Frame = av_frame_alloc();
    Packet = av_packet_alloc();
    if (Context == nullptr || Frame == nullptr || Packet == nullptr) {
        Free();
        throw std::bad_alloc();
    }
    Context->thread_count = threads;
    // The largest pictures decoded: 4096 x 2304, above every level of
    // 13818-2 (high level is 1920 x 1152). A larger sequence_header is a
    // gap, not a frame of hundreds of megabytes.
    Context->max_pixels = MaxPicturePixels;
    Context->thread_type = FF_THREAD_SLICE;
    // Damaged pictures are concealed and marked rather than dropped.
    Context->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
    Context->err_recognition = 0;
    if (avcodec_open2(Context, codec, nullptr) < 0) {
        Free();
        throw std::runtime_error("the MPEG-2 video decoder cannot be opened");
    }
}

TPictureDecoder::~TPictureDecoder()
{
    Free();
}

void TPictureDecoder::Free()
{
    av_packet_free(&Packet);
    av_frame_free(&Frame);
    avcodec_free_context(&Context);
}

bool TPictureDecoder::Send(const std::uint8_t* data, std::size_t size, std::int64_t number)
{
    av_packet_unref(Packet);
    if (av_new_packet(Packet, static_cast<int>(size)) < 0)
        throw std::bad_alloc();
    std::memcpy(Packet->data, data, size);
    Packet->pts = number;
    Packet->dts = AV_NOPTS_VALUE;
    const int sent = avcodec_send_packet(Context, Packet);
    if (sent == AVERROR(EAGAIN))
        return false;
    if (sent < 0)
        ++RefusedUnits;
    return true;
}

void TPictureDecoder::SendEnd()
{
    avcodec_send_packet(Context, nullptr);
}

bool TPictureDecoder::Receive(TDecodedFrame& frame)
{
    for (;;) {
        av_frame_unref(Frame);
        const int received = avcodec_receive_frame(Context, Frame);
        if (received < 0)
            return false;
        // Only 8-bit luma planes are measured: MPEG-2 has no other.
        if (Frame->data[0] == nullptr || Frame->width <= 0 || Frame->height <= 0)
            continue;
        frame = Describe(Frame);
        return true;
    }
}

TFrameRef TPictureDecoder::Reference() const
{
    TFrameRef reference;
    reference.Frame = av_frame_clone(Frame);
    if (reference.Frame == nullptr)
        throw std::bad_alloc();
    reference.Described = Describe(reference.Frame);
    return reference;
}

TFrameRef::~TFrameRef()
{
    av_frame_free(&Frame);
}

TFrameRef& TFrameRef::operator=(TFrameRef&& other) noexcept
{
    if (this != &other) {
        av_frame_free(&Frame);
        Frame = other.Frame;
        Described = other.Described;
        other.Frame = nullptr;
    }
    return *this;
}

void TPictureDecoder::Reset()
{
    avcodec_flush_buffers(Context);
    av_frame_unref(Frame);
}

} // namespace Telvarin
