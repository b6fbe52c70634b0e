#pragma once
// Where a text drawn in a box of a given width breaks into lines. The interface library breaks
// only at blanks and after ASCII punctuation, so a run of Chinese, Japanese or Korean, which has
// no blanks, is cut wherever it overflows: a full stop alone on a line, an address cut in two.
// Here such a run breaks between any two of its characters, except that a closing mark never
// starts a line and an opening mark never ends one; other text breaks at blanks and after
// punctuation (not inside an address such as "127.0.0.1"), and a word wider than the box is cut
// where it must be. Plain values only.
#include <functional>
#include <string>

// The text with a line feed at every break (blanks at a break are dropped); its own line feeds
// stay. `advance` gives a character's width (a Unicode code point), in the unit of `width`.
std::string BreakIntoLines(const std::string& text, float width, const std::function<float(unsigned int)>& advance);
