// Streams that are not one file of their own: a byte source registered
// under a name is what TFileStream reads, MeasureRegularFile measures and
// the rest of the engine sees as a file of that name, such as a disc's
// title read in play order from the pieces of its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Telvarin {

class TByteSource {
public:
    virtual ~TByteSource() = default;
    // Bytes in the whole source.
    virtual std::uint64_t Size() const = 0;
    // Copies up to count bytes from offset on into data and returns how
    // many it copied, 0 at the end. Throws file_read_error when the bytes
    // cannot be read. Called by one reader at a time per source.
    virtual std::size_t ReadAt(std::uint64_t offset, std::uint8_t* data, std::size_t count) = 0;
};

// The source registered under name, or null.
std::shared_ptr<TByteSource> RegisteredByteSource(const std::string& name);

// Keeps a source registered under a name while it lives.
class TByteSourceRegistration {
public:
    TByteSourceRegistration(std::string name, std::shared_ptr<TByteSource> source);
    ~TByteSourceRegistration();
    TByteSourceRegistration(const TByteSourceRegistration&) = delete;
    TByteSourceRegistration& operator=(const TByteSourceRegistration&) = delete;
    const std::string& Name() const { return Registered; }

private:
    std::string Registered;
};

} // namespace Telvarin
