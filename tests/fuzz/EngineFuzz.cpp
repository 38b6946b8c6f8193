// Whole-engine fuzz target: arbitrary bytes split into one to three files,
// analysed from construction through Step() until the end of the stream or
// a refusal, with everything the window reads read after each step. Built
// twice: fuzz_engine takes the bytes as they are (small inputs, many of them
// per second); fuzz_engine_runs (TELVARIN_FUZZ_EXPAND_RUNS) expands the run
// pairs of the input (FuzzInput.h) into long runs of 0x00 or 0xFF, the
// stuffing and extra_information_picture of hostile streams, under limits of
// its own.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScratchFiles.h"
#include "analysis/TelvarinReader.h"
#include "stream/Demux.h"
#include "syntax/Faults.h"
#include "syntax/HeaderBytes.h"

#ifdef TELVARIN_FUZZ_TEXTS
#include "syntax/PictureHeader.h"
#include "text/ProgressText.h"
#endif

using namespace Telvarin;

namespace {

constexpr std::uint8_t SequenceHeaderCode[] = {0x00, 0x00, 0x01, 0xB3};
constexpr std::uint8_t PictureStartCode[] = {0x00, 0x00, 0x01, 0x00};
constexpr std::uint8_t ExtensionStartCode[] = {0x00, 0x00, 0x01, 0xB5};
constexpr std::size_t SequenceExtensionTail = 10; // 00 00 01 B5, e, x1..x5
constexpr std::size_t SmallestSequenceHeaderBytes = 4 + 8 + SequenceExtensionTail;
constexpr std::size_t SmallestPictureHeaderBytes = 4 + 4 + 4 + 5;
constexpr std::size_t StartCodeLength = 4;
constexpr std::uint16_t SequenceBitsUsed = 0x0FFF;
constexpr std::uint32_t PictureBitsUsed = 0x003FFFFF;

// Keeps the compiler from dropping reads whose values nothing else uses.
volatile std::uint64_t Sink;

bool StartsWith(const std::vector<std::uint8_t>& bytes, const std::uint8_t (&prefix)[StartCodeLength])
{
    return bytes.size() >= StartCodeLength && std::memcmp(bytes.data(), prefix, StartCodeLength) == 0;
}

void CheckPicture(const TPictureHeader& picture)
{
    FUZZ_CHECK(StartsWith(picture.HeaderBytes, PictureStartCode));
    FUZZ_CHECK(picture.HeaderBytes.size() >= SmallestPictureHeaderBytes);
    FUZZ_CHECK(picture.HeaderBytes.size() <= HeaderBytesLimit);
    FUZZ_CHECK(picture.HeaderBytesNotKept == 0 || picture.HeaderBytes.size() == HeaderBytesLimit);
    FUZZ_CHECK(picture.extension_start_code_identifier == 8);
    FUZZ_CHECK((picture.Faults & ~PictureBitsUsed) == 0);
    // A lone-field mark goes only on a field of that parity.
    FUZZ_CHECK(!(picture.Faults & pcTopFieldAlone) || picture.picture_structure == TopField);
    FUZZ_CHECK(!(picture.Faults & pcBottomFieldAlone) || picture.picture_structure == BottomField);
}

void CheckSequence(const TSequenceHeader& sequence)
{
    FUZZ_CHECK(StartsWith(sequence.HeaderBytes, SequenceHeaderCode));
    FUZZ_CHECK(sequence.HeaderBytes.size() >= SmallestSequenceHeaderBytes);
    FUZZ_CHECK(sequence.HeaderBytes.size() <= HeaderBytesLimit);
    // The copy ends with the extension parsed, unless it was full before.
    if (sequence.HeaderBytesNotKept == 0)
        FUZZ_CHECK(std::memcmp(sequence.HeaderBytes.data() + sequence.HeaderBytes.size() - SequenceExtensionTail,
                               ExtensionStartCode, StartCodeLength) == 0);
    else
        FUZZ_CHECK(sequence.HeaderBytes.size() == HeaderBytesLimit);
    FUZZ_CHECK(sequence.Pictures.size() <= PicturesKeptLimit);
    FUZZ_CHECK(sequence.extension_start_code_identifier == 1);
    FUZZ_CHECK((sequence.Faults & ~SequenceBitsUsed) == 0);
    FUZZ_CHECK(((sequence.Faults & sqNoPictures) != 0) == sequence.Pictures.empty());

    bool anyErrors = PictureHasErrors(sequence.PicturesNotKept.Faults);
    bool anyGlitchesOnly = PictureHasGlitchesOnly(sequence.PicturesNotKept.Faults);
    for (const TPictureHeader& picture : sequence.Pictures) {
        CheckPicture(picture);
        anyErrors = anyErrors || PictureHasErrors(picture.Faults);
        anyGlitchesOnly = anyGlitchesOnly || PictureHasGlitchesOnly(picture.Faults);
    }
    FUZZ_CHECK(((sequence.Faults & sqPictureErrors) != 0) == anyErrors);
    FUZZ_CHECK(((sequence.Faults & sqPictureGlitches) != 0) == anyGlitchesOnly);
}

// A key that orders histogram values and holds every member of the value, so
// that duplicates are found by sorting the keys: a histogram holds up to a
// few hundred entries and is checked after every step, and comparing every
// pair took most of the target's time.
std::uint64_t OrderKey(const std::pair<unsigned int, unsigned int>& size)
{
    return static_cast<std::uint64_t>(size.first) << 32 | size.second;
}

auto OrderKey(const TCadence& cadence)
{
    return std::make_tuple(cadence.CodingTypeBit0, cadence.CodingTypeBit1, cadence.StructureBit0, cadence.StructureBit1,
                           cadence.ProgressiveFrame, cadence.RepeatFirstField, cadence.TopFieldFirst,
                           cadence.ProgressiveSequence);
}

template <typename T> std::uint64_t CheckHistogram(const THistogram<T>& histogram)
{
    FUZZ_CHECK(histogram.Entries.size() <= histogram.MaxSize);
    std::uint64_t total = histogram.OtherCount;
    std::uint32_t previous = CounterLimit;
    using TKey = decltype(OrderKey(std::declval<const T&>()));
    static std::vector<std::pair<TKey, const T*>> keys; // kept from one check to the next
    keys.clear();
    for (const auto& [value, count] : histogram.Entries) {
        FUZZ_CHECK(count >= 1);
        FUZZ_CHECK(count <= previous);
        previous = count;
        total += count;
        keys.emplace_back(OrderKey(value), &value);
    }
    std::sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FUZZ_CHECK(std::adjacent_find(keys.begin(), keys.end(),
                                  [](const auto& a, const auto& b) { return *a.second == *b.second; }) == keys.end());
    return total;
}

void CheckStatistics(const TStatistics& statistics)
{
    FUZZ_CHECK(statistics.SequencesWithoutErrors <= statistics.Sequences);
    FUZZ_CHECK(statistics.PicturesWithoutErrors <= statistics.Pictures);
    FUZZ_CHECK(statistics.Frames <= statistics.Pictures);
    FUZZ_CHECK(statistics.FramesWithoutErrors <= statistics.PicturesWithoutErrors);
    FUZZ_CHECK(statistics.ProgressiveSequences <= statistics.SequencesWithoutErrors);
    FUZZ_CHECK(statistics.ProgressiveFrames <= statistics.PicturesWithoutErrors);
    FUZZ_CHECK((statistics.SequenceFaults & ~SequenceBitsUsed) == 0);
    FUZZ_CHECK((statistics.PictureFaults & ~PictureBitsUsed) == 0);

    std::uint64_t aspectRatios = 0;
    for (std::uint32_t count : statistics.AspectRatios)
        aspectRatios += count;
    std::uint64_t frameRates = 0;
    for (std::uint32_t count : statistics.FrameRates)
        frameRates += count;
    FUZZ_CHECK(aspectRatios == statistics.SequencesWithoutErrors);
    FUZZ_CHECK(frameRates == statistics.SequencesWithoutErrors);
    FUZZ_CHECK(CheckHistogram(statistics.Sizes) == statistics.SequencesWithoutErrors);
    FUZZ_CHECK(CheckHistogram(statistics.Cadences) <= statistics.SequencesWithoutErrors);
}

// Reads what the progress panel, the Summary, the viewers and the cadence
// grid read after a step.
void ReadAsWindow(const TTelvarinReader& engine)
{
    std::uint64_t sum = static_cast<std::uint64_t>(engine.CurrentFileIndex()) + engine.CurrentFilePosition();
    const TStatistics& statistics = engine.Statistics;
    sum += statistics.Sequences + statistics.Pictures + statistics.Frames + statistics.SequencesWithoutErrors +
           statistics.PicturesWithoutErrors + statistics.FramesWithoutErrors + statistics.ProgressiveSequences +
           statistics.ProgressiveFrames + statistics.SequenceFaults + statistics.PictureFaults;
    for (const auto& [size, count] : statistics.Sizes.Entries)
        sum += size.first + size.second + count;
    sum += statistics.Sizes.OtherCount + statistics.Cadences.OtherCount;
    for (const auto& [cadence, count] : statistics.Cadences.Entries)
        sum += cadence.CodingTypeBit0 + cadence.CodingTypeBit1 + cadence.StructureBit0 + cadence.StructureBit1 +
               cadence.ProgressiveFrame + cadence.RepeatFirstField + cadence.TopFieldFirst +
               cadence.ProgressiveSequence + count;
    for (const TSequenceHeader& sequence : engine.Sequences) {
        sum += sequence.SequenceNumber + sequence.horizontal_size + sequence.vertical_size + sequence.bit_rate;
        for (std::uint8_t byte : sequence.HeaderBytes)
            sum += byte;
        for (const TPictureHeader& picture : sequence.Pictures) {
            sum += picture.temporal_reference + picture.picture_structure + picture.Faults;
            for (std::uint8_t byte : picture.HeaderBytes)
                sum += byte;
        }
    }
    Sink = Sink + sum;
}

// The Qt-free texts of the progress panel, the Summary and the viewers, built
// once the run is over: they depend only on what ReadAsWindow reads.
void BuildWindowTexts(const TTelvarinReader& engine)
{
#ifdef TELVARIN_FUZZ_TEXTS
    const TSummaryTexts texts = BuildSummaryTexts(engine.Statistics);
    std::uint64_t sum = texts.SummaryLines.size() + texts.FaultLines.size();
    sum += static_cast<std::uint64_t>(texts.CadenceRowCount);
    // A record's fault list depends on its fault bits alone, so each set of
    // bits is listed once: listing it for every picture only repeated the
    // same strings (most of the target's allocations) and made the number of
    // pictures a feature of the texts.
    static std::vector<std::uint32_t> sequenceFaults; // kept from one input to the next
    static std::vector<std::uint32_t> pictureFaults;
    sequenceFaults.clear();
    pictureFaults.clear();
    for (const TSequenceHeader& sequence : engine.Sequences) {
        sequenceFaults.push_back(sequence.Faults);
        for (const TPictureHeader& picture : sequence.Pictures)
            pictureFaults.push_back(picture.Faults);
    }
    for (std::vector<std::uint32_t>* faults : {&sequenceFaults, &pictureFaults}) {
        std::sort(faults->begin(), faults->end());
        faults->erase(std::unique(faults->begin(), faults->end()), faults->end());
    }
    for (std::uint32_t faults : sequenceFaults)
        sum += ListSequenceFaults(static_cast<std::uint16_t>(faults)).size();
    for (std::uint32_t faults : pictureFaults)
        sum += ListPictureFaults(faults).size();
    Sink = Sink + sum;
#else
    (void)engine;
#endif
}

// What a user may be told when a run stops or cannot start: the input ends,
// a file cannot be opened or read, or the files are no video stream the
// engine reads (a container without video, scrambled video). Anything else
// (an internal guard, an allocation failure) is a finding.
bool IsUserRefusal(const std::exception& error)
{
    return dynamic_cast<const file_eof_error*>(&error) != nullptr ||
           dynamic_cast<const file_empty_error*>(&error) != nullptr ||
           dynamic_cast<const file_open_error*>(&error) != nullptr ||
           dynamic_cast<const file_read_error*>(&error) != nullptr ||
           dynamic_cast<const container_error*>(&error) != nullptr ||
           dynamic_cast<const scrambled_video_error*>(&error) != nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::TEngineInput input;
    if (size > Fuzz::EngineMaxInput || !Fuzz::DecodeEngineInput(data, size, input))
        return 0;

    static const char* const ScratchNames[Fuzz::EngineMaxFiles] = {"engine-0.m2v", "engine-1.m2v", "engine-2.m2v"};
    std::vector<std::string> names;
    std::size_t begin = 0;
#ifdef TELVARIN_FUZZ_EXPAND_RUNS
    std::size_t runBudget = Fuzz::ExpandedMaxStream;
#endif
    for (std::size_t i = 0; i < input.FileCount; ++i) {
        const std::size_t end = i + 1 < input.FileCount ? input.Cuts[i] : input.StreamSize;
#ifdef TELVARIN_FUZZ_EXPAND_RUNS
        names.push_back(Fuzz::WriteScratchFileWithRuns(ScratchNames[i], input.Stream + begin, end - begin, runBudget));
#else
        names.push_back(Fuzz::WriteScratchFile(ScratchNames[i], input.Stream + begin, end - begin));
#endif
        begin = end;
    }

    if (input.StepSize == 0) {
        try {
            TTelvarinReader engine(names, input.StepSize);
            FUZZ_CHECK(!"step size 0 accepted");
        }
        catch (const std::invalid_argument& error) {
            FUZZ_CHECK(std::string(error.what()) == "step size 0");
        }
        return 0;
    }

    std::unique_ptr<TTelvarinReader> engine;
    try {
        engine = std::make_unique<TTelvarinReader>(names, input.StepSize);
    }
    catch (const std::exception& error) {
        // No sequence_header_code, an empty file on the way to it, or files
        // the probe refuses. Any other exception is a finding.
        FUZZ_CHECK(IsUserRefusal(error));
        return 0;
    }
    FUZZ_CHECK(engine->CurrentFileIndex() >= 0);
    FUZZ_CHECK(engine->Sequences.empty());
    FUZZ_CHECK(engine->Statistics.Sequences == 0);

    // Every sequence closed by a step that goes on takes at least one start
    // code, so more steps than this mean the engine no longer advances.
    const std::size_t maxSteps = input.StreamSize / StartCodeLength + 2;
    std::uint64_t closed = 0;
    bool finished = false;
    for (std::size_t steps = 0; !finished; ++steps) {
        FUZZ_CHECK(steps <= maxSteps);
        bool end = false;
        bool threw = false;
        try {
            end = engine->Step();
        }
        catch (const std::exception& error) {
            FUZZ_CHECK(IsUserRefusal(error));
            threw = true;
        }
        finished = end || threw;

        FUZZ_CHECK(engine->Sequences.size() <= input.StepSize);
        FUZZ_CHECK(finished || engine->Sequences.size() == input.StepSize);
        FUZZ_CHECK(engine->CurrentFileIndex() >= 0);
        FUZZ_CHECK(static_cast<std::size_t>(engine->CurrentFileIndex()) < input.FileCount);
        FUZZ_CHECK(engine->CurrentFilePosition() >= 0);
        for (std::size_t i = 0; i < engine->Sequences.size(); ++i) {
            const TSequenceHeader& sequence = engine->Sequences[i];
            FUZZ_CHECK(sequence.SequenceNumber == closed + i);
            FUZZ_CHECK((sequence.Faults & ~engine->Statistics.SequenceFaults) == 0);
            CheckSequence(sequence);
        }
        closed += engine->Sequences.size();
        FUZZ_CHECK(engine->Statistics.Sequences == closed);
        CheckStatistics(engine->Statistics);
        ReadAsWindow(*engine);
    }
    BuildWindowTexts(*engine);
    return 0;
}
