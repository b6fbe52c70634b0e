#include "panes/popup_gdi.h"

#include <atomic>

namespace {

// Atomic only so that a test may read it from any thread; the pop-ups change it on the
// interface thread.
std::atomic<int> liveObjects{0};

template <typename Handle>
Handle Counted(Handle object)
{
    if (object != nullptr) ++liveObjects;
    return object;
}

}  // namespace

HBRUSH NewPopupBrush(COLORREF colour)
{
    return Counted(CreateSolidBrush(colour));
}

HPEN NewPopupPen(COLORREF colour)
{
    return Counted(CreatePen(PS_SOLID, 1, colour));
}

HFONT NewPopupFont(const LOGFONTW& font)
{
    return Counted(CreateFontIndirectW(&font));
}

void DeletePopupObject(HGDIOBJ object)
{
    if (object != nullptr && DeleteObject(object)) --liveObjects;
}

int LivePopupObjects()
{
    return liveObjects.load();
}
