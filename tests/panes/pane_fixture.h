#pragma once
// The main frame with the browser-pane framework installed, and an embedded-browser double
// that records what it is asked and answers what a test scripts.
#include <string>
#include <vector>

#include "panes/pane_enlarge.h"
#include "panes/panes.h"
#include "shell/embedded_browser.h"
#include "shell/pane_services.h"
#include "tests/frame/frame_fixture.h"

class RecordingBrowser : public EmbeddedBrowser {
public:
    explicit RecordingBrowser(HWND__* window = nullptr, HWND__* top = nullptr) : window_(window), top_(top) {}
    HWND__* GetParentWindow() override { return window_ != nullptr ? GetParent(window_) : nullptr; }
    void SetHostWindow(HWND__* window) override { Record("SetHostWindow"); host = window; }
    void SetToolbarWindow(HWND__*) override { Record("SetToolbarWindow"); }
    HWND__* GetTopWindow() override { return top_; }
    HWND__* GetWindowHandle() override { return window_; }
    bool CanGoBack() override { return canGoBack; }
    bool IsLoading() override { return false; }
    bool CanGoForward() override { return canGoForward; }
    bool IsMuted() override { return muted; }
    std::string GetUrl() override { return std::string(); }
    std::string GetTitle() override { return std::string(); }
    void GoBack() override { Record("GoBack"); }
    void GoForward() override { Record("GoForward"); }
    void Reload() override { Record("Reload"); }
    void Stop() override { Record("Stop"); }
    void SetVolume(float volume) override { Record("SetVolume " + std::to_string(static_cast<int>(volume))); }
    void LoadUrl(const std::string& url, const std::string& proxy, const std::string& extra, int flags) override
    {
        Record("LoadUrl " + url + " " + proxy + " " + extra + " " + std::to_string(flags));
    }
    void SetPaneName(const std::string& name) override { Record("SetPaneName " + name); }
    void Close() override { Record("Close"); }

    void Record(const std::string& call) { calls.push_back(call); }

    std::vector<std::string> calls;
    bool canGoBack = false, canGoForward = false, muted = false;
    HWND__* host = nullptr;

private:
    HWND__* window_;
    HWND__* top_;
};

class PaneTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        InstallPaneServices();
        // Every new channel on a port of its own, as the engine would find them.
        for (int i = 0; i < 64; ++i) engine->ScriptAnswer("GoGetPort", std::to_string(3000 + i));
        engine->SetDefaultAnswer("GoGetPort", "2093");
    }
    void TearDown() override
    {
        // An animation's worker paces on its own; the frame that ends it is the test's.
        for (int i = 0; i < 200 && IsPaneAnimationRunning(); ++i) {
            Sleep(5);
            Frame();
        }
        FrameTest::TearDown();
    }

    // One pane, drawn and settled.
    TabPane& OnePane()
    {
        Frame(3);
        return Pane(0);
    }
    std::size_t OpenCount()
    {
        std::size_t count = 0;
        for (TabPane& pane : GetPaneList())
            if (pane.Open && !pane.Released) ++count;
        return count;
    }
    // Plays an enlarge animation to its end.
    void FinishAnimation()
    {
        for (int i = 0; i < 400 && IsPaneAnimationRunning(); ++i) {
            Sleep(2);
            Frame();
        }
        Frame(2);
    }
};
