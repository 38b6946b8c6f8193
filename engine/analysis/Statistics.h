// Run-wide counters, fault unions and histograms of an analysis.
#pragma once

#include <cstdint>
#include <utility>

#include "Cadence.h"
#include "Histogram.h"
#include "syntax/FrameRate.h"

namespace Telvarin {

struct TSequenceHeader;
struct TPictureHeader;

// Whether the picture starts a frame: a top field or a frame picture.
bool StartsFrame(const TPictureHeader& picture);

inline constexpr std::uint32_t SizeHistogramMaxSize = 200;
inline constexpr std::uint32_t SizeHistogramDumpSize = 50;
inline constexpr std::uint32_t CadenceHistogramMaxSize = 400;
inline constexpr std::uint32_t CadenceHistogramDumpSize = 100;
inline constexpr unsigned AspectRatioCount = 5;            // aspect_ratio_information 0..4
inline constexpr unsigned FrameRateCount = FrameRateCodes; // frame_rate_code 0..8

class TStatistics {
public:
    std::uint32_t Sequences = 0;
    std::uint32_t Pictures = 0;
    std::uint32_t Frames = 0;
    std::uint32_t SequencesWithoutErrors = 0;
    std::uint32_t PicturesWithoutErrors = 0;
    std::uint32_t FramesWithoutErrors = 0;
    std::uint32_t ProgressiveSequences = 0;
    std::uint32_t ProgressiveFrames = 0;
    std::uint32_t AspectRatios[AspectRatioCount] = {};
    std::uint32_t FrameRates[FrameRateCount] = {};
    THistogram<std::pair<unsigned int, unsigned int>> Sizes{SizeHistogramMaxSize, SizeHistogramDumpSize};
    THistogram<TCadence> Cadences{CadenceHistogramMaxSize, CadenceHistogramDumpSize};
    std::uint16_t SequenceFaults = 0;
    std::uint32_t PictureFaults = 0;
    // Bytes of zero stuffing or extra_information_picture that the headers'
    // raw copies did not keep, and pictures that the sequences' records did
    // not keep (all of them were parsed and counted).
    std::uint64_t HeaderBytesNotKept = 0;
    std::uint64_t PicturesNotKept = 0;

    TStatistics() = default;
    TStatistics(const TStatistics&) = delete;
    TStatistics& operator=(const TStatistics&) = delete;

    // Numbers the closed sequence (SequenceNumber) and counts it.
    void AddSequence(TSequenceHeader& sequence);
};

} // namespace Telvarin
