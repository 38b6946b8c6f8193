// Runs the analysis engine over a generated stream of a chosen length, for
// comparing its peak memory on short and long streams, e.g.
//   /usr/bin/time -v build/bench/telvarin_peak_memory 100
//   /usr/bin/time -v build/bench/telvarin_peak_memory 100000
// Not part of the test suite: it asserts nothing about memory or time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "StreamBuilder.h"
#include "analysis/TelvarinReader.h"

using namespace Telvarin;
using namespace Telvarin::Builder;

namespace {

// One sequence: a group of pictures of twelve frames, I B B P B B ..., each
// with a few slices, in coding order. Sizes and top_field_first patterns vary
// with the index, so that both histograms fill up and trim.
std::vector<std::uint8_t> OneSequence(std::uint32_t index)
{
    StreamBuilder b;
    SequenceHeaderFields header;
    header.horizontal_size_value = 16 + index % 1000;
    b.Sequence(header).Gop();
    const std::uint32_t trs[] = {2, 0, 1, 5, 3, 4, 8, 6, 7, 11, 9, 10};
    for (std::uint32_t i = 0; i < 12; ++i) {
        PictureHeaderFields picture;
        picture.temporal_reference = trs[i];
        picture.picture_coding_type = i == 0 ? 1 : (i % 3 == 0 ? 2 : 3);
        PictureCodingExtensionFields extension;
        extension.top_field_first = (index >> trs[i]) & 1;
        b.PictureHeader(picture).PictureCodingExtension(extension);
        for (std::uint8_t slice = 1; slice <= 4; ++slice)
            b.Slice(slice, 200);
    }
    return b.Data();
}

} // namespace

int main(int argc, char** argv)
{
    const unsigned long sequences = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    TempDir dir;
    const std::string path = (dir.Path() / "long.m2v").string();
    std::uint64_t bytes = 0;
    {
        std::ofstream out(path, std::ios::binary);
        for (unsigned long i = 0; i < sequences; ++i) {
            const std::vector<std::uint8_t> data = OneSequence(static_cast<std::uint32_t>(i));
            out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
            bytes += data.size();
        }
        const std::vector<std::uint8_t> end = StreamBuilder().SequenceEnd().Data();
        out.write(reinterpret_cast<const char*>(end.data()), static_cast<std::streamsize>(end.size()));
        bytes += end.size();
    }

    TTelvarinReader reader({path}, DefaultStepSize);
    std::uint64_t steps = 1;
    while (!reader.Step())
        ++steps;
    std::printf("bytes %llu steps %llu sequences %u pictures %u without errors %u sizes %zu cadences %zu\n",
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(steps),
                reader.Statistics.Sequences, reader.Statistics.Pictures, reader.Statistics.SequencesWithoutErrors,
                reader.Statistics.Sizes.Entries.size(), reader.Statistics.Cadences.Entries.size());
    return 0;
}
