/*
 * Hands out node ids from one atomic counter shared by all threads.
 */
#include "engine/proxy_node.h"

#include "engine/decimal_ids.h"

namespace {
std::atomic<std::int32_t> nodeIdCounter{0};
}

std::int32_t NextNodeId()
{
    return NonNegativeId(static_cast<std::uint32_t>(nodeIdCounter.fetch_add(1)));
}
