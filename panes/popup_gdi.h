#pragma once
// The GDI objects of the native pop-ups (brushes, pens, fonts) are made and released through
// these few calls, which count the objects alive: a leak shows as a count that grows with each
// opening or painting. GetGuiResources would tell the same for the whole process on Windows,
// but under Wine it answers 0, so the pop-ups keep their own count.
// Interface thread only, like the windows that use them.
#include <windows.h>

HBRUSH NewPopupBrush(COLORREF colour);
HPEN NewPopupPen(COLORREF colour);
HFONT NewPopupFont(const LOGFONTW& font);
// Releases an object made above; nothing for null.
void DeletePopupObject(HGDIOBJ object);
// The objects made above and not released yet.
int LivePopupObjects();
