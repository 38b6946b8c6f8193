// The copy a rewrite writes: each input to its temporary file through
// read() and write(), the decided patches applied on the way.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "stream/Location.h"

namespace Telvarin {

class TFileStream;

// Bits of a byte of the input and their new values.
struct TPatch {
    TLocation At;
    std::uint8_t Mask = 0;
    std::uint8_t Bits = 0;
};

// The pass hands over, in file order, the patches it has decided and the
// places before which nothing more is to be patched; the copy moves on in
// whole buffers up to the latest such place and applies the patches that
// fall in each buffer there.
class TPatchedCopy {
public:
    // A copy that is written is handed on open in unsynced; the one who
    // commits it syncs it.
    TPatchedCopy(const std::vector<std::string>& inputs, const std::vector<std::string>& temporaries,
                 std::vector<std::pair<std::size_t, int>>& unsynced);
    ~TPatchedCopy();
    TPatchedCopy(const TPatchedCopy&) = delete;
    TPatchedCopy& operator=(const TPatchedCopy&) = delete;

    // A patch of a byte after those of every patch before it and not before
    // the place the copy has reached.
    void Patch(const TPatch& patch);
    // Nothing before at is to be patched any more; a place not ahead of
    // the copy is passed over.
    void CopyUpTo(const TLocation& at) { CopyTo(at, false); }
    // Copies everything left; the copies are synced when committed.
    void Finish();

    // Set from another thread: the copy stops at its next buffer.
    std::atomic<bool> Abort{false};

private:
    // 1 MiB pieces into space allocated for the whole copy: fewer system
    // calls than smaller pieces, while larger writes make the page cache take
    // memory in larger pieces, which is slow on virtual machines that hand
    // free memory back to their host.
    static constexpr std::size_t BufferBytes = std::size_t{1} << 20;
    static constexpr std::size_t PatchesHeld = 4096;
    static constexpr std::size_t UnsyncedKept = 64;

    const std::string& Name() const { return Inputs[static_cast<std::size_t>(Current)]; }
    const std::string& Temporary() const { return Temporaries[static_cast<std::size_t>(Current)]; }

    void CopyTo(const TLocation& target, bool exact);
    void CopyRange(std::int64_t offset);
    void Open();
    std::size_t ReadSome(std::uint8_t* data, std::size_t count);
    void WriteAll(const std::uint8_t* data, std::size_t count);
    void CloseCurrent();
    void CloseFiles();

    const std::vector<std::string>& Inputs;
    const std::vector<std::string>& Temporaries;
    std::vector<std::pair<std::size_t, int>>& Unsynced;
    std::unique_ptr<std::uint8_t[]> Buffer;
    // Decided patches not yet copied, in file order.
    std::deque<TPatch> Patches;
    std::int32_t Current = 0;
    std::int64_t Copied = 0;
    std::int64_t Allocated = 0;
    int In = -1;
    std::unique_ptr<TFileStream> Source; // instead of In for a registered byte source
    int Out = -1;
};

} // namespace Telvarin
