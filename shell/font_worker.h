#pragma once
// The one worker that rebuilds the interface font atlas. A request carries the font file and
// size it is for; requests that arrive while a build runs replace the one waiting, so a burst of
// changes costs at most one build beyond the running one. A build whose request is no longer
// the newest is thrown away: an older size that ends last never overwrites the user's choice.
// fontsReady stays false from a request until the newest request's atlas is handed over.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

struct AppSettings;
struct ImFontAtlas;
class AppWindow;

struct FontRequest {
    std::string file;  // "" for the default font choice
    std::int32_t size = 18;
};

class FontWorker {
public:
    // `build` runs on the worker thread and returns a complete atlas (or null on failure).
    using Build = std::function<ImFontAtlas*(const FontRequest& request)>;
    FontWorker(AppSettings& settings, Build build);
    // Waits for the worker thread: it reads this object and the settings record.
    ~FontWorker();
    FontWorker(const FontWorker&) = delete;
    FontWorker& operator=(const FontWorker&) = delete;

    void Request(const FontRequest& request);
    // True once no build runs or waits; false on time-out.
    bool WaitIdle(std::uint32_t timeoutMs);
    std::uint64_t BuildCount() const;

private:
    void Run();

    AppSettings& settings_;
    Build build_;
    // Guards everything below, and orders the fontsReady stores with the requests: a request
    // clears the flag and only the build of the newest request sets it again.
    mutable std::mutex lock_;
    std::condition_variable idle_;
    FontRequest waiting_;
    bool hasWaiting_ = false;
    bool running_ = false;
    std::uint64_t newest_ = 0;
    std::uint64_t builds_ = 0;
};

// Asks the program's font worker for an atlas of `file` at `size` with every glyph range for the
// main window. The worker lives for the whole process.
void RequestFontRebuild(AppWindow* window, AppSettings* settings, const std::string& file, std::int32_t size);
