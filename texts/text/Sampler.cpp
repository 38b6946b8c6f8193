/*
 * Decides which closed sequences stay in the sample and under which letter. CollectSequences asks
 * Classify about each entry of a step; Classify settles the last and the first sequence itself and
 * leaves the others to ClassifyByFaults. Quotas and seen fault sets carry over from call to call,
 * so steps must come in stream order and a used sampler needs Reset before another run.
 */
#include "Sampler.h"

#include "syntax/Faults.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {

bool SequenceIsProgressive(const TSequenceHeader& sequence)
{
    if (sequence.progressive_sequence || sequence.PicturesNotKept.ProgressiveFrames > 0)
        return true;
    for (const TPictureHeader& picture : sequence.Pictures)
        if (picture.progressive_frame)
            return true;
    return false;
}

void TSampler::Reset()
{
    *this = TSampler{};
}

std::vector<TKeptSample> TSampler::CollectSequences(const std::vector<TSequenceHeader>& sequences, bool final)
{
    std::vector<TKeptSample> kept;
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        // Only the final entry of the final step counts as last, so an empty final step gives no
        // 'Z'.
        const bool last = final && i + 1 == sequences.size();
        if (const char letter = Classify(sequences[i], last))
            kept.push_back({i, letter});
    }
    return kept;
}

char TSampler::Classify(const TSequenceHeader& sequence, bool last)
{
    // Returns before any counter changes, and wins over 'A' when the run has a single sequence.
    if (last)
        return LastLetter;
    if (FirstQuota > 0) {
        // The first sequence leaves the seen sets alone, so its faults still count as new later.
        --FirstQuota;
        return FirstLetter;
    }
    return ClassifyByFaults(sequence);
}

char TSampler::ClassifyByFaults(const TSequenceHeader& sequence)
{
    // New kinds of fault, judged against the sets as they were before this
    // sequence.
    bool newError = (sequence.Faults & SequenceErrorMask & ~SeenSequenceFaults) != 0;
    bool newGlitch = (sequence.Faults & SequenceGlitchMask & ~SeenSequenceFaults) != 0;
    std::uint32_t pictureFaults = sequence.PicturesNotKept.Faults;
    for (const TPictureHeader& picture : sequence.Pictures)
        pictureFaults |= picture.Faults;
    newError = newError || (pictureFaults & PictureErrorMask & ~SeenPictureFaults) != 0;
    newGlitch = newGlitch || (pictureFaults & PictureGlitchMask & ~SeenPictureFaults) != 0;

    // A new kind sets the window back to 10; the quota still caps the run at 400.
    if (newError)
        ErrorWindow = ErrorWindowStart;
    if (newGlitch)
        GlitchWindow = GlitchWindowStart;
    SeenSequenceFaults |= sequence.Faults;
    SeenPictureFaults |= pictureFaults;

    const bool progressive = SequenceIsProgressive(sequence);
    const bool clean = sequence.Faults == 0;

    if (ErrorQuota > 0 && ErrorWindow > 0 && SequenceHasErrors(sequence.Faults)) {
        --ErrorQuota;
        --ErrorWindow;
        return ErrorLetter;
    }
    if (GlitchQuota > 0 && GlitchWindow > 0 && SequenceHasGlitchesOnly(sequence.Faults)) {
        --GlitchQuota;
        --GlitchWindow;
        return GlitchLetter;
    }
    // A progressive sequence without sequence faults can use this quota and the next, 10 and 10
    // more; others only this one.
    if (ProgressiveQuota > 0 && progressive) {
        --ProgressiveQuota;
        return ProgressiveLetter;
    }
    if (CleanProgressiveQuota > 0 && progressive && clean) {
        --CleanProgressiveQuota;
        return ProgressiveLetter;
    }
    if (InterlacedQuota > 0 && !progressive) {
        --InterlacedQuota;
        return InterlacedLetter;
    }
    if (CleanInterlacedQuota > 0 && !progressive && clean) {
        --CleanInterlacedQuota;
        return InterlacedLetter;
    }
    return 0;
}

} // namespace Telvarin
