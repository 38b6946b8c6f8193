/*
 * Feeds a TPatchedCopy from a queue on a worker thread. The calling thread queues patches, copy
 * limits and the end of the copy; Work() takes them out in order and calls the copy with the mutex
 * released, so queueing goes on during a slow write. An exception from the copy ends the worker
 * and is kept in Failure, which Apply(), Push() and Finish() rethrow in the caller.
 */
#include "repair/CopyThread.h"

namespace Telvarin {

TCopyThread::TCopyThread(TPatchedCopy& copy) : Copy(copy), Thread([this] { Work(); }) {}

TCopyThread::~TCopyThread()
{
    {
        const std::lock_guard<std::mutex> lock(Mutex);
        Stopping = true;
    }
    // A worker inside a long copy does not look at Stopping; Abort makes the copy throw before its
    // next buffer, so the join is short.
    Copy.Abort.store(true);
    Wanted.notify_all();
    Thread.join();
}

void TCopyThread::Apply(const std::vector<TPatch>& patches)
{
    if (patches.empty())
        return;
    std::unique_lock<std::mutex> lock(Mutex);
    // Room is tested once for the whole group: with 4095 commands waiting, 10 patches bring the
    // queue to 4105.
    Room.wait(lock, [this] { return Commands.size() < Queued || Failure; });
    if (Failure)
        std::rethrow_exception(Failure);
    for (const TPatch& patch : patches)
        Commands.push_back({TCommand::PatchBytes, patch});
    Wanted.notify_one();
}

void TCopyThread::Finish()
{
    Push({TCommand::EndOfCopy, {}});
    std::unique_lock<std::mutex> lock(Mutex);
    Room.wait(lock, [this] { return Done || Failure; });
    if (Failure)
        std::rethrow_exception(Failure);
}

void TCopyThread::Push(const TCommand& command)
{
    std::unique_lock<std::mutex> lock(Mutex);
    Room.wait(lock, [this] { return Commands.size() < Queued || Failure; });
    if (Failure)
        std::rethrow_exception(Failure);
    Commands.push_back(command);
    Wanted.notify_one();
}

void TCopyThread::Work()
{
    for (;;) {
        TCommand command;
        {
            std::unique_lock<std::mutex> lock(Mutex);
            Wanted.wait(lock, [this] { return !Commands.empty() || Stopping; });
            // Tested before the queue is read, so commands still waiting at destruction are
            // dropped.
            if (Stopping)
                return;
            command = Commands.front();
            Commands.pop_front();
        }
        Room.notify_one();
        try {
            if (command.Kind == TCommand::PatchBytes)
                Copy.Patch(command.Data);
            else if (command.Kind == TCommand::CopyBytes)
                Copy.CopyUpTo(command.Data.At);
            else
                Copy.Finish();
        }
        catch (...) {
            const std::lock_guard<std::mutex> lock(Mutex);
            Failure = std::current_exception();
        }
        const bool finished = command.Kind == TCommand::EndOfCopy;
        // Failure is read without the lock because only this thread writes it.
        if (finished || Failure) {
            {
                const std::lock_guard<std::mutex> lock(Mutex);
                Done = true;
            }
            Room.notify_all();
            return;
        }
    }
}

} // namespace Telvarin
