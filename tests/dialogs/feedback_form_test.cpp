/*
 * Follows feedback from the form's fields to the job that would post it. SendFeedback checks the
 * form, counts the send and puts a job on a queue whose start callback merely records it, and the
 * tests then split and decipher the job's text to compare it with what was entered. The plain
 * tests call SendFeedback directly, while the fixture types into the drawn form and sends it by
 * keyboard. Jobs show up in the record only after Drain.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "common/string_cipher.h"
#include "common/strings.h"
#include "engine/job_dispatcher.h"
#include "engine/job_queue.h"
#include "tests/dialogs/dialogs_fixture.h"

namespace {

// A job queue that records what it would start.
struct RecordingQueue {
    // The queue's callbacks hold this object's address, so it has to stay where it was built.
    // `started` and `tick` stand before the queue and so are built before it and outlive it.
    std::vector<JobRecord> started;
    std::uint32_t tick = 0;
    // Each reading of the clock is a millisecond later: a job queued with no delay is due at
    // the next start.
    JobQueue queue{[this] { return ++tick; }, [this](JobRecord job) { started.push_back(job); }};

    // Returns a copy of everything started so far. The record is not emptied, so a second call
    // would give the earlier jobs again.
    std::vector<JobRecord> Drain()
    {
        queue.StartDueJobs();
        return started;
    }
};

void Fill(FeedbackFormState& form, const char* title, const char* content, const char* email)
{
    // Longer texts are cut to the field's buffer and stay terminated; the content is a string and
    // has no such limit.
    std::snprintf(form.title, sizeof(form.title), "%s", title);
    form.content = content;
    std::snprintf(form.email, sizeof(form.email), "%s", email);
}

// Splitting comes before deciphering: a ';' typed by the user is hidden inside its enciphered
// field and cannot be taken for a separator.
std::vector<std::string> Deciphered(const std::string& jobText)
{
    std::vector<std::string> fields;
    SplitString(jobText, fields, ';');
    std::vector<std::string> plain;
    const CipherPassPhrases phrases = GetCipherPassPhrases();
    for (const std::string& field : fields) {
        // The job text also ends with ';', which can leave an empty last piece that is no field.
        if (field.empty()) continue;
        std::string text;
        AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, field, text);
        plain.push_back(text);
    }
    return plain;
}

class FeedbackFormTest : public DialogsFixture {
protected:
    // The form in a modal of its own, on the recording queue.
    void Draw()
    {
        if (ImGui::BeginPopupModal("feedback", nullptr, ImGuiWindowFlags_NoTitleBar)) {
            ImGui::SetWindowSize(ImVec2(600, 400));
            // Has to be asked inside the modal, since it goes by the current window's id. The form
            // gets the answer because its title field takes the keyboard on the first frame.
            first = TakeModalFirstFrame(ImGui::GetCurrentWindow()->ID);
            DrawFeedbackForm(app, counter, first, jobs.queue);
            ImGui::EndPopup();
        }
    }
    void Type(const char* text)
    {
        // All characters are queued first and taken in by the one frame below. They go in byte by
        // byte, so this suits plain ASCII text.
        for (const char* c = text; *c != '\0'; ++c) ui.Char(static_cast<unsigned char>(*c));
        Frame([&] { Draw(); });
    }

    RecordingQueue jobs;
    bool first = false;
};

}  // namespace

TEST(FeedbackForm, ThreeSendsARunAndNoneIncomplete)
{
    FeedbackFormState form;
    RecordingQueue jobs;
    // The steps share one form and one queue, so `sendCount` runs on from step to step. The limit
    // is tested before the fields: after three sends even an entirely empty form answers TooMany,
    // not Incomplete.
    const struct {
        const char* title;
        const char* content;
        const char* email;
        FeedbackCheck check;
        std::int32_t countAfter;
    } steps[] = {
        {"t", "\n", "", FeedbackCheck::Incomplete, 0},      // no e-mail: refused, not counted
        {"", "\n", "a@b", FeedbackCheck::Incomplete, 0},
        {"t", "\n", "a@b", FeedbackCheck::Accepted, 1},     // the initial line break counts as text
        {"t", "", "a@b", FeedbackCheck::Incomplete, 1},     // content emptied by the last send
        {"t", "body", "a@b", FeedbackCheck::Accepted, 2},
        {"t", "body", "a@b", FeedbackCheck::Accepted, 3},
        {"t", "body", "a@b", FeedbackCheck::TooMany, 3},    // the fourth
        {"", "", "", FeedbackCheck::TooMany, 3},
    };
    for (const auto& step : steps) {
        Fill(form, step.title, step.content, step.email);
        EXPECT_EQ(SendFeedback(form, jobs.queue), step.check) << step.title << "|" << step.content << "|" << step.email;
        EXPECT_EQ(form.sendCount, step.countAfter);
        // A send that was accepted empties the three fields but keeps the count, otherwise the
        // limit could not be reached.
        if (step.check == FeedbackCheck::Accepted) {
            EXPECT_EQ(form.title[0], '\0');
            EXPECT_TRUE(form.content.empty());
            EXPECT_EQ(form.email[0], '\0');
        }
    }
    // Of the eight steps three were accepted, and the refused ones must not have queued anything.
    EXPECT_EQ(jobs.Drain().size(), 3u);
}

TEST(FeedbackForm, Job41CarriesTheFieldsEnciphered)
{
    FeedbackFormState form;
    RecordingQueue jobs;
    // The content holds both a line break and the separator ';', and has to come back as one
    // field.
    Fill(form, "Crash on start", "line one\nline two; with a semicolon\n", "user@example.org");
    ASSERT_EQ(SendFeedback(form, jobs.queue), FeedbackCheck::Accepted);
    const std::vector<JobRecord> started = jobs.Drain();
    ASSERT_EQ(started.size(), 1u);
    const JobRecord& job = started[0];
    EXPECT_EQ(job.code, PostFeedbackJob);
    EXPECT_EQ(job.channelId, "0");
    EXPECT_EQ(job.number, -1);
    EXPECT_EQ(job.delayMs, 0);
    EXPECT_TRUE(job.text2.empty());
    ASSERT_EQ(job.text.back(), ';');
    EXPECT_EQ(job.text.find("Crash"), std::string::npos) << "sent in plain text";
    const std::vector<std::string> plain = Deciphered(job.text);
    ASSERT_EQ(plain.size(), 3u) << job.text;
    EXPECT_EQ(plain[0], "Crash on start");
    EXPECT_EQ(plain[1], "line one\nline two; with a semicolon\n");
    EXPECT_EQ(plain[2], "user@example.org");
}

TEST(FeedbackForm, OneSlashBetweenServiceAddressAndPage)
{
    // Slashes where the two parts meet become exactly one, whether they come from the address, the
    // page, both or neither. The last case drops two after "api", while the pair after the scheme
    // stays.
    const struct {
        const char* base;
        const char* page;
        const char* url;
    } cases[] = {
        {"https://svc.example/", "addEmail.aspx", "https://svc.example/addEmail.aspx"},
        {"https://svc.example", "addEmail.aspx", "https://svc.example/addEmail.aspx"},
        {"https://svc.example/", "/addEmail.aspx", "https://svc.example/addEmail.aspx"},
        {"http://127.0.0.1:8080/api//", "addEmail.aspx", "http://127.0.0.1:8080/api/addEmail.aspx"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServicePageUrl(c.base, c.page), c.url) << c.base << " + " << c.page;
}

TEST_F(FeedbackFormTest, TypedFieldsSentWithAltSFromInsideATextFieldButNotCtrlS)
{
    OpenPopup("feedback");
    Settle([&] { Draw(); });
    ASSERT_TRUE(IsTextFieldActive()) << "the title field takes the keyboard on the first frame";
    Type("Slow tests");
    // Tab moves the keyboard from the title to the content box; the settling frames below give the
    // focus change time to take effect.
    ui.Key(ImGuiKey_Tab, true);
    Frame([&] { Draw(); });
    ui.Key(ImGuiKey_Tab, false);
    Settle([&] { Draw(); });
    // The content box opens on its own line: the typing comes before the initial line break.
    Type("It hangs");
    EXPECT_STREQ(GetFeedbackFormState().title, "Slow tests");
    EXPECT_EQ(GetFeedbackFormState().content, "It hangs\n");

    // The e-mail is missing: refused, with the reason in the notification.
    PressWith(ImGuiMod_Alt, ImGuiKey_S, [&] { Draw(); });
    EXPECT_STREQ(app.ToastText, GetText(205));
    EXPECT_EQ(GetFeedbackFormState().sendCount, 0);

    // Written straight into the state, without moving the keyboard. The check after the next frame
    // matters: with no text field active, the Ctrl+S step would prove nothing.
    std::snprintf(GetFeedbackFormState().email, 260, "me@example.org");
    Frame([&] { Draw(); });
    ASSERT_TRUE(IsTextFieldActive());
    PressWith(ImGuiMod_Ctrl, ImGuiKey_S, [&] { Draw(); });
    EXPECT_EQ(GetFeedbackFormState().sendCount, 0) << "Ctrl+S inside a text field sent the form";
    PressWith(ImGuiMod_Alt, ImGuiKey_S, [&] { Draw(); });
    EXPECT_EQ(GetFeedbackFormState().sendCount, 1);
    EXPECT_STREQ(app.ToastText, GetText(441));
    const std::vector<JobRecord> started = jobs.Drain();
    ASSERT_EQ(started.size(), 1u);
    const std::vector<std::string> plain = Deciphered(started[0].text);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[0], "Slow tests");
    EXPECT_EQ(plain[1], "It hangs\n");
    EXPECT_EQ(plain[2], "me@example.org");
    // Read one frame after the send, once the form has had the chance to close. It starts as true,
    // so a frame that did not run would fail the test.
    bool open = true;
    Frame([&] {
        Draw();
        open = ImGui::IsPopupOpen("feedback");
    });
    EXPECT_FALSE(open);
}
