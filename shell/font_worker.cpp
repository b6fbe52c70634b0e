/*
 * Builds font atlases on a thread that starts on demand and ends when no request waits. Request
 * stores the newest wish and starts a thread only if none runs; Run takes it, builds with the lock
 * released and hands the atlas over through the settings record. One lock orders the waiting
 * request, the flag and the idle signal.
 */
#include "shell/font_worker.h"

#include "common/worker_threads.h"
#include "imgui.h"
#include "settings/app_settings.h"
#include "shell/app_window.h"

FontWorker::FontWorker(AppSettings& settings, Build build) : settings_(settings), build_(std::move(build)) {}

FontWorker::~FontWorker()
{
    std::unique_lock<std::mutex> lock(lock_);
    // Run finishes the build in hand but finds nothing more to take, so the wait lasts one build
    // at most.
    hasWaiting_ = false;
    idle_.wait(lock, [this] { return !running_; });
}

void FontWorker::Request(const FontRequest& request)
{
    std::lock_guard<std::mutex> lock(lock_);
    waiting_ = request;
    hasWaiting_ = true;
    ++newest_;
    settings_.fontsReady.store(0, std::memory_order_release);
    if (running_) return;
    running_ = true;
    if (!StartWorker("font rebuild", [this] { Run(); })) {
        // No thread: the current atlas stays; the flag must not stay down for ever.
        running_ = false;
        hasWaiting_ = false;
        settings_.fontsReady.store(1, std::memory_order_release);
        idle_.notify_all();
    }
}

bool FontWorker::WaitIdle(std::uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(lock_);
    return idle_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !running_; });
}

std::uint64_t FontWorker::BuildCount() const
{
    std::lock_guard<std::mutex> lock(lock_);
    return builds_;
}

void FontWorker::Run()
{
    for (;;) {
        FontRequest request;
        std::uint64_t generation = 0;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (!hasWaiting_) {
                // Cleared under the same lock that saw nothing waiting: a later Request then finds
                // no runner and starts one, so none is lost.
                running_ = false;
                idle_.notify_all();
                return;
            }
            request = waiting_;
            hasWaiting_ = false;
            generation = newest_;
        }
        ImFontAtlas* atlas = nullptr;
        // A failed build must not end the loop: running_ would stay set and no later request
        // would start a thread.
        RunGuarded("font rebuild", [&] { atlas = build_(request); });
        ImFontAtlas* dropped = nullptr;
        {
            std::lock_guard<std::mutex> lock(lock_);
            ++builds_;
            // If this build took request 5 and request 6 came meanwhile, its atlas is dropped and
            // the flag stays down for 6.
            if (generation != newest_) {
                dropped = atlas;
            } else {
                // Whatever the exchange returns was never taken and is deleted below. A null atlas
                // leaves the slot alone.
                if (atlas != nullptr) dropped = settings_.fontAtlasHandOver.exchange(atlas);
                settings_.fontsReady.store(1, std::memory_order_release);
            }
        }
        if (dropped != nullptr) IM_DELETE(dropped);
    }
}

void RequestFontRebuild(AppWindow* window, AppSettings* settings, const std::string& file, std::int32_t size)
{
    // Never destroyed: a build may still run while static objects are torn down at exit.
    static FontWorker* worker = new FontWorker(*settings, [window](const FontRequest& request) {
        return window->LoadFontsFor(request.file, static_cast<float>(request.size), nullptr, 3);
    });
    worker->Request(FontRequest{file, size});
}
