#pragma once
// A click that closes a pop-up is the pop-up's whole click: the quick second press of a double
// click whose first press or release closed the pop-up would otherwise land on whatever lies
// under it (a column header sorts the table by that column). Such a press is eaten before any
// window sees it, for each mouse button on its own.
//
// One frame: HoldPopupClosingClick right after the library's NewFrame (eats a press that
// continues a closing click, forgets the closing click once the double-click time has passed or
// a new click starts), NotePopupClosingClick after its Render (a pop-up open at the frame's start
// and closed by its end, with a button pressed, held or released in that frame).

// What one button's press decides, in plain values.
struct PopupClickInput {
    bool armed = false;         // a pop-up closed with this button's click, not yet forgotten
    bool pressed = false;       // the button went down this frame
    int clickCount = 0;         // the library's count of quick clicks in one place, this press
    bool down = false;          // the button is held now
    bool doubleClickTimeOver = false;  // since the last press, longer than a double click takes
};

struct PopupClickDecision {
    bool eat = false;    // the press belongs to the closed pop-up: nobody else sees it
    bool armed = false;  // the closing click is still remembered
};

PopupClickDecision DecidePopupClick(const PopupClickInput& in);

void HoldPopupClosingClick();
void NotePopupClosingClick();
