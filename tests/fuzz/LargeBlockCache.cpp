// Keeps one large array allocation alive across fuzz inputs.
//
// TFileReader allocates its read-ahead block (about 1 MiB) once per reader,
// that is once per fuzz input. Under AddressSanitizer every such block is
// mapped, shadow-poisoned and unmapped again, which costs far more than
// analysing a small input. This replaces the array forms of operator new and
// delete with a cache of one block: while the block is handed out, the bytes
// past the requested size stay poisoned (overflows are still reported), and
// while it is free the whole block is poisoned (uses after delete[] are still
// reported, as use-after-poison). Every other allocation goes to malloc, which
// AddressSanitizer checks as usual. The fuzz targets run single-threaded.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <sanitizer/asan_interface.h>

namespace {

constexpr std::size_t LargeBlockThreshold = 256u << 10;
constexpr std::size_t RedzoneBytes = 4096;

void* CachedBlock = nullptr;
std::size_t CachedCapacity = 0;
bool CachedInUse = false;

void* Allocate(std::size_t size)
{
    void* block = std::malloc(size != 0 ? size : 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return block;
}

} // namespace

void* operator new[](std::size_t size)
{
    if (size < LargeBlockThreshold || CachedInUse || (CachedBlock != nullptr && size > CachedCapacity))
        return Allocate(size);
    if (CachedBlock == nullptr) {
        CachedBlock = Allocate(size + RedzoneBytes);
        CachedCapacity = size;
    }
    CachedInUse = true;
    ASAN_POISON_MEMORY_REGION(CachedBlock, CachedCapacity + RedzoneBytes);
    ASAN_UNPOISON_MEMORY_REGION(CachedBlock, size);
    return CachedBlock;
}

void operator delete[](void* block) noexcept
{
    if (block != nullptr && block == CachedBlock) {
        ASAN_POISON_MEMORY_REGION(CachedBlock, CachedCapacity + RedzoneBytes);
        CachedInUse = false;
        return;
    }
    std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept
{
    operator delete[](block);
}
