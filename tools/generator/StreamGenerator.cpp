#include "StreamGenerator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "StreamBuilder.h"
#include "syntax/PictureHeader.h"
#include "syntax/Pulldown.h"
#include "syntax/TimeCode.h"

namespace Telvarin {
namespace {

using Builder::GopFields;
using Builder::PictureCodingExtensionFields;
using Builder::PictureHeaderFields;
using Builder::StreamBuilder;

constexpr std::size_t OutputBlockBytes = std::size_t{16} << 20; // written with one write() each
constexpr std::size_t NoisePoolBytes = std::size_t{4} << 20;    // source of all slice payloads
constexpr std::uint32_t StartCodeBytes = 4;                     // 00 00 01 value
constexpr std::uint32_t MinSliceBytes = 64;                     // payload below which slices merge
constexpr std::uint32_t AnchorDistance = 3;                     // M: I/P every third display position
constexpr std::uint8_t NonZeroFiller = 0x80;

constexpr std::uint32_t ForwardFCode = 2;  // f_code[0][*] of P and B pictures
constexpr std::uint32_t BackwardFCode = 2; // f_code[1][*] of B pictures

// splitmix64: small, fast and good enough for test data.
class TRandom {
public:
    explicit TRandom(std::uint64_t seed) : State(seed) {}
    std::uint64_t Next()
    {
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in [low, high].
    std::uint64_t Range(std::uint64_t low, std::uint64_t high) { return low + Next() % (high - low + 1); }

private:
    std::uint64_t State;
};

// Bytes spread like entropy-coded data (ISO/IEC 13818-2, 5.3) in which no
// start code can appear. The first and last bytes are not zero, so pieces
// that start anywhere in the pool can follow each other, or a start code,
// safely.
std::vector<std::uint8_t> MakeNoisePool(TRandom& random, TSlicePayload payload)
{
    std::vector<std::uint8_t> pool(NoisePoolBytes);
    for (std::size_t i = 0; i < pool.size(); i += sizeof(std::uint64_t)) {
        const std::uint64_t word = random.Next();
        std::memcpy(pool.data() + i, &word, std::min(sizeof word, pool.size() - i));
    }
    if (payload == TSlicePayload::Encoder) {
        // No 00 00 00 and no 00 00 01: the byte after a zero pair is 02..FF.
        constexpr std::uint64_t LowestAfterZeroPair = 2;
        for (std::size_t i = 2; i < pool.size(); ++i)
            if (pool[i - 2] == 0 && pool[i - 1] == 0 && pool[i] < LowestAfterZeroPair)
                pool[i] = static_cast<std::uint8_t>(random.Range(LowestAfterZeroPair, 255));
    }
    else {
        for (std::size_t i = 1; i < pool.size(); ++i)
            if (pool[i] == 0 && pool[i - 1] == 0)
                pool[i] = static_cast<std::uint8_t>(random.Range(1, 255));
    }
    // A piece ending in 00 would lengthen the next prefix to 00 00 00 01;
    // a piece that wraps goes on at the pool's first byte.
    if (pool.front() == 0)
        pool.front() = NonZeroFiller;
    if (pool.back() == 0)
        pool.back() = NonZeroFiller;
    return pool;
}

class TBlockWriter {
public:
    explicit TBlockWriter(const std::string& path) : Path(path)
    {
        Fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (Fd < 0)
            throw std::runtime_error("cannot create " + path + ": " + std::strerror(errno));
        Block.reserve(OutputBlockBytes);
    }
    ~TBlockWriter()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TBlockWriter(const TBlockWriter&) = delete;
    TBlockWriter& operator=(const TBlockWriter&) = delete;

    void Append(const std::uint8_t* data, std::size_t length)
    {
        while (length > 0) {
            const std::size_t room = OutputBlockBytes - Block.size();
            const std::size_t part = std::min(room, length);
            Block.insert(Block.end(), data, data + part);
            data += part;
            length -= part;
            Written += part;
            if (Block.size() == OutputBlockBytes)
                Flush();
        }
    }
    void Append(const std::vector<std::uint8_t>& bytes) { Append(bytes.data(), bytes.size()); }

    void Finish()
    {
        Flush();
        const int fd = Fd;
        Fd = -1;
        if (::close(fd) != 0)
            throw std::runtime_error("cannot write " + Path + ": " + std::strerror(errno));
    }
    std::uint64_t Size() const { return Written; }

private:
    void Flush()
    {
        const std::uint8_t* data = Block.data();
        std::size_t left = Block.size();
        while (left > 0) {
            const ssize_t done = ::write(Fd, data, left);
            if (done < 0 && errno == EINTR)
                continue;
            if (done <= 0)
                throw std::runtime_error("cannot write " + Path + ": " + std::strerror(errno));
            data += done;
            left -= static_cast<std::size_t>(done);
        }
        Block.clear();
    }

    std::string Path;
    int Fd = -1;
    std::vector<std::uint8_t> Block;
    std::uint64_t Written = 0;
};

struct TPlannedPicture {
    std::uint32_t picture_coding_type;
    std::uint32_t temporal_reference;
};

// Stream (decoding) order of a closed GOP of n frames with an anchor every
// third display position: I2 B0 B1 P5 B3 B4 ... Display positions after the
// last anchor become P pictures, so no B picture needs the next GOP.
std::vector<TPlannedPicture> PlanGop(std::uint32_t n)
{
    std::vector<TPlannedPicture> order;
    order.reserve(n);
    std::uint32_t next = 0; // first display position not yet placed
    for (std::uint32_t anchor = AnchorDistance - 1; anchor < n; anchor += AnchorDistance) {
        order.push_back({order.empty() ? IntraCoded : PredictiveCoded, anchor});
        for (; next < anchor; ++next)
            order.push_back({BidirectionallyPredictiveCoded, next});
        next = anchor + 1;
    }
    for (; next < n; ++next)
        order.push_back({order.empty() ? IntraCoded : PredictiveCoded, next});
    return order;
}

// group_of_pictures_header() time_code (6.3.8) of a frame count, non-drop.
std::uint32_t TimeCode(std::uint64_t frames)
{
    return PackTimeCode(TimeCodeAt(static_cast<std::int64_t>(frames), VideoTimeCodeRate, false));
}

std::vector<std::uint8_t> PictureHeaders(const TPlannedPicture& planned, const TPulldownPhase& flags)
{
    PictureHeaderFields header;
    header.temporal_reference = planned.temporal_reference;
    header.picture_coding_type = planned.picture_coding_type;
    PictureCodingExtensionFields extension;
    const bool predicted = planned.picture_coding_type != IntraCoded;
    const bool bidirectional = planned.picture_coding_type == BidirectionallyPredictiveCoded;
    extension.f_code[0][0] = extension.f_code[0][1] = predicted ? ForwardFCode : UnusedFCode;
    extension.f_code[1][0] = extension.f_code[1][1] = bidirectional ? BackwardFCode : UnusedFCode;
    extension.intra_dc_precision = 1;
    extension.picture_structure = FramePicture;
    extension.top_field_first = flags.top_field_first;
    extension.repeat_first_field = flags.repeat_first_field;
    extension.frame_pred_frame_dct = 1; // progressive film frames
    extension.q_scale_type = 1;
    extension.intra_vlc_format = planned.picture_coding_type == IntraCoded ? 1 : 0;
    extension.chroma_420_type = 1; // equals progressive_frame
    extension.progressive_frame = 1;
    StreamBuilder builder;
    builder.PictureHeader(header).PictureCodingExtension(extension);
    return builder.Data();
}

class TGenerator {
public:
    TGenerator(const std::string& path, const TGeneratorOptions& options)
        : Options(options), Random(options.Seed), Pool(MakeNoisePool(Random, options.Payload)), Writer(path)
    {
        SequenceBytes = StreamBuilder().Sequence().Data();
        GopBytes = StreamBuilder().Gop().Size();
        EndBytes = StreamBuilder().SequenceEnd().Data();
        // Largest picture header (a B picture codes both f_codes).
        PictureHeaderBytes = PictureHeaders({BidirectionallyPredictiveCoded, 0}, PulldownCycle[0]).size();
        const std::uint64_t averagePicture =
            PictureHeaderBytes + GeneratorSlicesPerPicture * StartCodeBytes + Options.SliceBytesPerPicture;
        // A GOP of the longest kind with every picture at +25%.
        LargestGop = SequenceBytes.size() + GopBytes +
                     GeneratorMaxGopLength * (averagePicture + Options.SliceBytesPerPicture / 4);
        AverageLongGop = SequenceBytes.size() + GopBytes + GeneratorMaxGopLength * averagePicture;
    }

    TGeneratorResult Run()
    {
        for (;;) {
            const std::uint64_t remaining = Remaining();
            if (remaining >= LargestGop + AverageLongGop) {
                WriteGop(static_cast<std::uint32_t>(Random.Range(GeneratorMinGopLength, GeneratorMaxGopLength)), false,
                         0);
                continue;
            }
            WriteLastGop(remaining);
            break;
        }
        Writer.Append(EndBytes);
        Writer.Finish();
        Result.Bytes = Writer.Size();
        return Result;
    }

private:
    std::uint64_t Remaining() const
    {
        const std::uint64_t reserved = Writer.Size() + EndBytes.size();
        return Options.TotalBytes > reserved ? Options.TotalBytes - reserved : 0;
    }

    // Fills exactly what is left with one GOP of as many pictures as fit at
    // the average size (1 to 15), sharing the bytes evenly.
    void WriteLastGop(std::uint64_t remaining)
    {
        const std::uint64_t perPicture =
            PictureHeaderBytes + GeneratorSlicesPerPicture * StartCodeBytes + Options.SliceBytesPerPicture;
        const std::uint64_t fixed = SequenceBytes.size() + GopBytes;
        const std::uint64_t fit = remaining > fixed ? (remaining - fixed) / perPicture : 0;
        const auto n = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(fit, 1, GeneratorMaxGopLength));
        WriteGop(n, true, remaining);
    }

    // Pictures of random size around the average, or, when exact, a GOP of
    // exactly budget bytes (or its minimum when that is larger).
    void WriteGop(std::uint32_t n, bool exact, std::uint64_t budget)
    {
        const std::vector<TPlannedPicture> plan = PlanGop(n);
        std::vector<std::vector<std::uint8_t>> headers;
        headers.reserve(n);
        std::uint32_t repeatedFields = 0;
        for (const TPlannedPicture& planned : plan) {
            const TPulldownPhase& flags = PulldownCycle[(FilmFrames + planned.temporal_reference) % PulldownPhases];
            headers.push_back(PictureHeaders(planned, flags));
            repeatedFields += flags.repeat_first_field;
        }

        GopFields gop;
        gop.time_code = TimeCode(Fields / 2);
        gop.closed_gop = 1;
        Writer.Append(SequenceBytes);
        Writer.Append(StreamBuilder().Gop(gop).Data());

        std::uint64_t shared = 0; // bytes after the picture headers, for budget mode
        if (exact) {
            std::uint64_t fixed = SequenceBytes.size() + GopBytes;
            for (const auto& header : headers)
                fixed += header.size();
            shared = budget > fixed ? budget - fixed : 0;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            Writer.Append(headers[i]);
            std::uint64_t body;
            if (!exact) {
                const std::uint32_t average = Options.SliceBytesPerPicture;
                body = GeneratorSlicesPerPicture * StartCodeBytes +
                       Random.Range(average - average / 4, average + average / 4);
            }
            else {
                body = shared / n + (i + 1 == n ? shared % n : 0);
            }
            WriteSlices(std::max<std::uint64_t>(body, StartCodeBytes));
        }
        FilmFrames += n;
        Fields += 2 * n + repeatedFields;
        ++Result.Sequences;
        Result.Pictures += n;
        ++Result.GopLengths[n];
    }

    // Slices (6.2.4) of one picture filling body bytes, start codes included.
    void WriteSlices(std::uint64_t body)
    {
        const std::uint64_t slices =
            std::clamp<std::uint64_t>(body / (MinSliceBytes + StartCodeBytes), 1, GeneratorSlicesPerPicture);
        const std::uint64_t payload = body - slices * StartCodeBytes;
        for (std::uint64_t s = 0; s < slices; ++s) {
            const std::uint8_t startCode[StartCodeBytes] = {0, 0, 1, static_cast<std::uint8_t>(s + 1)};
            Writer.Append(startCode, StartCodeBytes);
            WriteNoise(payload / slices + (s + 1 == slices ? payload % slices : 0));
        }
    }

    void WriteNoise(std::uint64_t length)
    {
        if (length == 0)
            return;
        std::uint64_t offset = Random.Range(0, Pool.size() - std::min<std::uint64_t>(length, Pool.size()));
        std::uint8_t last = 0;
        while (length > 0) {
            const std::uint64_t part = std::min<std::uint64_t>(length, Pool.size() - offset);
            last = Pool[offset + part - 1];
            length -= part;
            // A payload ending in 00 would lengthen the next prefix to
            // 00 00 00 01; end it on a non-zero byte instead.
            if (length == 0 && last == 0) {
                Writer.Append(Pool.data() + offset, part - 1);
                Writer.Append(&NonZeroFiller, 1);
            }
            else {
                Writer.Append(Pool.data() + offset, part);
            }
            offset = 0; // further pieces start at the pool's non-zero first byte
        }
    }

    TGeneratorOptions Options;
    TRandom Random;
    std::vector<std::uint8_t> Pool;
    TBlockWriter Writer;
    std::vector<std::uint8_t> SequenceBytes;
    std::size_t GopBytes = 0;
    std::vector<std::uint8_t> EndBytes;
    std::size_t PictureHeaderBytes = 0;
    std::uint64_t LargestGop = 0;
    std::uint64_t AverageLongGop = 0;
    std::uint64_t FilmFrames = 0; // display frames before the current GOP
    std::uint64_t Fields = 0;     // displayed fields before the current GOP
    TGeneratorResult Result;
};

} // namespace

std::uint64_t MinimumStreamBytes()
{
    return StreamBuilder().Sequence().Gop().Size() + PictureHeaders({IntraCoded, 0}, PulldownCycle[0]).size() +
           StartCodeBytes + StreamBuilder().SequenceEnd().Size();
}

TGeneratorResult GenerateStream(const std::string& path, const TGeneratorOptions& options)
{
    if (options.SliceBytesPerPicture == 0)
        throw std::invalid_argument("picture size 0");
    TGenerator generator(path, options);
    return generator.Run();
}

bool ParseByteSize(const std::string& text, std::uint64_t& bytes)
{
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 19)
        return false;
    const std::uint64_t number = std::stoull(text.substr(0, digits));
    std::string unit = text.substr(digits);
    for (const char* tail : {"iB", "B"})
        if (unit.size() > std::strlen(tail) && unit.ends_with(tail)) {
            unit.resize(unit.size() - std::strlen(tail));
            break;
        }
    unsigned shift = 0;
    if (unit == "k" || unit == "K")
        shift = 10;
    else if (unit == "m" || unit == "M")
        shift = 20;
    else if (unit == "g" || unit == "G")
        shift = 30;
    else if (unit == "t" || unit == "T")
        shift = 40;
    else if (!unit.empty() && unit != "B")
        return false;
    if (number == 0 || number > (~std::uint64_t{0} >> shift))
        return false;
    bytes = number << shift;
    return true;
}

} // namespace Telvarin
