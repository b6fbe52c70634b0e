/*
 * Turns stored settings into menu positions, limits and field texts, working only on its arguments
 * and constant tables, so no state is kept between calls. ShouldStoreText builds on IsAcceptedUrl,
 * and ListShare on ListEntryWidth, so a change to either helper reaches both callers.
 */
#include "views/settings/settings_rules.h"

#include <cstring>

#include "common/strings.h"

const char* const LanguageMenuNames[LanguageMenuCount] = {
    "English", "中文(简体)", "中文(繁體)", "French", "日本語", "Deutsch", "Spanish", "Português", "Русский",
};

const char* LanguageMenuName(int position)
{
    if (position < 0 || position >= LanguageMenuCount) return "";
    return LanguageMenuNames[position];
}

int LanguageMenuPosition(int storedLanguage)
{
    // Tested before the range check because 10 and 11 lie outside the menu: 10 gives 2, while 9,
    // 12 or -1 fall through to 1.
    if (storedLanguage == 2 || storedLanguage == 10 || storedLanguage == 11) return 2;
    if (storedLanguage >= 0 && storedLanguage <= 8) return storedLanguage;
    return 1;
}

bool IsChineseLanguage(int language)
{
    return language == 1 || language == 2 || language == 10 || language == 11;
}

const char* const FontSizeItems[FontSizeItemCount] = {"8", "10", "12", "14", "16", "18", "20"};

int FontSizeItemOf(int fontSize)
{
    if (fontSize < 16 || fontSize > 16 + FontSizeItemCount - 1) return -1;
    return fontSize - 16;
}

int FontSizeOfItem(int item)
{
    if (item < 0) item = 0;
    if (item >= FontSizeItemCount) item = FontSizeItemCount - 1;
    return 16 + item;
}

std::int32_t ApplyNumberLimits(std::int32_t value, NumberLimits limits)
{
    if (value < limits.min) return limits.min;
    if (value > limits.max) return limits.max;
    return value;
}

bool IsAcceptedUrl(const std::string& text, UrlRule rule)
{
    if (rule == UrlRule::AnyText) return true;
    if (text.empty()) return rule == UrlRule::EmptyOrHttp;
    const std::string lower = ToLowerCopy(text);
    return StartsWith(lower, "http://") || StartsWith(lower, "https://");
}

void FillTextField(char (&field)[TextFieldSize], const std::string& stored)
{
    // At most 259 bytes fit, since the copy below includes the terminator. A field that already
    // holds text is left alone, so calling this again does not overwrite typing.
    if (field[0] != '\0' || stored.size() >= TextFieldSize) return;
    std::memcpy(field, stored.c_str(), stored.size() + 1);
}

bool ShouldStoreText(const char* field, bool edited, UrlRule rule)
{
    return edited && IsAcceptedUrl(field, rule);
}

float ListShare(float available, float windowWidth)
{
    // The negated comparison also catches NaN, which a plain "<= 0" would let through to the
    // division.
    if (!(windowWidth > 0.0f)) return 0.2f;
    // With 270 available in a window of 1000, the entry width is 250 and the share 0.25.
    const float share = static_cast<float>(ListEntryWidth(available)) / windowWidth;
    if (!(share >= 0.2f)) return 0.2f;
    return share > 0.8f ? 0.8f : share;
}

std::int32_t ListEntryWidth(float available)
{
    const float width = available - 20.0f;
    if (!(width > 0.0f)) return 0;
    return static_cast<std::int32_t>(width);
}
