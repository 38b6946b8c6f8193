// Run-wide counters, fault unions and histograms of an analysis.
#include "Statistics.h"

#include "syntax/Faults.h"
#include "syntax/SequenceHeader.h"

namespace Telvarin {

namespace {

// picture_structure (ISO/IEC 13818-2, 6.3.10): 1 top field, 2 bottom field,
// 3 frame. An odd value starts a frame: a top field or a frame picture.
constexpr std::uint32_t PictureStructureOddBit = 0x1;

// Codes beyond the named ones are counted at index 0, with the forbidden code.
constexpr unsigned CountIndex(std::uint32_t code, unsigned count)
{
    return code < count ? code : 0;
}

} // namespace

bool StartsFrame(const TPictureHeader& picture)
{
    return (picture.picture_structure & PictureStructureOddBit) != 0;
}

void TStatistics::AddSequence(TSequenceHeader& sequence)
{
    sequence.SequenceNumber = Sequences;
    Increment(Sequences);
    SequenceFaults |= sequence.Faults;

    for (const TPictureHeader& picture : sequence.Pictures) {
        Increment(Pictures);
        PictureFaults |= picture.Faults;
        if (StartsFrame(picture))
            Increment(Frames);
        HeaderBytesNotKept += picture.HeaderBytesNotKept;
    }
    const TPicturesNotKept& notKept = sequence.PicturesNotKept;
    AddSaturating(Pictures, notKept.Count);
    PictureFaults |= notKept.Faults;
    AddSaturating(Frames, notKept.Frames);
    HeaderBytesNotKept += sequence.HeaderBytesNotKept + notKept.HeaderBytesNotKept;
    PicturesNotKept += notKept.Count;

    // A sequence with stream errors counts no further.
    if (SequenceHasErrors(sequence.Faults))
        return;

    Increment(SequencesWithoutErrors);
    if (sequence.progressive_sequence)
        Increment(ProgressiveSequences);

    for (const TPictureHeader& picture : sequence.Pictures) {
        Increment(PicturesWithoutErrors);
        if (picture.progressive_frame)
            Increment(ProgressiveFrames);
        if (StartsFrame(picture))
            Increment(FramesWithoutErrors);
    }
    AddSaturating(PicturesWithoutErrors, notKept.Count);
    AddSaturating(ProgressiveFrames, notKept.ProgressiveFrames);
    AddSaturating(FramesWithoutErrors, notKept.Frames);

    Increment(AspectRatios[CountIndex(sequence.aspect_ratio_information, AspectRatioCount)]);
    Increment(FrameRates[CountIndex(sequence.frame_rate_code, FrameRateCount)]);
    Sizes.Add({sequence.horizontal_size, sequence.vertical_size});

    TCadence cadence;
    if (AnalyseCadence(cadence, sequence))
        Cadences.Add(cadence);
}

} // namespace Telvarin
