// The pictures against their flags: every picture is decoded (ISO/IEC
// 13818-2 through libavcodec), the fields of each displayed frame are
// compared with their neighbours, and votes over windows of frames say what
// the pictures show: which field comes first, progressive frames, film
// carried as telecined video, or no evidence either way. Where that
// disagrees with top_field_first, progressive_frame or progressive_sequence,
// a finding says where and how to mend it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Timeline.h"
#include "stream/ContainerProbe.h"

namespace Telvarin {

enum class TContentMode : std::uint8_t {
    Full,  // every picture decoded
    Quick, // one group of pictures in four, and the groups around every change
};
// "full", "quick"
const char* ContentModeName(TContentMode mode);

// What the pictures of a segment show.
enum class TContent : std::uint8_t {
    Tff,          // interlaced (or field-shifted progressive), top field first
    Bff,          // the same, bottom field first
    Progressive,  // both fields of each frame from one instant
    HardPulldown, // film telecined into interlaced frames (3:2 pulldown coded as video)
    NoEvidence,   // stills, fades, black: nothing moves enough to tell
};
inline constexpr std::size_t ContentKinds = 5;
// "tff", "bff", "progressive", "hard-pulldown", "no-evidence"
const char* ContentName(TContent content);

// Which field comes first: in the pictures, or as the flags show them.
enum class TFieldFirst : std::uint8_t { None, Top, Bottom };

// What the flags of a segment's pictures say.
enum class TFlagged : std::uint8_t {
    Tff,         // interlaced frames (or field pairs), top field first
    Bff,         // bottom field first
    Progressive, // progressive_frame 1, or a progressive sequence
    Mixed,       // no one of them over nine tenths of the pictures
};
// "tff", "bff", "progressive", "mixed"
const char* FlaggedName(TFlagged flagged);

struct TContentSegment {
    TTimelinePlace First; // its first picture
    std::uint64_t Pictures = 0;
    TContent Content = TContent::NoEvidence;
    // Tff, Bff and HardPulldown: the field that comes first in the pictures.
    TFieldFirst FieldFirst = TFieldFirst::None;
    // Tff and Bff: progressive frames coded with their fields shifted across
    // frame boundaries; their field order matters as interlaced video's does.
    bool FieldShifted = false;
    // HardPulldown: the frame of the 3:2 cycle (0 to 4) that the segment's
    // first frame is; frame 0 of a cycle is the first of its three clean frames.
    std::uint32_t CadencePhase = 0;
    TFlagged Flags = TFlagged::Mixed;
    // The share of its frames that could vote (moving, decoded, no scene cut).
    double Usable = 0;
    // The share of the votes cast that agree with Content.
    double Confidence = 0;
};

enum class TFindingKind : std::uint8_t {
    FieldOrder,                   // the pictures' first field is not the one the flags show first
    InterlacedFlaggedProgressive, // combed pictures flagged progressive
    ProgressiveFlaggedInterlaced, // progressive pictures flagged interlaced (information)
    HardPulldown,                 // film carried as telecined interlaced video (information)
};
inline constexpr std::size_t FindingKinds = 4;
// "field-order", "interlaced-flagged-progressive",
// "progressive-flagged-interlaced", "hard-pulldown"
const char* FindingKindName(TFindingKind kind);

struct TContentFinding {
    TFindingKind Kind = TFindingKind::FieldOrder;
    TTimelinePlace First; // its first picture
    std::uint64_t Pictures = 0;
    std::string Details;
    // The telvarin-fix operation that mends it ("--field-order auto"), empty
    // where the flags cannot say what the pictures show.
    std::string Mend;
};

// The measurements of one displayed frame (a frame picture, or the pair of
// field pictures the decoder puts together), on the luma of the active
// picture. A comb value is the mean combing of two fields woven into one
// frame: small when they show one instant, growing with the motion between
// them. -1: not measured (no neighbour decoded).
struct TFrameEvidence {
    std::uint64_t Picture = 0;     // its first picture's number in display order
    std::uint8_t PictureCount = 1; // 2 for a pair of field pictures
    TLocation Location;            // where its first picture's start code begins
    float Intra = -1;              // its own top and bottom field
    float TopFirstPair = -1;       // its bottom field with the next frame's top field
    float BottomFirstPair = -1;    // its top field with the next frame's bottom field
    float TopChange = -1;          // its top field against the previous frame's
    float BottomChange = -1;       // its bottom field against the previous frame's
    bool SceneCut = false;
    // What the flags say of it.
    TFieldFirst FlagFirst = TFieldFirst::None; // None: shown as a progressive frame
    bool FlagProgressive = false;              // progressive_frame 1 or a progressive sequence
    bool FlagRepeat = false;                   // repeat_first_field
};

struct TContentResult {
    TContentMode Mode = TContentMode::Full;
    std::uint64_t PicturesShown = 0;      // pictures the flag analysis showed
    std::uint64_t PicturesDecoded = 0;    // pictures decoded and measured
    std::uint64_t PicturesNotDecoded = 0; // corrupt, or missing their references
    double NoiseFloor = 0;                // the still field's change, estimated on the stream
    std::vector<TContentSegment> Segments;
    std::vector<TContentFinding> Findings;
    std::vector<TFrameEvidence> Frames; // every frame measured, in display order
    // Empty when the check ran to its end; otherwise why it did not.
    std::string Failure;
    bool Stopped = false; // the stop flag ended it
};

struct TContentOptions {
    TContentMode Mode = TContentMode::Full;
    std::uint32_t Stream = AnyVideoStream; // a PID or stream_id of a container
    // The files as the caller probed them for Stream; empty: probed here.
    std::optional<TContainerProbe> Probe;
    bool ThroughEndCodes = false;
    // Set from another thread to end the check early (Stopped in the result).
    const std::atomic<bool>* Stop = nullptr;
    // Called now and then with the pictures decoded so far and the pictures
    // to decode; from the caller's thread.
    std::function<void(std::uint64_t done, std::uint64_t total)> Progress;
};

// Runs the flag analysis for the places of the pictures, then decodes and
// measures them. Never throws for anything in the files: what could not be
// read or decoded is in the result.
TContentResult CheckContent(const std::vector<std::string>& files, const TContentOptions& options);

// One decoded frame's luma, rows of Width bytes.
struct TLumaPicture {
    std::uint64_t Picture = 0; // the first picture it shows, in display order
    int Width = 0;
    int Height = 0;
    std::vector<std::uint8_t> Luma;
};

// Decodes the frame that shows picture number picture (display order, as
// the timeline numbers pictures), starting from the intra pictures before it.
// Empty when there is no such picture or it cannot be decoded.
std::optional<TLumaPicture> DecodePictureAt(const std::vector<std::string>& files, const TContentOptions& options,
                                            std::uint64_t picture);

// Is the content check part of this build (libavcodec linked)?
bool ContentCheckAvailable();

} // namespace Telvarin
