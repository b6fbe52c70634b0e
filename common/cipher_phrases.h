#pragma once
#include <string>

// The pass phrases with which the settings file and the feedback form are enciphered. They
// live in this one place, as a deployment setting: a build or an installer that wants its own
// can replace them before the settings file is first read. Changing them makes settings files
// written with the old phrases unreadable (they are then taken as plain text and fail).
struct CipherPassPhrases {
    std::string ivPhrase;   // 16 characters, hashed with MD5 into the IV
    std::string keyPhrase;  // 32 characters, hashed with SHA-256 into the key
};

CipherPassPhrases GetCipherPassPhrases();
void SetCipherPassPhrases(const CipherPassPhrases& phrases);
