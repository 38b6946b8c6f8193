// The platform file behind TFileReader: a regular file opened read-only and
// read with plain POSIX read() calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Telvarin {

class TFileStream {
public:
    // Opens name read-only. Throws file_open_error when it cannot be opened
    // or is not a regular file (folders, named pipes and devices are refused
    // without blocking on them).
    explicit TFileStream(const std::string& name);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Reads up to count bytes into data and returns the count read, 0 at the
    // end of the file. Interrupted calls are retried. Throws file_read_error
    // when the system reports a failure.
    std::size_t Read(std::uint8_t* data, std::size_t count);

private:
    int Descriptor = -1;
};

// Takes the size of a regular file without waiting on it. False for an
// entry that is missing or cannot be opened for reading, and for folders,
// named pipes and devices, which are refused before any open: even a
// non-blocking open of a named pipe counts as a reader and releases a
// writer waiting on it.
bool MeasureRegularFile(const std::string& name, std::uint64_t& bytes);

} // namespace Telvarin
