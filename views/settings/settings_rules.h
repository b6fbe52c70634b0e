#pragma once
// What the settings pages decide, apart from the interface library: the page list, the share of
// the list column, the language and size menus, the limits of the number fields and which test
// URLs are stored. The pages draw; these take plain values, so each rule is tested as a table.
#include <cstdint>
#include <string>

// The nine languages the menus offer; a position is the LanguageId it selects.
constexpr int LanguageMenuCount = 9;
extern const char* const LanguageMenuNames[LanguageMenuCount];
// The name at a menu position; "" outside the list, so a stored language the menu does not
// offer never reads past it.
const char* LanguageMenuName(int position);
// The menu position shown for a stored language: Traditional Chinese for 2, 10 and 11, the
// language itself for 0 to 8, Simplified Chinese for anything else.
int LanguageMenuPosition(int storedLanguage);
// The languages that list only the built-in Chinese fonts (no font scan).
bool IsChineseLanguage(int language);

// The size menu: item n stands for a font of 16 + n pixels.
constexpr int FontSizeItemCount = 7;
extern const char* const FontSizeItems[FontSizeItemCount];
// The item shown for a font size; -1 (none shown) outside 16 to 22.
int FontSizeItemOf(int fontSize);
int FontSizeOfItem(int item);

// The range a number field enforces after a change made through its step buttons or typing;
// the drag field beside it has its own range, enforced only while dragging.
struct NumberLimits {
    std::int32_t min;
    std::int32_t max;
};
constexpr std::int32_t DragMinimum = 5;
constexpr std::int32_t IntervalDragMinimum = 600;
constexpr NumberLimits IntervalLimits{1, INT32_MAX};
constexpr NumberLimits CrawlerTimeOutLimits{1, 120};
constexpr NumberLimits CrawlerThreadLimits{1, 300};
constexpr NumberLimits CrawlerDepthLimits{1, 1000};
constexpr NumberLimits CrawlerMaxTotalLimits{1, 900000000};
constexpr NumberLimits VerifyTimeOutLimits{1, 200};
constexpr NumberLimits VerifyThreadLimits{1, 300};
constexpr NumberLimits SpeedTimeOutLimits{10, 120};
constexpr NumberLimits SpeedThreadLimits{1, 100};
std::int32_t ApplyNumberLimits(std::int32_t value, NumberLimits limits);

// How a page's URL field is checked before the stored text takes it.
enum class UrlRule {
    AnyText,          // stored as typed (the site list)
    EmptyOrHttp,      // empty, or "http://" / "https://" at the start in any case
    NonEmptyHttp,     // "http://" / "https://" at the start; an emptied field stores nothing
};
bool IsAcceptedUrl(const std::string& text, UrlRule rule);

// The fixed buffer a page edits a stored text through (260 bytes, as every record text).
constexpr std::size_t TextFieldSize = 260;
// Fills an empty field from the stored text when it fits; a longer stored text leaves the
// field empty (it is kept, not cut, until the user types a new one).
void FillTextField(char (&field)[TextFieldSize], const std::string& stored);
// Whether the stored text is to become the field's text this frame: only after the user edited
// the field and when the rule accepts it. A page that wrote back every frame would erase a
// stored text too long for the field on its first frame.
bool ShouldStoreText(const char* field, bool edited, UrlRule rule);

// The settings view's list column: the part of the window width it gets when the table is
// created, from the width available in the list cell, kept between 0.2 and 0.8.
float ListShare(float available, float windowWidth);
std::int32_t ListEntryWidth(float available);
