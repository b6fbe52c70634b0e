#pragma once
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "engine/proxy_node.h"

// Memory for the nodes of one bulk read (the settings file's hundred thousand nodes): one
// region from the system, whose pages helper threads touch just ahead of the reader. On a
// virtual machine the first touch of a page costs more than reading the node put in it, and
// the process heap takes every such touch under its lock, one thread at a time.
// Nodes keep their memory after the arena is gone; each block of the region goes back to the
// system when its last node does.
class NodeArena {
public:
    // Room for about `expectedNodes`; nodes past it, or all of them when the system gives no
    // region, come from the heap.
    explicit NodeArena(std::size_t expectedNodes);
    NodeArena(const NodeArena&) = delete;
    NodeArena& operator=(const NodeArena&) = delete;
    // Stops the helpers and gives back the blocks no node uses.
    ~NodeArena();

    // A new node with default fields. Safe from any thread.
    NodePtr MakeNode();

    struct Region;

private:
    void Touch();

    Region* region_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> nextPage_{0};
    std::vector<std::thread> helpers_;
};
