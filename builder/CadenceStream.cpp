/*
 * Writes test sequences from pictures given in display order, and supplies ready lists of 3:2
 * pulldown frames. A list from PulldownFrames can go straight into DisplaySequence, which appends
 * the sequence header, its extension, a GOP header and then each picture to the caller's builder.
 * The builder is returned so that further calls can be chained.
 */
#include "CadenceStream.h"
#include "syntax/PictureHeader.h"

#include <array>

namespace Telvarin::Builder {

namespace {

// The four entries last 3 + 2 + 3 + 2 = 10 fields, the time of five interlaced frames, and each
// starts on the parity opposite to the last field before it.
struct PulldownFlags {
    std::uint32_t top_field_first;
    std::uint32_t repeat_first_field;
};
// T B T, B T, B T B, T B.
constexpr std::array<PulldownFlags, 4> PulldownCycle = {{{1, 1}, {0, 0}, {0, 1}, {1, 0}}};

} // namespace

StreamBuilder& DisplaySequence(StreamBuilder& b, const std::vector<DisplayPicture>& pictures, bool progressive_sequence)
{
    SequenceExtensionFields extension;
    extension.progressive_sequence = progressive_sequence ? 1 : 0;
    b.Sequence({}, extension).Gop();
    std::uint32_t frame = 0;
    bool firstFieldSeen = false;
    for (const DisplayPicture& picture : pictures) {
        PictureHeaderFields header;
        header.temporal_reference = frame;
        header.picture_coding_type = picture.picture_coding_type;
        PictureCodingExtensionFields coding;
        coding.picture_structure = picture.picture_structure;
        coding.progressive_frame = picture.progressive_frame;
        coding.repeat_first_field = picture.repeat_first_field;
        if (picture.picture_structure == FramePicture) {
            coding.top_field_first = picture.top_field_first;
            coding.frame_pred_frame_dct = picture.progressive_frame;
            coding.chroma_420_type = picture.progressive_frame;
        }
        else {
            coding.top_field_first = 0;
        }
        b.Picture(header, coding);
        // The next frame starts after a frame picture or a pair's second field.
        const bool secondField = picture.picture_structure != FramePicture && firstFieldSeen;
        // secondField must be worked out before this update, since both read the state left by the
        // previous picture. Two field pictures followed by a frame picture get temporal_reference
        // 0, 0 and 1.
        firstFieldSeen = picture.picture_structure != FramePicture && !firstFieldSeen;
        if (picture.picture_structure == FramePicture || secondField)
            ++frame;
    }
    return b;
}

std::vector<DisplayPicture> PulldownFrames(std::size_t count, std::size_t start)
{
    std::vector<DisplayPicture> frames;
    for (std::size_t i = 0; i < count; ++i) {
        // With start 2 the frames take entries 2, 3, 0, 1 and so on.
        const PulldownFlags& flags = PulldownCycle[(start + i) % PulldownCycle.size()];
        DisplayPicture picture;
        picture.picture_coding_type = i == 0 ? IntraCoded : PredictiveCoded;
        picture.progressive_frame = 1;
        picture.top_field_first = flags.top_field_first;
        picture.repeat_first_field = flags.repeat_first_field;
        frames.push_back(picture);
    }
    return frames;
}

} // namespace Telvarin::Builder
