#include "PictureDecoder.h"

#include <cstring>
#include <dlfcn.h>
#include <stdexcept>
#include <string>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/version.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/version.h>
}

namespace Telvarin {

namespace {

constexpr std::int64_t MaxPicturePixels = std::int64_t{4096} * 2304;

// libavcodec and libavutil are opened when the first decoder is made, not
// when the program starts: the flag check alone never pays for loading them
// and the hundred libraries they bring (tens of milliseconds and megabytes at
// every start of the report).
struct TLibav {
    decltype(&::av_log_set_level) av_log_set_level = nullptr;
    decltype(&::avcodec_find_decoder) avcodec_find_decoder = nullptr;
    decltype(&::avcodec_alloc_context3) avcodec_alloc_context3 = nullptr;
    decltype(&::av_frame_alloc) av_frame_alloc = nullptr;
    decltype(&::av_packet_alloc) av_packet_alloc = nullptr;
    decltype(&::avcodec_open2) avcodec_open2 = nullptr;
    decltype(&::av_packet_free) av_packet_free = nullptr;
    decltype(&::av_frame_free) av_frame_free = nullptr;
    decltype(&::avcodec_free_context) avcodec_free_context = nullptr;
    decltype(&::av_packet_unref) av_packet_unref = nullptr;
    decltype(&::av_new_packet) av_new_packet = nullptr;
    decltype(&::avcodec_send_packet) avcodec_send_packet = nullptr;
    decltype(&::avcodec_receive_frame) avcodec_receive_frame = nullptr;
    decltype(&::av_frame_unref) av_frame_unref = nullptr;
    decltype(&::av_frame_clone) av_frame_clone = nullptr;
    decltype(&::avcodec_flush_buffers) avcodec_flush_buffers = nullptr;
    std::string Error; // empty once every function was found
};

TLibav LoadLibav()
{
    TLibav libav;
    // The sonames of the major versions the build's headers describe.
    const std::string codecName = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
    const std::string utilName = "libavutil.so." + std::to_string(LIBAVUTIL_VERSION_MAJOR);
    void* codec = ::dlopen(codecName.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* util = codec != nullptr ? ::dlopen(utilName.c_str(), RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (codec == nullptr || util == nullptr) {
        const char* why = ::dlerror();
        libav.Error = std::string("libavcodec cannot be loaded: ") + (why != nullptr ? why : codecName);
        return libav;
    }
    const auto resolve = [&libav](void* library, auto& function, const char* name) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
        if (function == nullptr && libav.Error.empty())
            libav.Error = std::string("libavcodec lacks ") + name;
    };
    resolve(util, libav.av_log_set_level, "av_log_set_level");
    resolve(codec, libav.avcodec_find_decoder, "avcodec_find_decoder");
    resolve(codec, libav.avcodec_alloc_context3, "avcodec_alloc_context3");
    resolve(util, libav.av_frame_alloc, "av_frame_alloc");
    resolve(codec, libav.av_packet_alloc, "av_packet_alloc");
    resolve(codec, libav.avcodec_open2, "avcodec_open2");
    resolve(codec, libav.av_packet_free, "av_packet_free");
    resolve(util, libav.av_frame_free, "av_frame_free");
    resolve(codec, libav.avcodec_free_context, "avcodec_free_context");
    resolve(codec, libav.av_packet_unref, "av_packet_unref");
    resolve(codec, libav.av_new_packet, "av_new_packet");
    resolve(codec, libav.avcodec_send_packet, "avcodec_send_packet");
    resolve(codec, libav.avcodec_receive_frame, "avcodec_receive_frame");
    resolve(util, libav.av_frame_unref, "av_frame_unref");
    resolve(util, libav.av_frame_clone, "av_frame_clone");
    resolve(codec, libav.avcodec_flush_buffers, "avcodec_flush_buffers");
    return libav;
}

const TLibav& Libav()
{
    static const TLibav libav = LoadLibav();
    return libav;
}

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
    if (!Libav().Error.empty())
        throw std::runtime_error(Libav().Error);
    Libav().av_log_set_level(AV_LOG_QUIET);
    const AVCodec* codec = Libav().avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO);
    if (codec == nullptr)
        throw std::runtime_error("no MPEG-2 video decoder in libavcodec");
    Context = Libav().avcodec_alloc_context3(codec);
    Frame = Libav().av_frame_alloc();
    Packet = Libav().av_packet_alloc();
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
    if (Libav().avcodec_open2(Context, codec, nullptr) < 0) {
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
    Libav().av_packet_free(&Packet);
    Libav().av_frame_free(&Frame);
    Libav().avcodec_free_context(&Context);
}

bool TPictureDecoder::Send(const std::uint8_t* data, std::size_t size, std::int64_t number)
{
    Libav().av_packet_unref(Packet);
    if (Libav().av_new_packet(Packet, static_cast<int>(size)) < 0)
        throw std::bad_alloc();
    std::memcpy(Packet->data, data, size);
    Packet->pts = number;
    Packet->dts = AV_NOPTS_VALUE;
    const int sent = Libav().avcodec_send_packet(Context, Packet);
    if (sent == AVERROR(EAGAIN))
        return false;
    if (sent < 0)
        ++RefusedUnits;
    return true;
}

void TPictureDecoder::SendEnd()
{
    Libav().avcodec_send_packet(Context, nullptr);
}

bool TPictureDecoder::Receive(TDecodedFrame& frame)
{
    for (;;) {
        Libav().av_frame_unref(Frame);
        const int received = Libav().avcodec_receive_frame(Context, Frame);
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
    reference.Frame = Libav().av_frame_clone(Frame);
    if (reference.Frame == nullptr)
        throw std::bad_alloc();
    reference.Described = Describe(reference.Frame);
    return reference;
}

TFrameRef::~TFrameRef()
{
    if (Frame != nullptr)
        Libav().av_frame_free(&Frame);
}

TFrameRef& TFrameRef::operator=(TFrameRef&& other) noexcept
{
    if (this != &other) {
        if (Frame != nullptr)
            Libav().av_frame_free(&Frame);
        Frame = other.Frame;
        Described = other.Described;
        other.Frame = nullptr;
    }
    return *this;
}

void TPictureDecoder::Reset()
{
    Libav().avcodec_flush_buffers(Context);
    Libav().av_frame_unref(Frame);
}

} // namespace Telvarin
