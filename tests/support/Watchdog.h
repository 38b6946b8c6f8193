// Ends the test program when a guarded block does not return in time, so a
// call that blocks (on a named pipe, say) fails the test instead of hanging.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace Telvarin::Test {

class TWatchdog {
public:
    TWatchdog(std::string what, std::chrono::seconds limit) : What(std::move(what))
    {
        Thread = std::thread([this, limit] {
            std::unique_lock lock(Mutex);
            if (!Done.wait_for(lock, limit, [this] { return Dismissed; })) {
                std::fprintf(stderr, "hung: %s\n", What.c_str());
                std::_Exit(EXIT_FAILURE);
            }
        });
    }
    ~TWatchdog()
    {
        {
            const std::lock_guard lock(Mutex);
            Dismissed = true;
        }
        Done.notify_one();
        Thread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::string What;
    std::mutex Mutex;
    std::condition_variable Done;
    bool Dismissed = false;
    std::thread Thread;
};

} // namespace Telvarin::Test
