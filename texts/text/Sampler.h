// Picks the sample of closed sequences that the Sequence Viewer keeps: the
// first sequence of a run, the last one of a finished run, sequences that
// show stream errors or glitches (more of them when a new kind appears), and
// a few progressive and interlaced ones with and without faults.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Telvarin {

struct TSequenceHeader;

// Start values of the sampler's counters.
inline constexpr std::uint32_t FirstQuotaStart = 1;
inline constexpr std::uint32_t ErrorQuotaStart = 400;
inline constexpr std::uint32_t ErrorWindowStart = 10;
inline constexpr std::uint32_t GlitchQuotaStart = 200;
inline constexpr std::uint32_t GlitchWindowStart = 10;
inline constexpr std::uint32_t ProgressiveQuotaStart = 10;
inline constexpr std::uint32_t CleanProgressiveQuotaStart = 10;
inline constexpr std::uint32_t InterlacedQuotaStart = 10;
inline constexpr std::uint32_t CleanInterlacedQuotaStart = 10;

// Letters of the kept sequences, shown in front of "Sequence".
inline constexpr char FirstLetter = 'A';
inline constexpr char LastLetter = 'Z';
inline constexpr char ErrorLetter = 'E';
inline constexpr char GlitchLetter = 'G';
inline constexpr char ProgressiveLetter = 'P';
inline constexpr char InterlacedLetter = 'I';

// A sequence counts as progressive when progressive_sequence is set or any
// of its pictures, kept in its record or not, has progressive_frame set.
bool SequenceIsProgressive(const TSequenceHeader& sequence);

// One sequence to keep: its index in the step's list and its letter.
struct TKeptSample {
    std::size_t Index;
    char Letter;

    friend bool operator==(const TKeptSample&, const TKeptSample&) = default;
};

class TSampler {
public:
    std::uint32_t FirstQuota = FirstQuotaStart;
    std::uint32_t ErrorQuota = ErrorQuotaStart;
    std::uint32_t ErrorWindow = ErrorWindowStart;
    std::uint32_t GlitchQuota = GlitchQuotaStart;
    std::uint32_t GlitchWindow = GlitchWindowStart;
    std::uint16_t SeenSequenceFaults = 0;
    std::uint32_t SeenPictureFaults = 0;
    std::uint32_t ProgressiveQuota = ProgressiveQuotaStart;
    std::uint32_t CleanProgressiveQuota = CleanProgressiveQuotaStart;
    std::uint32_t InterlacedQuota = InterlacedQuotaStart;
    std::uint32_t CleanInterlacedQuota = CleanInterlacedQuotaStart;

    // Every counter back to its start value, for a fresh run.
    void Reset();

    // The sequences of one step to keep, in order. final is set after the
    // step that ended the stream (or threw): its last sequence is kept as
    // 'Z' whatever the counters say.
    std::vector<TKeptSample> CollectSequences(const std::vector<TSequenceHeader>& sequences, bool final);

    // The letter for one sequence, or 0 when it is not kept; updates the
    // counters and seen fault sets. last: the final sequence of the run.
    char Classify(const TSequenceHeader& sequence, bool last);

private:
    char ClassifyByFaults(const TSequenceHeader& sequence);
};

} // namespace Telvarin
