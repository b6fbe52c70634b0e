// The update question in the main frame: when it opens, what each answer does, and that it
// never closes another pop-up to open itself.
#include <string>
#include <vector>

#include "common/paths.h"
#include "shell/update_check.h"
#include "shell/update_download.h"
#include "shell/update_question.h"
#include "tests/frame/frame_fixture.h"

namespace {

// Records the update's edges; the download writes nothing, so the update ends at once.
class RecordingEdges : public UpdateEdges {
public:
    std::string FetchText(const std::string&) override { return std::string(); }
    void DownloadFile(const std::string& url, const std::string&, const std::function<void()>&) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        downloads.push_back(url);
    }
    bool StartProcess(const std::wstring&, const std::wstring&) override { return false; }
    bool StopRequested() override { return false; }
    void CloseProgram() override {}
    std::vector<std::string> Downloads()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return downloads;
    }

private:
    std::mutex mutex;
    std::vector<std::string> downloads;
};

class UpdateQuestionTest : public FrameTest {
protected:
    void SetUp() override
    {
        FrameTest::SetUp();
        SetUpdateEdges(&edges);
        settings->serviceBase = "https://svc.example/";
    }
    void TearDown() override
    {
        FrameTest::TearDown();
        SetUpdateEdges(nullptr);
    }
    // The question's box was drawn in the last frame.
    static bool QuestionShown()
    {
        for (ImGuiWindow* window : GImGui->Windows)
            if (window->Active && std::string(window->Name).find("Beginconfirmborder") != std::string::npos)
                return true;
        return false;
    }
    void PressAlt(ImGuiKey key)
    {
        imgui->Key(ImGuiMod_Alt, true);
        imgui->Key(key, true);
        Frame();
        imgui->Key(key, false);
        imgui->Key(ImGuiMod_Alt, false);
        Frame(2);
    }

    RecordingEdges edges;
};

}  // namespace

TEST(UpdateQuestionStep, AskedOnlyForAnotherVersionAndNeverOverAnotherPopup)
{
    const struct {
        std::int32_t latest;
        bool open, otherOpen;
        UpdateQuestionStep step;
    } cases[] = {
        {0, false, false, UpdateQuestionStep::None},  // no check answer yet
        {OwnVersion, false, false, UpdateQuestionStep::None},  // answered, or nothing newer
        {OwnVersion, true, false, UpdateQuestionStep::None},
        {OwnVersion + 1, false, false, UpdateQuestionStep::Open},
        {OwnVersion - 1, false, false, UpdateQuestionStep::Open},  // any other version, as the service says
        {OwnVersion + 1, false, true, UpdateQuestionStep::Wait},
        {OwnVersion + 1, true, false, UpdateQuestionStep::Draw},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NextUpdateQuestionStep(c.latest, c.open, c.otherOpen), c.step)
            << c.latest << " open " << c.open << " other " << c.otherOpen;
}

TEST(UpdateQuestionAnswer, EitherAnswerEndsTheQuestionOnlyYesUpdates)
{
    const struct {
        std::int32_t answer;
        bool update;
        std::int32_t latestAfter;
    } cases[] = {
        {1, true, OwnVersion},
        {-2, false, OwnVersion},
        {-1, false, 316},  // no answer yet: still asked
        {0, false, 316},
    };
    for (const auto& c : cases) {
        AppSettings settings;
        settings.latestVersion = 316;
        EXPECT_EQ(AnswerUpdateQuestion(c.answer, settings), c.update) << c.answer;
        EXPECT_EQ(settings.latestVersion, c.latestAfter) << c.answer;
    }
}

TEST_F(UpdateQuestionTest, RefusalKeepsRunningAndDoesNotAskAgain)
{
    Frame(3);
    EXPECT_FALSE(QuestionShown());
    settings->latestVersion = OwnVersion + 1;
    Frame(2);
    ASSERT_TRUE(QuestionShown());
    EXPECT_FALSE(Dock::AreExtraHostsEnabled());
    PressAlt(ImGuiKey_C);
    EXPECT_FALSE(QuestionShown());
    EXPECT_EQ(settings->latestVersion, OwnVersion);
    EXPECT_EQ(settings->updateStarted, 0);
    EXPECT_TRUE(Dock::AreExtraHostsEnabled());
    EXPECT_FALSE(app->IsQuitting());
    Frame(3);
    EXPECT_FALSE(QuestionShown());
    EXPECT_TRUE(edges.Downloads().empty());
}

TEST_F(UpdateQuestionTest, YesStartsTheUpdateOnce)
{
    Frame(3);
    settings->latestVersion = OwnVersion + 1;
    Frame(2);
    ASSERT_TRUE(QuestionShown());
    PressAlt(ImGuiKey_Y);
    EXPECT_FALSE(QuestionShown());
    EXPECT_EQ(settings->latestVersion, OwnVersion);
    EXPECT_EQ(settings->updateStarted, 1);
    ASSERT_TRUE(WaitForWorkers(10000));
    EXPECT_EQ(edges.Downloads(), std::vector<std::string>{"https://svc.example/Update/Release130.zip"});
    // A later check answer while the update runs asks nothing.
    settings->latestVersion = OwnVersion + 2;
    Frame(2);
    ASSERT_TRUE(QuestionShown());
    PressAlt(ImGuiKey_Y);
    ASSERT_TRUE(WaitForWorkers(10000));
    EXPECT_EQ(edges.Downloads().size(), 1u);
    // The failed update leaves its working folder beside the test, empty.
    RemoveDirectoryA((GetExeDirectory() + "Download").c_str());
}

// A pop-up opened elsewhere (a table menu, an editor) is never closed to make room: the question
// waits for it and then opens.
TEST_F(UpdateQuestionTest, WaitsForAnotherPopupToEnd)
{
    bool menuWanted = true;
    bool menuOpen = false;
    auto frameWithMenu = [&] {
        imgui->Frame([&] {
            ImGui::Begin("table");
            if (menuWanted && !ImGui::IsPopupOpen("table menu")) ImGui::OpenPopup("table menu");
            menuOpen = false;
            if (ImGui::BeginPopup("table menu")) {
                menuOpen = true;
                ImGui::TextUnformatted("Copy row");
                if (!menuWanted) ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
            ImGui::End();
            DrawMainFrame(*app);
        });
    };
    for (int i = 0; i < 3; ++i) frameWithMenu();
    ASSERT_TRUE(menuOpen);
    settings->latestVersion = OwnVersion + 1;
    for (int i = 0; i < 4; ++i) frameWithMenu();
    EXPECT_TRUE(menuOpen);
    EXPECT_FALSE(QuestionShown());
    menuWanted = false;
    for (int i = 0; i < 3; ++i) frameWithMenu();
    EXPECT_FALSE(menuOpen);
    EXPECT_TRUE(QuestionShown());
    EXPECT_EQ(settings->latestVersion, OwnVersion + 1);
}
