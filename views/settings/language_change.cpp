#include "views/settings/language_change.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "common/ip_lookup.h"
#include "common/language_table.h"
#include "common/location_names.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/node_names.h"
#include "settings/app_settings.h"
#include "views/settings/settings_rules.h"

namespace {

struct RelocationState {
    std::mutex lock;  // guards the fields below
    std::condition_variable idle;
    bool running = false;
    bool waiting = false;
    int language = 0;
    std::uint64_t newest = 0;
};

// Never destroyed: a pass may still run while static objects are torn down at exit.
RelocationState& State()
{
    static RelocationState* state = new RelocationState;
    return *state;
}

// True while `generation` is still the newest request.
bool Current(RelocationState& state, std::uint64_t generation)
{
    std::lock_guard<std::mutex> lock(state.lock);
    return state.newest == generation;
}

// Nodes renamed per hold of a channel's lock.
constexpr std::size_t RelocationChunk = 256;

// The lookups open the location database once per node (a file open each, slow under Wine), so
// they run without the channel's lock: a chunk's places are copied out under the lock, looked up
// without it and written back under it, each node only while its address is still the one looked
// up. The channel's table waits for one chunk's copies at most, never for a whole channel.
// Nodes added meanwhile are named when they are made; removed ones are held by the copy.
template <class StillWanted>
void RelocateChannel(Channel& channel, int language, StillWanted stillWanted)
{
    NodeList nodes;
    {
        std::lock_guard<std::mutex> lock(channel.mutex);
        nodes = channel.nodes;
    }
    std::vector<LocationInfo> places;
    for (std::size_t start = 0; start < nodes.size(); start += RelocationChunk) {
        if (!stillWanted()) return;
        const std::size_t end = std::min(nodes.size(), start + RelocationChunk);
        places.clear();
        {
            std::lock_guard<std::mutex> lock(channel.mutex);
            for (std::size_t i = start; i < end; ++i) places.push_back(nodes[i] ? nodes[i]->location : LocationInfo());
        }
        for (LocationInfo& place : places) LookupIpLocation(place, language);
        std::lock_guard<std::mutex> lock(channel.mutex);
        for (std::size_t i = start; i < end; ++i) {
            ProxyNode* node = nodes[i].get();
            const LocationInfo& place = places[i - start];
            if (node == nullptr || node->location.ip != place.ip) continue;
            node->location.code = place.code;
            node->location.country = place.country;
            node->location.region = place.region;
            node->location.city = place.city;
            BuildNodeDisplayName(*node, language);
        }
    }
}

void RelocationLoop()
{
    RelocationState& state = State();
    for (;;) {
        int language = 0;
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(state.lock);
            if (!state.waiting) {
                state.running = false;
                state.idle.notify_all();
                return;
            }
            state.waiting = false;
            language = state.language;
            generation = state.newest;
        }
        RunGuarded("node relocation", [&] {
            for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
                if (!Current(state, generation)) return;
                RelocateChannel(*channel, language, [&] { return Current(state, generation); });
            }
        });
    }
}

}  // namespace

void RequestNodeRelocation(int language)
{
    RelocationState& state = State();
    std::lock_guard<std::mutex> lock(state.lock);
    state.language = language;
    state.waiting = true;
    ++state.newest;
    if (state.running) return;
    state.running = true;
    if (!StartWorker("node relocation", RelocationLoop)) {
        state.running = false;
        state.waiting = false;
        state.idle.notify_all();
    }
}

bool WaitForNodeRelocation(std::uint32_t timeoutMs)
{
    RelocationState& state = State();
    std::unique_lock<std::mutex> lock(state.lock);
    return state.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !state.running; });
}

void ChangeLanguage(int position)
{
    if (position < 0 || position >= LanguageMenuCount) return;
    GetSettings().language = position;
    LoadLanguage(position);
    LoadLocationNames(position);
    RequestNodeRelocation(position);
}
