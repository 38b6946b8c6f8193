// Writes the seed corpora of the fuzz targets, built with the test-stream
// builder: make_fuzz_seeds <folder> creates <folder>/engine, <folder>/engine_runs,
// <folder>/sequence_header, <folder>/picture_header and the dictionary
// <folder>/mpeg2.dict.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "Mux.h"
#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"
#include "stream/StartCodes.h"
#include "syntax/PictureHeader.h"

using namespace Telvarin::Builder;
using Telvarin::BidirectionallyPredictiveCoded;
using Telvarin::BottomField;
using Telvarin::DefaultStepSize;
using Telvarin::FramePicture;
using Telvarin::IntraCoded;
using Telvarin::PictureStartCodeValue;
using Telvarin::PredictiveCoded;
using Telvarin::SequenceHeaderCodeValue;
using Telvarin::TopField;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t StartCodeLength = 4;
constexpr std::size_t NotFound = static_cast<std::size_t>(-1);
// Just above the size and cadence histograms' capacities (200 and 400).
constexpr std::uint32_t SizeTrimSequences = 230;
constexpr std::uint32_t CadenceTrimSequences = 420;
constexpr std::uint32_t CadenceTrimFrames = 5;

class TCorpus {
public:
    TCorpus(const std::filesystem::path& folder) : Folder(folder) { std::filesystem::create_directories(folder); }
    void Add(const Bytes& bytes)
    {
        char name[32];
        std::snprintf(name, sizeof name, "seed-%04u", Count++);
        std::ofstream out(Folder / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path Folder;
    unsigned Count = 0;
};

PictureHeaderFields PictureOf(std::uint32_t type, std::uint32_t temporal_reference)
{
    PictureHeaderFields fields;
    fields.picture_coding_type = type;
    fields.temporal_reference = temporal_reference;
    if (type != IntraCoded)
        fields.forward_f_code = 3;
    if (type == BidirectionallyPredictiveCoded)
        fields.backward_f_code = 3;
    return fields;
}

PictureCodingExtensionFields FrameExtension(bool progressive, bool repeat, bool topFirst)
{
    PictureCodingExtensionFields fields;
    fields.picture_structure = FramePicture;
    fields.progressive_frame = progressive;
    fields.chroma_420_type = progressive;
    fields.frame_pred_frame_dct = progressive;
    fields.repeat_first_field = repeat;
    fields.top_field_first = topFirst;
    return fields;
}

PictureCodingExtensionFields FieldExtension(std::uint32_t structure)
{
    PictureCodingExtensionFields fields;
    fields.picture_structure = structure;
    fields.top_field_first = 0;
    return fields;
}

// A group of pictures in stream order I P B B P B B ... with
// temporal_reference in display order.
void AddGop(StreamBuilder& stream, std::uint32_t firstReference, std::size_t frames, bool progressive)
{
    stream.Gop();
    const std::uint32_t references[] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};
    const std::uint32_t types[] = {IntraCoded,      BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded,
                                   PredictiveCoded, BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded,
                                   PredictiveCoded, BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded,
                                   PredictiveCoded, BidirectionallyPredictiveCoded, BidirectionallyPredictiveCoded};
    for (std::size_t i = 0; i < frames && i < std::size(references); ++i)
        stream.Picture(PictureOf(types[i], (firstReference + references[i]) & 0x3FF),
                       FrameExtension(progressive, progressive && i % 2 == 0, i % 4 < 2));
}

// Stream seeds: correct and broken streams, each whole and split.
std::vector<Bytes> Streams()
{
    std::vector<Bytes> streams;

    streams.push_back(StreamBuilder().Sequence().Picture().SequenceEnd().Data());

    {
        StreamBuilder s;
        s.Sequence();
        AddGop(s, 0, 12, false);
        s.Sequence();
        AddGop(s, 0, 12, false);
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // 3:2 pulldown in a progressive sequence.
        SequenceExtensionFields extension;
        extension.progressive_sequence = 1;
        StreamBuilder s;
        s.Sequence({}, extension);
        AddGop(s, 0, 12, true);
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // Field pictures: a pair, lone fields of both parities, a top field
        // before a frame, a reserved structure.
        StreamBuilder s;
        s.Sequence();
        s.Picture(PictureOf(IntraCoded, 0), FieldExtension(TopField));
        s.Picture(PictureOf(PredictiveCoded, 0), FieldExtension(BottomField));
        s.Picture(PictureOf(PredictiveCoded, 1), FieldExtension(TopField));
        s.Picture(PictureOf(PredictiveCoded, 2), FieldExtension(TopField));
        s.Picture(PictureOf(BidirectionallyPredictiveCoded, 3), FieldExtension(BottomField));
        s.Picture(PictureOf(BidirectionallyPredictiveCoded, 4), FieldExtension(BottomField));
        s.Picture(PictureOf(PredictiveCoded, 5), FieldExtension(TopField));
        s.Picture(PictureOf(PredictiveCoded, 6), FrameExtension(false, false, true));
        s.Picture(PictureOf(PredictiveCoded, 7), FieldExtension(0));
        s.Picture(PictureOf(PredictiveCoded, 8), FieldExtension(BottomField));
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // Enough sequences for several steps of the window's size, with
        // sizes and rates that vary, and one without pictures.
        StreamBuilder s;
        for (std::uint32_t i = 0; i < 2 * DefaultStepSize + 5; ++i) {
            SequenceHeaderFields header;
            header.horizontal_size_value = 352 + 16 * (i % 7);
            header.aspect_ratio_information = i % 6;
            header.frame_rate_code = i % 10;
            s.Sequence(header);
            if (i != 3)
                AddGop(s, 0, 1 + i % 4, false);
        }
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // Quantiser matrices, extensions in the way, stuffing and padding.
        SequenceHeaderFields matrices;
        matrices.load_intra_quantiser_matrix = true;
        matrices.load_non_intra_quantiser_matrix = true;
        matrices.intra_quantiser_matrix.fill(0x10);
        matrices.non_intra_quantiser_matrix.fill(0x01);
        SequenceHeaderFields intraOnly;
        intraOnly.load_intra_quantiser_matrix = true;
        intraOnly.intra_quantiser_matrix.fill(0xFF);
        PictureHeaderFields extra = PictureOf(IntraCoded, 0);
        extra.extra_information_picture = {0xAA, 0x55};
        extra.padding = 1;
        PictureCodingExtensionFields composite = FrameExtension(false, false, true);
        composite.composite_display_flag = 1;
        composite.v_axis = 1;
        composite.sub_carrier_phase = 0x55;
        composite.padding = 2;

        StreamBuilder s;
        s.Bytes({0x47, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01});
        s.SequenceHeader(matrices).Zeros(3).SequenceExtension().SequenceDisplayExtension().UserData();
        s.Picture(extra, composite);
        s.SequenceHeader(intraOnly).UserData().SequenceExtension();
        s.PictureHeader(PictureOf(IntraCoded, 0)).Extension(3, {0x12, 0x34}).PictureCodingExtension().Slice(1, 40);
        s.SequenceHeader().Extension(2, {0x00, 0x00, 0x00, 0x00}).SequenceExtension();
        s.PictureHeader(PictureOf(PredictiveCoded, 0)).Zeros(2).PictureCodingExtension().Slice();
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // Out-of-range codes and every sequence fault.
        SequenceHeaderFields header;
        header.marker_bit = 0;
        header.constrained_parameters_flag = 1;
        header.aspect_ratio_information = 15;
        header.frame_rate_code = 15;
        SequenceExtensionFields extension;
        extension.profile_and_level_indication = 0x88;
        extension.chroma_format = 0;
        extension.marker_bit = 0;
        extension.frame_rate_extension_n = 3;
        extension.frame_rate_extension_d = 31;
        extension.horizontal_size_extension = 3;
        extension.vertical_size_extension = 3;
        PictureHeaderFields picture = PictureOf(4, 1023);
        picture.full_pel_forward_vector = 1;
        PictureCodingExtensionFields coding = FieldExtension(TopField);
        coding.repeat_first_field = 1;
        coding.progressive_frame = 1;
        coding.top_field_first = 1;
        coding.padding = 0x3F;
        StreamBuilder s;
        s.Sequence(header, extension).Picture(picture, coding).Picture(PictureOf(0, 0), FieldExtension(0));
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // temporal_reference wrapping from 1023 to 0, and a spread that has
        // no display order.
        StreamBuilder s;
        s.Sequence();
        for (std::uint32_t r : {1020u, 1021u, 1022u, 1023u, 0u, 1u, 2u, 3u})
            s.Picture(PictureOf(r == 1020 ? IntraCoded : PredictiveCoded, r), FrameExtension(false, false, true));
        s.Sequence();
        for (std::uint32_t r : {0u, 1u, 600u, 601u})
            s.Picture(PictureOf(r == 0 ? IntraCoded : PredictiveCoded, r), FrameExtension(false, false, true));
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // A long sequence with slices, so reads cross the 8193-byte buffer.
        StreamBuilder s;
        s.Sequence();
        for (std::uint32_t i = 0; i < 70; ++i) {
            s.Picture(PictureOf(i == 0 ? IntraCoded : PredictiveCoded, i), FrameExtension(false, false, true));
            s.Slice(2, 300);
        }
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // More distinct sizes than the size histogram keeps, so that it
        // trims; one tiny picture per sequence.
        StreamBuilder s;
        for (std::uint32_t i = 0; i < SizeTrimSequences; ++i) {
            SequenceHeaderFields header;
            header.horizontal_size_value = 16 + i;
            s.Sequence(header).PictureHeader().PictureCodingExtension();
        }
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    {
        // More distinct cadences than the cadence histogram keeps: five
        // frames each, P or B after the I frame and top_field_first per
        // frame taken from the bits of the sequence's index.
        StreamBuilder s;
        for (std::uint32_t i = 0; i < CadenceTrimSequences; ++i) {
            s.Sequence();
            for (std::uint32_t n = 0; n < CadenceTrimFrames; ++n) {
                const std::uint32_t type = n == 0                 ? IntraCoded
                                           : ((i >> (n - 1)) & 1) ? BidirectionallyPredictiveCoded
                                                                  : PredictiveCoded;
                const bool topFirst = ((i >> (CadenceTrimFrames - 1 + n)) & 1) != 0;
                s.PictureHeader(PictureOf(type, n)).PictureCodingExtension(FrameExtension(false, false, topFirst));
            }
        }
        s.SequenceEnd();
        streams.push_back(s.Data());
    }
    // No sequence_end_code; no sequence extension at all; no sequence
    // header at all.
    streams.push_back(StreamBuilder().Sequence().Picture().Sequence().Picture().Data());
    streams.push_back(StreamBuilder().SequenceHeader().Gop().PictureHeader().Slice().SequenceEnd().Data());
    streams.push_back(StreamBuilder().Gop().Picture().SequenceEnd().Data());
    return streams;
}

// Offset of the n-th (0-based) start code with the given value, or npos.
std::size_t FindStartCode(const Bytes& bytes, std::uint8_t value, unsigned n = 0)
{
    for (std::size_t i = 0; i + StartCodeLength <= bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == value && n-- == 0)
            return i;
    return NotFound;
}

void WriteEngineSeeds(TCorpus& corpus)
{
    for (const Bytes& stream : Streams()) {
        const std::size_t size = stream.size();
        corpus.Add(Telvarin::Fuzz::EncodeEngineInput(stream, {}, DefaultStepSize));
        corpus.Add(Telvarin::Fuzz::EncodeEngineInput(stream, {size / 3, 2 * size / 3}, 1));
        // A start code split across files, and an empty file in the middle.
        const std::size_t second = FindStartCode(stream, SequenceHeaderCodeValue, 1);
        if (second != NotFound)
            corpus.Add(Telvarin::Fuzz::EncodeEngineInput(stream, {second + 2}, 2));
        const std::size_t picture = FindStartCode(stream, PictureStartCodeValue);
        if (picture != NotFound)
            corpus.Add(Telvarin::Fuzz::EncodeEngineInput(stream, {picture + 1, picture + 1}, 3));
    }
}

// The content check's inputs: a byte of options (bit 0 quick mode, bit 1
// through end codes), then the stream, small enough for the target.
void WriteContentSeeds(TCorpus& corpus)
{
    constexpr std::size_t ContentMaxInput = 16384;
    for (const Bytes& stream : Streams()) {
        for (const std::uint8_t options : {0, 1, 2}) {
            Bytes input = {options};
            input.insert(input.end(), stream.begin(),
                         stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), ContentMaxInput - 1)));
            corpus.Add(input);
        }
    }
}

// An engine input whose stream is a pack header and PES packets without a
// video stream_id: the probe refuses it ("No MPEG-1 or MPEG-2 video stream
// found ..."), as it must, and the engine target takes that refusal.
void WriteRefusedSeeds(TCorpus& corpus)
{
    const Bytes programStreamWithoutVideo = {
        0x02, 0x55, 0x56, 0xAA, 0xAB, 0x01, 0x00, 0x00, 0x01, 0xBA, 0x2D, 0x01, 0xE0, 0x24, 0x17, 0xED, 0x23,
        0x80, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x0F,
        0xFF, 0xF8, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF1, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x80, 0x81,
        0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x80, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E, 0x8F, 0x00, 0x00, 0x01,
        0x00, 0x00, 0x17, 0xFF, 0xF9, 0x80, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF2, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x01, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8E,
        0x8F, 0x00, 0x00, 0x01, 0x00, 0x00, 0x57, 0xFF, 0xF9, 0x80, 0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF, 0xF1,
        0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
        0x72, 0x72, 0x72, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x8D,
        0x8E, 0x8F, 0x00, 0x2C, 0x0F, 0x00, 0x00, 0x00, 0x01, 0xB7,
    };
    corpus.Add(programStreamWithoutVideo);
}

// Streams with the long runs of hostile input, as run pairs: zero stuffing
// before a sequence extension and before a picture coding extension, and
// extra_information_picture bytes of 0xFF.
void WriteRunSeeds(TCorpus& corpus)
{
    using Telvarin::Fuzz::RunPair;
    constexpr std::uint8_t ZeroUnits = 80;  // 20 MiB
    constexpr std::uint8_t OnesUnits = 60;  // 15 MiB
    constexpr std::size_t ExtraBytes = 16;  // 0xFF bytes of extra information
    constexpr std::size_t IntoTheOnes = 12; // from the picture start code
    {
        StreamBuilder s;
        s.SequenceHeader().Bytes(RunPair(ZeroUnits, false)).SequenceExtension();
        s.PictureHeader().Bytes(RunPair(ZeroUnits, false)).PictureCodingExtension().Slice();
        s.Picture().SequenceEnd();
        corpus.Add(Telvarin::Fuzz::EncodeEngineInput(s.Data(), {}, DefaultStepSize));
    }
    {
        PictureHeaderFields header;
        header.extra_information_picture.assign(ExtraBytes, 0xFF);
        StreamBuilder s;
        s.Sequence().Picture(header).Picture().SequenceEnd();
        Bytes stream = s.Data();
        const std::size_t picture = FindStartCode(stream, PictureStartCodeValue);
        const Bytes pair = RunPair(OnesUnits, true);
        stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(picture + IntoTheOnes), pair.begin(), pair.end());
        corpus.Add(Telvarin::Fuzz::EncodeEngineInput(stream, {}, DefaultStepSize));
    }
}

// Program and transport streams of the same streams, cut inside packets;
// the step byte chooses how the target's own demultiplexer reads them.
void WriteDemuxSeeds(TCorpus& corpus)
{
    const Bytes video = Streams().front();
    Telvarin::Builder::TransportStreamOptions timestamped;
    timestamped.Timestamped = true;
    timestamped.PesPayload = 500;
    Telvarin::Builder::ProgramStreamOptions mpeg1;
    mpeg1.Mpeg1 = true;
    mpeg1.PackSize = 600;
    const struct {
        Bytes Stream;
        unsigned Kind; // 0 program, 1 transport, 2 transport of 192-byte packets
    } containers[] = {
        {Telvarin::Builder::MuxProgramStream(video).Bytes, 0},
        {Telvarin::Builder::MuxProgramStream(video, mpeg1).Bytes, 0},
        {Telvarin::Builder::MuxTransportStream(video).Bytes, 1},
        {Telvarin::Builder::MuxTransportStream(video, timestamped).Bytes, 2},
    };
    for (const auto& container : containers) {
        const std::size_t size = container.Stream.size();
        corpus.Add(Telvarin::Fuzz::EncodeEngineInput(container.Stream, {}, container.Kind));
        corpus.Add(Telvarin::Fuzz::EncodeEngineInput(container.Stream, {size / 3 + 1, size / 2 + 5}, container.Kind));
    }
}

void WriteHeaderSeeds(TCorpus& sequences, TCorpus& pictures)
{
    for (const Bytes& stream : Streams()) {
        for (unsigned n = 0; n < 3; ++n) {
            const std::size_t at = FindStartCode(stream, SequenceHeaderCodeValue, n);
            if (at == NotFound)
                break;
            sequences.Add(Bytes(stream.begin() + static_cast<std::ptrdiff_t>(at + StartCodeLength), stream.end()));
        }
        for (unsigned n = 0; n < 6; ++n) {
            const std::size_t at = FindStartCode(stream, PictureStartCodeValue, n);
            if (at == NotFound)
                break;
            const Bytes tail(stream.begin() + static_cast<std::ptrdiff_t>(at + StartCodeLength), stream.end());
            pictures.Add(Telvarin::Fuzz::EncodePictureInput(n % 3, n % 2 == 1, static_cast<std::uint8_t>(n), tail));
        }
    }
}

void WriteDictionary(const std::filesystem::path& path)
{
    std::ofstream out(path);
    out << "sequence_header_code=\"\\x00\\x00\\x01\\xB3\"\n"
           "extension_start_code=\"\\x00\\x00\\x01\\xB5\"\n"
           "picture_start_code=\"\\x00\\x00\\x01\\x00\"\n"
           "sequence_end_code=\"\\x00\\x00\\x01\\xB7\"\n"
           "group_start_code=\"\\x00\\x00\\x01\\xB8\"\n"
           "user_data_start_code=\"\\x00\\x00\\x01\\xB2\"\n"
           "slice_start_code=\"\\x00\\x00\\x01\\x01\"\n"
           "sequence_extension=\"\\x00\\x00\\x01\\xB5\\x14\\x8A\"\n"
           "picture_coding_extension=\"\\x00\\x00\\x01\\xB5\\x8F\\xFF\\xF3\"\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    TCorpus engine(folder / "engine");
    TCorpus engineRuns(folder / "engine_runs");
    TCorpus sequences(folder / "sequence_header");
    TCorpus pictures(folder / "picture_header");
    TCorpus demux(folder / "demux");
    // The flag rewrite reads the engine's and the demultiplexer's inputs.
    TCorpus repair(folder / "repair");
    WriteEngineSeeds(engine);
    WriteRefusedSeeds(engine);
    WriteRunSeeds(engineRuns);
    WriteHeaderSeeds(sequences, pictures);
    WriteDemuxSeeds(demux);
    WriteEngineSeeds(repair);
    WriteDemuxSeeds(repair);
    // The content check reads the engine's inputs after a byte of options.
    TCorpus content(folder / "content");
    WriteContentSeeds(content);
    WriteDictionary(folder / "mpeg2.dict");
    return 0;
}
