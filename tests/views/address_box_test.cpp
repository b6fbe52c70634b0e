#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/proxy_groups.h"
#include "imgui_internal.h"
#include "shell/progress_tracker.h"
#include "tests/views/view_fixture.h"
#include "views/address_box.h"
#include "views/extract_proxies.h"
#include "views/main_toolbar.h"
#include "views/toolbar_rules.h"

TEST(AddressBox, FetchAndWebAddressRules)
{
    const struct {
        const char* address;
        const char* lastHandled;
        bool fetch;
        bool web;
    } cases[] = {
        {"http://a.io/abcd", "", true, true},            // 16 bytes
        {"http://a.io/abc", "", false, true},            // 15 bytes: not yet
        {"http://a.io/abcd", "http://a.io/abcd", false, true},  // seen already
        {"http://a.io/abcde", "http://a.io/abcd", true, true},  // every change fetches again
        {"HTTPS://Example.COM/List", "", true, true},    // the scheme in any case
        {"hTtP://example.com/x", "", true, true},
        {"free proxy list 2024", "", true, false},       // keywords: seen, never fetched
        {"ftp://example.com/list", "", true, false},
        {"http:/example.com/list", "", true, false},
        {"", "", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AddressWantsFetch(c.address, c.lastHandled), c.fetch) << c.address;
        EXPECT_EQ(IsWebAddress(c.address), c.web) << c.address;
    }
}

class AddressBoxTest : public ViewTest {
protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        pane.WindowName = "pane";
        // Nothing in the system proxy: the crawl's proxy text stays empty.
        settings->crawler.UseProxy = 0;
        settings->subscriptionUseProxy = 0;
        layout = Layout();
        boxPoint = ImVec2(layout.addressX + 50.0f, layout.iconY + 5.0f);
        awayPoint = ImVec2(600.0f, 600.0f);
        goPoint = FindGo();
        imgui->MoveMouse(awayPoint);
        Draw();
        ASSERT_GE(goPoint.x, layout.addressX + 200.0f) << "GO stands after the box";
    }
    void DrawBar()
    {
        pane.Window = ImGui::GetCurrentWindow();
        counter = 0;  // as every frame of the program starts it
        results.push_back(MainToolbar(*view, *app, counter, &pane, channel, false));
    }
    void Draw() { InPane([&] { DrawBar(); }); }
    ToolbarLayout Layout()
    {
        ToolbarLayout row;
        InPane([&] {
            const ImVec2 start = ImGui::GetCursorScreenPos() + ImVec2(0.0f, 10.0f);
            const float mode = std::max({ImGui::CalcTextSize(GetText(136)).x, ImGui::CalcTextSize(GetText(141)).x,
                                         ImGui::CalcTextSize(GetText(139)).x});
            row = LayOutToolbar(start.x, start.y, settings->FontSize, mode, ImGui::CalcTextSize(GetText(365)).x);
        });
        return row;
    }
    // A point of "GO", found by moving the pointer along the box's line until the library
    // reports the button hovered.
    ImVec2 FindGo()
    {
        ImGuiID id = 0;
        InPane([&] { id = ImGui::GetCurrentWindow()->GetID("GO"); });
        for (float y = layout.iconY - 4.0f; y < layout.iconY + 24.0f; y += 3.0f) {
            for (float x = layout.addressX + 190.0f; x < layout.addressX + 280.0f; x += 3.0f) {
                imgui->MoveMouse(ImVec2(x, y));
                Draw();
                if (GImGui->HoveredId == id) return ImVec2(x, y);
            }
        }
        return ImVec2(-1.0f, -1.0f);
    }
    void Click(ImVec2 at) { imgui->Click(at, [&] { PaneWindow([&] { DrawBar(); }); }); }
    // At a brisk typist's pace: a key every 100 ms, never a second of rest.
    void Type(const std::string& text)
    {
        for (char c : text) {
            imgui->Char(static_cast<unsigned char>(c));
            FakeTicks() += 100;
            Draw();
        }
    }
    void Chord(ImGuiKey modifier, ImGuiKey key)
    {
        imgui->Key(modifier, true);
        imgui->Key(key, true);
        Draw();
        imgui->Key(key, false);
        imgui->Key(modifier, false);
        Draw();
    }
    void PressEnter()
    {
        imgui->Key(ImGuiKey_Enter, true);
        Draw();
        imgui->Key(ImGuiKey_Enter, false);
        Draw();
    }
    void Hover(ImVec2 at)
    {
        imgui->MoveMouse(at);
        Draw();
    }
    std::vector<DoubleCall> Crawls()
    {
        WaitForWorkers(10000);
        return engine->CallsNamed("GoCrawleUrl");
    }
    bool MainProgressRunning() { return app->IsProgressRunning(); }

    ToolbarLayout layout;
    ImVec2 boxPoint, goPoint, awayPoint;
    std::vector<std::int32_t> results;
};

// A web address is fetched on Enter, on a paste, or once it has rested for a second, never per
// keystroke: every partial address would be a download, and every partial host name a look-up
// and a connection to whatever host it names. It goes to the library as typed, once.
TEST_F(AddressBoxTest, WebAddressIsFetchedOnEnterPasteOrRestNeverPerKeystroke)
{
    const std::string address = "HTTP://127.0.0.1:18080/Page.html";
    const std::string typedPart = "HTTP://127.0.0.1:18080/";  // then the rest by the way below
    enum class Way { Rest, Enter, CtrlV, ShiftInsert };
    const struct {
        Way way;
        const char* name;
    } ways[] = {{Way::Rest, "rest"}, {Way::Enter, "Enter"}, {Way::CtrlV, "Ctrl+V"}, {Way::ShiftInsert, "Shift+Insert"}};
    for (const auto& w : ways) {
        SCOPED_TRACE(w.name);
        engine->Reset();
        Click(boxPoint);
        Chord(ImGuiMod_Ctrl, ImGuiKey_A);
        imgui->Key(ImGuiKey_Delete, true);
        Draw();
        imgui->Key(ImGuiKey_Delete, false);
        Draw();
        ASSERT_STREQ(channel->addressText, "");
        channel->lastAddressText[0] = '\0';  // the address is new to the box each time
        if (w.way == Way::Rest || w.way == Way::Enter) {
            Type(address);
        } else {
            Type(typedPart);
            Clipboard() = address.substr(typedPart.size());
        }
        EXPECT_TRUE(engine->CallsNamed("GoGetSubscribe").empty()) << "fetched while typing";
        switch (w.way) {
        case Way::Rest:
            FakeTicks() += 999;
            Draw();
            EXPECT_TRUE(engine->CallsNamed("GoGetSubscribe").empty()) << "fetched before a second of rest";
            FakeTicks() += 1;
            Draw();
            break;
        case Way::Enter: PressEnter(); break;
        case Way::CtrlV: Chord(ImGuiMod_Ctrl, ImGuiKey_V); break;
        case Way::ShiftInsert: Chord(ImGuiMod_Shift, ImGuiKey_Insert); break;
        }
        ASSERT_STREQ(channel->addressText, address.c_str());
        EXPECT_EQ(engine->CallsNamed("GoGetSubscribe").size(), 1u) << "not fetched at once";
        FakeTicks() += 5000;
        Draw();
        const std::vector<DoubleCall> fetches = engine->CallsNamed("GoGetSubscribe");
        ASSERT_EQ(fetches.size(), 1u);
        EXPECT_EQ(fetches[0].args, (std::vector<std::string>{"callback", "0", "", "4242", "-1", address, "", "", "3",
                                                              "20"}));
        EXPECT_STREQ(channel->lastAddressText, address.c_str());
        EXPECT_TRUE(Crawls().empty()) << "a fetch starts no extraction";
        EXPECT_EQ(view->crawlPanes, 0);
        view->extractRequest = 0;
    }

    // 15 bytes are never fetched, however long they rest.
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    engine->Reset();
    Type("HTTPS://A.io/Su");
    FakeTicks() += 3000;
    Draw();
    EXPECT_TRUE(engine->CallsNamed("GoGetSubscribe").empty());
}

// Search words are never fetched, yet "GO" crawls them; the recorded call carries the box's
// text as typed, the settings and 100 for a click.
// In a pane as narrow as the smallest main window the box gives way: GO lies inside the pane,
// where the pointer reaches it, and the box still takes a click.
TEST_F(AddressBoxTest, GoStaysInsideANarrowPane)
{
    const float paneWidths[] = {910.0f, 900.0f};
    for (const float width : paneWidths) {
        auto draw = [&] {
            ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
            ImGui::SetNextWindowSize(ImVec2(width, 480.0f));
            ImGui::Begin("narrow", nullptr, ImGuiWindowFlags_NoDecoration);
            DrawBar();
            ImGui::End();
        };
        ImGuiID goId = 0, boxId = 0;
        imgui->Frame([&] {
            draw();
            goId = ImGui::FindWindowByName("narrow")->GetID("GO");
            boxId = ImGui::FindWindowByName("narrow")->GetID("##urlorkeyword");
        });
        bool goReached = false, boxReached = false;
        for (float x = layout.addressX; x < width && !goReached; x += 2.0f) {
            imgui->MoveMouse(ImVec2(x, layout.iconY + 5.0f));
            imgui->Frame(draw);
            imgui->Frame(draw);
            goReached = GImGui->HoveredId == goId;
            boxReached = boxReached || GImGui->HoveredId == boxId;
        }
        EXPECT_TRUE(goReached) << "GO inside a pane " << width << " wide";
        EXPECT_TRUE(boxReached) << "the box inside a pane " << width << " wide";
    }
}

TEST_F(AddressBoxTest, GoCrawlsKeywordsWithTheRecordedArguments)
{
    settings->crawler.TimeOut = 17;
    settings->crawler.ThreadCount = 33;
    settings->crawler.MaxTotal = 4444;
    std::strcpy(settings->crawler.urlInclude, "proxy|node");
    std::strcpy(settings->crawler.urlExclude, "login");
    std::strcpy(channel->addressText, "Free VMess Nodes Today");
    Draw();
    EXPECT_TRUE(engine->CallsNamed("GoGetSubscribe").empty());
    Click(goPoint);
    const std::vector<DoubleCall> crawls = Crawls();
    ASSERT_EQ(crawls.size(), 1u);
    EXPECT_EQ(crawls[0].args,
              (std::vector<std::string>{"callback", "0", "127.0.0.1:2080", "4242", "0", "Free VMess Nodes Today", "",
                                        "proxy|node", "login", "17", "3", "0", "3", "33", "100", "0", "4444",
                                        "1000000"}));
    EXPECT_EQ(view->crawlPanes, 1);
    EXPECT_EQ(view->extractRequest, 0);
    EXPECT_EQ(Toast(), "");
}

// Enter, or a web address pasted into the table, asks for an extraction that waits until the
// pointer rests on "GO"; it then passes 0 in place of 100. Enter fetches an unchanged web
// address again.
TEST_F(AddressBoxTest, RequestWaitsForThePointerOnGoAndPassesZero)
{
    for (const bool byEnter : {true, false}) {
        SCOPED_TRACE(byEnter ? "Enter" : "paste");
        engine->Reset();
        view->extractRequest = 0;
        view->crawlPanes = 0;
        const std::string address = "https://example.com/Share/List.txt";
        std::size_t fetchesBefore = 0;
        if (byEnter) {
            Click(boxPoint);
            Type(address);
            fetchesBefore = engine->CallsNamed("GoGetSubscribe").size();
            EXPECT_EQ(fetchesBefore, 0u) << "typing fetches nothing";
            PressEnter();
            EXPECT_EQ(engine->CallsNamed("GoGetSubscribe").size(), 1u) << "Enter fetches";
            Click(boxPoint);
            PressEnter();
            EXPECT_EQ(engine->CallsNamed("GoGetSubscribe").size(), 2u) << "Enter fetches an unchanged address again";
        } else {
            // What the table's paste leaves behind.
            std::memset(channel->addressText, 0, sizeof(channel->addressText));
            std::memset(channel->lastAddressText, 0, sizeof(channel->lastAddressText));
            std::strcpy(channel->addressText, address.c_str());
            view->extractRequest = 1;
            Draw();
            EXPECT_EQ(engine->CallsNamed("GoGetSubscribe").size(), 1u) << "the table's paste is fetched at once";
        }
        Hover(awayPoint);
        Draw();
        EXPECT_EQ(view->extractRequest, 1);
        EXPECT_TRUE(Crawls().empty());
        EXPECT_EQ(view->crawlPanes, 0);
        Hover(goPoint);
        const std::vector<DoubleCall> crawls = Crawls();
        ASSERT_EQ(crawls.size(), 1u);
        EXPECT_EQ(crawls[0].args[5], address);
        EXPECT_EQ(crawls[0].args[14], "0");
        EXPECT_EQ(view->extractRequest, 0);
        EXPECT_EQ(view->crawlPanes, 1);
        Draw();
        EXPECT_EQ(Crawls().size(), 1u) << "one request, one extraction";
        Hover(awayPoint);
    }
}

// An empty box: the panes show, the thread ends before the library is asked to crawl.
TEST_F(AddressBoxTest, GoWithAnEmptyBoxShowsThePanesOnly)
{
    Click(goPoint);
    WaitForWorkers(10000);
    EXPECT_EQ(view->crawlPanes, 1);
    EXPECT_TRUE(Crawls().empty());
    EXPECT_FALSE(MainProgressRunning());
    EXPECT_EQ(Toast(), "");
}

// While the library crawls, "GO" is refused with text 158 and nothing else changes.
TEST_F(AddressBoxTest, GoDuringACrawlIsRefused)
{
    engine->SetDefaultAnswer("GoCrawlerIsRuning", "1");
    std::strcpy(channel->addressText, "some words");
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->progressRows.resize(2);
    }
    Click(goPoint);
    WaitForWorkers(10000);
    EXPECT_EQ(Toast(), GetText(158));
    EXPECT_TRUE(Crawls().empty());
    EXPECT_FALSE(MainProgressRunning());
    EXPECT_EQ(view->crawlPanes, 1);
    std::lock_guard<std::mutex> lock(channel->mutex);
    EXPECT_EQ(channel->progressRows.size(), 2u) << "the running crawl's rows stay";
}

class ExtractionTest : public ViewTest {
protected:
    ExtractionRequest Request(const std::string& text)
    {
        std::strcpy(channel->addressText, text.c_str());
        return MakeExtractionRequest(channel, &pane, false);
    }
    // Frames of the pane's progress bars, which retire a finished record.
    void DrawProgressFrames(int frames)
    {
        for (int i = 0; i < frames; ++i)
            InPane([&] { app->DrawProgress(ImVec2(0.0f, 0.0f), ImVec2(1200.0f, 700.0f), pane); });
    }
    float MainItemPercent()
    {
        std::int32_t percent = -1;
        app->Progress.Inspect([&](auto& records) {
            auto found = records.find(MainProgressName);
            if (found != records.end() && found->second.ItemPercents) percent = found->second.ItemPercents[0];
        });
        return static_cast<float>(percent);
    }
};

// A crawl whose end is never reported (no "finished" row came) does not hold "mainprogress":
// the thread finishes the record it started once the library's call returns.
TEST_F(ExtractionTest, TheRecordStartedIsFinishedWhenTheCrawlReturns)
{
    engine->Hold("GoCrawleUrl", true);
    ASSERT_TRUE(StartExtraction(*app, &pane, Request("https://example.com/page")));
    // The crawl is released whatever the checks find, so the worker never outlives the test.
    if (engine->WaitForCalls("GoCrawleUrl", 1)) {
        EXPECT_TRUE(app->IsProgressRunning()) << "held while the crawl runs";
        std::uint32_t timeout = 0;
        std::int32_t owner = 0;
        app->Progress.Inspect([&](auto& records) {
            auto found = records.find(MainProgressName);
            if (found == records.end()) return;
            timeout = found->second.TimeoutMs;
            owner = found->second.ChannelId;
        });
        EXPECT_EQ(timeout, 900000000u);
        EXPECT_EQ(owner, channel->id);
        DrawProgressFrames(20);
        EXPECT_TRUE(app->IsProgressRunning()) << "a running crawl keeps its record";
    } else {
        ADD_FAILURE() << "the crawl was never called";
    }
    engine->Hold("GoCrawleUrl", false);
    ASSERT_TRUE(WaitForWorkers(10000));
    EXPECT_EQ(MainItemPercent(), 100.0f);
    DrawProgressFrames(20);
    EXPECT_FALSE(app->IsProgressRunning()) << "other work is no longer refused";
}

// A batch that already runs is not the extraction's: it is neither restarted nor finished.
TEST_F(ExtractionTest, ABatchRunningAlreadyIsLeftToItsOwner)
{
    RunBatch();
    ExtractProxiesThread(*app, *GetEngine(), &pane, Request("https://example.com/page"));
    EXPECT_EQ(engine->CallsNamed("GoCrawleUrl").size(), 1u);
    EXPECT_EQ(MainItemPercent(), 0.0f);
    DrawProgressFrames(20);
    EXPECT_TRUE(app->IsProgressRunning());
}

// The crawl empties the crawler data, its counters too (the last crawl's finished count would
// otherwise stand until this one passed it, and its progress go past 100 %), and re-applies
// the active group: the library gets the live list again, and a channel without a group entry
// (the settings-less default channel) keeps its nodes.
TEST_F(ExtractionTest, CrawlerDataIsEmptiedAndTheLiveListReapplied)
{
    Fill(3);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->progressRows.resize(4);
        channel->errorRows.resize(2);
        channel->urlResults["https://failed.example/"] = TestResultRecord();
        channel->resultCounters[0] = 50;
        channel->resultCounters[1] = 60;
        channel->resultCounters[2] = 3;
        ASSERT_TRUE(channel->groups.empty());
    }
    ExtractProxiesThread(*app, *GetEngine(), &pane, Request("free nodes"));
    GetChannelManager().WaitForNodeAdds(10000);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_TRUE(channel->progressRows.empty());
        EXPECT_TRUE(channel->errorRows.empty());
        EXPECT_TRUE(channel->urlResults.empty());
        for (std::int32_t counter : channel->resultCounters) EXPECT_EQ(counter, 0);
        EXPECT_EQ(channel->nodes.size(), 3u);
        ASSERT_EQ(channel->groups.count(channel->activeGroup), 1u);
        EXPECT_EQ(channel->groups[channel->activeGroup].size(), 3u);
    }
    const std::vector<std::string> names = engine->CallNames();
    const auto crawl = std::find(names.begin(), names.end(), "GoCrawleUrl");
    const auto clear = std::find(names.begin(), names.end(), "GoClearProxy");
    ASSERT_NE(crawl, names.end());
    ASSERT_NE(clear, names.end());
    EXPECT_LT(crawl - names.begin(), clear - names.begin()) << "the group is re-applied after the crawl";
    std::vector<std::string> added;
    for (const DoubleCall& call : engine->CallsNamed("GoAddChannelProxy"))
        if (call.args.size() == 2 && !call.args[1].empty()) added.push_back(call.args[1]);
    std::vector<std::string> links;
    for (const NodePtr& node : Live()) links.push_back(node->link);
    EXPECT_EQ(added, links);
}
