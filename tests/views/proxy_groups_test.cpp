// Proxy groups: the modal's operations on a channel's groups through the engine double, the
// view's filtered list after nodes leave the live list, and the modal's keys and name boxes.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/proxy_groups.h"
#include "imgui_internal.h"
#include "settings/settings_file.h"
#include "shell/modal_frame.h"
#include "shell/pane_services.h"
#include "tests/support/test_paths.h"
#include "tests/views/view_fixture.h"
#include "views/group_operations.h"
#include "views/node_deletion.h"
#include "views/proxy_groups_view.h"
#include "views/proxy_table.h"
#include "views/table_rows.h"

namespace {

class ProxyGroupsTest : public ViewTest {
protected:
    NodeList Group(const ChannelPtr& of, const std::string& name)
    {
        std::lock_guard<std::mutex> lock(of->mutex);
        auto found = of->groups.find(name);
        return found == of->groups.end() ? NodeList() : found->second;
    }
    std::string Active(const ChannelPtr& of)
    {
        std::lock_guard<std::mutex> lock(of->mutex);
        return of->activeGroup;
    }
    NodeList LiveOf(const ChannelPtr& of)
    {
        std::lock_guard<std::mutex> lock(of->mutex);
        return of->nodes;
    }
};

// The first-run channel, and a channel that never had an entry for its active group: adding a
// group stores the list in use under the default group, and checking the default group again
// brings it back, rather than an empty table.
TEST_F(ProxyGroupsTest, AddingAGroupKeepsTheListInUse)
{
    ScratchFolder folder("groups_default_channel");
    ASSERT_TRUE(WriteWholeFile(folder.File("settings.txt"), "\n#FontSize\n20"));
    ReadSettingsFile(*settings, folder.File("settings.txt"));
    ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    ChannelPtr firstRun;
    for (const ChannelPtr& each : GetChannelMap().Snapshot())
        if (each != channel) firstRun = each;
    ASSERT_NE(firstRun, nullptr);

    for (const ChannelPtr& target : {firstRun, channel}) {
        const NodeList list = {MakeNode("10.0.0.1", 1), MakeNode("10.0.0.2", 2)};
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            target->nodes = list;  // what an import left in the live list
        }
        EXPECT_EQ(AddGroup(*target, "A", false), GroupChange::Done);
        EXPECT_EQ(Active(target), "A");
        EXPECT_TRUE(LiveOf(target).empty());
        EXPECT_EQ(Group(target, ""), list);
        // A name that exists only becomes active, its list kept.
        {
            std::lock_guard<std::mutex> lock(target->mutex);
            target->nodes.push_back(MakeNode("10.0.0.3", 3));
        }
        EXPECT_EQ(AddGroup(*target, "", false), GroupChange::Done);
        EXPECT_EQ(Active(target), "");
        EXPECT_EQ(LiveOf(target), list);
        EXPECT_EQ(Group(target, "A").size(), 1u);
        EXPECT_EQ(SetActiveGroup(*target, "A", true, false), GroupChange::Done);
        EXPECT_EQ(LiveOf(target).size(), 1u);
        EXPECT_EQ(SetActiveGroup(*target, "A", false, false), GroupChange::Done);  // unchecked: the default
        EXPECT_EQ(Active(target), "");
        EXPECT_EQ(LiveOf(target), list);
        ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    }
}

// While a "mainprogress" operation runs, nothing that switches the live list under it happens.
TEST_F(ProxyGroupsTest, SwitchesAreRefusedWhileAJobRuns)
{
    Fill(2);
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->groups[""] = channel->nodes;
        channel->groups["B"] = {MakeNode("10.0.0.9", 9)};
        channel->activeGroup = "B";
    }
    const NodeList live = Live();
    RunBatch();
    EXPECT_EQ(AddGroup(*channel, "new", true), GroupChange::Busy);
    EXPECT_EQ(SetActiveGroup(*channel, "", true, true), GroupChange::Busy);
    EXPECT_EQ(DeleteGroup(*channel, "B", true), GroupChange::Busy);
    EXPECT_EQ(Active(channel), "B");
    EXPECT_EQ(Live(), live);
    EXPECT_EQ(Group(channel, "B").size(), 1u);
    EXPECT_EQ(channel->groups.count("new"), 0u);
    EXPECT_TRUE(engine->Calls().empty());
    // A group that is not active goes also while a job runs: the live list is not touched.
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->activeGroup = "";
    }
    EXPECT_EQ(DeleteGroup(*channel, "B", true), GroupChange::Done);
    EXPECT_EQ(Live(), live);
}

TEST_F(ProxyGroupsTest, RenameNeverLosesAGroup)
{
    const NodePtr a = MakeNode("10.0.0.1", 1), b = MakeNode("10.0.0.2", 2);
    const struct {
        const char* from;
        const char* to;
        GroupChange change;
        std::vector<std::string> names;
        const char* active;
    } cases[] = {
        {"A", "B", GroupChange::Collision, {"", "A", "B"}, "A"},  // B holds the name: not applied
        {"A", "C", GroupChange::Done, {"", "B", "C"}, "C"},       // the active name follows
        {"B", "C", GroupChange::Done, {"", "A", "C"}, "A"},
        {"A", "", GroupChange::Unchanged, {"", "A", "B"}, "A"},
        {"", "Z", GroupChange::Unchanged, {"", "A", "B"}, "A"},  // the default group has no name
        {"X", "Z", GroupChange::Unchanged, {"", "A", "B"}, "A"},
        {"A", "A", GroupChange::Unchanged, {"", "A", "B"}, "A"},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->groups = {{"", {}}, {"A", {a}}, {"B", {b}}};
            channel->activeGroup = "A";
        }
        EXPECT_EQ(RenameGroup(*channel, c.from, c.to), c.change) << c.from << "->" << c.to;
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(ListedGroups(*channel), c.names) << c.from << "->" << c.to;
        EXPECT_EQ(channel->activeGroup, c.active) << c.from << "->" << c.to;
        std::size_t nodes = 0;
        for (const auto& group : channel->groups) nodes += group.second.size();
        EXPECT_EQ(nodes, 2u) << c.from << "->" << c.to;
    }
    EXPECT_TRUE(engine->Calls().empty());  // renames are the program's; the engine never knew names
}

// Deleting the active group while a filtered table shows its nodes: the nodes stay valid for
// the view until its next frame drops them; then they are gone.
TEST_F(ProxyGroupsTest, DeletingTheActiveGroupLeavesAShownNodeValid)
{
    const NodePtr kept = MakeNode("10.0.0.1", 1);
    std::weak_ptr<ProxyNode> gone;
    {
        const NodePtr doomed = MakeNode("10.0.0.2", 2);
        gone = doomed;
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->groups = {{"", {kept}}, {"A", {doomed}}, {"other", {}}};
        channel->activeGroup = "A";
        channel->nodes = {doomed};
        SetFilter({doomed});
    }
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        DropNodesTheChannelLeft(*view, *channel);  // the view is up to date
    }
    EXPECT_EQ(DeleteGroup(*channel, "other", false), GroupChange::Done);
    EXPECT_EQ(Active(channel), "A");
    EXPECT_EQ(DeleteGroup(*channel, "A", false), GroupChange::Done);
    EXPECT_EQ(Active(channel), "");
    EXPECT_EQ(Live(), NodeList({kept}));
    EXPECT_EQ(channel->groups.count("A"), 0u);
    ASSERT_FALSE(gone.expired());  // the view's list still holds it
    EXPECT_EQ(view->filteredNodes.front()->server, "10.0.0.2");
    InPane([&] { ProxyTableView(view, *app, counter, &pane, false); });
    EXPECT_TRUE(view->filteredNodes.empty());
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(DeleteGroup(*channel, "", false), GroupChange::Unchanged);
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
}

// The live list's count tells every view of the channel what left it, whoever removed it;
// nodes appended meanwhile do not join a filtered list.
TEST_F(ProxyGroupsTest, AViewDropsWhatAnotherRemoved)
{
    Fill(4);
    const NodeList all = Live();
    SetFilter({all[0], all[1], all[2]});
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        DropNodesTheChannelLeft(*view, *channel);
        channel->nodes.push_back(MakeNode("10.0.0.5", 5));
        DropNodesTheChannelLeft(*view, *channel);
    }
    EXPECT_EQ(view->filteredNodes.size(), 3u);
    // Another pane of the same channel deletes one of the shown nodes.
    ASSERT_TRUE(DeleteNode(app.get(), all[1], nullptr, channel->id));
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        DropNodesTheChannelLeft(*view, *channel);
    }
    EXPECT_EQ(view->filteredNodes, NodeList({all[0], all[2]}));
}

// The groups modal's body in a window of its own.
class GroupsModalTest : public ProxyGroupsTest {
protected:
    void SetUp() override
    {
        ProxyGroupsTest::SetUp();
        a = MakeNode("10.0.0.1", 1);
        b = MakeNode("10.0.0.2", 2);
        std::lock_guard<std::mutex> lock(channel->mutex);
        channel->groups = {{"", {}}, {"abc", {a}}, {"x", {b}}};
        channel->activeGroup = "";
    }
    void Body()
    {
        counter = 0;
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(600.0f, 400.0f));
        ImGui::Begin("groups", nullptr, ImGuiWindowFlags_NoDecoration);
        DrawProxyGroupsView(*app, ImGui::GetCursorScreenPos(), counter, channel->id);
        ImGui::End();
    }
    void Draw() { imgui->Frame([&] { Body(); }); }
    ImGuiWindow* Region()
    {
        for (ImGuiWindow* window : GImGui->Windows)
            if (std::strstr(window->Name, "groups/BeginPos") != nullptr) return window;
        return nullptr;
    }
    ImGuiTable* Table()
    {
        ImGuiContext& g = *GImGui;
        for (int i = 0; i < g.Tables.GetMapSize(); ++i) {
            ImGuiTable* table = g.Tables.TryGetMapData(i);
            if (table != nullptr && table->OuterWindow != nullptr &&
                std::strstr(table->OuterWindow->Name, "BeginPos") != nullptr)
                return table;
        }
        return nullptr;
    }
    ImVec2 NameBox(int row, int rows)
    {
        ImGuiTable* table = Table();
        EXPECT_NE(table, nullptr);
        if (table == nullptr) return ImVec2();
        const float top = table->OuterRect.Min.y + table->InstanceDataFirst.LastTopHeadersRowHeight;
        const float height = (table->RowPosY2 - top) / static_cast<float>(rows);
        return ImVec2((table->Columns[1].MinX + table->Columns[1].MaxX) * 0.5f,
                      top + (static_cast<float>(row) + 0.5f) * height);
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
    void Type(const std::string& text)
    {
        for (char c : text) {
            imgui->Char(static_cast<unsigned char>(c));
            Draw();
        }
    }
    NodePtr a, b;
};

// Ctrl+A selects the text of a box being edited; it adds a group only while no box is edited.
TEST_F(GroupsModalTest, CtrlAInANameBoxSelectsAltAAdds)
{
    Draw();
    Draw();
    ImGuiWindow* region = Region();
    ASSERT_NE(region, nullptr);
    imgui->Click(region->Pos + ImVec2(80.0f, 15.0f), [&] { Body(); });
    Type("grp");
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    EXPECT_EQ(Active(channel), "");
    EXPECT_EQ(channel->groups.count("grp"), 0u);
    Type("new");  // over the selection
    Chord(ImGuiMod_Alt, ImGuiKey_A);
    EXPECT_EQ(Active(channel), "new");
    EXPECT_EQ(Group(channel, "new").size(), 0u);
    EXPECT_EQ(channel->groups.count("grp"), 0u);

    // With no box edited, Ctrl+A adds what the box holds: now nothing, the default group.
    imgui->Key(ImGuiKey_Escape, true);
    Draw();
    imgui->Key(ImGuiKey_Escape, false);
    Draw();
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    EXPECT_EQ(Active(channel), "");
    ASSERT_TRUE(GetChannelManager().WaitForNodeAdds(10000));

    const struct {
        bool focused, aPressed, ctrl, alt, editing, adds;
    } keys[] = {
        {true, true, true, false, false, true},   {true, true, false, true, false, true},
        {true, true, true, false, true, false},   {true, true, false, true, true, true},
        {false, true, true, false, false, false}, {true, false, true, true, false, false},
        {true, true, false, false, false, false},
    };
    for (const auto& k : keys)
        EXPECT_EQ(IsGroupAddShortcut(k.focused, k.aPressed, k.ctrl, k.alt, k.editing), k.adds)
            << k.focused << k.aPressed << k.ctrl << k.alt << k.editing;
}

// Typing a group's name renames it keystroke by keystroke; a name another group holds is not
// applied and stays typed, so the user can type on past it. The box stays with its group when
// the new name moves the group to another row.
TEST_F(GroupsModalTest, TypingPastACollidingName)
{
    Draw();
    Draw();
    imgui->Click(NameBox(2, 3), [&] { Body(); });  // "x", the third row
    Chord(ImGuiMod_Ctrl, ImGuiKey_A);
    Type("a");  // "a" sorts before "abc": the group moves to the second row
    EXPECT_EQ(Group(channel, "a"), NodeList({b}));
    Type("bc");  // "abc" is taken: the group stays "ab"
    EXPECT_EQ(Group(channel, "ab"), NodeList({b}));
    EXPECT_EQ(Group(channel, "abc"), NodeList({a}));
    Type("d");
    Draw();
    std::lock_guard<std::mutex> lock(channel->mutex);
    EXPECT_EQ(ListedGroups(*channel), (std::vector<std::string>{"", "abc", "abcd"}));
    EXPECT_EQ(channel->groups["abcd"], NodeList({b}));
    EXPECT_EQ(channel->groups["abc"], NodeList({a}));
}

// A row's delete button shows while the pointer is on the row and takes a real click: pressed
// in one frame, released in the next. Pressing it takes the pointer's hover from the table; a
// button that then vanished lost its click, and no group could be deleted.
TEST_F(GroupsModalTest, DeleteTakesARealClick)
{
    Draw();
    Draw();
    ImGuiTable* table = Table();
    ASSERT_NE(table, nullptr);
    const ImVec2 row = NameBox(1, 3);  // "abc"
    const ImVec2 button((table->Columns[2].MinX + table->Columns[2].MaxX) * 0.5f, row.y);
    imgui->Click(button, [&] { Body(); });
    Draw();
    std::lock_guard<std::mutex> lock(channel->mutex);
    EXPECT_EQ(ListedGroups(*channel), (std::vector<std::string>{"", "x"}));
    EXPECT_EQ(channel->groups["x"], NodeList({b}));
}

// A name is copied into the row's 260-byte box to be shown; a name the box cannot hold whole
// must not be cut by the drawing alone.
TEST_F(GroupsModalTest, DrawingNeverRenamesALongName)
{
    const std::size_t lengths[] = {259, 260, 300, 2599};
    for (std::size_t length : lengths) {
        const std::string name(length, 'n');
        {
            std::lock_guard<std::mutex> lock(channel->mutex);
            channel->groups = {{"", {}}, {"abc", {a}}, {name, {b}}};
            channel->activeGroup = name;
        }
        for (int frame = 0; frame < 3; ++frame) Draw();
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_EQ(ListedGroups(*channel), (std::vector<std::string>{"", "abc", name})) << length;
        EXPECT_EQ(channel->groups[name], NodeList({b})) << length;
        EXPECT_EQ(channel->activeGroup, name) << length;
    }
}

// The shell's modal frame reaches the body through the pane services, as the shell never
// includes the views.
TEST_F(GroupsModalTest, TheModalFrameDrawsTheGroups)
{
    InstallProxyGroupsView();
    bool open = true;
    for (int frame = 0; frame < 3; ++frame) {
        imgui->Frame([&] {
            PaneWindow([&] {
                if (open) ImGui::OpenPopup("popupgroup");
                open = false;
                DrawModal(*app, "popupgroup", "Groups", counter, &pane, ImVec2(500, 300), nullptr, ImVec2(50, 50), -1,
                          channel->id);
            });
        });
    }
    GetPaneServices().proxyGroups = nullptr;
    ImGuiTable* table = Table();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->ColumnsCount, 3);
}

}  // namespace
