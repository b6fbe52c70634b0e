// The width of a docked tab: the strip leaves room for the application icon, the add button
// and the window buttons, shares the rest between the tabs and never lets one grow past 180.
#include "shell/dock/dock_internal.h"
#include "shell/dock/tab_look.h"

float CalcDockedTabWidth(const ImRect& nodeRect, const ImRect& hostRect, int tabCount, bool compact) {
    const float width = nodeRect.GetWidth();
    float reserveB = width < 400.0f ? static_cast<float>(static_cast<int>(width * 0.05f)) : 50.0f;
    float reserveC = 90.0f;
    if (compact) {
        reserveB = 35.0f;
        reserveC = 30.0f;
        // A split part at its host's top-right corner carries the window buttons after all.
        if (hostRect.Min.y > nodeRect.Min.y - 10.0f && nodeRect.Min.x + width + 10.0f > hostRect.Max.x) {
            reserveB = width < 300.0f ? 35.0f : -10.0f;
            reserveC = 90.0f;
            compact = false;
        }
    }
    if (tabCount <= 0) return 180.0f;
    const float iconRoom = compact ? 0.0f : 35.0f;
    float tab = (width - iconRoom - 10.0f - 30.0f - reserveB - reserveC) / static_cast<float>(tabCount);
    if (tab > 180.0f || tab <= 1.0f) tab = 180.0f;
    if (compact) tab = ImMin(tab, width / 3.0f);
    return tab;
}

float CalcDockedTabWidth(const DockNode* node, bool compact, bool /*insideViewport*/) {
    if (!node) return 180.0f;
    const DockNode* root = node;
    while (root->Parent) root = root->Parent;
    const int shown = Dock::GetTabCount(node);
    return CalcDockedTabWidth(node->Rect(), Dock::GetHostRect(root->Host), shown, compact);
}

float DockedTabWidth(const DockNode* node) {
    const bool compact = node && node->Parent && !Dock::IsNodeAtHostTopRight(node);
    return ImMax(25.0f, CalcDockedTabWidth(node, compact, false));
}
