/*
 * Keeps the process-wide pointer to the main window, and the window object's construction, icon
 * lookup and small shared values. SetAppIfNone claims the pointer, and the destructor of the
 * window holding it clears it. Icon lookup goes through that pointer to borrow the main window's
 * device when its own window has none.
 */
#include "shell/app_window.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "settings/app_settings.h"
#include "shell/tab_view.h"

namespace {
std::atomic<AppWindow*> theApp{nullptr};
}  // namespace

AppWindow* GetApp()
{
    return theApp.load();
}

void SetAppIfNone(AppWindow* window)
{
    AppWindow* expected = nullptr;
    // Stores only while the pointer is still null, in one atomic step, so two windows racing here
    // cannot both become the main one.
    theApp.compare_exchange_strong(expected, window);
}

void ResetAppForTests()
{
    theApp.store(nullptr);
}

void AppWindowBase::SetName(const char* text)
{
    if (text == nullptr) return;
    // strncpy adds no terminator when the text fills the count, so the last byte is set by hand;
    // longer names are cut to 259 characters.
    std::strncpy(name_, text, sizeof(name_) - 1);
    name_[sizeof(name_) - 1] = '\0';
}

AppWindow::AppWindow(AppSettings* settings, bool mainWindow)
{
    // Must come before the grid defaults, which are written through GetSettings and belong in this
    // record.
    if (settings != nullptr) InstallSettings(settings);
    if (mainWindow) {
        GetSettings().Row = 2;
        GetSettings().Col = 2;
    }
}

AppWindow::~AppWindow()
{
    delete TabUi;
    // Destroying a secondary window leaves the main pointer alone.
    if (GetApp() == this) ResetAppForTests();
}

void AppWindow::OnNavigationFlags(std::uint8_t first, std::uint8_t second, std::uint8_t third)
{
    NavigationState[0] = first;
    NavigationState[1] = second;
    NavigationState[2] = third;
}

ImTextureID AppWindow::GetIconTexture(const std::string& identifier)
{
    AppSettings& settings = GetSettings();
    // The start-up loader fills the image pack on its own thread and publishes it whole by
    // setting the flag; until then no name is looked up, and nothing is cached for it.
    if (settings.startupDataLoaded.load() == 0) return ImTextureID();
    AppWindow* main = GetApp();
    ID3D11Device* device = Device != nullptr ? Device : main != nullptr ? main->Device : nullptr;
    if (device == nullptr) return ImTextureID();
    // Keyed as the current window names the text, so each window loads its own.
    const ImGuiID key = ImGui::GetCurrentContext() != nullptr && ImGui::GetCurrentWindowRead() != nullptr
                            ? ImGui::GetID(identifier.c_str())
                            : ImHashStr(identifier.c_str());
    const std::map<std::string, std::string>& pack = settings.imagePack;
    ID3D11ShaderResourceView* texture = IconTextures.GetWithLookup(
        key, identifier,
        [&pack](const std::string& name) -> const std::string* {
            // Hands out a pointer into the pack rather than a copy; null means the pack has no
            // such name.
            auto found = pack.find(name);
            return found == pack.end() ? nullptr : &found->second;
        },
        device);
    return reinterpret_cast<ImTextureID>(texture);
}

void AppWindow::RenamePaneByChannel(std::int32_t channelId, const std::string& title)
{
    if (TabPane* pane = FindPaneByChannel(channelId)) pane->Title = title;
}

void AppWindow::SetCurrentPaneName(const std::string& name)
{
    std::lock_guard<std::mutex> lock(CurrentPaneMutex);
    CurrentPaneName = name;
}

std::string AppWindow::GetCurrentPaneName() const
{
    // The copy is made under the lock, so the caller's text cannot change while another thread
    // sets a new name.
    std::lock_guard<std::mutex> lock(CurrentPaneMutex);
    return CurrentPaneName;
}

int DockGridSpecCount(const AppWindow& window)
{
    return static_cast<int>(window.DockGridSpecs.size());
}

int FormatBuffer(char* buffer, const char* format, ...)
{
    constexpr int Size = 1024;
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(buffer, Size, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, not what it wrote: 1023 fits with its
    // terminator, 1024 was cut. The cut text is discarded, and so is the output of a formatting
    // error, which returns a negative value.
    if (written < 0 || written >= Size) {
        buffer[0] = '\0';
        return -1;
    }
    return written;
}
