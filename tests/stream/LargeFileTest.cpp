// Positions beyond 4 GiB, on a sparse file that takes no disk space.
#include "StreamBuilder.h"
#include "stream/FileReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace Telvarin {
namespace {

using Builder::StreamBuilder;
using Builder::TempDir;

TEST(LargeFileTest, StartCodeBeyondFourAndAHalfGiBIsFoundAtTheRightPosition)
{
    constexpr std::int64_t GiB = std::int64_t{1} << 30;
    constexpr std::int64_t codeOffset = 4 * GiB + GiB / 2 + 12345; // not a multiple of the read size
    const std::vector<std::uint8_t> tail = StreamBuilder().StartCode(0xB3).Bytes({0xC7, 0x3E}).Data();

    TempDir dir;
    const std::string path = dir.Write("sparse.m2v", {});
    {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        // Zeros up to the start code are a hole in the file.
        ASSERT_EQ(::ftruncate(descriptor, codeOffset), 0);
        ASSERT_EQ(::pwrite(descriptor, tail.data(), tail.size(), codeOffset), static_cast<ssize_t>(tail.size()));
        ::close(descriptor);
    }
    const std::int64_t fileSize = codeOffset + static_cast<std::int64_t>(tail.size());
    const std::int64_t readSize = TFileReader::BufferSize;

    const std::string next = dir.Write("next.m2v", StreamBuilder().StartCode(0xB5).Data());
    TFileReader reader({path, next});
    reader.FindStartCode(0xB3);
    EXPECT_EQ(reader.CurrentFileIndex(), 0);
    EXPECT_EQ(reader.NextByteOffset(), codeOffset + 4);
    const std::int64_t readsDone = (codeOffset + 4 + readSize - 1) / readSize;
    EXPECT_EQ(reader.CurrentFilePosition(), std::min(fileSize, readsDone * readSize));
    EXPECT_GT(reader.CurrentFilePosition(), 4 * GiB + GiB / 2);
    EXPECT_EQ(reader.CurrentFileReads(), static_cast<std::uint32_t>(readsDone));
    EXPECT_EQ(reader.GetByte(), 0xC7);
    EXPECT_EQ(reader.GetByte(), 0x3E);
    // The size of the large file is kept once the next one is read.
    reader.FindStartCode();
    EXPECT_EQ(reader.CurrentFileIndex(), 1);
    EXPECT_EQ(reader.PreviousFileSize(0), fileSize);
    EXPECT_EQ(reader.GetByte(), 0xB5);
}

} // namespace
} // namespace Telvarin
