// The copy on a thread of its own, beside the pass that decides the
// patches: the pass hands over, in file order, the patches and the places
// up to which nothing more is to be patched, and the thread copies up to
// them. A failure of the copy comes back to the pass at its next hand-over.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "repair/PatchedCopy.h"

namespace Telvarin {

class TCopyThread {
public:
    explicit TCopyThread(TPatchedCopy& copy);
    // Stops the copy at its next buffer and waits for the thread.
    ~TCopyThread();
    TCopyThread(const TCopyThread&) = delete;
    TCopyThread& operator=(const TCopyThread&) = delete;

    // The patches of a group, handed over at once.
    void Apply(const std::vector<TPatch>& patches);
    void CopyUpTo(const TLocation& at) { Push({TCommand::CopyBytes, {at, 0, 0}}); }
    // Copies the rest and waits for the copy to end.
    void Finish();

private:
    struct TCommand {
        enum : std::uint8_t { PatchBytes, CopyBytes, EndOfCopy } Kind = EndOfCopy;
        TPatch Data;
    };
    // Commands waiting: a bounded queue (a group's patches may go over it),
    // so a slow disk holds the pass back instead of filling the memory.
    static constexpr std::size_t Queued = 4096;

    void Push(const TCommand& command);
    void Work();

    TPatchedCopy& Copy;
    std::mutex Mutex;
    std::condition_variable Wanted; // the thread waits for commands
    std::condition_variable Room;   // the pass waits for room or the end
    std::deque<TCommand> Commands;
    bool Stopping = false;
    bool Done = false;
    std::exception_ptr Failure;
    std::thread Thread; // last: started when the rest is ready
};

} // namespace Telvarin
