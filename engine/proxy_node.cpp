#include "engine/proxy_node.h"

namespace {
std::atomic<std::int32_t> nodeIdCounter{0};
}

std::int32_t NextNodeId()
{
    return nodeIdCounter.fetch_add(1);
}
