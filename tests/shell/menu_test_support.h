#pragma once
// What the menu tests share: a window object whose icon textures are named, the built-in texts,
// an in-memory clipboard, and finding a menu item on the screen by pointing at it.
#include <functional>
#include <map>
#include <string>

#include "common/language_table.h"
#include "imgui_internal.h"
#include "shell/app_window.h"
#include "tests/support/headless_imgui.h"

class MenuTestWindow : public AppWindowBase {
public:
    void RenderFrame(float) override {}
    ImTextureID GetIconTexture(const std::string& identifier) override
    {
        auto found = icons.find(identifier);
        return found == icons.end() ? ImTextureID() : found->second;
    }
    std::map<std::string, ImTextureID> icons;
};

// The clipboard of the interface library, kept in memory: the tests must not depend on the
// system clipboard of the machine they run on.
struct MemoryClipboard {
    static std::string& Text()
    {
        static std::string text;
        return text;
    }
    static const char* Get(void*) { return Text().c_str(); }
    static void Set(void*, const char* text) { Text() = text != nullptr ? text : ""; }
    MemoryClipboard()
    {
        Text().clear();
        ImGuiIO& io = ImGui::GetIO();
        io.GetClipboardTextFn = &Get;
        io.SetClipboardTextFn = &Set;
    }
};

// Points down the middle of `window` until the library reports the item `id` hovered; false
// when no point of the window hovers it. Each step is one frame of `draw`.
inline bool PointAtItem(HeadlessImGui& ui, ImGuiWindow* window, ImGuiID id, const std::function<void()>& draw)
{
    if (window == nullptr) return false;
    const float x = window->Pos.x + window->Size.x / 2.0f;
    for (float y = window->Pos.y + 1.0f; y < window->Pos.y + window->Size.y; y += 3.0f) {
        ui.MoveMouse(ImVec2(x, y));
        ui.Frame(draw);
        if (GImGui->HoveredId == id) return true;
    }
    return false;
}

// The id of a menu item labelled "...###menuitem<index>" in `window`.
inline ImGuiID MenuItemId(ImGuiWindow* window, int index)
{
    return ImHashStr(("###menuitem" + std::to_string(index)).c_str(), 0, window->ID);
}

// The top pop-up window open, or null.
inline ImGuiWindow* TopPopup()
{
    ImGuiContext& g = *GImGui;
    return g.OpenPopupStack.Size > 0 ? g.OpenPopupStack.back().Window : nullptr;
}
