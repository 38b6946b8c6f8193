// Demultiplexer fuzz target: arbitrary bytes, split into one to three files,
// read as a program stream or a transport stream of 188- or 192-byte packets
// (the step byte chooses) with output buffers of varying room, then analysed
// by the whole engine, which tells the kind from the content itself. The
// reader, which demultiplexes blocks read ahead on its thread, must give
// the same video bytes and faults as the demultiplexer reading the files.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "ScratchFiles.h"
#include "analysis/TelvarinReader.h"
#include "stream/ContainerProbe.h"
#include "stream/Demux.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"

using namespace Telvarin;

namespace {

constexpr std::uint32_t ProgramVideoId = 0xE0;
constexpr std::uint32_t TransportVideoPid = 0x100;
constexpr std::size_t OutputSize = 9000;
constexpr std::size_t KeepBehind = 4096;
constexpr std::int64_t LocateStride = 97;
const TContainerKind Kinds[] = {TContainerKind::Program, TContainerKind::Transport, TContainerKind::Transport192};

volatile std::uint64_t Sink;

void CheckLocation(const TLocation& location, const std::vector<std::size_t>& sizes)
{
    FUZZ_CHECK(location.FileIndex >= 0 && static_cast<std::size_t>(location.FileIndex) < sizes.size());
    FUZZ_CHECK(location.FileOffset >= 0 &&
               static_cast<std::size_t>(location.FileOffset) < sizes[static_cast<std::size_t>(location.FileIndex)]);
}

void CheckFaults(const TContainerFaults& faults, const std::vector<std::size_t>& sizes)
{
    FUZZ_CHECK(faults.First.size() <= TContainerFaults::LocationsKept);
    FUZZ_CHECK(faults.First.size() <= faults.Total());
    for (const TContainerFaultRecord& record : faults.First) {
        FUZZ_CHECK(record.Fault < ContainerFaultKinds);
        CheckLocation(record.Location, sizes);
    }
    // Program map changes: where the map came, and video PIDs only.
    FUZZ_CHECK(faults.MapChanges.size() <= TContainerFaults::LocationsKept);
    for (const TContainerMapChange& change : faults.MapChanges) {
        CheckLocation(change.Location, sizes);
        FUZZ_CHECK(change.NewPid < 0x2000);
    }
}

struct TDemuxed {
    std::vector<std::uint8_t> Video;
    std::array<std::uint64_t, ContainerFaultKinds> FaultCounts{};
    bool Scrambled = false;
};

// The demultiplexer alone, with every output room from 1 byte up.
TDemuxed Demultiplex(TContainerKind kind, const std::vector<std::string>& files, const std::vector<std::size_t>& sizes,
                     std::size_t inputSize)
{
    TDemuxed result;
    const std::uint32_t id = kind == TContainerKind::Program ? ProgramVideoId : TransportVideoPid;
    const std::unique_ptr<TDemux> reader = TDemux::Make(kind, id, files.size(), KeepBehind);
    TDemux& demux = *reader;
    std::vector<std::uint8_t> out(OutputSize);
    std::size_t room = 1;
    std::int64_t produced = 0;
    try {
        for (std::size_t i = 0; i < files.size(); ++i) {
            TFileStream stream(files[i]);
            for (;;) {
                const std::size_t count = demux.Read(stream, static_cast<std::int32_t>(i), out.data(), room);
                FUZZ_CHECK(count <= room);
                if (count == 0)
                    break;
                produced += static_cast<std::int64_t>(count);
                FUZZ_CHECK(demux.Produced() == produced);
                FUZZ_CHECK(demux.FileBytesRead() <= static_cast<std::int64_t>(sizes[i]));
                for (std::int64_t at = produced - 1; at >= 0 && at >= produced - static_cast<std::int64_t>(KeepBehind);
                     at -= LocateStride)
                    CheckLocation(demux.Locate(at), sizes);
                result.Video.insert(result.Video.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
                room = room % OutputSize + 1 + count % 13;
                Sink = Sink + out[count - 1];
            }
            FUZZ_CHECK(demux.FileBytesRead() == static_cast<std::int64_t>(sizes[i]));
        }
    }
    catch (const scrambled_video_error&) {
        result.Scrambled = true;
    }
    FUZZ_CHECK(produced <= static_cast<std::int64_t>(inputSize));
    CheckFaults(demux.Faults(), sizes);
    result.FaultCounts = demux.Faults().Counts;
    return result;
}

// The same files through the reader, byte by byte.
void ThroughReader(TContainerKind kind, const std::vector<std::string>& files, const TDemuxed& direct)
{
    const std::uint32_t id = kind == TContainerKind::Program ? ProgramVideoId : TransportVideoPid;
    TFileReader reader(files);
    reader.Demultiplex(kind, id);
    std::vector<std::uint8_t> video;
    try {
        for (;;)
            video.push_back(reader.GetByte());
    }
    catch (const file_eof_error&) {
    }
    catch (const scrambled_video_error&) {
        FUZZ_CHECK(direct.Scrambled);
        return;
    }
    FUZZ_CHECK(!direct.Scrambled);
    FUZZ_CHECK(video == direct.Video);
    FUZZ_CHECK(reader.ContainerFaults()->Counts == direct.FaultCounts);
}

// The whole engine on the same files.
void Analyse(const std::vector<std::string>& files, const std::vector<std::size_t>& sizes)
{
    std::unique_ptr<TTelvarinReader> reader;
    try {
        reader = std::make_unique<TTelvarinReader>(files, DefaultStepSize);
        while (!reader->Step()) {
            Sink = Sink + reader->Statistics.Pictures;
        }
    }
    catch (const std::runtime_error&) {
    }
    if (!reader)
        return;
    for (const TSequenceHeader& sequence : reader->Sequences) {
        CheckLocation(sequence.Start, sizes);
        for (const TPictureHeader& picture : sequence.Pictures)
            CheckLocation(picture.Start, sizes);
    }
    if (reader->ContainerFaults() != nullptr)
        CheckFaults(*reader->ContainerFaults(), sizes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Fuzz::TEngineInput input;
    if (size > Fuzz::EngineMaxInput || !Fuzz::DecodeEngineInput(data, size, input))
        return 0;
    static const char* const Names[Fuzz::EngineMaxFiles] = {"demux-1", "demux-2", "demux-3"};
    std::vector<std::string> files;
    std::vector<std::size_t> sizes;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < input.FileCount; ++i) {
        const std::size_t end = i + 1 < input.FileCount ? input.Cuts[i] : input.StreamSize;
        // Empty files end a run before any container byte; they are left out.
        if (end > begin) {
            files.push_back(Fuzz::WriteScratchFile(Names[i], input.Stream + begin, end - begin));
            sizes.push_back(end - begin);
        }
        begin = end;
    }
    if (files.empty())
        return 0;
    const TContainerKind kind = Kinds[input.StepSize % std::size(Kinds)];
    ThroughReader(kind, files, Demultiplex(kind, files, sizes, input.StreamSize));
    Analyse(files, sizes);
    return 0;
}
