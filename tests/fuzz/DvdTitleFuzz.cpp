// Disc fuzz target: the walk of a disc's IFO files. The input is a small
// disc folder: two bytes of length and the bytes of VIDEO_TS.IFO, two bytes
// of length and those of VTS_01_0.IFO, and the rest as VTS_01_1.VOB. Every
// title is opened at every angle it claims; each one that opens is read
// whole in play order and located byte by byte, its pieces checked against
// the VOB's sectors. A dvd_error is the answer to a damaged disc; anything
// else (a crash, a read outside the pieces, a place outside the files) is a
// finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "stream/DvdTitle.h"
#include "stream/FileReader.h"

using namespace Telvarin;

namespace {

constexpr std::size_t LengthBytes = 2;
// Most bytes of a title read; the VOB is at most the input's size, but a
// title may play its sectors many times.
constexpr std::uint64_t MostTitleBytes = 1 << 20;
constexpr std::size_t ReadSize = 5000;

// The disc folder of the process, made once and rewritten for every input;
// removed when the process ends (the path itself is never destroyed, so the
// exit handler may still use it).
const std::filesystem::path& DiscFolder()
{
    static const std::filesystem::path* const folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "telvarin-dvd-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("telvarin fuzz: mkdtemp");
            std::abort();
        }
        std::filesystem::create_directory(std::filesystem::path(pattern) / "VIDEO_TS");
        return new std::filesystem::path(pattern);
    }();
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ignored;
                                          std::filesystem::remove_all(*folder, ignored);
                                      }) == 0;
    (void)removedAtExit;
    return *folder;
}

void WriteFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::perror("telvarin fuzz: write the disc");
        std::abort();
    }
}

// The next part of the input: its length, then as many bytes as there are.
std::vector<std::uint8_t> TakePart(const std::uint8_t*& data, std::size_t& size)
{
    if (size < LengthBytes) {
        size = 0;
        return {};
    }
    std::size_t length = static_cast<std::size_t>(data[0]) << 8 | data[1];
    data += LengthBytes;
    size -= LengthBytes;
    length = std::min(length, size);
    std::vector<std::uint8_t> part(data, data + length);
    data += length;
    size -= length;
    return part;
}

void CheckTitle(TDvdTitle& title, std::uint64_t vobSectors)
{
    std::uint64_t logical = 0;
    for (const TDvdPiece& piece : title.Pieces()) {
        FUZZ_CHECK(piece.Logical == logical);
        FUZZ_CHECK(piece.Sectors > 0);
        FUZZ_CHECK(piece.Sector + static_cast<std::uint64_t>(piece.Sectors) <= vobSectors);
        FUZZ_CHECK(piece.Cell >= 1 && piece.Chapter >= 1);
        logical += static_cast<std::uint64_t>(piece.Sectors) * DvdSectorSize;
    }
    FUZZ_CHECK(logical == title.Size());
    if (title.Size() > MostTitleBytes)
        return;
    std::vector<std::uint8_t> buffer(ReadSize);
    std::uint64_t offset = 0;
    for (;;) {
        const std::size_t done = title.ReadAt(offset, buffer.data(), buffer.size());
        FUZZ_CHECK(done <= buffer.size());
        if (done == 0)
            break;
        offset += done;
    }
    FUZZ_CHECK(offset == title.Size());
    for (std::uint64_t at = 0; at < title.Size(); at += DvdSectorSize - 1) {
        const TDvdPlace place = title.Place(at);
        FUZZ_CHECK(place.Found);
        FUZZ_CHECK(place.Sector < vobSectors);
        FUZZ_CHECK(place.FileOffset < vobSectors * DvdSectorSize);
        FUZZ_CHECK(place.JoinFromCell >= 0);
    }
    FUZZ_CHECK(!title.Place(title.Size()).Found);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::filesystem::path folder = DiscFolder() / "VIDEO_TS";
    const std::vector<std::uint8_t> manager = TakePart(data, size);
    const std::vector<std::uint8_t> set = TakePart(data, size);
    WriteFile(folder / "VIDEO_TS.IFO", manager.data(), manager.size());
    WriteFile(folder / "VTS_01_0.IFO", set.data(), set.size());
    WriteFile(folder / "VTS_01_1.VOB", data, size);
    const std::uint64_t vobSectors = size / DvdSectorSize;
    try {
        TDvdDisc disc(DiscFolder().string());
        FUZZ_CHECK(!disc.Titles().empty());
        for (const TDvdTitleInfo& info : disc.Titles()) {
            FUZZ_CHECK(info.Angles >= 1 && info.Angles <= 9);
            for (int angle = 1; angle <= info.Angles; ++angle) {
                try {
                    const std::shared_ptr<TDvdTitle> title = disc.OpenTitle(info.Number, angle);
                    CheckTitle(*title, vobSectors);
                }
                catch (const dvd_error&) {
                }
                catch (const file_read_error&) {
                }
            }
        }
    }
    catch (const dvd_error&) {
    }
    return 0;
}

// libdvdread sizes its tables by the counts and end addresses an IFO file
// gives, and takes a failed allocation for a damaged file: an allocation
// that cannot be made returns null here, as it does outside the sanitizer.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}

// libdvdread leaks parts of a table it gives up on halfway (ifoRead_PGCIT on
// a damaged program chain): its own allocations only are not reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdvdread.so\n";
}
