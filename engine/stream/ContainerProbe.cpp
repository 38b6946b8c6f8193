// The look at the files before a run.
#include "stream/ContainerProbe.h"

#include "stream/ContainerNames.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"
#include "stream/StartCodes.h"
#include "stream/SystemsLayer.h"

#include <algorithm>
#include <atomic>

namespace Telvarin {

namespace {

// Sync bytes that mark a transport stream, at most and at least (a file
// shorter than three packets).
constexpr std::size_t DetectPackets = 5;
constexpr std::size_t DetectMinimumPackets = 2;
// Bytes at the start of a file looked at to tell its kind.
constexpr std::size_t DetectBytes = 4096;

// sequence_extension's extension_start_code_identifier (ISO/IEC 13818-2, Table 6-2).
constexpr unsigned SequenceExtensionId = 1;
// Video bytes looked at for the first sequence header and what follows it.
constexpr std::size_t VideoBytesLooked = 1024 * 1024;

// The first bytes of a file, up to DetectBytes, and whether it could not be
// opened or read that far.
struct TFileHead {
    std::vector<std::uint8_t> Bytes;
    bool Failed = false;
};

// The heads of all the files, each file opened once.
std::vector<TFileHead> ReadFileHeads(const std::vector<std::string>& names)
{
    std::vector<TFileHead> heads(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::vector<std::uint8_t>& head = heads[i].Bytes;
        head.resize(DetectBytes);
        std::size_t got = 0;
        try {
            TFileStream stream(names[i]);
            while (got < head.size()) {
                const std::size_t count = stream.Read(head.data() + got, head.size() - got);
                if (count == 0)
                    break;
                got += count;
            }
        }
        catch (const std::runtime_error&) {
            heads[i].Failed = true;
        }
        head.resize(got);
    }
    return heads;
}

// Up to DetectBytes of the joined files from file first on; only that file
// when alone is set. A file that could not be read ends it.
std::vector<std::uint8_t> StreamHead(const std::vector<TFileHead>& heads, std::size_t first, bool alone)
{
    std::vector<std::uint8_t> head;
    for (std::size_t i = first; i < heads.size() && head.size() < DetectBytes && (i == first || !alone); ++i) {
        const std::vector<std::uint8_t>& bytes = heads[i].Bytes;
        head.insert(head.end(), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), DetectBytes - head.size())));
        if (heads[i].Failed)
            break;
    }
    return head;
}

// Sync bytes every packetSize bytes from prefix + start on, as many as the
// data holds up to DetectPackets, and at least DetectMinimumPackets.
bool TransportSyncAt(const std::uint8_t* data, std::size_t size, std::size_t packetSize, std::size_t start)
{
    std::size_t checked = 0;
    for (std::size_t at = start; at < size && checked < DetectPackets; at += packetSize, ++checked) {
        if (data[at] != TransportSyncByte)
            return false;
    }
    return checked >= DetectMinimumPackets;
}

// Three or more sync bytes in a row at spacing packetSize, from an offset
// within the first packet.
bool TransportSyncWithin(const std::uint8_t* data, std::size_t size, std::size_t packetSize)
{
    constexpr std::size_t Needed = 3;
    for (std::size_t start = 0; start < packetSize && start + (Needed - 1) * packetSize < size; ++start) {
        if (data[start] == TransportSyncByte && TransportSyncAt(data, size, packetSize, start))
            return true;
    }
    return false;
}

std::string KindWithArticle(TContainerKind kind)
{
    return std::string(kind == TContainerKind::Elementary ? "an " : "a ") + ContainerKindName(kind);
}

enum class TVideoSyntax : std::uint8_t { Unknown, Mpeg1, Mpeg2 };

// Whether the first sequence_header() in es is followed by a
// sequence_extension(); Unknown while es does not hold both start codes.
TVideoSyntax VideoSyntax(const std::vector<std::uint8_t>& es)
{
    const auto prefix = [&](std::size_t i) { return es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1; };
    std::size_t i = 0;
    while (i + StartCodeSize <= es.size() && !(prefix(i) && es[i + 3] == SequenceHeaderCodeValue))
        ++i;
    for (i += StartCodeSize; i + StartCodeSize < es.size(); ++i) {
        if (prefix(i)) {
            const bool extension =
                es[i + 3] == ExtensionStartCodeValue && static_cast<unsigned>(es[i + 4] >> 4) == SequenceExtensionId;
            return extension ? TVideoSyntax::Mpeg2 : TVideoSyntax::Mpeg1;
        }
    }
    return TVideoSyntax::Unknown;
}

// The syntax of the video stream videoId, from its first video bytes.
TVideoSyntax ProbeVideoSyntax(const std::vector<std::string>& fileNames, TContainerKind kind, std::uint32_t videoId)
{
    const std::unique_ptr<TDemux> demux = TDemux::Make(kind, videoId, fileNames.size(), 0);
    std::vector<std::uint8_t> es;
    std::vector<std::uint8_t> chunk(TFileReader::BufferSize);
    try {
        for (std::size_t i = 0; i < fileNames.size() && es.size() < VideoBytesLooked; ++i) {
            TFileStream stream(fileNames[i]);
            for (;;) {
                const std::size_t count = demux->Read(stream, static_cast<std::int32_t>(i), chunk.data(), chunk.size());
                if (count == 0)
                    break;
                es.insert(es.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
                const TVideoSyntax syntax = VideoSyntax(es);
                if (syntax != TVideoSyntax::Unknown || es.size() >= VideoBytesLooked)
                    return syntax;
            }
        }
    }
    catch (const std::runtime_error&) {
        // Unreadable or scrambled files are the run's to report.
    }
    return TVideoSyntax::Unknown;
}

std::atomic<std::uint64_t> ListProbes{0};
std::atomic<std::uint64_t> StreamChecks{0};

} // namespace

TProbeCounts ProbesMade()
{
    return {ListProbes.load(std::memory_order_relaxed), StreamChecks.load(std::memory_order_relaxed)};
}

TContainerKind DetectContainer(const std::uint8_t* data, std::size_t size)
{
    const bool startCode = size >= StartCodeSize && data[0] == 0 && data[1] == 0 && data[2] == 1;
    if (startCode && data[3] == PackStartCodeValue)
        return TContainerKind::Program;
    if (TransportSyncAt(data, size, TransportPacketSize, 0))
        return TContainerKind::Transport;
    if (TransportSyncAt(data, size, TimestampedPacketSize, ArrivalTimestampSize))
        return TContainerKind::Transport192;
    // A capture that starts within a packet; never a file that starts with
    // a start code.
    if (!startCode && TransportSyncWithin(data, size, TransportPacketSize))
        return TContainerKind::Transport;
    if (!startCode && TransportSyncWithin(data, size, TimestampedPacketSize))
        return TContainerKind::Transport192;
    return TContainerKind::Elementary;
}

TContainerProbe ProbeContainer(const std::vector<std::string>& fileNames, std::uint32_t chosen)
{
    ListProbes.fetch_add(1, std::memory_order_relaxed);
    TContainerProbe probe;
    if (fileNames.empty())
        return probe;
    const std::vector<TFileHead> heads = ReadFileHeads(fileNames);
    const std::vector<std::uint8_t> first = StreamHead(heads, 0, false);
    probe.Kind = DetectContainer(first.data(), first.size());
    for (std::size_t i = 1; i < fileNames.size(); ++i) {
        const std::vector<std::uint8_t> head = StreamHead(heads, i, true);
        const TContainerKind kind = DetectContainer(head.data(), head.size());
        // A later file of a container set may begin anywhere in a packet, so
        // only a file that is recognisably of another kind is refused.
        if (kind != TContainerKind::Elementary && kind != probe.Kind) {
            probe.Error = "\"" + fileNames[i] + "\" is " + KindWithArticle(kind) + ", but \"" + fileNames[0] +
                          "\" is " + KindWithArticle(probe.Kind) + "; the listed files must make one stream";
            return probe;
        }
    }
    if (probe.Kind == TContainerKind::Elementary)
        return probe;

    // The streams are looked for in the first ProbeLimit bytes, through as
    // many files as that takes.
    const std::unique_ptr<TDemux> demux = TDemux::Make(probe.Kind, AnyVideoStream, fileNames.size(), 0);
    demux->StartProbe();
    std::vector<std::uint8_t> scratch(TFileReader::BufferSize);
    for (std::size_t i = 0; i < fileNames.size() && !demux->ProbeDone(); ++i) {
        try {
            TFileStream stream(fileNames[i]);
            while (demux->Read(stream, static_cast<std::int32_t>(i), scratch.data(), scratch.size()) != 0) {
            }
        }
        catch (const std::runtime_error&) {
            // The run reports a file that cannot be read.
            break;
        }
    }
    probe.Streams = demux->Streams();
    return ChooseStream(probe, fileNames, chosen);
}

TContainerProbe ChooseStream(const TContainerProbe& listed, const std::vector<std::string>& fileNames,
                             std::uint32_t chosen)
{
    TContainerProbe probe = listed;
    // Without a video stream the probe says the same for every choice (the
    // files are not one stream, or hold no video).
    const bool video = std::any_of(probe.Streams.begin(), probe.Streams.end(),
                                   [](const TContainerStream& stream) { return stream.IsVideo; });
    if (probe.Kind == TContainerKind::Elementary || fileNames.empty() || (!video && !probe.Error.empty()))
        return probe;
    probe.VideoId = 0;
    probe.Error.clear();
    std::string videoList;
    std::string otherList;
    for (const TContainerStream& stream : probe.Streams) {
        std::string& list = stream.IsVideo ? videoList : otherList;
        list += (list.empty() ? "" : ", ") + ContainerStreamText(probe.Kind, stream);
    }
    const std::string where = "\"" + fileNames[0] + "\" (" + ContainerKindName(probe.Kind) + ")";
    for (const TContainerStream& stream : probe.Streams) {
        if (stream.IsVideo && (chosen == AnyVideoStream || chosen == stream.Id)) {
            probe.VideoId = stream.Id;
            StreamChecks.fetch_add(1, std::memory_order_relaxed);
            if (ProbeVideoSyntax(fileNames, probe.Kind, stream.Id) == TVideoSyntax::Mpeg1)
                probe.Error = std::string(Mpeg1VideoText) + "; " + ContainerStreamText(probe.Kind, stream) + " of " +
                              where + " has a sequence header without a sequence extension";
            return probe;
        }
    }
    if (chosen != AnyVideoStream && !videoList.empty())
        probe.Error = "Stream " + HexText(chosen, 2) + " is not an MPEG-1 or MPEG-2 video stream of " + where +
                      "; its video streams: " + videoList;
    else
        probe.Error = "No MPEG-1 or MPEG-2 video stream found in " + where +
                      (otherList.empty() ? std::string("; no streams found") : "; found " + otherList);
    return probe;
}

} // namespace Telvarin
