// What the pictures show, decided from the measurements of their frames:
// each frame votes, windows of frames decide by their votes, and runs of
// one decision become segments, placed on frame boundaries. Where a
// segment's pictures and their flags disagree, findings say where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "ContentCheck.h"

namespace Telvarin {

// What one frame's measurements say on their own.
enum class TFrameShape : std::uint8_t {
    None,        // no measurement tells
    Progressive, // its own two fields closest: one instant
    Interlaced,  // one pairing with the next frame far apart, the other close
    Shifted,     // its bottom (or top) field closest to the next frame's other field
};

struct TFrameVote {
    std::int8_t Order = 0; // +1 top field first, -1 bottom field first, 0 no vote
    TFrameShape Shape = TFrameShape::None;
    bool Still = false;          // no change above the noise floor
    bool RepeatsTop = false;     // its top field is the previous frame's again
    bool RepeatsBottom = false;  // its bottom field likewise
    bool VoteSuppressed = false; // its pairings reach across a scene cut
};

struct TVerdictSegment {
    std::size_t FirstFrame = 0; // index into the frames
    std::size_t EndFrame = 0;   // one past its last frame
    TContent Content = TContent::NoEvidence;
    TFieldFirst FieldFirst = TFieldFirst::None;
    bool FieldShifted = false;
    std::uint32_t CadencePhase = 0;
    double Usable = 0;
    double Confidence = 0;
};

struct TVerdictFinding {
    TFindingKind Kind = TFindingKind::FieldOrder;
    std::size_t FirstFrame = 0;
    std::size_t EndFrame = 0;
    std::size_t Segment = 0; // the segment it lies in
};

struct TVerdict {
    double NoiseFloor = 0;
    std::vector<TFrameVote> Votes; // one per frame
    std::vector<TVerdictSegment> Segments;
    std::vector<TVerdictFinding> Findings;
};

// Frames closer together than this in picture numbers are neighbours; the
// measurements of frames with a gap between them were not paired.
TVerdict DecideContent(std::span<const TFrameEvidence> frames);

// The rules, shared with the tests.
struct TVerdictRules {
    // Frames on each side of the one a window decides for.
    static constexpr std::size_t HalfWindow = 12;
    // A run of one decision shorter than this joins its neighbours.
    static constexpr std::size_t MinRunFrames = 15;
    // A window decides an order when at least this share of its order votes
    // agree and chance would give that less often than OrderChance.
    static constexpr double OrderShare = 0.7;
    static constexpr double OrderChance = 0.01;
    // A window decides progressive when this share of its shape votes say so.
    static constexpr double ProgressiveShare = 0.6;
    // Fewest votes a window decides on.
    static constexpr std::size_t MinVotes = 8;
    // A field repeats when it changed less than this share of the other
    // field and of the changes around it.
    static constexpr double RepeatShare = 0.3;
    // A scene cut: both fields changed more than this many times the changes
    // around them.
    static constexpr double CutFactor = 3.0;
    // Share of a window's 3:2 cycles that must show their repeated fields at
    // one phase for film.
    static constexpr double PulldownShare = 0.6;
};

// The chance that a fair coin gives at least k heads or at least k tails in
// n throws (two-sided binomial tail).
double TwoSidedChance(std::size_t k, std::size_t n);

} // namespace Telvarin
