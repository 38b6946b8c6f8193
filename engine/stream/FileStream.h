// The platform file behind TFileReader: a regular file opened read-only and
// read with plain POSIX read() calls, or standard input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Telvarin {

class TByteSource;

// The name that stands for standard input (a pipe, as often as not) in a
// list of files.
inline constexpr const char* StandardInputName = "-";
// Bytes of standard input kept for the looks before a run: every open of
// standard input before SealStandardInput() reads the same bytes from the
// start and sees the input end after this many.
inline constexpr std::size_t StandardInputKept = 32 * 1024 * 1024;

// The looks before the run are done: the next open of standard input reads
// the kept bytes and then reads on, and once past them they are let go.
// Standard input is never read from the start again after that.
void SealStandardInput();
// Lets go of the kept bytes and the seal: the next open of standard input
// reads it on from where it is now, as for a new run.
void ReleaseStandardInput();

class TFileStream {
public:
    // Opens name read-only. Throws file_open_error when it cannot be opened
    // or is not a regular file (folders, named pipes and devices are refused
    // without blocking on them). StandardInputName opens standard input,
    // refused when it is a terminal or a folder, or was read on past its
    // kept bytes already; it is never seeked.
    explicit TFileStream(const std::string& name);
    ~TFileStream();
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    // Reads up to count bytes into data and returns the count read, 0 at the
    // end of the file. Interrupted calls are retried. Throws file_read_error
    // when the system reports a failure.
    std::size_t Read(std::uint8_t* data, std::size_t count);
    // As Read(), but a regular file cut short meanwhile ends at the cut,
    // never in bytes the cut cleared (one fstat more per call). For reads
    // on a thread of their own, which a cut made while the caller reads
    // meets halfway.
    std::size_t ReadHeld(std::uint8_t* data, std::size_t count);

private:
    std::size_t ReadInput(std::uint8_t* data, std::size_t count);

    int Descriptor = -1;
    bool Input = false;                  // standard input, read through its kept bytes
    bool ReadsOn = false;                // opened after SealStandardInput()
    std::uint64_t Offset = 0;            // of the next read of a regular file
    std::uint64_t KnownSize = 0;         // the regular file's size, as last seen
    std::uint64_t InputRead = 0;         // bytes of standard input this stream has handed out
    std::shared_ptr<TByteSource> Source; // a registered source, read from SourceRead on
    std::uint64_t SourceRead = 0;
};

// Takes the size of a regular file without waiting on it. False for an
// entry that is missing or cannot be opened for reading, and for folders,
// named pipes and devices, which are refused before any open. A registered
// byte source is measured by its size: even a
// non-blocking open of a named pipe counts as a reader and releases a
// writer waiting on it.
bool MeasureRegularFile(const std::string& name, std::uint64_t& bytes);
// The size of a regular file from its entry alone (one stat, no open): for
// a file already measured and read, whose size may have changed since.
// False for an entry that is missing or not a regular file. A registered
// byte source gives its size.
bool RegularFileSize(const std::string& name, std::uint64_t& bytes);

} // namespace Telvarin
