// The library's C++ objects live on a heap of its own. A long conversion (an export of a hundred
// thousand nodes builds and frees millions of small objects) would otherwise hold the C runtime's
// heap, which the program's interface thread allocates from every frame: under Wine an
// allocation there can walk a long free list with the heap's lock held, and the interface thread
// waited up to a third of a second behind it. Nothing allocated here crosses the library's C
// boundary (answers are handed out as text the caller copies), so new and delete always pair
// within the library. The heap is never destroyed: objects of the library may be released while
// the process runs down.
#include <windows.h>

#include <cstddef>
#include <new>

namespace {

HANDLE LibraryHeap() noexcept
{
    static const HANDLE heap = [] {
        HANDLE own = HeapCreate(0, 0, 0);
        return own != nullptr ? own : GetProcessHeap();
    }();
    return heap;
}

void* Allocate(std::size_t size) noexcept
{
    return HeapAlloc(LibraryHeap(), 0, size != 0 ? size : 1);
}

void Release(void* block) noexcept
{
    if (block != nullptr) HeapFree(LibraryHeap(), 0, block);
}

}  // namespace

void* operator new(std::size_t size)
{
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    if (void* block = Allocate(size)) return block;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept { Release(block); }
void operator delete[](void* block) noexcept { Release(block); }
void operator delete(void* block, std::size_t) noexcept { Release(block); }
void operator delete[](void* block, std::size_t) noexcept { Release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { Release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { Release(block); }
