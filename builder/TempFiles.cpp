// Temporary folders and files for the tests.
#include "StreamBuilder.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace Telvarin::Builder {

namespace {

// Names of the files WriteSplit writes, unique within the process.
std::atomic<unsigned> SplitCounter{0};

} // namespace

TempDir::TempDir()
{
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "telvarin-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    Dir = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports failure through its argument instead of throwing, which a
    // destructor must not do; a folder that cannot be removed is left behind.
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
}

std::string TempDir::Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    const std::filesystem::path path = Dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes, so the check that follows also catches a write error
    // that shows only then.
    out.close();
    if (!out)
        throw std::runtime_error("cannot write the test file " + path.string());
    return path.string();
}

// N cuts give N + 1 files: 10 bytes cut at {4, 4, 7} become files of 4, 0, 3 and 3 bytes.
std::vector<std::string> WriteSplit(const TempDir& dir, const std::vector<std::uint8_t>& data,
                                    const std::vector<std::size_t>& cuts)
{
    std::size_t previous = 0;
    // The cuts are all checked before the first write, so a bad list leaves no files and the
    // iterator ranges below stay inside data.
    for (std::size_t cut : cuts) {
        if (cut < previous || cut > data.size())
            throw std::invalid_argument("WriteSplit: cuts must ascend within the data");
        previous = cut;
    }
    const std::string stem = "split" + std::to_string(SplitCounter++) + "-";
    std::vector<std::string> paths;
    std::size_t begin = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t end = i < cuts.size() ? cuts[i] : data.size();
        const std::vector<std::uint8_t> part(data.begin() + static_cast<std::ptrdiff_t>(begin),
                                             data.begin() + static_cast<std::ptrdiff_t>(end));
        paths.push_back(dir.Write(stem + std::to_string(i) + ".m2v", part));
        begin = end;
    }
    return paths;
}

} // namespace Telvarin::Builder
