// TFileReader on program and transport streams, whose raw blocks are read
// ahead on the reader's thread and demultiplexed where they lie, against the
// demultiplexer reading the files itself: the same video bytes, the same
// packets located, the same container faults, with packets cut by the
// blocks' and the files' edges and damage placed across them.
#include "Mux.h"
#include "StreamBuilder.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace Telvarin {
namespace {

using Builder::MuxedStream;
using Builder::TempDir;
using Builder::WriteSplit;

using Bytes = std::vector<std::uint8_t>;

struct TCase {
    const char* Name;
    TContainerKind Kind;
    std::uint32_t VideoId;
};

const TCase Cases[] = {
    {"transport stream", TContainerKind::Transport, 0x100},
    {"192-byte packets", TContainerKind::Transport192, 0x100},
    {"program stream", TContainerKind::Program, 0xE0},
};

MuxedStream Mux(const TCase& c, const Bytes& video)
{
    if (c.Kind == TContainerKind::Program)
        return Builder::MuxProgramStream(video);
    Builder::TransportStreamOptions options;
    options.Timestamped = c.Kind == TContainerKind::Transport192;
    return Builder::MuxTransportStream(video, options);
}

// Uniform bytes with a start code now and then, as compressed video.
Bytes Video(std::mt19937& random, std::size_t size)
{
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random() >> 24);
    for (std::size_t at = 0; at + 4 < size; at += 1000 + random() % 3000) {
        bytes[at] = 0x00;
        bytes[at + 1] = 0x00;
        bytes[at + 2] = 0x01;
        bytes[at + 3] = static_cast<std::uint8_t>(0x01 + random() % 0xAF);
    }
    return bytes;
}

// The file and offset of byte offset of the joined files.
TLocation InFiles(std::size_t offset, const std::vector<std::size_t>& cuts)
{
    std::int32_t index = 0;
    std::size_t start = 0;
    for (const std::size_t cut : cuts) {
        if (offset < cut)
            break;
        start = cut;
        ++index;
    }
    return {index, static_cast<std::int64_t>(offset - start)};
}

struct TRun {
    Bytes Video;
    std::vector<TLocation> Packets; // the packet of every 997th video byte
    TContainerFaults Faults;
    std::int64_t LastPosition = -1;
};

TRun ReadThroughReader(const TCase& c, const std::vector<std::string>& names)
{
    TRun run;
    TFileReader reader(names);
    reader.Demultiplex(c.Kind, c.VideoId);
    try {
        for (;;) {
            run.Video.push_back(reader.GetByte());
            if (run.Video.size() % 997 == 0)
                run.Packets.push_back(reader.ContainerLocation(1));
        }
    }
    catch (const file_eof_error&) {
    }
    run.Faults = *reader.ContainerFaults();
    run.LastPosition = reader.CurrentFilePosition();
    return run;
}

TRun ReadFilesDirectly(const TCase& c, const std::vector<std::string>& names)
{
    TRun run;
    const auto demux = TDemux::Make(c.Kind, c.VideoId, names.size(), 0);
    Bytes chunk(TFileReader::BufferSize);
    for (std::size_t i = 0; i < names.size(); ++i) {
        TFileStream stream(names[i]);
        while (const std::size_t count = demux->Read(stream, static_cast<std::int32_t>(i), chunk.data(), chunk.size()))
            run.Video.insert(run.Video.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    }
    run.Faults = demux->Faults();
    run.LastPosition = demux->FileBytesRead();
    return run;
}

void ExpectSameFaults(const TContainerFaults& got, const TContainerFaults& want)
{
    EXPECT_EQ(got.Counts, want.Counts);
    ASSERT_EQ(got.First.size(), want.First.size());
    for (std::size_t i = 0; i < got.First.size(); ++i) {
        EXPECT_EQ(got.First[i].Fault, want.First[i].Fault) << "fault " << i;
        EXPECT_EQ(got.First[i].Location, want.First[i].Location) << "fault " << i;
        EXPECT_EQ(got.First[i].LostBytes, want.First[i].LostBytes) << "fault " << i;
    }
}

// Cuts into three files at places that split packets.
std::vector<std::size_t> Cuts(std::mt19937& random, std::size_t size)
{
    const std::size_t first = size / 3 + random() % 1000;
    return {first, first + size / 3 + random() % 1000};
}

TEST(ContainerReadAheadTest, VideoBytesAndPacketsAsTheFilesHoldThem)
{
    std::mt19937 random(2300);
    // Several read-ahead blocks per file, so that the thread goes round its ring.
    const Bytes video = Video(random, 7 * TFileReader::ReadAheadSize + 12345);
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        const MuxedStream muxed = Mux(c, video);
        const std::vector<std::size_t> cuts = Cuts(random, muxed.Bytes.size());
        TempDir dir;
        const std::vector<std::string> names = WriteSplit(dir, muxed.Bytes, cuts);

        const TRun run = ReadThroughReader(c, names);
        ASSERT_EQ(run.Video, video);
        for (std::size_t i = 0; i < run.Packets.size(); ++i) {
            const std::size_t esOffset = (i + 1) * 997 - 1;
            ASSERT_EQ(run.Packets[i], InFiles(muxed.PacketOf(esOffset), cuts)) << "video byte " << esOffset;
        }
        EXPECT_EQ(run.Faults.Total(), 0U);
        EXPECT_EQ(run.LastPosition, static_cast<std::int64_t>(muxed.Bytes.size() - cuts.back()));
    }
}

TEST(ContainerReadAheadTest, DamageAtBlockAndFileEdgesGivesTheSameFaults)
{
    std::mt19937 random(2301);
    const Bytes video = Video(random, 5 * TFileReader::ReadAheadSize);
    for (const TCase& c : Cases) {
        SCOPED_TRACE(c.Name);
        Bytes bytes = Mux(c, video).Bytes;
        const std::vector<std::size_t> cuts = Cuts(random, bytes.size());
        // Runs of garbage across the edges of the raw blocks and of the
        // files, and a few bytes taken out (a lost packet's worth and less).
        std::vector<std::size_t> edges = cuts;
        for (std::size_t edge = TFileReader::ReadAheadSize; edge < bytes.size(); edge += TFileReader::ReadAheadSize)
            edges.push_back(edge);
        for (const std::size_t edge : edges) {
            const std::size_t at = edge - random() % 300;
            for (std::size_t i = 0; i < 1 + random() % 400 && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<std::uint8_t>(random());
        }
        for (int hole = 0; hole < 3; ++hole) {
            const std::size_t at = random() % (bytes.size() - 1000);
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        bytes.begin() + static_cast<std::ptrdiff_t>(at + 1 + random() % 200));
        }
        TempDir dir;
        const std::vector<std::string> names = WriteSplit(dir, bytes, Cuts(random, bytes.size()));

        const TRun run = ReadThroughReader(c, names);
        const TRun want = ReadFilesDirectly(c, names);
        EXPECT_EQ(run.Video, want.Video);
        EXPECT_GT(want.Faults.Total(), 0U);
        ExpectSameFaults(run.Faults, want.Faults);
        EXPECT_EQ(run.LastPosition, want.LastPosition);
    }
}

} // namespace
} // namespace Telvarin
