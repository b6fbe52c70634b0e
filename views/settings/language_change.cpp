#include "views/settings/language_change.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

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
            // The channels as they are now; each is held while its nodes are renamed, one at a
            // time, so the table of one channel waits for that channel only.
            for (const ChannelPtr& channel : GetChannelMap().Snapshot()) {
                if (!Current(state, generation)) return;
                std::lock_guard<std::mutex> lock(channel->mutex);
                for (const NodePtr& node : channel->nodes) {
                    LookupIpLocation(node->location, language);
                    BuildNodeDisplayName(*node, language);
                }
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
