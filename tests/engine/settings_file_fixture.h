#pragma once
// The channel world with the settings file's own cipher at hand: what the settings-file tests
// write and read as real files.
#include <gtest/gtest.h>

#include <string>

#include "common/cipher_phrases.h"
#include "common/string_cipher.h"
#include "settings/settings_file.h"
#include "tests/engine/channel_test_support.h"

class SettingsFileFixture : public ChannelWorld {
protected:
    static std::string Encipher(const std::string& plain)
    {
        const CipherPassPhrases phrases = GetCipherPassPhrases();
        std::string out;
        AesEncryptString(phrases.ivPhrase, phrases.keyPhrase, plain, out);
        return out;
    }
    static std::string Decipher(const std::string& cipherText)
    {
        const CipherPassPhrases phrases = GetCipherPassPhrases();
        std::string out;
        AesDecryptString(phrases.ivPhrase, phrases.keyPhrase, cipherText, out);
        return out;
    }
    // Reads the file into `target` and waits for the channel starts the read set off.
    void ReadAndSettle(AppSettings& target, const std::string& path)
    {
        ReadSettingsFile(target, path);
        ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(10000));
    }
};
