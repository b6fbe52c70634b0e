// Which presses belong to a pop-up that a click closed: the quick second press of that click,
// and every later quick one, never a press of its own.
#include <gtest/gtest.h>

#include "shell/popup_click.h"

namespace {

struct PopupClickCase {
    const char* what;
    PopupClickInput in;
    bool eat;
    bool armed;
};

TEST(PopupClickTest, EatsOnlyTheQuickPressesThatContinueTheClosingClick)
{
    //  armed  pressed  count  down  time over
    const PopupClickCase cases[] = {
        {"nothing closed: a double click is the user's", {false, true, 2, true, false}, false, false},
        {"second press of the closing click", {true, true, 2, true, false}, true, true},
        {"third press of the closing click", {true, true, 3, true, false}, true, true},
        {"a new click elsewhere or later", {true, true, 1, true, false}, false, false},
        {"the closing press still held", {true, false, 0, true, true}, false, true},
        {"released, still within a double click's time", {true, false, 0, false, false}, false, true},
        {"released and the double-click time over", {true, false, 0, false, true}, false, false},
    };
    for (const PopupClickCase& c : cases) {
        const PopupClickDecision out = DecidePopupClick(c.in);
        EXPECT_EQ(out.eat, c.eat) << c.what;
        EXPECT_EQ(out.armed, c.armed) << c.what;
    }
}

}  // namespace
