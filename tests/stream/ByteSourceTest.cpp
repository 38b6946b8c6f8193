// A registered byte source read as a file: the reader, the demultiplexer
// and the measures see the same bytes and the same locations as in a file
// that holds them, however the source cuts its reads; a name is a source
// only while it is registered.
#include "stream/ByteSource.h"
#include "Mux.h"
#include "StreamBuilder.h"
#include "stream/FileReader.h"
#include "stream/FileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

namespace Telvarin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Bytes held in memory, handed out in reads of at most Step bytes (a disc's
// title reads as far as the sector it is in).
class TMemorySource final : public TByteSource {
public:
    TMemorySource(Bytes bytes, std::size_t step) : Data(std::move(bytes)), Step(step) {}
    std::uint64_t Size() const override { return Data.size(); }
    std::size_t ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) override
    {
        if (offset >= Data.size())
            return 0;
        const std::size_t n = std::min({count, Step, Data.size() - static_cast<std::size_t>(offset)});
        std::memcpy(data, Data.data() + offset, n);
        return n;
    }

private:
    Bytes Data;
    std::size_t Step;
};

Bytes Video(std::size_t size)
{
    std::mt19937 random(7);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random() >> 24);
    for (std::size_t at = 0; at + 4 < size; at += 1500 + random() % 2000) {
        bytes[at] = 0x00;
        bytes[at + 1] = 0x00;
        bytes[at + 2] = 0x01;
        bytes[at + 3] = static_cast<std::uint8_t>(0x01 + random() % 0xAF);
    }
    return bytes;
}

struct TRead {
    Bytes Video;
    std::vector<TLocation> Places;
};

TRead ReadVideo(const std::string& name)
{
    TRead read;
    TFileReader reader({name});
    reader.Demultiplex(TContainerKind::Program, 0xE0);
    try {
        for (;;) {
            read.Video.push_back(reader.GetByte());
            if (read.Video.size() % 1009 == 0)
                read.Places.push_back(reader.ByteLocation(1));
        }
    }
    catch (const file_eof_error&) {
    }
    return read;
}

TEST(ByteSource, ReadsAsTheFileThatHoldsItsBytesInEveryReadSize)
{
    const Bytes video = Video(700000);
    const Builder::MuxedStream muxed = Builder::MuxProgramStream(video);
    const Builder::TempDir dir;
    const TRead fromFile = ReadVideo(dir.Write("title.vob", muxed.Bytes));
    ASSERT_EQ(fromFile.Video, video);
    for (const std::size_t step : {std::size_t{1} << 20, std::size_t{2048}, std::size_t{777}, std::size_t{1}}) {
        SCOPED_TRACE(step);
        const std::string name = dir.Path().string() + "/disc (title 1)";
        const TByteSourceRegistration registration(name, std::make_shared<TMemorySource>(muxed.Bytes, step));
        std::uint64_t bytes = 0;
        ASSERT_TRUE(MeasureRegularFile(name, bytes));
        EXPECT_EQ(bytes, muxed.Bytes.size());
        ASSERT_TRUE(RegularFileSize(name, bytes));
        EXPECT_EQ(bytes, muxed.Bytes.size());
        const TRead fromSource = ReadVideo(name);
        EXPECT_EQ(fromSource.Video, video);
        EXPECT_EQ(fromSource.Places, fromFile.Places);
    }
}

TEST(ByteSource, IsANameOnlyWhileRegistered)
{
    const std::string name = "no such file (title 3)";
    std::uint64_t bytes = 0;
    {
        const TByteSourceRegistration registration(name, std::make_shared<TMemorySource>(Bytes(10, 0x55), 4));
        EXPECT_TRUE(MeasureRegularFile(name, bytes));
        EXPECT_THROW(TByteSourceRegistration(name, std::make_shared<TMemorySource>(Bytes(1), 1)), std::logic_error);
        TFileStream stream(name);
        std::uint8_t data[16] = {};
        EXPECT_EQ(stream.Read(data, sizeof data), 4u);
        EXPECT_EQ(stream.Read(data, sizeof data), 4u);
        EXPECT_EQ(stream.Read(data, sizeof data), 2u);
        EXPECT_EQ(stream.Read(data, sizeof data), 0u);
    }
    EXPECT_FALSE(MeasureRegularFile(name, bytes));
    EXPECT_THROW(TFileStream stream(name), file_open_error);
}

} // namespace
} // namespace Telvarin
