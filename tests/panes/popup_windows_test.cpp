// The native pop-ups as windows: the hover tooltip, the floating pane tool bar and the two
// pickers, with a responder window of this process standing in for the "-child" instance.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/encoding.h"
#include "common/icon_handle.h"
#include "common/image_load.h"
#include "common/image_types.h"
#include "engine/job_queue.h"
#include "panes/channel_picker.h"
#include "panes/hover_tooltip.h"
#include "panes/layout_picker.h"
#include "panes/popup_gdi.h"
#include "panes/pane_toolbar.h"
#include "panes/popup_host.h"
#include "shell/native_window.h"
#include "tests/panes/pane_fixture.h"

namespace {

// What the responder answers to 3143; empty: it stays silent.
std::string responderReply;
int responderAsked = 0;

LRESULT CALLBACK ResponderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == ChannelListRequestMessage) ++responderAsked;
    if (message == ChannelListRequestMessage && !responderReply.empty()) {
        COPYDATASTRUCT data = {};
        data.cbData = static_cast<DWORD>(responderReply.size());
        data.lpData = &responderReply[0];
        SendMessageW(reinterpret_cast<HWND>(wParam), WM_COPYDATA, reinterpret_cast<WPARAM>(window),
                     reinterpret_cast<LPARAM>(&data));
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeResponder()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ResponderProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"CorvoTestResponder";
    RegisterClassW(&wc);
    return CreateWindowExW(0, L"CorvoTestResponder", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

const std::string ThreeChannels = std::string("a\x07\x07") + "DE\x07" + "Berlin\x08" + "b\x07Shown B\x07US\x07NY\x08" +
                                  "c\x07" + "C\x07\x07\x08";

std::wstring TextOf(HWND window)
{
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

bool Checked(HWND button)
{
    return SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// A child's place in its pop-up (the whole pop-up is client area).
POINT PlaceIn(HWND parent, HWND child)
{
    RECT outer = {}, inner = {};
    GetWindowRect(parent, &outer);
    GetWindowRect(child, &inner);
    return POINT{inner.left - outer.left, inner.top - outer.top};
}

std::uint8_t LayeredAlpha(HWND window)
{
    BYTE alpha = 0;
    DWORD flags = 0;
    COLORREF key = 0;
    if (!GetLayeredWindowAttributes(window, &key, &alpha, &flags)) return 0;
    return alpha;
}

class PopupWindowTest : public PaneTest {
protected:
    void SetUp() override
    {
        PaneTest::SetUp();
        ResetPopupHostForTests();
        ResetChannelPickerForTests();
        ResetLayoutPickerForTests();
        savedTargets = ChannelRequestTargets();
        savedSave = LayoutPickerSaveRequest();
        ChannelRequestTargets() = [this] { return targets; };
        LayoutPickerSaveRequest() = [this] { ++saves; };
        responderReply.clear();
        GetCursorPos(&savedCursor);
    }
    void TearDown() override
    {
        ResetPopupHostForTests();
        Pump(50);
        for (HWND window : made) DestroyWindow(window);
        ChannelRequestTargets() = savedTargets;
        LayoutPickerSaveRequest() = savedSave;
        SetCursorPos(savedCursor.x, savedCursor.y);
        GetJobQueue().TakeQueuedJobs();
        PaneTest::TearDown();
    }

    static void Pump(int ms)
    {
        const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
        do {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            Sleep(5);
        } while (static_cast<int>(GetTickCount() - end) < 0);
    }
    // Under Wine on a display without a window manager, destroying the foreground pop-up holds
    // the thread about 2 s: waits after a closing allow for it.
    static bool PumpUntil(const std::function<bool()>& done, int ms)
    {
        const DWORD end = GetTickCount() + static_cast<DWORD>(ms);
        while (!done()) {
            if (static_cast<int>(GetTickCount() - end) >= 0) return false;
            Pump(10);
        }
        return true;
    }

    HWND Responder()
    {
        HWND window = MakeResponder();
        made.push_back(window);
        targets = {window};
        return window;
    }
    // A pane of the list with no window, as the pickers see panes.
    TabPane& AddPane(const std::string& title, bool open = true)
    {
        TabPane& pane = GetPaneList().Add();
        pane.Title = title;
        pane.WindowName = title + "###" + title;
        pane.Open = open;
        return pane;
    }

    std::vector<HWND> targets;
    std::vector<HWND> made;
    int saves = 0;
    std::function<std::vector<HWND>()> savedTargets;
    std::function<void()> savedSave;
    POINT savedCursor = {0, 0};
};

// A 32-bit bitmap to draw into, and its pixels to compare.
class Canvas {
public:
    Canvas(int width, int height) : width(width), height(height)
    {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
        old = SelectObject(dc, bitmap);
    }
    ~Canvas()
    {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    void Fill(COLORREF colour)
    {
        const RECT whole = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(colour);
        FillRect(dc, &whole, brush);
        DeleteObject(brush);
    }
    std::vector<std::uint32_t> Pixels() const
    {
        GdiFlush();
        return std::vector<std::uint32_t>(bits, bits + width * height);
    }
    int width, height;
    HDC dc = nullptr;

private:
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    std::uint32_t* bits = nullptr;
};

// What an owner-drawn button of `window` shows, drawn through its WM_DRAWITEM.
std::vector<std::uint32_t> DrawnItem(HWND window, HWND item, int id, int size)
{
    Canvas canvas(size, size);
    canvas.Fill(RGB(255, 0, 255));
    DRAWITEMSTRUCT draw = {};
    draw.CtlType = ODT_BUTTON;
    draw.CtlID = static_cast<UINT>(id);
    draw.itemAction = ODA_DRAWENTIRE;
    draw.hwndItem = item;
    draw.hDC = canvas.dc;
    draw.rcItem = RECT{0, 0, size, size};
    SendMessageW(window, WM_DRAWITEM, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(&draw));
    return canvas.Pixels();
}

// The same button face drawn by hand: the dark fill, then the program's images centred.
std::vector<std::uint32_t> ExpectedItem(int size, std::initializer_list<std::pair<int, int>> images)
{
    Canvas canvas(size, size);
    canvas.Fill(RGB(52, 52, 52));
    for (const auto& image : images) {
        HICON icon = IconFromPngResource(image.first, nullptr);
        const int at = size / 2 - image.second / 2;
        DrawIconEx(canvas.dc, at, at, icon, image.second, image.second, 0, nullptr, DI_NORMAL);
        DestroyIcon(icon);
    }
    return canvas.Pixels();
}

}  // namespace

TEST(PopupImages, EveryImageIsAResourceOfTheProgram)
{
    const struct {
        int id;
        int size;
    } images[] = {{136, 16}, {137, 16}, {145, 16}, {148, 16}, {159, 16}, {179, 16}, {182, 16}, {185, 16},
                  {189, 24}, {196, 16}, {198, 16}, {202, 16}, {210, 16}, {311, 16}, {312, 16}};
    for (const auto& image : images) {
        HICON icon = IconFromPngResource(image.id, nullptr);
        ASSERT_NE(icon, nullptr) << image.id;
        ICONINFO info = {};
        ASSERT_TRUE(GetIconInfo(icon, &info)) << image.id;
        BITMAP bitmap = {};
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        EXPECT_EQ(bitmap.bmWidth, image.size) << image.id;
        EXPECT_EQ(bitmap.bmHeight, image.size) << image.id;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(icon);
        // The textures' loader finds them too, wide enough to count as icons.
        DecodedImage decoded;
        ASSERT_TRUE(LoadImageResource(image.id, kImageTypePng, nullptr, decoded)) << image.id;
        EXPECT_GE(decoded.width, 16) << image.id;
        // Drawn shapes: some pixels see-through, some not.
        int clear = 0, solid = 0;
        for (std::size_t i = 3; i < decoded.rgba.size(); i += 4) (decoded.rgba[i] == 0 ? clear : solid) += 1;
        if (image.id != 189) {
            EXPECT_GT(clear, 0) << image.id;
        }
        EXPECT_GT(solid, 0) << image.id;
        // The pop-ups load each once and keep it.
        EXPECT_NE(PopupIcon(image.id), nullptr) << image.id;
        EXPECT_EQ(PopupIcon(image.id), PopupIcon(image.id)) << image.id;
    }
    EXPECT_NE(LoadProgramIcon(ProgramIconId), nullptr);
    EXPECT_EQ(PopupIcon(ProgramIconId), LoadProgramIcon(ProgramIconId));
    EXPECT_EQ(PopupIcon(4242), nullptr);
}

TEST_F(PopupWindowTest, ToolbarAndCloseButtonDrawTheProgramsImages)
{
    TabPane& pane = OnePane();
    SetCursorPos(5, 5);  // no button hovered: no disc behind the images
    ShowPaneToolbar(*app, &pane);
    NativePopupHost& host = GetPopupHost();
    ASSERT_NE(host.toolbarWindow, nullptr);
    // The pane's stand-in browser can go neither way and is not muted.
    const struct {
        int index;
        int image;
    } buttons[] = {{0, 311}, {1, 312}, {2, 159}, {3, 198}, {4, 202}, {5, 185}, {6, 179}, {7, 182}, {8, 196},
                   {9, 145}, {10, 148}};
    for (const auto& button : buttons) {
        const int id = ToolbarButtons[button.index].id;
        EXPECT_EQ(DrawnItem(host.toolbarWindow, host.buttons[button.index], id, 24),
                  ExpectedItem(24, {{button.image, 16}}))
            << "button " << id;
    }

    // A picker's close button: the disc behind the close mark while hovered.
    TabPane& other = AddPane("p0");
    OpenChannelPicker(&other);
    NativePopupState& picker = host.channelPicker;
    ASSERT_NE(picker.window, nullptr);
    picker.closeHover = false;
    EXPECT_EQ(DrawnItem(picker.window, picker.closeButton, PopupCloseId, 24), ExpectedItem(24, {{148, 16}}));
    picker.closeHover = true;
    EXPECT_EQ(DrawnItem(picker.window, picker.closeButton, PopupCloseId, 24),
              ExpectedItem(24, {{189, 24}, {148, 16}}));
}

TEST_F(PopupWindowTest, TooltipWindowFadesFollowsAndEndsWithItsRecord)
{
    auto tooltip = std::make_unique<HoverTooltip>();
    const RECT owner = {300, 200, 600, 400};
    SetCursorPos(400, 300);
    tooltip->hoverStart = GetTickCount() - 5000;  // long at rest: the immediate start is nearly opaque
    POINT cursor = {400, 300};
    ASSERT_TRUE(tooltip->Decide("five!", owner, true, cursor, GetTickCount()));
    HWND window = tooltip->window;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(window) != FALSE; }, 1000));
    RECT rect = {};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 408);
    EXPECT_EQ(rect.top, 320);
    EXPECT_EQ(rect.right - rect.left, 5 * 12 + 10);
    EXPECT_EQ(rect.bottom - rect.top, 22);
    EXPECT_EQ(LayeredAlpha(window), 252);

    SetCursorPos(410, 310);  // it follows the cursor
    ASSERT_TRUE(PumpUntil([&] {
        GetWindowRect(window, &rect);
        return rect.left == 418;
    }, 1000));

    SetCursorPos(700, 300);  // out of the owner: hidden at the next poll
    ASSERT_TRUE(PumpUntil([&] { return !tooltip->shown; }, 1000));
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(tooltip->text.empty());

    // The record goes while a showing runs: its window (and with it the poll) goes first.
    SetCursorPos(400, 300);
    ASSERT_TRUE(tooltip->Decide("again", owner, true, cursor, GetTickCount()));
    Pump(60);
    tooltip.reset();
    EXPECT_FALSE(IsWindow(window));
    Pump(120);
}

TEST_F(PopupWindowTest, ToolbarPlacementAlphaAndTheMainWindowAwayFromTheOrigin)
{
    TabPane& pane = OnePane();
    ASSERT_NE(pane.Window, nullptr);
    SetCursorPos(5, 5);
    const struct {
        POINT mainWindow;
        POINT expected;
    } cases[] = {{{0, 0}, {530, 126}}, {{300, 200}, {830, 326}}};
    for (const auto& c : cases) {
        ResetPopupHostForTests();
        SetWindowPos(app->Hwnd, nullptr, c.mainWindow.x, c.mainWindow.y, 1280, 720, SWP_NOZORDER | SWP_NOACTIVATE);
        pane.Window->Pos = ImVec2(100.0f, 50.0f);
        pane.Window->Size = ImVec2(800.0f, 600.0f);
        ShowPaneToolbar(*app, &pane);
        HWND toolbar = GetPopupHost().toolbarWindow;
        ASSERT_NE(toolbar, nullptr);
        RECT rect = {};
        GetWindowRect(toolbar, &rect);
        EXPECT_EQ(rect.left, c.expected.x) << c.mainWindow.x;
        EXPECT_EQ(rect.top, c.expected.y) << c.mainWindow.x;
        EXPECT_EQ(rect.right - rect.left, 350);
        EXPECT_EQ(rect.bottom - rect.top, 35);
        EXPECT_EQ(GetPopupHost().toolbarRect.left, 535 + c.mainWindow.x);
        EXPECT_TRUE(IsWindowVisible(toolbar));
        EXPECT_NE(GetWindowLongW(toolbar, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
        EXPECT_NE(GetWindowLongW(toolbar, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
        EXPECT_EQ(LayeredAlpha(toolbar), 178);
        EXPECT_EQ(GetPopupHost().paneWindowName, pane.WindowName);
    }
    SetWindowPos(app->Hwnd, nullptr, 0, 0, 1280, 720, SWP_NOZORDER | SWP_NOACTIVATE);

    // A moved pane takes the tool bar along, to its (null) browser's stand-in rectangle.
    HWND toolbar = GetPopupHost().toolbarWindow;
    pane.Window->Pos = ImVec2(200.0f, 60.0f);
    ShowPaneToolbar(*app, &pane);
    RECT rect = {};
    GetWindowRect(toolbar, &rect);
    const RECT moved = ToolbarRectFor(200.0f, 60.0f, 800.0f);
    EXPECT_EQ(rect.left, moved.right - 355);
    EXPECT_EQ(rect.top, moved.top + 5);
    MSG msg;
    EXPECT_TRUE(PeekMessageW(&msg, toolbar, RefreshToolbarMessage, RefreshToolbarMessage, PM_REMOVE));
    // While a picker is shown it stays; the refresh is asked for all the same.
    GetPopupHost().channelPicker.visible = true;
    pane.Window->Pos = ImVec2(20.0f, 90.0f);
    ShowPaneToolbar(*app, &pane);
    RECT kept = {};
    GetWindowRect(toolbar, &kept);
    EXPECT_EQ(kept.left, rect.left);
    EXPECT_EQ(kept.top, rect.top);
    EXPECT_TRUE(PeekMessageW(&msg, toolbar, RefreshToolbarMessage, RefreshToolbarMessage, PM_REMOVE));
    GetPopupHost().channelPicker.visible = false;

    HidePaneToolbar(*app);
    EXPECT_FALSE(IsWindowVisible(toolbar));
    ShowPaneToolbar(*app, &pane);
    EXPECT_TRUE(IsWindowVisible(toolbar));
}

TEST_F(PopupWindowTest, ToolbarHoverTimerTooltipAndBackForward)
{
    TabPane& pane = OnePane();
    RecordingBrowser browser;
    pane.Browser = &browser;
    pane.Window->Pos = ImVec2(100.0f, 50.0f);
    pane.Window->Size = ImVec2(800.0f, 600.0f);
    SetCursorPos(5, 5);
    ShowPaneToolbar(*app, &pane);
    NativePopupHost& host = GetPopupHost();
    HWND toolbar = host.toolbarWindow;
    ASSERT_NE(toolbar, nullptr);
    EXPECT_FALSE(host.timerRunning);

    RECT enlarge = {};
    GetWindowRect(host.buttons[7], &enlarge);  // 304
    SetCursorPos(enlarge.left + 10, enlarge.top + 10);
    ShowPaneToolbar(*app, &pane);
    EXPECT_EQ(GetWindowLongW(toolbar, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    EXPECT_TRUE(host.timerRunning);
    // The button's tooltip after the rest.
    ASSERT_TRUE(PumpUntil([&] { return app->Tooltip.shown; }, 3000));
    EXPECT_EQ(app->Tooltip.text, ToWide(GetText(316)));
    EXPECT_EQ(host.hoveredButton, host.buttons[7]);

    // Back and forward count only while the browser can go that way.
    int id = -1;
    RECT back = {};
    GetWindowRect(host.buttons[0], &back);
    SetCursorPos(back.left + 10, back.top + 10);
    EXPECT_EQ(FindHoveredToolbarButton(id), nullptr);
    EXPECT_EQ(id, 0);
    EXPECT_NE(GetWindowLongW(host.buttons[0], GWL_STYLE) & WS_DISABLED, 0);
    browser.canGoBack = true;
    EXPECT_EQ(FindHoveredToolbarButton(id), host.buttons[0]);
    EXPECT_EQ(id, 307);
    EXPECT_EQ(GetWindowLongW(host.buttons[0], GWL_STYLE) & WS_DISABLED, 0);
    browser.canGoForward = true;
    RefreshPaneToolbarButtons();
    EXPECT_EQ(GetWindowLongW(host.buttons[1], GWL_STYLE) & WS_DISABLED, 0);

    // Off every button and out of the tool bar: the tooltip hides and the timer stops.
    SetCursorPos(5, 5);
    ASSERT_TRUE(PumpUntil([&] { return !host.timerRunning; }, 1000));
    ASSERT_TRUE(PumpUntil([&] { return !app->Tooltip.shown; }, 1000));
    EXPECT_EQ(host.hoveredButton, nullptr);
    pane.Browser = nullptr;
}

TEST_F(PopupWindowTest, ToolbarCommandsReachThePaneButChangeIpOpensThePicker)
{
    TabPane& pane = OnePane();
    SetCursorPos(5, 5);
    ShowPaneToolbar(*app, &pane);
    std::vector<std::pair<TabPane*, int>> commands;
    auto saved = GetPaneServices().onPaneCommand;
    GetPaneServices().onPaneCommand = [&](AppWindow&, TabPane* target, int id) {
        commands.emplace_back(target, id);
        return true;
    };
    HWND toolbar = GetPopupHost().toolbarWindow;
    for (int id : {304, 305, 301}) SendMessageW(toolbar, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    SendMessageW(toolbar, WM_COMMAND, MAKEWPARAM(304, BN_SETFOCUS), 0);  // not a click
    GetPaneServices().onPaneCommand = saved;
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0], std::make_pair(&pane, 304));
    EXPECT_EQ(commands[1], std::make_pair(&pane, 305));
    EXPECT_NE(GetPopupHost().channelPicker.window, nullptr);
    EXPECT_EQ(GetPopupHost().channelPicker.paneWindowName, pane.WindowName);

    // A pane of the stored name that is gone: a click does nothing.
    GetPopupHost().paneWindowName = "gone";
    EXPECT_EQ(FindToolbarPane(), nullptr);
    SendMessageW(toolbar, WM_COMMAND, MAKEWPARAM(304, 0), 0);
}

std::string Diag(NativePopupState& state)
{
    std::string text = "asked " + std::to_string(responderAsked) + " buttons " + std::to_string(ChannelPickerButtons().size()) + " window " +
                       std::to_string(reinterpret_cast<std::uintptr_t>(state.window)) + " replied " +
                       std::to_string(state.replied) + " channels " + std::to_string(state.channels.size());
    if (state.request) {
        std::lock_guard<std::mutex> lock(state.request->mutex);
        text += " reply " + std::to_string(state.request->reply.size()) + " pending " +
                std::to_string(state.request->pending) + " parsed " + std::to_string(state.request->parsedReady) +
                " popup " + std::to_string(reinterpret_cast<std::uintptr_t>(state.request->popup));
    }
    return text;
}

TEST_F(PopupWindowTest, ChannelPickerListsMarksAndKeepsAPick)
{
    Responder();
    responderReply = ThreeChannels;
    TabPane& pane = AddPane("p0");
    SetCursorPos(200, 100);
    OpenChannelPicker(&pane);
    NativePopupState& state = GetPopupHost().channelPicker;
    ASSERT_NE(state.window, nullptr);
    RECT rect = {};
    GetWindowRect(state.window, &rect);
    EXPECT_EQ(rect.left, 200);
    EXPECT_EQ(rect.top, 120);
    ASSERT_TRUE(PumpUntil([] { return ChannelPickerButtons().size() == 3; }, 6000)) << Diag(state);
    const std::vector<HWND> buttons = ChannelPickerButtons();
    EXPECT_EQ(TextOf(buttons[0]), L"a (DEBerlin)");
    EXPECT_EQ(TextOf(buttons[1]), L"Shown B (USNY)");
    EXPECT_EQ(TextOf(buttons[2]), L"C ()");
    EXPECT_EQ(PlaceIn(state.window, buttons[2]).y, 35 + 44);
    EXPECT_TRUE(Checked(buttons[0]));  // nothing assigned: the first

    SendMessageW(state.window, WM_COMMAND, MAKEWPARAM(1, 0), 0);
    EXPECT_EQ(pane.AssignedChannelName, "Shown B");  // whole, blank and all
    Pump(30);
    EXPECT_FALSE(Checked(buttons[0]));
    EXPECT_TRUE(Checked(buttons[1]));

    // Reopened for the pane: the pick is marked again.
    ClosePopup(state);
    Pump(30);
    EXPECT_FALSE(IsWindow(buttons[0]));
    OpenChannelPicker(&pane);
    ASSERT_TRUE(PumpUntil([] { return ChannelPickerButtons().size() == 3; }, 6000)) << Diag(state);
    EXPECT_TRUE(Checked(ChannelPickerButtons()[1]));

    // A reply without it keeps the earlier mark; another pane assigned by its display name.
    ClosePopup(state);
    Pump(30);
    responderReply = std::string("x\x07\x07\x07\x08") + "c\x07" + "C\x07\x07\x08";
    TabPane& other = AddPane("p1");
    OpenChannelPicker(&pane);
    ASSERT_TRUE(PumpUntil([] { return ChannelPickerButtons().size() == 2; }, 6000)) << Diag(state);
    EXPECT_TRUE(Checked(ChannelPickerButtons()[1]));
    ClosePopup(state);
    Pump(30);
    responderReply = ThreeChannels;
    other.AssignedChannelName = "C";
    OpenChannelPicker(&other);
    ASSERT_TRUE(PumpUntil([] { return ChannelPickerButtons().size() == 3; }, 6000)) << Diag(state);
    EXPECT_TRUE(Checked(ChannelPickerButtons()[2]));
    EXPECT_FALSE(Checked(ChannelPickerButtons()[1]));
}

TEST_F(PopupWindowTest, ChannelPickerTakesOnlyAWaitingReplyFromTheWindowAsked)
{
    HWND responder = Responder();  // silent: the request waits its 2 s
    TabPane& pane = AddPane("p0");
    OpenChannelPicker(&pane);
    NativePopupState& state = GetPopupHost().channelPicker;
    ASSERT_NE(state.window, nullptr);
    std::string text = ThreeChannels;
    COPYDATASTRUCT data = {};
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = &text[0];
    auto reply = [&] {
        std::lock_guard<std::mutex> lock(state.request->mutex);
        return state.request->reply;
    };
    // No window said who sends it (a third party, or an older build): dropped.
    SendMessageW(state.window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(reply(), "");
    // Too long: dropped, however it came.
    std::string huge(MaxChannelReplyBytes + 1, 'x');
    COPYDATASTRUCT hugeData = {0, static_cast<DWORD>(huge.size()), &huge[0]};
    SendMessageW(state.window, WM_COPYDATA, reinterpret_cast<WPARAM>(responder), reinterpret_cast<LPARAM>(&hugeData));
    EXPECT_EQ(reply(), "");
    SendMessageW(state.window, WM_COPYDATA, reinterpret_cast<WPARAM>(responder), reinterpret_cast<LPARAM>(&data));
    EXPECT_EQ(reply(), ThreeChannels);
    ASSERT_TRUE(PumpUntil([] { return ChannelPickerButtons().size() == 3; }, 6000)) << Diag(state);

    // The request is over: a later copy changes nothing.
    std::string late = "late\x07\x07\x07\x08";
    COPYDATASTRUCT lateData = {0, static_cast<DWORD>(late.size()), &late[0]};
    SendMessageW(state.window, WM_COPYDATA, reinterpret_cast<WPARAM>(responder), reinterpret_cast<LPARAM>(&lateData));
    EXPECT_EQ(reply(), ThreeChannels);
}

TEST_F(PopupWindowTest, PickersWithoutASecondInstanceAndTheirClosing)
{
    TabPane& pane = AddPane("p0");
    pane.Grid.Rows = 2;
    OpenChannelPicker(&pane);
    OpenLayoutPopup(&pane);
    NativePopupHost& host = GetPopupHost();
    ASSERT_NE(host.channelPicker.window, nullptr);
    ASSERT_NE(host.layoutPicker.window, nullptr);
    EXPECT_EQ(GetLayoutPopupWindow(), host.layoutPicker.window);
    EXPECT_NE(GetWindowLongW(host.layoutPicker.window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    EXPECT_EQ(GetWindowLongW(host.channelPicker.window, GWL_EXSTYLE) & WS_EX_TOPMOST, 0);
    Pump(100);
    EXPECT_TRUE(ChannelPickerButtons().empty());
    ASSERT_EQ(GetLayoutPickerControls().channelCells.size(), 1u);
    EXPECT_EQ(TextOf(GetLayoutPickerControls().channelCells[0]), L"无可用通道");

    // The clocks of both stand just short of their delays: each closes by itself.
    SetCursorPos(5, 5);
    const int savesBefore = saves;
    HWND channel = host.channelPicker.window, layout = host.layoutPicker.window;
    host.channelPicker.fadeReference = GetTickCount() - 7990;
    host.layoutPicker.fadeReference = GetTickCount() - 14990;
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(channel) && !IsWindow(layout); }, 8000));
    EXPECT_EQ(GetLayoutPopupWindow(), nullptr);
    EXPECT_FALSE(IsPopupVisible(host.channelPicker));
    EXPECT_GT(saves, savesBefore);  // the layout picker's closing kept what it showed
}

TEST_F(PopupWindowTest, LayoutPickerRowsPickApplyAndPlaylists)
{
    AppSettings& settings = GetSettings();
    settings.Row = 4;
    settings.Col = 4;
    TabPane& first = AddPane("p0");
    first.Grid.Rows = 2;
    AddPane("p1", false);
    AddPane("p2");
    AddPane("p3");
    OpenLayoutPopup(&first);
    HWND window = GetLayoutPopupWindow();
    ASSERT_NE(window, nullptr);
    const LayoutPickerControls& controls = GetLayoutPickerControls();
    ASSERT_EQ(controls.playTimeCells.size(), 3u);
    const int ys[] = {201, 241, 261};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(PlaceIn(window, controls.playTimeCells[k]).y, ys[k]);
        EXPECT_EQ(GetDlgCtrlID(controls.selectButtons[k]), 2000 + k);
    }
    ASSERT_EQ(settings.screenInfos.size(), 3u);
    EXPECT_EQ(settings.screenInfos[1].paneName, "p2");

    // A pick is pending at once; Row and Col wait for the picker to be left.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(8, 0), 0);
    EXPECT_EQ(settings.paneLayout1, 2);
    EXPECT_EQ(settings.paneLayout2, 3);
    EXPECT_EQ(settings.Row, 4);
    Pump(30);
    int checked = 0;
    for (HWND button : controls.layoutButtons) checked += Checked(button) ? 1 : 0;
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(Checked(controls.layoutButtons[8]));
    // The focus going to one of its own controls is no leaving.
    SendMessageW(window, WM_KILLFOCUS, reinterpret_cast<WPARAM>(controls.layoutButtons[3]), 0);
    EXPECT_EQ(settings.Row, 4);
    EXPECT_EQ(saves, 0);

    // Play times, and a playlist chosen for the second row.
    SetWindowTextW(controls.playTimeCells[0], L"90");
    SetWindowTextW(controls.playTimeCells[1], L"9a");
    SetWindowTextW(controls.playTimeCells[2], L"");
    settings.screenInfos[2].playSeconds = 45;
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(2001, 0), 0);
    std::vector<JobRecord> jobs = GetJobQueue().TakeQueuedJobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].code, 55);
    EXPECT_EQ(jobs[0].param, reinterpret_cast<std::uintptr_t>(window));
    settings.SetChosenFilePath("C:\\lists\\night.m3u");
    SendMessageW(window, PlaylistChosenMessage, 0, 0);
    EXPECT_EQ(settings.screenInfos[1].playlistPath, "C:\\lists\\night.m3u");
    EXPECT_EQ(TextOf(controls.playlistCells[1]), L"night.m3u");
    // The rebuild showed the records again: the times typed are typed anew.
    SetWindowTextW(controls.playTimeCells[0], L"90");
    SetWindowTextW(controls.playTimeCells[1], L"9a");
    SetWindowTextW(controls.playTimeCells[2], L"");

    SendMessageW(window, WM_KILLFOCUS, reinterpret_cast<WPARAM>(app->Hwnd), 0);
    EXPECT_EQ(settings.Row, 2);
    EXPECT_EQ(settings.Col, 3);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(settings.screenInfos[0].playSeconds, 90);
    EXPECT_EQ(settings.screenInfos[1].playSeconds, 60);
    EXPECT_EQ(settings.screenInfos[2].playSeconds, 45);
    EXPECT_EQ(settings.screenInfos[1].playlistPath, "C:\\lists\\night.m3u");  // never the file name

    // The row of a choice may be gone by the time the file comes.
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(2002, 0), 0);
    GetJobQueue().TakeQueuedJobs();
    first.Grid.Rows = 1;  // the first pane alone: one row
    SendMessageW(window, RebuildPopupMessage, 660, 0);
    ASSERT_EQ(controls.playTimeCells.size(), 1u);
    settings.SetChosenFilePath("C:\\other.m3u");
    SendMessageW(window, PlaylistChosenMessage, 0, 0);
    EXPECT_EQ(settings.screenInfos.size(), 1u);
    EXPECT_EQ(settings.screenInfos[0].playlistPath, "");
}

TEST_F(PopupWindowTest, LayoutPickerPairsPanesWithTheChannels)
{
    Responder();
    responderReply = ThreeChannels;
    GetSettings().screenInfos.clear();
    TabPane& first = AddPane("p0");
    first.Grid.Rows = 2;
    AddPane("p1", false);
    AddPane("p2");
    AddPane("p3");
    OpenLayoutPopup(&first);
    const LayoutPickerControls& controls = GetLayoutPickerControls();
    ASSERT_TRUE(PumpUntil([&] {
        return controls.channelCells.size() == 3 && TextOf(controls.channelCells[0]) != L"无可用通道";
    }, 6000));
    EXPECT_EQ(TextOf(controls.channelCells[0]), L"a");
    EXPECT_EQ(TextOf(controls.channelCells[1]), L"C");  // pane 2: channel 2 mod 3
    EXPECT_EQ(TextOf(controls.channelCells[2]), L"a");  // pane 3: channel 3 mod 3
    // A layout pick hands the pane the channel of that entry, whole.
    SendMessageW(GetLayoutPopupWindow(), WM_COMMAND, MAKEWPARAM(1, 0), 0);
    EXPECT_EQ(first.AssignedChannelName, "Shown B");
}

TEST_F(PopupWindowTest, FontsAndBrushesGoWithTheirWindow)
{
    Responder();
    responderReply = ThreeChannels;
    TabPane& pane = AddPane("p0");
    pane.Grid.Rows = 2;
    SetCursorPos(5, 5);
    NativePopupHost& host = GetPopupHost();
    OpenLayoutPopup(&pane);
    OpenChannelPicker(&pane);
    HWND layout = host.layoutPicker.window, channel = host.channelPicker.window;
    ASSERT_TRUE(PumpUntil([] { return ChannelPickerButtons().size() == 3; }, 6000));
    HGDIOBJ layoutFont = KeptWithWindow(layout, FontSlot), editBrush = KeptWithWindow(layout, BrushSlot);
    HGDIOBJ channelFont = KeptWithWindow(channel, FontSlot);
    ASSERT_NE(layoutFont, nullptr);
    ASSERT_NE(editBrush, nullptr);
    ASSERT_NE(channelFont, nullptr);
    // A second reply builds the buttons again with a new font: the old one goes.
    {
        std::lock_guard<std::mutex> lock(host.channelPicker.request->mutex);
        host.channelPicker.request->parsed = ParseChannelReply(ThreeChannels);
        host.channelPicker.request->parsedReady = true;
    }
    SendMessageW(channel, RebuildPopupMessage, 350, 0);
    EXPECT_EQ(GetObjectType(channelFont), 0u);
    channelFont = KeptWithWindow(channel, FontSlot);
    EXPECT_EQ(GetObjectType(channelFont), static_cast<DWORD>(OBJ_FONT));

    ClosePopup(host.layoutPicker);
    ClosePopup(host.channelPicker);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(layout) && !IsWindow(channel); }, 8000));
    EXPECT_EQ(GetObjectType(layoutFont), 0u);
    EXPECT_EQ(GetObjectType(editBrush), 0u);
    EXPECT_EQ(GetObjectType(channelFont), 0u);
}

TEST_F(PopupWindowTest, OpeningsLeaveNoGdiObjectsBehind)
{
    // The tool bar and a tooltip stay for the whole run and are painted at each opening.
    TabPane& framed = OnePane();
    SetCursorPos(5, 5);
    ShowPaneToolbar(*app, &framed);
    NativePopupHost& host = GetPopupHost();
    ASSERT_NE(host.toolbarWindow, nullptr);
    auto tooltip = std::make_unique<HoverTooltip>();
    tooltip->hoverStart = GetTickCount() - 5000;
    ASSERT_TRUE(tooltip->Decide("tip", RECT{0, 0, 100, 100}, true, POINT{5, 5}, GetTickCount()));
    ASSERT_NE(tooltip->window, nullptr);

    TabPane& pane = AddPane("p0");
    pane.Grid.Rows = 2;
    auto repaint = [](HWND window) {
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    };
    const int before = LivePopupObjects();
    DWORD processBefore = 0;  // after the first opening: images and class brushes are made once
    // The count is exact, so one object left behind shows after the opening that left it: a few
    // openings suffice (each costs seconds under Wine, where closing a foreground window waits).
    for (int i = 0; i < 3; ++i) {
        OpenLayoutPopup(&pane);
        OpenChannelPicker(&pane);
        HWND layout = host.layoutPicker.window, channel = host.channelPicker.window;
        ASSERT_NE(layout, nullptr);
        ASSERT_NE(channel, nullptr);
        // A reply builds the channel buttons (with their font), the layout rows are built anew,
        // and every window paints.
        {
            std::lock_guard<std::mutex> lock(host.channelPicker.request->mutex);
            host.channelPicker.request->parsed = ParseChannelReply(ThreeChannels);
            host.channelPicker.request->parsedReady = true;
        }
        SendMessageW(channel, RebuildPopupMessage, 350, 0);
        SendMessageW(layout, RebuildPopupMessage, 660, 0);
        host.channelPicker.closeHover = (i % 2) == 0;
        for (HWND window : {layout, channel, host.toolbarWindow, tooltip->window})
            if (window != nullptr) repaint(window);
        // The windows' own objects: the layout picker's font and edit brush, the channel
        // picker's font; whatever painting made is gone already.
        if (i == 0) {
            EXPECT_EQ(LivePopupObjects(), before + 3);
        }
        ClosePopup(host.layoutPicker);
        ClosePopup(host.channelPicker);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(layout) && !IsWindow(channel); }, 8000)) << "opening " << i;
        EXPECT_EQ(LivePopupObjects(), before) << "opening " << i;
        if (i == 0) processBefore = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    }
    tooltip.reset();
    EXPECT_EQ(LivePopupObjects(), before);
    // Where the system counts the process's objects (not under Wine), it agrees.
    if (processBefore != 0) {
        EXPECT_LE(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS), processBefore);
    }
}
