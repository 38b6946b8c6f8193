// TFileReader::SkipRun: runs of one byte value passed over in bulk, within
// one buffer, across buffers and files, up to a limit and to the end.
#include "StreamBuilder.h"
#include "stream/FileReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace Telvarin {
namespace {

using Builder::TempDir;
using Builder::WriteSplit;

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t NoLimit = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t ReadSize = TFileReader::BufferSize;

TEST(SkipRunTest, StopsBeforeTheFirstOtherByteOrAtTheLimit)
{
    struct Case {
        std::string name;
        std::size_t before; // bytes read with GetByte() first
        std::size_t run;
        std::uint8_t value;
        std::uint64_t limit;
        std::vector<std::size_t> cuts; // file boundaries
        std::uint64_t skipped;
    };
    const std::size_t longRun = 3 * ReadSize + 17;
    const Case cases[] = {
        {"no run", 1, 0, 0x00, NoLimit, {}, 0},
        {"short run", 1, 5, 0x00, NoLimit, {}, 5},
        {"run of 0xFF", 1, 5, 0xFF, NoLimit, {}, 5},
        {"run over buffers", 1, longRun, 0x00, NoLimit, {}, longRun},
        {"run to a buffer's end", 1, ReadSize - 1, 0x00, NoLimit, {}, ReadSize - 1},
        {"run over files", 1, longRun, 0xFF, NoLimit, {2, 9, 9000, 20000}, longRun},
        {"limit inside the run", 1, longRun, 0x00, 100, {}, 100},
        {"limit at a buffer's end", 1, longRun, 0x00, ReadSize - 1, {}, ReadSize - 1},
        {"limit over buffers", 1, longRun, 0x00, 2 * ReadSize + 3, {50}, 2 * ReadSize + 3},
        {"limit 0", 1, 5, 0x00, 0, {}, 0},
        {"before the first byte", 0, 9, 0x00, NoLimit, {}, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes data(c.before, 0x47);
        data.insert(data.end(), c.run, c.value);
        data.push_back(0x5A);
        data.push_back(0x5B);
        TempDir dir;
        TFileReader reader(WriteSplit(dir, data, c.cuts));
        for (std::size_t i = 0; i < c.before; ++i)
            ASSERT_EQ(reader.GetByte(), 0x47);
        EXPECT_EQ(reader.SkipRun(c.value, c.limit), c.skipped);
        // The stream goes on exactly after the bytes skipped.
        for (std::uint64_t i = c.skipped; i < c.run; ++i)
            ASSERT_EQ(reader.GetByte(), c.value) << "byte " << i;
        EXPECT_EQ(reader.GetByte(), 0x5A);
        EXPECT_EQ(reader.GetByte(), 0x5B);
    }
}

TEST(SkipRunTest, ARunToTheEndOfTheStreamFailsLikeGetByte)
{
    for (const std::size_t run : {std::size_t{0}, std::size_t{3}, ReadSize + 5}) {
        SCOPED_TRACE(run);
        TempDir dir;
        TFileReader reader(WriteSplit(dir, Bytes(run + 2, 0x00), {1}));
        reader.GetByte();
        reader.GetByte();
        EXPECT_THROW(reader.SkipRun(0x00, NoLimit), file_eof_error);
    }
}

} // namespace
} // namespace Telvarin
