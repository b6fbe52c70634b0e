#pragma once
// The browser a pane may embed. The program ships no browser engine: the one implementation,
// NullBrowser, does nothing and answers empty values, so every caller works without a window.
#include <string>

struct HWND__;

class EmbeddedBrowser {
public:
    virtual ~EmbeddedBrowser() = default;
    virtual HWND__* GetParentWindow() = 0;
    virtual void SetHostWindow(HWND__* window) = 0;
    virtual void SetToolbarWindow(HWND__* window) = 0;
    virtual HWND__* GetTopWindow() = 0;
    virtual HWND__* GetWindowHandle() = 0;
    virtual bool CanGoBack() = 0;
    virtual bool IsLoading() = 0;
    virtual bool CanGoForward() = 0;
    virtual bool IsMuted() = 0;
    virtual std::string GetUrl() = 0;
    virtual std::string GetTitle() = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Reload() = 0;
    virtual void Stop() = 0;
    virtual void SetVolume(float volume) = 0;
    // The address, the proxy ("scheme://host:port" or ""), a third text and a number.
    virtual void LoadUrl(const std::string& url, const std::string& proxy, const std::string& extra, int flags) = 0;
    // The WindowName of the pane that now holds the browser.
    virtual void SetPaneName(const std::string& name) = 0;
    virtual void Close() = 0;
};

class NullBrowser final : public EmbeddedBrowser {
public:
    HWND__* GetParentWindow() override { return nullptr; }
    void SetHostWindow(HWND__*) override {}
    void SetToolbarWindow(HWND__*) override {}
    HWND__* GetTopWindow() override { return nullptr; }
    HWND__* GetWindowHandle() override { return nullptr; }
    bool CanGoBack() override { return false; }
    bool IsLoading() override { return false; }
    bool CanGoForward() override { return false; }
    bool IsMuted() override { return false; }
    std::string GetUrl() override { return std::string(); }
    std::string GetTitle() override { return std::string(); }
    void GoBack() override {}
    void GoForward() override {}
    void Reload() override {}
    void Stop() override {}
    void SetVolume(float) override {}
    void LoadUrl(const std::string&, const std::string&, const std::string&, int) override {}
    void SetPaneName(const std::string&) override {}
    void Close() override {}
};
