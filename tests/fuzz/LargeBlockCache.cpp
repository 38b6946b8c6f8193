// Keeps a few large allocations alive across fuzz inputs.
//
// The engine allocates some large blocks for every run, that is for every
// fuzz input: TFileReader's read-ahead block (about 0.5 MiB, new[]) and a
// container's ring of raw blocks (about 2 MiB), and the
// reserved picture list of each sequence (up to about 180 KiB). Under
// AddressSanitizer every allocation above 128 KiB is mapped, shadow-poisoned
// and unmapped again, which costs far more than analysing a small input.
//
// This replaces the global operator new and delete (scalar and array) with a
// cache of a few such blocks. While a block is handed out, the bytes past the
// requested size stay poisoned, so overflows are still reported; while it is
// free the whole block is poisoned, so uses after delete are still reported
// (as use-after-poison). Every other allocation goes to malloc, which
// AddressSanitizer checks as usual. What is lost is only its check that new
// and delete, or new[] and delete[], are paired. The cache is locked: the
// reader's read-ahead thread frees its own start-up state.
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <sanitizer/asan_interface.h>

namespace {

constexpr std::size_t LargeBlockThreshold = 64u << 10;
constexpr std::size_t RedzoneBytes = 4096;
constexpr std::size_t Slots = 8;

struct TSlot {
    void* Block = nullptr;
    std::size_t Capacity = 0;
    bool InUse = false;
};
TSlot Cache[Slots];
std::mutex CacheMutex;

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

void* New(std::size_t size)
{
    if (size < LargeBlockThreshold)
        return Allocate(size);
    const std::lock_guard lock(CacheMutex);
    TSlot* empty = nullptr;
    for (TSlot& slot : Cache) {
        if (slot.Block == nullptr) {
            if (empty == nullptr)
                empty = &slot;
        }
        else if (!slot.InUse && slot.Capacity >= size) {
            slot.InUse = true;
            ASAN_POISON_MEMORY_REGION(slot.Block, slot.Capacity + RedzoneBytes);
            ASAN_UNPOISON_MEMORY_REGION(slot.Block, size);
            return slot.Block;
        }
    }
    if (empty == nullptr)
        return Allocate(size);
    empty->Block = Allocate(size + RedzoneBytes);
    empty->Capacity = size;
    empty->InUse = true;
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(empty->Block) + size, RedzoneBytes);
    return empty->Block;
}

void Delete(void* block) noexcept
{
    if (block == nullptr)
        return;
    const std::lock_guard lock(CacheMutex);
    for (TSlot& slot : Cache) {
        if (slot.Block == block) {
            ASAN_POISON_MEMORY_REGION(slot.Block, slot.Capacity + RedzoneBytes);
            slot.InUse = false;
            return;
        }
    }
    std::free(block);
}

} // namespace

void* operator new(std::size_t size)
{
    return New(size);
}
void* operator new[](std::size_t size)
{
    return New(size);
}
void operator delete(void* block) noexcept
{
    Delete(block);
}
void operator delete[](void* block) noexcept
{
    Delete(block);
}
void operator delete(void* block, std::size_t) noexcept
{
    Delete(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
    Delete(block);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return New(size);
    }
    catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    try {
        return New(size);
    }
    catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    Delete(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    Delete(block);
}
