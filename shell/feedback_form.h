#pragma once
// The feedback form, body of the "email_popup" modal: a title, a message and the sender's
// e-mail address, each enciphered and handed to the job queue as job 41, which posts them to
// the maker's service. At most three sends are accepted in one run of the program.
#include <cstdint>
#include <string>

#include "common/cipher_phrases.h"

class AppWindow;
class JobQueue;

constexpr std::int32_t kMaxFeedbackSends = 3;

// Kept between openings of the form, for the whole run.
struct FeedbackFormState {
    char title[260] = {};
    // Starts as one line break, so the box opens on a line of its own.
    std::string content = "\n";
    char email[260] = {};
    std::int32_t sendCount = 0;
};
FeedbackFormState& GetFeedbackFormState();

enum class FeedbackCheck { Accepted, Incomplete, TooMany };
FeedbackCheck CheckFeedback(const FeedbackFormState& state);

// Job 41's text: each field enciphered, each followed by ';'.
std::string FeedbackJobText(const std::string& title, const std::string& content, const std::string& email,
                            const CipherPassPhrases& phrases);

// Checks and, when accepted, counts the send, queues job 41 on `jobs` and empties the fields.
// Returns the check's verdict; the form shows it.
FeedbackCheck SendFeedback(FeedbackFormState& state, JobQueue& jobs);

// The body inside the modal's child region; `firstFrame` gives the title field the keyboard.
void DrawFeedbackForm(AppWindow& app, std::int32_t& counter, bool firstFrame, JobQueue& jobs);
