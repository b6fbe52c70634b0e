// Line breaks for a box of a given width, with every character one unit wide.
#include <string>

#include <gtest/gtest.h>

#include "shell/text_breaks.h"

TEST(TextBreaks, BreaksBetweenWordsAndBetweenUnspacedCharactersButNotBeforeClosingMarks)
{
    const auto unit = [](unsigned int) { return 1.0f; };
    const struct {
        const char* text;
        float width;
        const char* lines;
    } cases[] = {
        {"aaa bbb ccc", 7.0f, "aaa bbb\nccc"},
        {"aaa bbb ccc", 20.0f, "aaa bbb ccc"},
        {"abcdefghij", 4.0f, "abcd\nefgh\nij"},                 // a word wider than the box is cut
        {"held by another; the channel", 17.0f, "held by another;\nthe channel"},
        {"127.0.0.1:2081 is held", 16.0f, "127.0.0.1:2081\nis held"},  // an address stays whole
        {u8"一二三四五六", 4.0f, u8"一二三四\n五六"},
        {u8"一二三四五。", 5.0f, u8"一二三四\n五。"},            // a full stop never starts a line
        {u8"一二三，四五", 3.0f, u8"一二\n三，四\n五"},
        {u8"通道“ab”的端口", 4.0f, u8"通道\n“ab”\n的端口"},  // an opening mark never ends one
        {u8"端口2081已被占用", 6.0f, u8"端口2081\n已被占用"},
        {"one\ntwo three", 5.0f, "one\ntwo\nthree"},            // the text's own line feeds stay
    };
    for (const auto& c : cases) EXPECT_EQ(BreakIntoLines(c.text, c.width, unit), c.lines) << c.text;
}
