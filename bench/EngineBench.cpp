// Throughput of the engine over a long generated stream held in the page
// cache: the whole analysis, and below it the byte source alone.
//
// The stream is TELVARIN_BENCH_STREAM when that names a file; otherwise a
// 300 MiB stream shaped like a real encoder's (a slice per macroblock row,
// random slice data with start-code emulation removed) is generated once to
// the temporary folder and reused.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "StreamBuilder.h"
#include "StreamGenerator.h"
#include "analysis/TelvarinReader.h"
#include "stream/FileReader.h"
#include "stream/StartCodeScan.h"
#include "stream/StartCodes.h"
#include "syntax/PictureHeader.h"
#include "syntax/SequenceHeader.h"

namespace {

constexpr std::uint64_t BenchStreamBytes = std::uint64_t{300} << 20;
constexpr std::size_t WarmReadBytes = std::size_t{1} << 20;

// Reads the file once so that the runs measure the engine, not the disk.
void WarmCache(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(WarmReadBytes);
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    }
}

const std::string& StreamPath()
{
    static const std::string path = [] {
        if (const char* given = std::getenv("TELVARIN_BENCH_STREAM"); given && *given) {
            if (!std::filesystem::is_regular_file(given))
                throw std::runtime_error(std::string("TELVARIN_BENCH_STREAM is not a file: ") + given);
            WarmCache(given);
            return std::string(given);
        }
        const std::filesystem::path generated =
            std::filesystem::temp_directory_path() / "telvarin-bench-300M-encoder.m2v";
        std::error_code error;
        if (std::filesystem::file_size(generated, error) != BenchStreamBytes || error) {
            Telvarin::TGeneratorOptions options;
            options.TotalBytes = BenchStreamBytes;
            options.Payload = Telvarin::TSlicePayload::Encoder;
            Telvarin::GenerateStream(generated.string(), options);
        }
        WarmCache(generated.string());
        return generated.string();
    }();
    return path;
}

std::int64_t StreamBytes()
{
    return static_cast<std::int64_t>(std::filesystem::file_size(StreamPath()));
}

// The whole analysis, as a run of the window or of telvarin-report does it.
void BM_Analysis(benchmark::State& state)
{
    const std::vector<std::string> files = {StreamPath()};
    std::uint32_t sequences = 0;
    for (auto _ : state) {
        Telvarin::TTelvarinReader engine(files, Telvarin::DefaultStepSize);
        while (!engine.Step()) {
        }
        sequences = engine.Statistics.Sequences;
        benchmark::DoNotOptimize(sequences);
    }
    state.SetBytesProcessed(state.iterations() * StreamBytes());
    state.counters["sequences"] = sequences;
}
BENCHMARK(BM_Analysis)->Unit(benchmark::kMillisecond)->UseRealTime();

// Only the start-code scan of the byte source, to the end of the file: the
// blocks read on the caller's thread (0, as a run reads an elementary
// stream), and read ahead on the reader's own thread (1, as a container's
// are). The processor time counts both threads.
void BM_FindStartCode(benchmark::State& state)
{
    const std::vector<std::string> files = {StreamPath()};
    const bool readAhead = state.range(0) != 0;
    state.SetLabel(readAhead ? "read ahead on a thread" : "read on the caller's thread");
    std::int64_t codes = 0;
    for (auto _ : state) {
        Telvarin::TFileReader reader(files);
        reader.ReadElementaryStreamAhead(readAhead);
        codes = 0;
        try {
            for (;;) {
                reader.FindStartCode();
                ++codes;
            }
        }
        catch (const Telvarin::file_eof_error&) {
        }
        benchmark::DoNotOptimize(codes);
    }
    state.SetBytesProcessed(state.iterations() * StreamBytes());
    state.counters["start_codes"] = static_cast<double>(codes);
}
BENCHMARK(BM_FindStartCode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// Each bulk search alone, over the first BlockBytes * SearchBlocks bytes of
// the stream held in memory, block by block as the reader hands them over:
// the headers' start codes found, the slices passed over. The processor's
// part of the scan, without the file's reading; 64 MiB is more than the
// processor's caches, so the bytes come from memory, as a file's bytes that
// were not just copied would.
struct TSearchKind {
    Telvarin::TPrefixSearch Search;
    const char* Name;
};
constexpr TSearchKind SearchKinds[] = {{Telvarin::TPrefixSearch::Word, "word"},
                                       {Telvarin::TPrefixSearch::Sse2, "SSE2"},
                                       {Telvarin::TPrefixSearch::Avx2, "AVX2"}};

void BM_HeaderSearch(benchmark::State& state)
{
    constexpr std::size_t BlockBytes = Telvarin::TFileReader::ReadAheadSize;
    constexpr std::size_t SearchBlocks = 128;
    const TSearchKind& kind = SearchKinds[static_cast<std::size_t>(state.range(0))];
    if (!Telvarin::PrefixSearchAvailable(kind.Search)) {
        state.SkipWithError((std::string(kind.Name) + " is not available on this processor").c_str());
        return;
    }
    static const std::vector<std::uint8_t> bytes = [] {
        std::vector<std::uint8_t> head(BlockBytes * SearchBlocks);
        std::ifstream in(StreamPath(), std::ios::binary);
        in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
        head.resize(static_cast<std::size_t>(in.gcount()));
        return head;
    }();
    const Telvarin::TPrefixSearch before = Telvarin::UsePrefixSearch(kind.Search);
    std::int64_t headers = 0;
    for (auto _ : state) {
        headers = 0;
        Telvarin::TStartCodeState scan = Telvarin::scNoZero;
        for (std::size_t at = 0; at < bytes.size(); at += BlockBytes) {
            const std::uint8_t* from = bytes.data() + at;
            const std::uint8_t* const end = bytes.data() + std::min(bytes.size(), at + BlockBytes);
            while (const std::uint8_t* past = Telvarin::ScanNotSlice(from, end, scan)) {
                from = past;
                ++headers;
            }
        }
        benchmark::DoNotOptimize(headers);
    }
    Telvarin::UsePrefixSearch(before);
    state.SetLabel(kind.Name);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    state.counters["headers"] = static_cast<double>(headers);
}
BENCHMARK(BM_HeaderSearch)->DenseRange(0, std::size(SearchKinds) - 1)->Unit(benchmark::kMillisecond);

// The header parsers alone: a stream of sequence headers, each with a
// group of fifteen pictures (I, P and B, 3:2 pulldown flags) whose slices
// are a few bytes, read header by header through the reader. Where a real
// stream spends its time passing over slices, this one spends it in
// ReadSequenceHeader and ReadPictureHeader.
void BM_HeaderParse(benchmark::State& state)
{
    constexpr std::size_t Sequences = 20000;
    static constexpr std::uint32_t GroupTypes[] = {Telvarin::IntraCoded, Telvarin::BidirectionallyPredictiveCoded,
                                                   Telvarin::BidirectionallyPredictiveCoded, Telvarin::PredictiveCoded};
    static const std::string path = [] {
        Telvarin::Builder::StreamBuilder group;
        group.Sequence().Gop();
        for (std::uint32_t i = 0; i < 15; ++i) {
            Telvarin::Builder::PictureHeaderFields header;
            header.temporal_reference = i;
            header.picture_coding_type = GroupTypes[i == 0 ? 0 : 1 + i % 3];
            Telvarin::Builder::PictureCodingExtensionFields extension;
            extension.top_field_first = i % 4 == 0 || i % 4 == 3;
            extension.repeat_first_field = i % 2 == 0;
            extension.progressive_frame = 1;
            extension.chroma_420_type = 1;
            extension.frame_pred_frame_dct = 1;
            group.PictureHeader(header).PictureCodingExtension(extension).Slice(1, 8);
        }
        std::vector<std::uint8_t> bytes;
        bytes.reserve(group.Size() * Sequences);
        for (std::size_t i = 0; i < Sequences; ++i)
            bytes.insert(bytes.end(), group.Data().begin(), group.Data().end());
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "telvarin-bench-headers.m2v";
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }();
    const std::vector<std::string> files = {path};
    std::int64_t headers = 0;
    for (auto _ : state) {
        Telvarin::TFileReader reader(files);
        Telvarin::TSequenceHeader sequence;
        headers = 0;
        try {
            for (;;) {
                const std::uint8_t code = reader.FindHeaderStartCode();
                if (code == Telvarin::SequenceHeaderCodeValue) {
                    sequence = {};
                    Telvarin::ReadSequenceHeader(sequence, reader);
                    ++headers;
                }
                else if (code == Telvarin::PictureStartCodeValue) {
                    Telvarin::TPictureHeader picture;
                    Telvarin::ReadPictureHeader(picture, reader, sequence.progressive_sequence, 1, 0,
                                                sequence.chroma_format);
                    benchmark::DoNotOptimize(picture.Faults);
                    ++headers;
                }
            }
        }
        catch (const Telvarin::file_eof_error&) {
        }
        benchmark::DoNotOptimize(headers);
    }
    state.SetItemsProcessed(state.iterations() * headers);
    state.counters["headers"] = static_cast<double>(headers);
}
BENCHMARK(BM_HeaderParse)->Unit(benchmark::kMillisecond);

// Only GetByte(), every byte of the file.
void BM_GetByte(benchmark::State& state)
{
    const std::vector<std::string> files = {StreamPath()};
    for (auto _ : state) {
        Telvarin::TFileReader reader(files);
        std::uint32_t sum = 0;
        try {
            for (;;)
                sum += reader.GetByte();
        }
        catch (const Telvarin::file_eof_error&) {
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * StreamBytes());
}
BENCHMARK(BM_GetByte)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading the file in large blocks: the floor for any reader.
void BM_ReadFile(benchmark::State& state)
{
    std::vector<char> block(WarmReadBytes);
    for (auto _ : state) {
        std::ifstream in(StreamPath(), std::ios::binary);
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
            benchmark::DoNotOptimize(block.data());
    }
    state.SetBytesProcessed(state.iterations() * StreamBytes());
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
