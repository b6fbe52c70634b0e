// The import and feedback forms against the real proxy core library and a python origin on
// loopback (dialogs_net.sh starts it and writes "deployment.txt"): the import form fetches a
// subscription through the library, the preview fills, OK imports the nodes into the channel
// and the saved settings hold them; the feedback form's job 41 posts to the origin and the
// posted body deciphers to the typed fields.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "common/cipher_phrases.h"
#include "common/files.h"
#include "common/language_table.h"
#include "common/string_cipher.h"
#include "common/strings.h"
#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/shell_hooks.h"
#include "imgui_internal.h"
#include "settings/app_settings.h"
#include "settings/channel_account_reader.h"
#include "settings/settings_file.h"
#include "shell/app_window.h"
#include "shell/channel_release.h"
#include "shell/dock/dock.h"
#include "shell/feedback_form.h"
#include "shell/import_form.h"
#include "shell/modal_frame.h"
#include "tests/support/headless_imgui.h"

namespace {

// An unset variable gives an empty string, since a std::string must not be built from null;
// callers cannot tell unset from empty.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// At namespace scope because the clipboard callback is a plain function pointer and its lambda can
// capture nothing. The string also has to outlive the pointer the callback hands out.
std::string clipboard;

// Drives one dialog per test through headless frames: input is queued on ui, and Frame draws the
// dialog that takes it. Fetching, importing and sending go on in worker threads, so a test waits
// for them before it looks at their results.
class DialogsNetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs.
        ASSERT_FALSE(Env("CORVO_DIALOG_ORIGIN").empty()) << "run through dialogs_net.sh";
        ASSERT_NE(GetEngine(), nullptr);
        settings = new AppSettings();  // never freed: workers may still read it, as in the program
        settings->useDownloadProxy = 0;
        InstallSettings(settings);
        // The channel map belongs to the whole process; a channel left by another test would be
        // saved along with this one's.
        GetChannelMap().Clear();
        LoadLanguage(1);
        dock = Dock::CreateContext();
        Dock::SetCurrentContext(dock);
        // A modal takes the keyboard focus only when its id differs from the last one shown.
        // Without this, a test opening the same pop-up as the test before it would find no active
        // text field.
        ForgetLastModal();
        ImGui::GetIO().GetClipboardTextFn = [](void*) -> const char* { return clipboard.c_str(); };
    }
    void TearDown() override
    {
        // Comes first, since workers may still use the channels and settings that are taken away
        // below.
        EXPECT_TRUE(WaitForWorkers(30000));
        // Drops a lambda that refers to the locals of a finished test, before another test can
        // raise a toast.
        GetShellHooks().showToast = nullptr;
        Dock::SetCurrentContext(nullptr);
        Dock::DestroyContext(dock);
        GetChannelMap().Clear();
        InstallSettings(nullptr);
    }

    // Draws one frame with the dialog in it and opens the pop-up in the first one only; reopening
    // it later would hide that OK had closed it. OpenPopup, DrawModal and IsPopupOpen share one
    // caller window because the pop-up's id depends on it.
    std::int32_t Frame(const char* name, const char* title, std::int32_t channelId)
    {
        std::int32_t result = 0;
        ui.Frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1280, 720));
            ImGui::Begin("caller", nullptr, ImGuiWindowFlags_NoTitleBar);
            std::int32_t counter = 0;
            if (opening) ImGui::OpenPopup(name);
            opening = false;
            result = DrawModal(app, name, title, counter, nullptr, ImVec2(1150, 600), nullptr, ImVec2(-1, -1), -1,
                               channelId);
            open = ImGui::IsPopupOpen(name);
            ImGui::End();
        });
        return result;
    }
    // Holds the key down for exactly one frame, with the modifier pressed before it and released
    // after it. The dialog's answer is dropped, so tests look at open instead. The pop-up is found
    // by name; the empty title does not matter.
    void Keys(ImGuiKey modifier, ImGuiKey key, const char* name, std::int32_t channelId)
    {
        if (modifier != ImGuiMod_None) ui.Key(modifier, true);
        ui.Key(key, true);
        Frame(name, "", channelId);
        ui.Key(key, false);
        if (modifier != ImGuiMod_None) ui.Key(modifier, false);
        // A focus move by Tab takes effect two frames later.
        for (int i = 0; i < 3; ++i) Frame(name, "", channelId);
    }
    // Each byte goes in as one character, so only ASCII text arrives as written. The text goes to
    // whichever field has the focus.
    void Type(const std::string& text, const char* name)
    {
        for (char c : text) ui.Char(static_cast<unsigned char>(c));
        Frame(name, "", 0);
    }

    // Declared before app, so the interface context is there first and goes last.
    HeadlessImGui ui;
    AppWindow app;
    AppSettings* settings = nullptr;
    DockContext* dock = nullptr;
    bool opening = true;
    bool open = false;  // the dialog was open at the end of the last frame
};

// The channels of a settings file as written: deciphered, the channel-account record decoded
// and read back.
std::vector<StoredChannel> SavedChannels(const std::string& path)
{
    // Returns an empty list when the file cannot be read or has no channel section, which the
    // caller's size check then reports.
    std::string bytes;
    if (!ReadFileBytes(path, bytes)) return {};
    std::string plain;
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, bytes, plain);
    // Takes a file written without encipherment too: if the deciphered text lacks the section, the
    // raw bytes are searched.
    if (plain.find("#ChannelAccount") == std::string::npos) plain = bytes;
    const std::string marker = "#ChannelAccount\n";
    const std::size_t start = plain.find(marker);
    if (start == std::string::npos) return {};
    const std::size_t from = start + marker.size();
    // The section runs to the next line starting with # or to the end of the file. In
    // "#ChannelAccount\nQUJD\n#Next" the data starts at 16 and ends at 20, giving "QUJD". Base64
    // has no # of its own, so the data cannot end early.
    const std::size_t end = plain.find("\n#", from);
    const std::string accounts = Base64Decode(plain.substr(from, end == std::string::npos ? std::string::npos : end - from));
    ChannelAccountReader reader(nullptr);
    reader.Feed(accounts.data(), accounts.size());
    return reader.Finish();
}

// A set ignores order and merges equal ports, so comparing it does not show a node imported twice.
// Null entries are skipped.
std::set<std::int32_t> Ports(const NodeList& nodes)
{
    std::set<std::int32_t> ports;
    for (const NodePtr& node : nodes)
        if (node) ports.insert(node->port);
    return ports;
}

}  // namespace

TEST_F(DialogsNetTest, ImportFormFetchesPreviewsAndImportsASubscription)
{
    auto channel = std::make_shared<Channel>();
    channel->id = MakeChannelId();
    GetChannelMap().Insert(channel);
    const std::int32_t id = channel->id;

    // The token's case matters to the origin: only the address as typed finds the list.
    clipboard = Env("CORVO_DIALOG_ORIGIN") + "/Sub/AbC?token=XyZ";
    // The first frame opens the form, the others let the focus settle in its text field. The paste
    // below goes to the active field, hence the assertion.
    for (int i = 0; i < 3; ++i) Frame("import_popup", "Import", id);
    ASSERT_TRUE(IsTextFieldActive());
    Keys(ImGuiMod_Ctrl, ImGuiKey_V, "import_popup", id);
    // A reference to the form's own string, so the loop sees the preview change as frames are
    // drawn.
    const std::string& preview = GetImportFormState().preview;
    // Waits for the last of the three ports, about 20 seconds at most (400 rounds of 50 ms), and
    // goes on drawing frames meanwhile.
    for (int i = 0; i < 400 && preview.find("31083") == std::string::npos; ++i) {
        Sleep(50);
        Frame("import_popup", "Import", id);
    }
    EXPECT_NE(preview.find("31081"), std::string::npos) << preview;
    EXPECT_NE(preview.find("31082"), std::string::npos) << preview;
    EXPECT_NE(preview.find("31083"), std::string::npos) << preview;
    {
        // Workers use the channel too, so it is read under its mutex. The block releases it before
        // Alt+Y starts the import, which needs the channel.
        std::lock_guard<std::mutex> lock(channel->mutex);
        EXPECT_TRUE(channel->foundTexts.empty()) << "the preview took the found texts";
    }

    // Alt and not Ctrl: while a text field is being edited, Ctrl+Y belongs to the text and the
    // dialog does not answer to it.
    Keys(ImGuiMod_Alt, ImGuiKey_Y, "import_popup", id);
    EXPECT_FALSE(open) << "OK closes the import form";
    ASSERT_TRUE(WaitForWorkers(30000));
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        const std::set<std::int32_t> ports = Ports(channel->nodes);
        EXPECT_EQ(ports, (std::set<std::int32_t>{31081, 31082, 31083}));
    }

    char folder[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "corvo_dialogs_settings.txt";
    ASSERT_TRUE(WriteSettingsFile(*settings, path));
    const std::vector<StoredChannel> saved = SavedChannels(path);
    // Deleted before the assertions, so a failing one leaves no file behind.
    DeleteFileA(path.c_str());
    ASSERT_EQ(saved.size(), 1u);
    std::set<std::int32_t> savedPorts;
    // Saved nodes are stored by group; their ports are merged to compare with the list that was
    // imported.
    for (const auto& group : saved[0].groups)
        for (std::int32_t port : Ports(group.second)) savedPorts.insert(port);
    EXPECT_EQ(savedPorts, (std::set<std::int32_t>{31081, 31082, 31083}));
}

TEST_F(DialogsNetTest, ImportFormTakesTheLinesItsTooltipPromisesAndCountsTheOthers)
{
    auto channel = std::make_shared<Channel>();
    channel->id = MakeChannelId();
    GetChannelMap().Insert(channel);
    const std::int32_t id = channel->id;
    // The toast may come from a worker thread, so the list is locked both there and in the check.
    std::mutex toastMutex;
    std::vector<std::string> toasts;
    GetShellHooks().showToast = [&](const std::string& text, const std::string&) {
        std::lock_guard<std::mutex> lock(toastMutex);
        toasts.push_back(text);
    };

    for (int i = 0; i < 3; ++i) Frame("import_popup", "Import", id);
    // "type,host,user,password,port", one a line, as the tool bar's Import button says; the
    // last two lines cannot be read (a port out of range, a family no such line describes).
    GetImportFormState().protocol = 0;
    // Put straight into the preview, so no fetch is involved. The second line leaves user and
    // password empty, yet its port must still be read from the fifth place. 99999 is above 65535,
    // the highest port.
    GetImportFormState().preview = "socks5,127.0.0.1,alice,secret,11081\r\n"
                                   "http,127.0.0.1,,,18888\r\n"
                                   "socks5,127.0.0.1,bob,pw,99999\r\n"
                                   "vmess,127.0.0.1,a,b,443\r\n";
    Keys(ImGuiMod_Alt, ImGuiKey_Y, "import_popup", id);
    EXPECT_FALSE(open) << "OK closes the import form";
    ASSERT_TRUE(WaitForWorkers(30000));
    {
        std::lock_guard<std::mutex> lock(channel->mutex);
        // Stops the test before nodes are indexed that may not be there. The nodes are expected in
        // the order of their lines.
        ASSERT_EQ(channel->nodes.size(), 2u);
        const ProxyNode& socks = *channel->nodes[0];
        EXPECT_EQ(socks.scheme + " " + socks.server + ":" + std::to_string(socks.port), "socks5 127.0.0.1:11081");
        // The user name is kept in uuid and the password in cipher.
        EXPECT_EQ(socks.uuid, "alice");
        EXPECT_EQ(socks.cipher, "secret");
        const ProxyNode& http = *channel->nodes[1];
        EXPECT_EQ(http.scheme + " " + http.server + ":" + std::to_string(http.port), "http 127.0.0.1:18888");
        EXPECT_EQ(http.uuid, "");
        EXPECT_EQ(http.cipher, "");
    }
    {
        std::lock_guard<std::mutex> lock(toastMutex);
        // Exactly one toast for the whole import, counting 2 lines read and 2 not recognised out
        // of the 4.
        EXPECT_EQ(toasts, std::vector<std::string>{u8"读取到 2 条数据, 2 行无法识别."});
    }
}

TEST_F(DialogsNetTest, FeedbackFormPostsTheTypedFieldsEnciphered)
{
    const std::string record = Env("CORVO_DIALOG_RECORD");
    // Otherwise a body recorded by an earlier run could pass for this one's.
    DeleteFileA(record.c_str());
    for (int i = 0; i < 3; ++i) Frame("email_popup", "Feedback", 0);
    ASSERT_TRUE(IsTextFieldActive());
    Type("Import hangs", "email_popup");
    // Tab leads from the title to the content and then to the e-mail field, so the three texts
    // must be typed in this order.
    Keys(ImGuiMod_None, ImGuiKey_Tab, "email_popup", 0);
    Type("After the third subscription\nthe window stops.", "email_popup");
    Keys(ImGuiMod_None, ImGuiKey_Tab, "email_popup", 0);
    Type("tester@example.org", "email_popup");
    Keys(ImGuiMod_Alt, ImGuiKey_S, "email_popup", 0);
    // Keys draws three more frames after Alt+S, so this also shows that one press sends once.
    EXPECT_EQ(GetFeedbackFormState().sendCount, 1);

    // A job queued with no delay starts once the tick count has moved on, as at the next frame.
    JobQueue& jobs = GetShellJobQueue();
    for (int i = 0; i < 100 && jobs.QueuedJobCount() != 0; ++i) {
        Sleep(20);
        jobs.StartDueJobs();
    }
    // An empty queue means the job was started, not that it is done; the wait below covers the
    // posting itself.
    EXPECT_EQ(jobs.QueuedJobCount(), 0u);
    ASSERT_TRUE(WaitForWorkers(30000));
    std::string body;
    std::string paths;
    // Not checked, as the request list only serves to explain a failure of the next two checks.
    ReadFileBytes(record + ".paths", paths);
    ASSERT_TRUE(ReadFileBytes(record, body)) << "nothing reached POST /addEmail.aspx; requests:\n" << paths;
    EXPECT_NE(paths.find("POST /addEmail.aspx\n"), std::string::npos) << paths;
    std::vector<std::string> fields;
    SplitString(body, fields, ';');
    std::vector<std::string> plain;
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    // Each field is enciphered on its own and they are joined by semicolons. Empty pieces, as
    // after a closing semicolon, are skipped, so plain holds only real fields.
    for (const std::string& field : fields) {
        if (field.empty()) continue;
        std::string text;
        AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, field, text);
        plain.push_back(text);
    }
    ASSERT_EQ(plain.size(), 3u) << body;
    EXPECT_EQ(plain[0], "Import hangs");
    // Searched for and not compared whole, so the posted content may carry more text around what
    // was typed.
    EXPECT_NE(plain[1].find("After the third subscription\nthe window stops."), std::string::npos) << plain[1];
    EXPECT_EQ(plain[2], "tester@example.org");
}
