/*
 * Checks the plain rules behind the settings pages with tables of inputs and expected results,
 * without drawing anything. They cover stored values against menu positions, limits on typed
 * numbers, which URLs a field accepts, copying into fixed text fields, and the share of the window
 * given to the list column. Many rows stream their input into the failure message, so that a
 * failing row can be told from its neighbours.
 */
#include <climits>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "views/settings/search_engines.h"
#include "views/settings/settings_rules.h"

TEST(SettingsRules, LanguageMenuShowsAPositionForEveryStoredLanguage)
{
    // Stored 10 and 11 share position 2 with 2 itself, and unknown values such as 9, 12 or -1 show
    // position 1. Several stored numbers thus meet in one position, so a position cannot be turned
    // back into the stored value.
    const struct {
        int stored;
        int shown;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {10, 2}, {11, 2}, {3, 3}, {8, 8},
                 {9, 1}, {12, 1}, {-1, 1}, {INT_MAX, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(LanguageMenuPosition(c.stored), c.shown) << c.stored;
        EXPECT_STRNE(LanguageMenuName(LanguageMenuPosition(c.stored)), "") << c.stored;
    }
    EXPECT_STREQ(LanguageMenuName(1), "中文(简体)");
    EXPECT_STREQ(LanguageMenuName(2), "中文(繁體)");
    // Positions outside the menu read nothing past it.
    for (int outside : {-1, 9, 10, INT_MIN, INT_MAX}) EXPECT_STREQ(LanguageMenuName(outside), "") << outside;
}

TEST(SettingsRules, FontSizeItemsStandForSixteenToTwentyTwoPixels)
{
    const struct {
        int size;
        int item;
    } cases[] = {{15, -1}, {16, 0}, {18, 2}, {22, 6}, {23, -1}, {0, -1}, {-18, -1}};
    for (const auto& c : cases) EXPECT_EQ(FontSizeItemOf(c.size), c.item) << c.size;
    for (int item = 0; item < FontSizeItemCount; ++item) EXPECT_EQ(FontSizeItemOf(FontSizeOfItem(item)), item);
    EXPECT_STREQ(FontSizeItems[FontSizeItemOf(18)], "12");  // the default size shows as "12"
    // Items out of range are clamped to the nearest end, whereas sizes out of range give -1 above.
    EXPECT_EQ(FontSizeOfItem(-3), 16);
    EXPECT_EQ(FontSizeOfItem(99), 22);
}

TEST(SettingsRules, NumberFieldsLimitAfterAChange)
{
    // The limits work both ways: 0 threads rise to 1 and a depth of 1001 falls to 1000, while
    // 101000 is in range and stays.
    const struct {
        std::int32_t typed;
        NumberLimits limits;
        std::int32_t kept;
    } cases[] = {
        {500, CrawlerTimeOutLimits, 120}, {11, CrawlerTimeOutLimits, 11},     {0, CrawlerThreadLimits, 1},
        {1001, CrawlerDepthLimits, 1000}, {101000, CrawlerMaxTotalLimits, 101000},
        {950000000, CrawlerMaxTotalLimits, 900000000},                         {250, VerifyThreadLimits, 250},
        {400, VerifyThreadLimits, 300},   {201, VerifyTimeOutLimits, 200},    {5, SpeedTimeOutLimits, 10},
        {150, SpeedThreadLimits, 100},    {-7, IntervalLimits, 1},            {INT32_MAX, IntervalLimits, INT32_MAX},
        {INT32_MIN, SpeedThreadLimits, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ApplyNumberLimits(c.typed, c.limits), c.kept) << c.typed;
}

TEST(SettingsRules, UrlFieldsAcceptByRule)
{
    // The two http rules part only on the empty text. The scheme matches in either case but must
    // be complete and come first: "http:/a" and a leading blank both fail.
    const struct {
        const char* text;
        bool any, emptyOrHttp, nonEmptyHttp;
    } cases[] = {
        {"", true, true, false},
        {"http://a.example/x", true, true, true},
        {"HTTPS://A.example", true, true, true},
        {"Http://mixed", true, true, true},
        {"ftp://a.example", true, false, false},
        {"a.example", true, false, false},
        {"http:/a", true, false, false},
        {" http://a", true, false, false},
        {"https://a,http://b", true, true, true},  // only the start is tested
        {"http://", true, true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAcceptedUrl(c.text, UrlRule::AnyText), c.any) << c.text;
        EXPECT_EQ(IsAcceptedUrl(c.text, UrlRule::EmptyOrHttp), c.emptyOrHttp) << c.text;
        EXPECT_EQ(IsAcceptedUrl(c.text, UrlRule::NonEmptyHttp), c.nonEmptyHttp) << c.text;
    }
}

TEST(SettingsRules, TextFieldTakesOnlyWhatFitsAndStoresOnlyEdits)
{
    char field[TextFieldSize] = {};
    // The longest text that fits has 259 characters, 260 bytes with its terminating zero. One
    // character more is refused whole, not cut.
    FillTextField(field, std::string(259, 'a'));
    EXPECT_EQ(std::strlen(field), 259u);

    char tooLong[TextFieldSize] = {};
    FillTextField(tooLong, std::string(260, 'b'));
    EXPECT_STREQ(tooLong, "");

    // A field that already holds text is not filled again, so the stored value cannot overwrite
    // what is being typed.
    char typed[TextFieldSize] = "http://typed";
    FillTextField(typed, "http://stored");
    EXPECT_STREQ(typed, "http://typed");

    // A frame without an edit stores nothing, so a stored text the field could not hold stays.
    EXPECT_FALSE(ShouldStoreText("", false, UrlRule::AnyText));
    EXPECT_FALSE(ShouldStoreText("http://a", false, UrlRule::EmptyOrHttp));
    EXPECT_TRUE(ShouldStoreText("", true, UrlRule::EmptyOrHttp));
    EXPECT_FALSE(ShouldStoreText("", true, UrlRule::NonEmptyHttp));
    EXPECT_FALSE(ShouldStoreText("www.a", true, UrlRule::EmptyOrHttp));
}

TEST(SettingsRules, ListShareStaysBetweenOneFifthAndFourFifths)
{
    // The rows fit this sum: the available width less 20, cut to a whole number, over the window
    // width, then held within 0.2 and 0.8. So 520 gives 500 / 1000 = 0.5, and 950 gives 0.93, held
    // at 0.8. A window width of 0 gives the lower limit.
    const struct {
        float available, window, share;
    } cases[] = {
        {520.0f, 1000.0f, 0.5f}, {100.0f, 1000.0f, 0.2f}, {950.0f, 1000.0f, 0.8f},
        {10.0f, 1000.0f, 0.2f},  {500.0f, 0.0f, 0.2f},     {220.5f, 1000.0f, 0.2f},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(ListShare(c.available, c.window), c.share) << c.available;
    EXPECT_EQ(ListEntryWidth(220.9f), 200);
    EXPECT_EQ(ListEntryWidth(5.0f), 0);
}

TEST(SettingsRules, SearchEnginesAreHostNamesAndTheFirstExactMatchIsChosen)
{
    for (int i = 0; i < SearchEngineDomainCount; ++i) {
        const std::string domain = SearchEngineDomains[i];
        EXPECT_LE(domain.size(), static_cast<std::size_t>(SearchEngineMaxLength)) << domain;
        EXPECT_EQ(domain.find_first_of(":/ "), std::string::npos) << domain;
        EXPECT_EQ(SearchEngineChoice(domain.c_str()), i) << domain;  // no domain is listed twice
    }
    // Null and unknown texts fall back to the first entry.
    const struct {
        const char* stored;
        int choice;
    } cases[] = {{"", 0}, {"GOOGLE.COM", 0}, {"google.com ", 0}, {"unknown.example", 0}, {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(SearchEngineChoice(c.stored), c.choice);
}
