/*
 * Tests when an address typed or pasted into the import form is fetched and when the text is just
 * previewed. The tracker is first stepped through a table with made-up times; the fixture then
 * repeats the main paths in the drawn form, with the shell's settable clock and an engine double
 * that records calls. Time passes for the form only through Advance, so the one-second rest can be
 * tested to the millisecond. Request counts add up within a test.
 */
#include <cstdio>
#include <string>

#include "engine/channel.h"
#include "engine/engine_binding.h"
#include "tests/dialogs/dialogs_fixture.h"
#include "tests/double/engine_double_client.h"

TEST(ImportForm, SubscriptionSchemeInAnyCase)
{
    // The text has to begin with the whole scheme, slashes included, in upper or lower case: one
    // leading blank, a single slash or a bare "https:" makes it ordinary text.
    const struct {
        const char* address;
        bool subscription;
    } cases[] = {
        {"http://a.example/sub", true},     {"https://a.example/sub", true}, {"HTTPS://A.example/Sub", true},
        {"hTTp://x", true},                 {"http:/x", false},              {"ftp://a.example", false},
        {"C:\\nodes\\list.txt", false},     {"vmess://abc", false},          {"", false},
        {" https://a.example", false},      {"https:", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsSubscriptionAddress(c.address), c.subscription) << c.address;
}

TEST(ImportForm, RequestOnEnterPasteOrASecondOfRestNeverPerKeystroke)
{
    ImportAddressTracker tracker;
    std::uint32_t now = 5000;
    using A = ImportAddressAction;
    const struct {
        const char* address;
        bool enter, pasted;
        std::uint32_t after;  // milliseconds since the previous step
        A action;
    } steps[] = {
        {"", false, false, 0, A::None},
        {"h", false, false, 16, A::Preview},               // not a URL (yet): the preview is the text
        {"http://", false, false, 16, A::None},             // a URL: waits
        {"http://a.ex", false, false, 16, A::None},
        {"http://a.example/S", false, false, 300, A::None}, // each keystroke restarts the rest
        {"http://a.example/S", false, false, 999, A::None},
        {"http://a.example/S", false, false, 1, A::Request},
        {"http://a.example/S", false, false, 5000, A::None}, // handled once
        {"http://a.example/S", true, false, 16, A::Request}, // Enter handles it again
        {"https://b.example/T0k", false, true, 16, A::Request}, // a paste at once
        {"https://b.example/T0k", false, false, 2000, A::None},
        {"C:\\list.txt", false, false, 16, A::Preview},
        {"C:\\list.txt", true, false, 16, A::Preview},
        {"https://c.example", false, false, 500, A::None},
        {"https://c.example/", false, false, 500, A::None},
        {"https://c.example", false, false, 999, A::None}, // back to an earlier text: rests anew
        {"https://c.example", false, false, 1000, A::Request},
    };
    int index = 0;
    for (const auto& step : steps) {
        now += step.after;
        EXPECT_EQ(tracker.Step(step.address, step.enter, step.pasted, now), step.action)
            << "step " << index << " " << step.address;
        ++index;
    }
}

TEST(ImportForm, FoundTextsTakenOnceUnderTheChannelsLock)
{
    Channel channel;
    // A text already there shows both rules: with nothing found it stays, and with something found
    // it is replaced, not added to.
    std::string preview = "kept";
    EXPECT_FALSE(TakeFoundTexts(channel, preview));
    EXPECT_EQ(preview, "kept");
    channel.foundTexts = {"vmess://one", "ss://two"};
    EXPECT_TRUE(TakeFoundTexts(channel, preview));
    EXPECT_EQ(preview, "vmess://one\nss://two\n");
    // Taking the texts empties the channel's list, so the next call answers false and leaves the
    // preview alone.
    EXPECT_TRUE(channel.foundTexts.empty());
    EXPECT_FALSE(TakeFoundTexts(channel, preview));
    EXPECT_EQ(preview, "vmess://one\nss://two\n");
}

namespace {

class ImportFormTest : public DialogsFixture {
protected:
    // The double is reached through the engine module in use. It is reset for each test, as the
    // tests count requests from zero.
    ImportFormTest() : engine(GetEngine()->module) { engine.Reset(); }

    std::int32_t Draw()
    {
        // The last argument, 42, comes back in the recorded request, where the first form test
        // looks for it.
        return DrawModal(app, "import_popup", "Import", counter, nullptr, ImVec2(1150, 600), nullptr, ImVec2(-1, -1),
                         -1, 42);
    }
    void Type(const char* text)
    {
        // One frame and 100 ms for each character, as a person would type. The clock moves before
        // the frame, so the rest after the last character starts at exactly the current time.
        for (const char* c = text; *c != '\0'; ++c) {
            ui.Char(static_cast<unsigned char>(*c));
            input.Advance(100);
            Frame([&] { Draw(); });
        }
    }
    std::vector<DoubleCall> Requests() { return engine.CallsNamed("GoGetSubscribe"); }

    EngineDoubleClient engine;
};

}  // namespace

TEST_F(ImportFormTest, AddressRequestedAsTypedAfterItRests)
{
    ASSERT_TRUE(engine.Ready());
    OpenPopup("import_popup");
    Settle([&] { Draw(); });
    ASSERT_TRUE(IsTextFieldActive()) << "the address field takes the keyboard on the first frame";
    // These 33 characters take 3.3 seconds, far more than the rest of one second, yet no gap
    // between two of them is long enough to send a request.
    Type("HTTPS://Sub.Example/api?token=AbC");
    EXPECT_TRUE(Requests().empty()) << "requested while typing";
    input.Advance(999);
    Frame([&] { Draw(); });
    EXPECT_TRUE(Requests().empty());
    input.Advance(1);
    Frame([&] { Draw(); });
    // Three more seconds with the same text must not bring a second request.
    input.Advance(3000);
    Frame([&] { Draw(); });
    const std::vector<DoubleCall> calls = Requests();
    ASSERT_EQ(calls.size(), 1u);
    // A "|" after each argument lets the search below match whole arguments, and shows that the
    // address kept its capitals.
    const std::string joined = [&] {
        std::string text;
        for (const std::string& arg : calls[0].args) text += arg + "|";
        return text;
    }();
    EXPECT_NE(joined.find("|42|-998|HTTPS://Sub.Example/api?token=AbC|"), std::string::npos) << joined;

    // Ctrl+Y inside the field does not import; Enter asks again for the same address.
    ASSERT_TRUE(IsTextFieldActive());
    PressWith(ImGuiMod_Ctrl, ImGuiKey_Y, [&] { Draw(); });
    bool open = false;
    Frame([&] {
        Draw();
        open = ImGui::IsPopupOpen("import_popup");
    });
    EXPECT_TRUE(open) << "Ctrl+Y inside the address field started the import";
    // The address has already been handled, but Enter asks again, which makes two requests in all.
    ui.Key(ImGuiKey_Enter, true);
    Frame([&] { Draw(); });
    ui.Key(ImGuiKey_Enter, false);
    Frame([&] { Draw(); });
    EXPECT_EQ(Requests().size(), 2u);
}

TEST_F(ImportFormTest, PastedAddressRequestedAtOnceAndTypedLinesPreviewedUnchanged)
{
    // Ctrl+V in the field reads the clipboard through this function, so the test does not touch
    // the system's clipboard.
    ImGui::GetIO().GetClipboardTextFn = [](void*) -> const char* { return "https://paste.example/Sub/XyZ"; };
    OpenPopup("import_popup");
    Settle([&] { Draw(); });
    // The clock is not moved here: the request comes from the paste itself, not from a rest.
    PressWith(ImGuiMod_Ctrl, ImGuiKey_V, [&] { Draw(); });
    ASSERT_EQ(Requests().size(), 1u);

    PressWith(ImGuiMod_Alt, ImGuiKey_C, [&] { Draw(); });
    // The form opens again under the same name, so the last modal and the form's state are reset
    // as in the fixture's constructor. The second form then starts with an empty address and takes
    // the keyboard.
    ForgetLastModal();
    GetImportFormState() = ImportFormState();
    OpenPopup("import_popup");
    Settle([&] { Draw(); });
    Type("D:\\Nodes\\My List.TXT");
    // A path is no URL, so it is previewed as typed, with its capitals, blank and backslashes. The
    // one request counted below is still the paste's.
    EXPECT_EQ(GetImportFormState().preview, "D:\\Nodes\\My List.TXT");
    EXPECT_EQ(Requests().size(), 1u);
}
