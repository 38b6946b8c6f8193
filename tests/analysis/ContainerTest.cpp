// Program and transport streams: the analysis of a container equals that of
// the video elementary stream it carries, with locations in the container
// files and the container's own faults counted.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AnalysisRecords.h"
#include "Locations.h"
#include "Mux.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "stream/ContainerProbe.h"
#include "stream/Demux.h"
#include "syntax/Faults.h"
#include "text/ContainerText.h"

namespace Telvarin::Test {

using namespace Telvarin::Builder;
namespace {

// Everything an analysis gives, the locations apart.
struct Analysis {
    std::vector<std::string> Records;  // every sequence and picture
    std::vector<TLocation> Locations;  // of every sequence and picture, in order
    std::vector<std::int64_t> Offsets; // the same as offsets of a one-file stream
    std::string Statistics;
    // "complete" when the reader ran to its end, otherwise the text of the exception that stopped
    // it, so the tests can compare failures as plain strings.
    std::string End;
    // Filled only when the reader exists and reports container faults; otherwise it keeps its
    // initial value.
    TContainerFaults Faults;
};

// Flattens the header into one string, so a single comparison covers the listed fields and a
// failure prints both sides in full. Start is left out because the same sequence sits at different
// places in a container and in its elementary stream.
std::string SequenceRecord(const TSequenceHeader& s)
{
    std::ostringstream out;
    out << "S" << s.SequenceNumber << ' ' << s.horizontal_size << 'x' << s.vertical_size << ' '
        << s.aspect_ratio_information << ' ' << s.frame_rate_code << ' ' << s.bit_rate << ' ' << s.progressive_sequence
        << s.low_delay << s.header_marker_bit << ' ' << s.vbv_buffer_size << ' ' << s.profile_and_level_indication
        << ' ' << s.chroma_format << ' ' << s.frame_rate_extension_n << '/' << s.frame_rate_extension_d << " faults "
        << s.Faults << " bytes";
    // A std::uint8_t streams as a character; the int makes it print as a number.
    for (std::uint8_t byte : s.HeaderBytes)
        out << ' ' << int{byte};
    return out.str();
}

// The counterpart of SequenceRecord for a picture, again without Start. The raw header bytes are
// part of the text, so a picture whose fields decode alike but whose header was joined wrongly
// across packets still differs.
std::string PictureRecord(const TPictureHeader& p)
{
    std::ostringstream out;
    out << "P" << p.temporal_reference << ' ' << p.picture_coding_type << ' ' << p.picture_structure << ' '
        << p.top_field_first << p.repeat_first_field << p.progressive_frame << ' ' << p.vbv_delay << ' '
        << p.intra_dc_precision << ' ' << p.padding_before_extension << ' ' << p.padding_before_next_start_code
        << " faults " << p.Faults << " bytes";
    for (std::uint8_t byte : p.HeaderBytes)
        out << ' ' << int{byte};
    return out.str();
}

// The sizes and cadences are written in the order of their Entries, so two analyses agree only if
// they also list these in the same order.
std::string StatisticsText(const TStatistics& s)
{
    std::ostringstream out;
    out << s.Sequences << ' ' << s.Pictures << ' ' << s.Frames << ' ' << s.SequencesWithoutErrors << ' '
        << s.PicturesWithoutErrors << ' ' << s.FramesWithoutErrors << ' ' << s.ProgressiveSequences << ' '
        << s.ProgressiveFrames << " faults " << s.SequenceFaults << ' ' << s.PictureFaults << " aspect";
    for (std::uint32_t count : s.AspectRatios)
        out << ' ' << count;
    out << " rates";
    for (std::uint32_t count : s.FrameRates)
        out << ' ' << count;
    out << " sizes";
    for (const auto& [size, count] : s.Sizes.Entries)
        out << ' ' << size.first << 'x' << size.second << ':' << count;
    out << " other " << s.Sizes.OtherCount << " cadences";
    for (const auto& [cadence, count] : s.Cadences.Entries)
        out << ' ' << cadence.CodingTypeBit0 << '.' << cadence.StructureBit0 << '.' << cadence.RepeatFirstField << '.'
            << cadence.TopFieldFirst << '.' << cadence.ProgressiveFrame << ':' << count;
    out << " other " << s.Cadences.OtherCount;
    return out.str();
}

// Appends what the reader holds at this moment, so it has to run once after each Step. Records,
// Locations and Offsets each gain one entry per sequence and per picture, the sequence ahead of
// its pictures; index i therefore means the same item in all three, which ExpectContainerLocations
// relies on.
void Collect(const TTelvarinReader& reader, Analysis& analysis)
{
    for (const TSequenceHeader& sequence : reader.Sequences) {
        analysis.Records.push_back(SequenceRecord(sequence));
        analysis.Locations.push_back(sequence.Start);
        analysis.Offsets.push_back(sequence.Start.FileOffset);
        for (const TPictureHeader& picture : sequence.Pictures) {
            analysis.Records.push_back(PictureRecord(picture));
            analysis.Locations.push_back(picture.Start);
            analysis.Offsets.push_back(picture.Start.FileOffset);
        }
    }
}

// Runs a reader over the files to the end or to its first exception. It never lets a
// std::exception out: the message goes into End, and what was read before it stays in the result.
Analysis Analyse(const std::vector<std::string>& files, std::uint32_t stream = AnyVideoStream)
{
    Analysis analysis;
    // Declared outside the try block so that the catch block and the code after it can still ask
    // the reader for its sequences, statistics and faults. It stays null when the constructor
    // throws.
    std::unique_ptr<TTelvarinReader> reader;
    try {
        reader = std::make_unique<TTelvarinReader>(files, DefaultStepSize, stream);
        for (;;) {
            // The result is kept and tested only after Collect, because the last step can deliver
            // sequences too; breaking out first would lose them.
            const bool done = reader->Step();
            Collect(*reader, analysis);
            if (done)
                break;
        }
        analysis.End = "complete";
    }
    catch (const std::exception& error) {
        // Sequences the reader held when Step threw are still collected, so a stream that ends in
        // an error can be compared record by record.
        if (reader)
            Collect(*reader, analysis);
        analysis.End = error.what();
    }
    if (reader) {
        analysis.Statistics = StatisticsText(reader->Statistics);
        // A null pointer means the reader has no container faults to report, and Faults is left as
        // it was.
        if (reader->ContainerFaults() != nullptr)
            analysis.Faults = *reader->ContainerFaults();
    }
    return analysis;
}

// A stream with sizes, frame rates, field pictures, pulldown, a lone field
// and slices long enough to span many packets.
std::vector<std::uint8_t> VideoStream(std::uint32_t width = 720, std::size_t sequences = 24)
{
    StreamBuilder b;
    // Zero bytes ahead of the first start code, so the stream does not open directly with a
    // sequence header.
    b.Bytes({0x00, 0x00, 0x00});
    for (std::uint32_t i = 0; i < sequences; ++i) {
        SequenceHeaderFields header;
        // The periods 5, 3 and 7 used here and below share no factor, so the combinations of
        // width, frame rate and progressive_sequence do not repeat within 24 sequences. Width 352
        // falls on sequences 4, 9, 14 and 19, frame rate code 3 on 2, 5, 8 and so on, and
        // progressive_sequence on 6, 13 and 20.
        header.horizontal_size_value = i % 5 == 4 ? 352 : width;
        header.frame_rate_code = i % 3 == 2 ? 3 : 4;
        SequenceExtensionFields extension;
        extension.progressive_sequence = i % 7 == 6 ? 1 : 0;
        b.Sequence(header, extension).Gop();
        for (std::uint32_t n = 0; n < 6; ++n) {
            PictureHeaderFields picture;
            // The references rise in stream order, so display order and stream order are the same
            // here.
            picture.temporal_reference = n;
            picture.picture_coding_type = n == 0 ? IntraCoded : PredictiveCoded;
            PictureCodingExtensionFields coding;
            // Alternates from picture to picture, and starts with the other value in the next
            // sequence, so neighbouring sequences give different cadences.
            coding.top_field_first = (n + i) % 2;
            // Set on pictures 1 and 5. progressive_frame follows it because MPEG-2 allows a
            // repeated field only in a progressive frame.
            coding.repeat_first_field = n % 4 == 1 ? 1 : 0;
            coding.progressive_frame = coding.repeat_first_field;
            // Applies to pictures 4 and 5 of sequences 1, 5, 9 and so on. In sequences 5, 13 and
            // 21 they are a top and then a bottom field; in 1, 9 and 17 both are top fields, which
            // cannot pair up.
            if (i % 4 == 1 && n >= 4) {
                // Two fields, the second of them alone in one sequence.
                coding.picture_structure = n == 4 ? TopField : (i % 8 == 1 ? TopField : BottomField);
                // Has to come after the general assignment: picture 5 was given both flags there
                // (5 % 4 is 1), and a field picture may carry neither.
                coding.repeat_first_field = 0;
                coding.progressive_frame = 0;
            }
            b.PictureHeader(picture).PictureCodingExtension(coding);
            // The size runs through 500, 1497, 2494 and 3491, shifted by one step per sequence, so
            // picture starts fall at changing positions within the packets.
            b.Slice(1, 500 + 997 * ((n + i) % 4));
            b.Slice(2, 301);
        }
    }
    b.SequenceEnd();
    return b.Data();
}

// The analysis of the elementary stream, for comparison.
Analysis Reference(const TempDir& dir, const std::vector<std::uint8_t>& video)
{
    // Written without cuts, the video is one file, so each FileOffset is also the offset in the
    // elementary stream. ExpectContainerLocations needs exactly that.
    return Analyse(WriteSplit(dir, video));
}

// Compares everything but the locations and the container faults, which the callers check on their
// own. An ASSERT here leaves only this helper, so the calling test goes on after a failure.
void ExpectSameAnalysis(const Analysis& actual, const Analysis& expected)
{
    EXPECT_EQ(actual.End, expected.End);
    EXPECT_EQ(actual.Statistics, expected.Statistics);
    // Must hold before the loop, which indexes both lists with the same i.
    ASSERT_EQ(actual.Records.size(), expected.Records.size());
    // Stops at the first differing record, since one lost or extra picture would make the ones
    // after it differ as well.
    for (std::size_t i = 0; i < actual.Records.size(); ++i)
        ASSERT_EQ(actual.Records[i], expected.Records[i]) << "record " << i;
}

// Expects each location to be the start of the packet that carries the item's first byte, not the
// place of the start code itself. The offset in the elementary stream gives the packet, and the
// cuts turn the packet's offset in the container into a file index and an offset in that file.
void ExpectContainerLocations(const Analysis& actual, const Analysis& reference, const MuxedStream& muxed,
                              const std::vector<std::size_t>& cuts)
{
    ASSERT_EQ(actual.Locations.size(), reference.Offsets.size());
    for (std::size_t i = 0; i < actual.Locations.size(); ++i) {
        const auto esOffset = static_cast<std::size_t>(reference.Offsets[i]);
        ASSERT_EQ(actual.Locations[i], LocationOf(muxed.PacketOf(esOffset), cuts)) << "record " << i;
    }
}

// Cuts of a container into files: none, anywhere (inside packets and headers),
// many tiny files at the start, and at pack boundaries as VOB sets are.
std::vector<std::vector<std::size_t>> CutSets(std::size_t size)
{
    // One element that is itself empty: the whole container in a single file.
    std::vector<std::vector<std::size_t>> sets = {{}};
    // The first files are one or two bytes long, and the last holds 3 bytes. 190, 377 and 2049 lie
    // just past multiples of 188 and 2048, inside a header. The list stays in ascending order only
    // for containers above roughly 6 KB.
    sets.push_back({1, 2, 3, 5, 190, 377, 2049, size / 3 + 1, size / 2 + 7, size - 3});
    std::vector<std::size_t> anywhere;
    // 7919 shares no factor with 188, 192 or 2048, so the cuts wander through the packet instead
    // of hitting one position: in 188-byte packets the first three fall at bytes 151, 174 and 9.
    for (std::size_t at = 4099; at < size; at += 7919)
        anywhere.push_back(at);
    sets.push_back(anywhere);
    std::vector<std::size_t> packs;
    // 22528 bytes make 11 whole packs of 2048. With other pack sizes and with transport packets
    // these cuts need not fall on a boundary.
    for (std::size_t at = 2048 * 11; at < size; at += 2048 * 11)
        packs.push_back(at);
    sets.push_back(packs);
    return sets;
}

// ---------------------------------------------------------------- equality

struct ContainerCase {
    // Becomes part of the test name through the generator below, so it must be unique and made of
    // letters and digits.
    std::string Name;
    // Chooses the muxer, and with it which of the two option sets is used; the other one is
    // ignored.
    bool Transport;
    ProgramStreamOptions Program;
    // Holds the options of the timestamped cases as well, whose packets are 192 bytes long.
    TransportStreamOptions Transport188;
};

// Starts from the default options and lets the function change a few, so a case names only what
// sets it apart. The parameter is a plain function pointer, which a lambda converts to only if it
// captures nothing.
ProgramStreamOptions Ps(void (*change)(ProgramStreamOptions&))
{
    ProgramStreamOptions options;
    change(options);
    return options;
}

// The same for transport streams.
TransportStreamOptions Ts(void (*change)(TransportStreamOptions&))
{
    TransportStreamOptions options;
    change(options);
    return options;
}

class ContainerEquality : public ::testing::TestWithParam<ContainerCase> {};

// The container is muxed once and then cut in each way of CutSets; neither the packets nor the
// file boundaries may show in the records. Only the locations depend on the cuts.
TEST_P(ContainerEquality, AnalysisEqualsTheElementaryStreamsWithLocationsInTheContainer)
{
    const ContainerCase& c = GetParam();
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream();
    const Analysis reference = Reference(dir, video);
    // Without this, a video that already fails as an elementary stream would let the comparison
    // pass on two equal errors.
    ASSERT_EQ(reference.End, "complete");
    const MuxedStream muxed =
        c.Transport ? MuxTransportStream(video, c.Transport188) : MuxProgramStream(video, c.Program);
    for (const std::vector<std::size_t>& cuts : CutSets(muxed.Bytes.size())) {
        // Names the cuts in a failure message, since one case runs through several sets.
        SCOPED_TRACE(::testing::PrintToString(cuts));
        const Analysis actual = Analyse(WriteSplit(dir, muxed.Bytes, cuts));
        ExpectSameAnalysis(actual, reference);
        ExpectContainerLocations(actual, reference, muxed, cuts);
        // A packet or header split between two files is no fault of the container.
        EXPECT_EQ(actual.Faults.Total(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerEquality,
    ::testing::Values(ContainerCase{"DvdProgramStream", false, {}, {}},
                      ContainerCase{"Mpeg1PacksWithStuffing",
                                    false,
                                    Ps([](ProgramStreamOptions& o) {
                                        o.Mpeg1 = true;
                                        o.PackSize = 2324;
                                    }),
                                    {}},
                      ContainerCase{"PackStuffingNoEndCode",
                                    false,
                                    Ps([](ProgramStreamOptions& o) {
                                        o.PackStuffing = 5;
                                        // The stream then simply stops after its last pack, and
                                        // the analysis still has to end as complete.
                                        o.EndCode = false;
                                        o.AudioEvery = 1;
                                    }),
                                    {}},
                      ContainerCase{"BareVideoPacks",
                                    false,
                                    Ps([](ProgramStreamOptions& o) {
                                        o.NavigationEvery = 0;
                                        o.AudioEvery = 0;
                                        o.PackSize = 700;
                                    }),
                                    {}},
                      ContainerCase{"TransportStream", true, {}, {}},
                      ContainerCase{
                          "TimestampedPackets", true, {}, Ts([](TransportStreamOptions& o) { o.Timestamped = true; })},
                      ContainerCase{"UnboundedPes", true, {}, Ts([](TransportStreamOptions& o) {
                                        // A PES packet of open length carries 0 in
                                        // PES_packet_length and ends only where the next one
                                        // starts. 70000 bytes of payload need this, as the 16-bit
                                        // field reaches no further than 65535.
                                        o.Unbounded = true;
                                        o.PesPayload = 70000;
                                    })},
                      ContainerCase{"SmallPesLongProgramMap", true, {}, Ts([](TransportStreamOptions& o) {
                                        // Less than the 184 bytes that a transport packet holds
                                        // after its header, so PES headers turn up far more often
                                        // among the video bytes than with long PES packets.
                                        o.PesPayload = 150;
                                        o.LongProgramMap = true;
                                        o.AdaptationEvery = 1;
                                    })},
                      ContainerCase{"LongRunsOfVideoPackets", true, {}, Ts([](TransportStreamOptions& o) {
                                        o.AdaptationEvery = 0;
                                        o.AudioEvery = 0;
                                        // Together with a large PES payload, and without audio or
                                        // adaptation fields, this leaves long stretches of nothing
                                        // but video packets.
                                        o.TablesEvery = 1000;
                                        o.PesPayload = 200000;
                                    })},
                      ContainerCase{"NoAdaptationNoAudio", true, {}, Ts([](TransportStreamOptions& o) {
                                        o.AdaptationEvery = 0;
                                        o.AudioEvery = 0;
                                        o.Timestamped = true;
                                    })}),
    [](const ::testing::TestParamInfo<ContainerCase>& param) { return param.param.Name; });

// ---------------------------------------------------------------- stream choice

TEST(ContainerStreams, TheFirstVideoStreamIsReadUnlessAnotherIsChosen)
{
    TempDir dir;
    // The two videos differ in width and in number of sequences, so reading the wrong one shows in
    // the records at once.
    const std::vector<std::uint8_t> first = VideoStream(720, 10);
    const std::vector<std::uint8_t> second = VideoStream(544, 12);
    const Analysis firstReference = Reference(dir, first);
    const Analysis secondReference = Reference(dir, second);

    TransportStreamOptions ts;
    ts.OtherVideo = second;
    // Byte 5000 lies 112 bytes into packet 26, so the choice of stream also has to survive a
    // packet split between files.
    const std::vector<std::string> tsFiles = WriteSplit(dir, MuxTransportStream(first, ts).Bytes, {5000});
    ExpectSameAnalysis(Analyse(tsFiles), firstReference);
    // In a transport stream the choice is a PID, in a program stream the stream_id, such as 0xE1
    // below.
    ExpectSameAnalysis(Analyse(tsFiles, ts.OtherPid), secondReference);

    ProgramStreamOptions ps;
    ps.OtherVideo = second;
    const std::vector<std::string> psFiles = WriteSplit(dir, MuxProgramStream(first, ps).Bytes, {2048 * 7});
    ExpectSameAnalysis(Analyse(psFiles), firstReference);
    ExpectSameAnalysis(Analyse(psFiles, 0xE1), secondReference);

    const TContainerProbe probe = ProbeContainer(tsFiles);
    EXPECT_EQ(probe.Kind, TContainerKind::Transport);
    EXPECT_EQ(probe.VideoId, ts.VideoPid);
    std::vector<std::uint32_t> ids;
    for (const TContainerStream& stream : probe.Streams)
        ids.push_back(stream.Id);
    // The probe lists the audio stream too, although it cannot be chosen; VideoId is the first
    // video stream among them.
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{ts.VideoPid, ts.AudioPid, ts.OtherPid}));

    // The first program of the association table counts, even when the map
    // of the second one comes first.
    std::vector<std::uint8_t> swapped = MuxTransportStream(first, ts).Bytes;
    // Packet 0 is the association table, packets 1 and 2 are the maps of the two programs. The
    // ranges 188..375 and 376..563 trade places without overlapping, as swap_ranges requires.
    std::swap_ranges(swapped.begin() + 188, swapped.begin() + 2 * 188, swapped.begin() + 2 * 188);
    EXPECT_EQ(ProbeContainer({dir.Write("swapped.ts", swapped)}).VideoId, ts.VideoPid);

    // A chosen stream that is not video is refused, naming the video streams.
    const Analysis audio = Analyse(tsFiles, ts.AudioPid);
    EXPECT_NE(audio.End.find("not an MPEG-1 or MPEG-2 video stream"), std::string::npos) << audio.End;
    EXPECT_NE(audio.End.find("PID 0x0100 (MPEG-2 video"), std::string::npos) << audio.End;
}

TEST(ContainerStreams, WithoutVideoTheMessageNamesWhatWasFound)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 2);
    TransportStreamOptions ts;
    // 0x1B announces H.264. The payload is still MPEG-2 video, which shows that the stream type in
    // the map decides and not the data.
    ts.VideoStreamType = 0x1B;
    const std::string file = dir.Write("h264.ts", MuxTransportStream(video, ts).Bytes);
    const Analysis analysis = Analyse({file});
    EXPECT_EQ(analysis.End, "No MPEG-1 or MPEG-2 video stream found in \"" + file +
                                "\" (transport stream); found PID 0x0100 (H.264 video, stream type 0x1B), "
                                "PID 0x0101 (MPEG-2 audio, stream type 0x04)");
    // The refusal comes before anything is analysed.
    EXPECT_TRUE(analysis.Records.empty());
}

TEST(ContainerStreams, ALaterFileOfAnotherKindIsRefusedByName)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 2);
    const std::string es = dir.Write("a.m2v", video);
    const std::string ts = dir.Write("b.ts", MuxTransportStream(video).Bytes);
    const std::string ps = dir.Write("c.vob", MuxProgramStream(video).Bytes);
    struct Case {
        std::vector<std::string> Files;
        std::string Message;
    };
    // The message names the first later file recognised as another container, together with the
    // first file of the list. In the third case that is the program stream: the elementary file
    // before it is not the one reported.
    for (const Case& c :
         {Case{{es, ts}, "\"" + ts + "\" is a transport stream, but \"" + es + "\" is an elementary stream"},
          Case{{ps, ps, ts}, "\"" + ts + "\" is a transport stream, but \"" + ps + "\" is a program stream"},
          Case{{ts, es, ps}, "\"" + ps + "\" is a program stream, but \"" + ts + "\" is a transport stream"}}) {
        const Analysis analysis = Analyse(c.Files);
        EXPECT_EQ(analysis.End, c.Message + "; the listed files must make one stream");
    }
}

// ---------------------------------------------------------------- faults

struct FaultExpectation {
    TContainerFault Fault;
    std::size_t Offset; // in the one container file
};

// Checks the complete set of faults: kinds that are not expected must have a count of 0, and First
// must list the faults in the given order. The offsets are meant for file 0, so the caller has to
// write the container as one file.
void ExpectFaults(const Analysis& analysis, const std::vector<FaultExpectation>& expected)
{
    // The braces set every count to 0 before the expected faults are added.
    std::array<std::uint64_t, ContainerFaultKinds> counts{};
    for (const FaultExpectation& fault : expected)
        ++counts[fault.Fault];
    EXPECT_EQ(analysis.Faults.Counts, counts);
    ASSERT_EQ(analysis.Faults.First.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(analysis.Faults.First[i].Fault, expected[i].Fault) << i;
        EXPECT_EQ(analysis.Faults.First[i].Location.FileIndex, 0) << i;
        EXPECT_EQ(analysis.Faults.First[i].Location.FileOffset, static_cast<std::int64_t>(expected[i].Offset)) << i;
    }
}

TEST(ContainerFaults, TransportFaultsAreCountedWithTheirPackets)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 6);
    const MuxedStream muxed = MuxTransportStream(video);
    // Three video packets well inside the stream, past the tables at its start. Each block below
    // damages its own copy of the bytes, so the faults do not add up.
    const std::size_t a = muxed.Video[20].PacketOffset;
    const std::size_t b = muxed.Video[40].PacketOffset;
    const std::size_t c = muxed.Video[60].PacketOffset;

    {
        // transport_error_indicator on two packets: counted, the data kept.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        // The top bit of the packet's second byte.
        bytes[a + 1] |= 0x80;
        bytes[b + 1] |= 0x80;
        const Analysis analysis = Analyse({dir.Write("tei.ts", bytes)});
        ExpectFaults(analysis, {{cfTransportError, a}, {cfTransportError, b}});
        ExpectSameAnalysis(analysis, Reference(dir, video));
    }
    {
        // A sync byte lost: sync comes back on the next packet.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        // Any value but 0x47 does; the rest of the packet is untouched but can no longer be
        // recognised.
        bytes[a] = 0x46;
        const Analysis analysis = Analyse({dir.Write("sync.ts", bytes)});
        ASSERT_GE(analysis.Faults.First.size(), 2u);
        EXPECT_EQ(analysis.Faults.Counts[cfLostSync], 1u);
        EXPECT_EQ(analysis.Faults.First[0].Location.FileOffset, static_cast<std::int64_t>(a));
        // The next video packet shows the gap.
        EXPECT_EQ(analysis.Faults.Counts[cfContinuityGap], 1u);
        EXPECT_EQ(analysis.End, "complete");
    }
    {
        // A video packet dropped: a continuity gap, and its PES packet cut short.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(b),
                    bytes.begin() + static_cast<std::ptrdiff_t>(b + 188));
        const Analysis analysis = Analyse({dir.Write("gap.ts", bytes)});
        EXPECT_EQ(analysis.Faults.Counts[cfContinuityGap], 1u);
        EXPECT_EQ(analysis.Faults.Counts[cfPesCutShort], 1u);
        // No lost sync: exactly 188 bytes were taken out, so the later packets stay on the same
        // grid.
        EXPECT_EQ(analysis.Faults.Total(), 2u);
    }
    {
        // An adaptation field longer than the packet.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        // Keeps the continuity counter in the low four bits and sets both bits of
        // adaptation_field_control, so the packet claims an adaptation field followed by payload.
        bytes[c + 3] = static_cast<std::uint8_t>((bytes[c + 3] & 0x0F) | 0x30);
        // 4 header bytes, the length byte and 184 more make 189, one past the end of the packet.
        bytes[c + 4] = 184;
        const Analysis analysis = Analyse({dir.Write("field.ts", bytes)});
        EXPECT_EQ(analysis.Faults.Counts[cfHeaderPastData], 1u);
        ASSERT_FALSE(analysis.Faults.First.empty());
        EXPECT_EQ(analysis.Faults.First[0].Fault, cfHeaderPastData);
        EXPECT_EQ(analysis.Faults.First[0].Location.FileOffset, static_cast<std::int64_t>(c));
    }
    {
        // Scrambled video ends the run.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        // Sets the upper bit of transport_scrambling_control.
        bytes[c + 3] |= 0x80;
        const Analysis analysis = Analyse({dir.Write("scrambled.ts", bytes)});
        EXPECT_EQ(analysis.End, "Scrambled video: PID 0x0100 is scrambled from file 0, byte " + std::to_string(c) +
                                    " on; it cannot be analysed");
    }
}

TEST(ContainerFaults, ProgramStreamFaultsAreCountedWithTheirPackets)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 6);
    ProgramStreamOptions options;
    options.EndCode = false;
    const MuxedStream muxed = MuxProgramStream(video, options);
    // Offset of a PES packet, that is of its start code: the length follows at a + 4, the flags at
    // a + 6 and the header length at a + 8.
    const std::size_t a = muxed.Video[5].PacketOffset;
    {
        // A pack start code broken: sync is found again at the next pack.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        // An MPEG-2 pack header without stuffing is 14 bytes long and stands right before the
        // packet.
        const std::size_t pack = a - 14;
        bytes[pack + 2] = 0x02;
        const Analysis analysis = Analyse({dir.Write("sync.vob", bytes)});
        ExpectFaults(analysis, {{cfLostSync, pack}});
    }
    {
        // A PES header longer than its packet.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        // A length of 3 covers only the two flag bytes and the header length, so the packet ends
        // at a + 9, while a header length of 200 would reach to a + 209.
        bytes[a + 4] = 0;
        bytes[a + 5] = 3;
        bytes[a + 8] = 200;
        const Analysis analysis = Analyse({dir.Write("header.vob", bytes)});
        // Only the first fault is pinned down: the rest of the old packet now lies outside of it
        // and can raise faults of its own.
        ASSERT_FALSE(analysis.Faults.First.empty());
        EXPECT_EQ(analysis.Faults.First[0].Fault, cfHeaderPastData);
        EXPECT_EQ(analysis.Faults.First[0].Location.FileOffset, static_cast<std::int64_t>(a));
    }
    {
        // The last file ends inside a video PES packet.
        const std::size_t last = muxed.Video.back().PacketOffset;
        std::vector<std::uint8_t> bytes(muxed.Bytes.begin(),
                                        muxed.Bytes.begin() + static_cast<std::ptrdiff_t>(last + 100));
        // The second cut puts the packet's start in file 0 and its broken end in file 1. The fault
        // has to be located at the start.
        const Analysis analysis = Analyse(WriteSplit(dir, bytes, {last + 50}));
        ASSERT_EQ(analysis.Faults.First.size(), 1u);
        EXPECT_EQ(analysis.Faults.Counts[cfPesCutShort], 1u);
        EXPECT_EQ(analysis.Faults.First[0].Location.FileIndex, 0);
        EXPECT_EQ(analysis.Faults.First[0].Location.FileOffset, static_cast<std::int64_t>(last));
        // The sequence end code went with the removed bytes, so the run ends in the end-of-file
        // error and not as complete.
        EXPECT_EQ(analysis.End, FileEofErrorMessage);
    }
    {
        // PES_scrambling_control set, as on an encrypted disc.
        std::vector<std::uint8_t> bytes = muxed.Bytes;
        bytes[a + 6] |= 0x10;
        const Analysis analysis = Analyse({dir.Write("css.vob", bytes)});
        EXPECT_EQ(analysis.End, "Scrambled video: stream 0xE0 is scrambled from file 0, byte " + std::to_string(a) +
                                    " on; it cannot be analysed");
    }
}

TEST(ContainerFaults, OnlyTheFirstThousandLocationsAreKept)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 8);
    std::vector<std::uint8_t> bytes = MuxTransportStream(video).Bytes;
    // Marks the packets of all PIDs, tables and audio included, which is why the count below is
    // the number of packets and not of video packets.
    for (std::size_t at = 0; at < bytes.size(); at += 188)
        bytes[at + 1] |= 0x80;
    const Analysis analysis = Analyse({dir.Write("tei.ts", bytes)});
    EXPECT_EQ(analysis.Faults.Counts[cfTransportError], bytes.size() / 188);
    ASSERT_EQ(analysis.Faults.First.size(), TContainerFaults::LocationsKept);
    // The locations kept are the first ones: the thousandth packet has index 999.
    EXPECT_EQ(analysis.Faults.First.back().Location.FileOffset, static_cast<std::int64_t>(999 * 188));
}

TEST(ContainerDetection, KindsAreToldFromTheFirstBytes)
{
    const std::vector<std::uint8_t> video = VideoStream(720, 1);
    struct Case {
        std::vector<std::uint8_t> Bytes;
        TContainerKind Kind;
    };
    TransportStreamOptions timestamped;
    timestamped.Timestamped = true;
    std::vector<std::uint8_t> shifted = MuxTransportStream(video).Bytes;
    // The stream now starts inside a packet, with its first whole packet at byte 187.
    shifted.erase(shifted.begin());
    for (const Case& c :
         {Case{video, TContainerKind::Elementary}, Case{MuxProgramStream(video).Bytes, TContainerKind::Program},
          Case{MuxTransportStream(video).Bytes, TContainerKind::Transport},
          Case{MuxTransportStream(video, timestamped).Bytes, TContainerKind::Transport192},
          Case{shifted, TContainerKind::Transport}, Case{{0x47}, TContainerKind::Elementary}}) {
        // A lone 0x47 counts as elementary: one sync byte without others at the packet distance
        // proves nothing.
        EXPECT_EQ(DetectContainer(c.Bytes.data(), c.Bytes.size()), c.Kind);
    }
}

// ---------------------------------------------------------------- broadcast captures

// The offset of the count-th sequence_header_code in video.
std::size_t SequenceStart(const std::vector<std::uint8_t>& video, std::size_t count)
{
    // count starts at 0, and the && lowers it only where a start code matches: for 11 the loop
    // passes eleven headers and returns the offset of the twelfth.
    for (std::size_t i = 0; i + 3 < video.size(); ++i) {
        if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 1 && video[i + 3] == 0xB3 && count-- == 0)
            return i;
    }
    throw std::out_of_range("SequenceStart");
}

TEST(ContainerBroadcast, AProgramMapThatMovesTheVideoToAnotherPidContinuesTheVideo)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream();
    const Analysis reference = Reference(dir, video);
    // Cut at a sequence header, so sequences 0 to 10 go to the old PID and 11 to 23 to the new
    // one, and no picture is spread over both.
    const auto split = static_cast<std::ptrdiff_t>(SequenceStart(video, 11));
    TransportStreamOptions before;
    TransportStreamOptions after;
    after.VideoPid = 0x0200;
    // A map that repeats the old version_number would count as unchanged.
    after.MapVersion = 1;
    const MuxedStream first = MuxTransportStream({video.begin(), video.begin() + split}, before);
    const MuxedStream second = MuxTransportStream({video.begin() + split, video.end()}, after);
    std::vector<std::uint8_t> bytes = first.Bytes;
    bytes.insert(bytes.end(), second.Bytes.begin(), second.Bytes.end());

    const Analysis analysis = Analyse({dir.Write("moved.ts", bytes)});
    ExpectSameAnalysis(analysis, reference);
    // The move is recorded in MapChanges and is not a fault.
    EXPECT_EQ(analysis.Faults.Total(), 0u);
    ASSERT_EQ(analysis.Faults.MapChanges.size(), 1u);
    const TContainerMapChange& change = analysis.Faults.MapChanges[0];
    EXPECT_EQ(change.OldPid, 0x0100u);
    EXPECT_EQ(change.NewPid, 0x0200u);
    EXPECT_EQ(change.Version, 1u);
    // The new map is the second part's second packet, after its PAT.
    EXPECT_EQ(change.Location, (TLocation{0, static_cast<std::int64_t>(first.Bytes.size() + 188)}));
    EXPECT_EQ(MapChangeText(change), "Program map changed in file 0 at byte " +
                                         std::to_string(first.Bytes.size() + 188) +
                                         ": video moved from PID 0x0100 to PID 0x0200");
}

TEST(ContainerBroadcast, ASectionWithAWrongCrcIsAFaultAndNotUsed)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 6);
    TransportStreamOptions options;
    // Repeats the tables often, so that a sound map follows soon after the broken one.
    options.TablesEvery = 4;
    const MuxedStream muxed = MuxTransportStream(video, options);
    // The program map is the second packet; its CRC's last byte is broken.
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    const std::size_t pmt = 188;
    // After 4 header bytes and the pointer field the section starts at pmt + 5. Its 12-bit length
    // is the low half of the next byte and the byte after it, and counts from pmt + 8 on; the last
    // byte it covers is the end of the CRC.
    const std::size_t sectionLength = (bytes[pmt + 6] & 0x0Fu) << 8 | bytes[pmt + 7];
    bytes[pmt + 5 + 3 + sectionLength - 1] ^= 0x01;
    const Analysis analysis = Analyse({dir.Write("crc.ts", bytes)});
    // The video ahead of the next sound map is not lost either.
    ExpectSameAnalysis(analysis, Reference(dir, video));
    ExpectFaults(analysis, {{cfSectionCrc, pmt}});

    // Every map broken: no stream is known.
    for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        // Finds the packets that start a section on the map's PID. The broken byte is made from
        // the untouched stream, because flipping the bit in place would repair the first map,
        // which is already broken.
        if (bytes[at + 1] == muxed.Bytes[pmt + 1] && bytes[at + 2] == muxed.Bytes[pmt + 2] && (bytes[at + 1] & 0x40))
            bytes[at + 5 + 3 + sectionLength - 1] =
                static_cast<std::uint8_t>(muxed.Bytes[pmt + 5 + 3 + sectionLength - 1] ^ 0x01);
    }
    const std::string file = dir.Write("crcs.ts", bytes);
    EXPECT_EQ(ProbeContainer({file}).Error,
              "No MPEG-1 or MPEG-2 video stream found in \"" + file + "\" (transport stream); no streams found");
}

TEST(ContainerBroadcast, ACaptureThatStartsWithinAPacketIsATransportStream)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 6);
    for (const bool timestamped : {false, true}) {
        TransportStreamOptions options;
        options.Timestamped = timestamped;
        options.TablesEvery = 4;
        const std::vector<std::uint8_t> whole = MuxTransportStream(video, options).Bytes;
        // Drops the first 100 bytes and with them the first association table; the next whole
        // packet starts at byte 88, or at 92 with timestamps. The tables come from a later
        // repetition.
        const std::vector<std::uint8_t> bytes(whole.begin() + 100, whole.end());
        const std::string file = dir.Write(timestamped ? "cut.m2ts" : "cut.ts", bytes);
        const TContainerProbe probe = ProbeContainer({file});
        EXPECT_EQ(probe.Kind, timestamped ? TContainerKind::Transport192 : TContainerKind::Transport);
        EXPECT_EQ(probe.Error, "");
        const Analysis analysis = Analyse({file});
        ExpectSameAnalysis(analysis, Reference(dir, video));
        // The partial packet at the start is not a lost sync.
        EXPECT_EQ(analysis.Faults.Total(), 0u);
    }
}

TEST(ContainerBroadcast, Mpeg1VideoInAContainerIsRefusedBeforeTheRun)
{
    TempDir dir;
    StreamBuilder b;
    for (int i = 0; i < 3; ++i) {
        // A sequence header without a sequence extension is what marks the stream as MPEG-1.
        b.SequenceHeader().Gop();
        PictureHeaderFields picture;
        picture.picture_coding_type = IntraCoded;
        b.PictureHeader(picture).Slice(1, 3000);
    }
    b.SequenceEnd();
    ProgramStreamOptions vcd;
    vcd.Mpeg1 = true;
    vcd.PackSize = 2324;
    const std::string file = dir.Write("vcd.mpg", MuxProgramStream(b.Data(), vcd).Bytes);
    const std::string expected = std::string(Mpeg1VideoText) + "; stream 0xE0 (MPEG video) of \"" + file +
                                 "\" (program stream) has a sequence header without a sequence extension";
    EXPECT_EQ(ProbeContainer({file}).Error, expected);
    // The reader refuses the file with the same text as the probe.
    EXPECT_EQ(Analyse({file}).End, expected);
    EXPECT_EQ(ProbeContainer({dir.Write("vcd.ts", MuxTransportStream(b.Data()).Bytes)}).Error.rfind(Mpeg1VideoText, 0),
              0u);
}

TEST(ContainerBroadcast, ZeroBytesBetweenPacksAreNotALostSync)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 6);
    ProgramStreamOptions options;
    options.Mpeg1 = true;
    options.PackSize = 2324;
    const std::vector<std::uint8_t> packed = MuxProgramStream(video, options).Bytes;
    std::vector<std::uint8_t> bytes;
    std::size_t packs = 0;
    for (std::size_t i = 0; i < packed.size(); ++i) {
        // packs grows only at a pack start code, since && stops earlier everywhere else. Zeros go
        // before each third pack: 37 before the third, 1 before the sixth, 37 before the ninth.
        if (i + 3 < packed.size() && packed[i] == 0 && packed[i + 1] == 0 && packed[i + 2] == 1 &&
            packed[i + 3] == 0xBA && ++packs % 3 == 0)
            bytes.insert(bytes.end(), packs % 2 == 0 ? 1 : 37, 0x00);
        bytes.push_back(packed[i]);
    }
    bytes.insert(bytes.end(), 20, 0x00);
    const Analysis analysis = Analyse({dir.Write("padded.mpg", bytes)});
    ExpectSameAnalysis(analysis, Reference(dir, video));
    EXPECT_EQ(analysis.Faults.Total(), 0u);
}

TEST(ContainerBroadcast, AContinuityGapSaysHowManyVideoBytesWereLost)
{
    TempDir dir;
    const std::vector<std::uint8_t> video = VideoStream(720, 12);
    const MuxedStream muxed = MuxTransportStream(video);
    // 56 packets removed from the middle, and one video packet alone.
    const std::size_t from = muxed.Video[30].PacketOffset;
    std::vector<std::uint8_t> bytes = muxed.Bytes;
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                bytes.begin() + static_cast<std::ptrdiff_t>(from + 56 * 188));
    // The video bytes that were in the removed packets.
    std::uint64_t lost = 0;
    // Starts as an upper bound; the loop lowers it to the first video packet behind the hole, with
    // the 56 removed packets taken off its offset.
    std::size_t resumed = bytes.size();
    for (const MuxedStream::Piece& piece : muxed.Video) {
        if (piece.PacketOffset >= from + 56 * 188)
            resumed = std::min(resumed, piece.PacketOffset - 56 * 188);
    }
    // A piece's length is the distance to the next piece's EsOffset, so the last piece has none
    // and the loop stops before it.
    for (std::size_t i = 0; i + 1 < muxed.Video.size(); ++i) {
        if (muxed.Video[i].PacketOffset >= from && muxed.Video[i].PacketOffset < from + 56 * 188)
            lost += muxed.Video[i + 1].EsOffset - muxed.Video[i].EsOffset;
    }
    const Analysis analysis = Analyse({dir.Write("gap.ts", bytes)});
    ASSERT_EQ(analysis.Faults.Counts[cfContinuityGap], 1u);
    // Searched for by kind, because the gap need not be the first fault recorded.
    const auto gap = std::find_if(analysis.Faults.First.begin(), analysis.Faults.First.end(),
                                  [](const TContainerFaultRecord& r) { return r.Fault == cfContinuityGap; });
    ASSERT_NE(gap, analysis.Faults.First.end());
    // Found at the first video packet after the gap.
    EXPECT_EQ(gap->Location, (TLocation{0, static_cast<std::int64_t>(resumed)}));
    EXPECT_GT(gap->LostBytes, 0u);
    // The continuity counter has four bits and shows a loss only modulo 16: 50 missing packets
    // look like 2. The reported figure is therefore a lower bound and may lie well below the bytes
    // really removed.
    EXPECT_LE(gap->LostBytes, lost);
    EXPECT_EQ(ContainerFaultText(*gap), "Continuity counter gap on the video PID in file 0 at byte " +
                                            std::to_string(resumed) + ": at least " + std::to_string(gap->LostBytes) +
                                            " bytes of video lost");
}

} // namespace
} // namespace Telvarin::Test
