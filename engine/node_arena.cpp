#include "engine/node_arena.h"

#include <windows.h>

#include <memory>
#include <new>
#include <system_error>

#include "common/worker_threads.h"

namespace {

// The system's allocation granularity: a block is decommitted on its own.
constexpr std::size_t BlockBytes = 64u << 10;
constexpr std::size_t PageBytes = 4096;
// How far ahead of the reader the helpers touch pages.
constexpr std::size_t TouchAheadBytes = 32u << 20;
// The region is never larger than this (a 32-bit process has little address space to spare).
constexpr std::size_t MaxRegionBytes = sizeof(void*) == 4 ? (256u << 20) : (1024u << 20);

}  // namespace

struct NodeArena::Region {
    char* base = nullptr;
    std::size_t blockCount = 0;
    std::size_t objectBytes = 0;     // one allocation: the node with its shared count
    std::size_t objectsPerBlock = 0;
    // Per block: live objects, +1 while the arena lives (so that no block is given back while
    // the helpers may still touch it).
    std::unique_ptr<std::atomic<long>[]> holds;
    std::atomic<std::size_t> nextObject{0};
    std::atomic<std::size_t> blocksLeft{0};  // blocks not yet given back

    // Drops one hold of a block; the last one gives the block back, the last block the region.
    void Release(std::size_t block)
    {
        if (holds[block].fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        VirtualFree(base + block * BlockBytes, BlockBytes, MEM_DECOMMIT);
        if (blocksLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            VirtualFree(base, 0, MEM_RELEASE);
            delete this;
        }
    }

    // An object's place, or null when the region is full.
    void* Take()
    {
        const std::size_t index = nextObject.fetch_add(1, std::memory_order_relaxed);
        const std::size_t block = index / objectsPerBlock;
        if (block >= blockCount)
            return nullptr;
        holds[block].fetch_add(1, std::memory_order_relaxed);
        return base + block * BlockBytes + (index % objectsPerBlock) * objectBytes;
    }
};

namespace {

// Allocates the one block allocate_shared asks for from the region, and frees it into it.
// With `measured` set instead, it takes the block from the heap and notes its size: the size of
// a node with its shared count, which only the library knows.
template <typename T>
struct RegionAllocator {
    using value_type = T;
    NodeArena::Region* region;
    std::size_t* measured;

    RegionAllocator(NodeArena::Region* r, std::size_t* m) : region(r), measured(m) {}
    template <typename U>
    RegionAllocator(const RegionAllocator<U>& other) : region(other.region), measured(other.measured)
    {
    }

    T* allocate(std::size_t n)
    {
        if (measured != nullptr) {
            *measured = n * sizeof(T);
            return static_cast<T*>(::operator new(n * sizeof(T)));
        }
        if (n != 1 || sizeof(T) > region->objectBytes)
            throw std::bad_alloc();
        void* place = region->Take();
        if (place == nullptr)
            throw std::bad_alloc();
        return static_cast<T*>(place);
    }
    void deallocate(T* p, std::size_t)
    {
        if (measured != nullptr) {
            ::operator delete(p);
            return;
        }
        const std::size_t offset = reinterpret_cast<char*>(p) - region->base;
        region->Release(offset / BlockBytes);
    }
};

template <typename T, typename U>
bool operator==(const RegionAllocator<T>& a, const RegionAllocator<U>& b)
{
    return a.region == b.region && a.measured == b.measured;
}
template <typename T, typename U>
bool operator!=(const RegionAllocator<T>& a, const RegionAllocator<U>& b)
{
    return !(a == b);
}

std::size_t NodeObjectBytes()
{
    static const std::size_t bytes = [] {
        std::size_t size = 0;
        std::allocate_shared<ProxyNode>(RegionAllocator<ProxyNode>(nullptr, &size));
        return (size + 15) / 16 * 16;
    }();
    return bytes;
}

}  // namespace

NodeArena::NodeArena(std::size_t expectedNodes)
{
    const std::size_t objectBytes = NodeObjectBytes();
    const std::size_t perBlock = BlockBytes / objectBytes;
    if (expectedNodes == 0 || perBlock == 0)
        return;
    std::size_t blocks = (expectedNodes + perBlock - 1) / perBlock;
    if (blocks * BlockBytes > MaxRegionBytes)
        blocks = MaxRegionBytes / BlockBytes;
    void* base = VirtualAlloc(nullptr, blocks * BlockBytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (base == nullptr)
        return;
    region_ = new Region;
    region_->base = static_cast<char*>(base);
    region_->blockCount = blocks;
    region_->objectBytes = objectBytes;
    region_->objectsPerBlock = perBlock;
    region_->holds.reset(new std::atomic<long>[blocks]);
    for (std::size_t i = 0; i < blocks; ++i)
        region_->holds[i].store(1, std::memory_order_relaxed);
    region_->blocksLeft.store(blocks, std::memory_order_relaxed);

    unsigned helpers = std::thread::hardware_concurrency();
    helpers = helpers > 2 ? helpers - 2 : 1;
    if (helpers > 6)
        helpers = 6;
    // The helpers only speed the reader up: with fewer threads than asked for, or none, the
    // arena works the same.
    helpers_.reserve(helpers);
    try {
        for (unsigned i = 0; i < helpers; ++i)
            helpers_.emplace_back([this] { RunGuarded("node arena", [this] { Touch(); }); });
    } catch (const std::system_error&) {
    }
}

NodeArena::~NodeArena()
{
    stopping_ = true;
    for (std::thread& helper : helpers_)
        helper.join();
    if (region_ == nullptr)
        return;
    // The arena's hold on every block ends: blocks no node uses go back now, the others with
    // their last node.
    Region* region = region_;
    region_ = nullptr;
    const std::size_t count = region->blockCount;
    std::size_t used = region->nextObject.load();
    used = (used + region->objectsPerBlock - 1) / region->objectsPerBlock;
    if (used > count)
        used = count;
    // The blocks never reached go back in one piece.
    if (used < count) {
        for (std::size_t block = used; block < count; ++block)
            region->holds[block].store(0);
        VirtualFree(region->base + used * BlockBytes, (count - used) * BlockBytes, MEM_DECOMMIT);
        if (region->blocksLeft.fetch_sub(count - used) == count - used) {
            VirtualFree(region->base, 0, MEM_RELEASE);
            delete region;
            return;
        }
    }
    for (std::size_t block = 0; block < used; ++block)
        region->Release(block);
}

NodePtr NodeArena::MakeNode()
{
    // Once the region is full every node comes from the heap without a try.
    if (region_ != nullptr &&
        region_->nextObject.load(std::memory_order_relaxed) < region_->blockCount * region_->objectsPerBlock) {
        try {
            return std::allocate_shared<ProxyNode>(RegionAllocator<ProxyNode>(region_, nullptr));
        } catch (const std::bad_alloc&) {
        }
    }
    return std::make_shared<ProxyNode>();
}

void NodeArena::Touch()
{
    Region* region = region_;
    const std::size_t pages = region->blockCount * BlockBytes / PageBytes;
    for (;;) {
        if (stopping_.load(std::memory_order_relaxed))
            return;
        const std::size_t index = region->nextObject.load(std::memory_order_relaxed);
        const std::size_t reached =
            index / region->objectsPerBlock * BlockBytes + index % region->objectsPerBlock * region->objectBytes;
        std::size_t page = nextPage_.load(std::memory_order_relaxed);
        if (page >= pages)
            return;
        if (page * PageBytes < reached) {
            // The reader got there first: on from its place.
            nextPage_.compare_exchange_weak(page, reached / PageBytes);
            continue;
        }
        if (page * PageBytes > reached + TouchAheadBytes) {
            Sleep(1);
            continue;
        }
        if (!nextPage_.compare_exchange_weak(page, page + 1))
            continue;
        // A page may get its first node while it is touched: the touch is an atomic OR with
        // zero, a write that maps the page and changes no byte.
        InterlockedOr(reinterpret_cast<volatile LONG*>(region->base + page * PageBytes), 0);
    }
}
