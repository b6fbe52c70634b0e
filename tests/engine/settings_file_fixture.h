#pragma once
// The channel world with the settings file's own cipher at hand: what the settings-file tests
// write and read as real files.
#include <gtest/gtest.h>

#include <string>

#include "common/cipher_phrases.h"
#include "common/string_cipher.h"
#include "settings/settings_file.h"
#include "tests/engine/channel_test_support.h"
#include "tests/support/test_paths.h"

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
        // The limit only ends a wait on a start that hangs: a loaded machine takes its time.
        ASSERT_TRUE(GetChannelManager().WaitForChannelStarts(120000));
    }
    // Writes `bytes` as "settings.txt" in `folder` and reads it into `target` from no channel and
    // no box; the file's path.
    std::string ReadAsSettingsFile(const ScratchFolder& folder, const std::string& bytes, AppSettings& target)
    {
        const std::string path = folder.File("settings.txt");
        EXPECT_TRUE(WriteWholeFile(path, bytes));
        GetChannelMap().Clear();
        notifier.texts.clear();
        ReadAndSettle(target, path);
        return path;
    }
    // The channels and node lines that the box of a damaged file says were read; false when the
    // box says no such thing.
    static bool ToldFigures(const std::string& text, unsigned long& channels, unsigned long& lines)
    {
        const std::string opening = "Read from it: ";
        const std::string between = " channels and ";
        const std::size_t at = text.find(opening);
        const std::size_t middle = at == std::string::npos ? at : text.find(between, at);
        if (middle == std::string::npos)
            return false;
        channels = std::stoul(text.substr(at + opening.size()));
        lines = std::stoul(text.substr(middle + between.size()));
        return true;
    }
};
