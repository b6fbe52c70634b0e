/*
 * Turns the distance between two millisecond tick counts into a short text for tooltips.
 */
#include "views/time_ago.h"

#include "common/language_table.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "shell/shell_clock.h"

std::string FormatTimeAgo(std::uint32_t stamp, std::uint32_t now)
{
    // Dividing the unsigned difference by 1000 first keeps it inside the signed range; 90000 ticks
    // give 90 seconds, shown as 1.5 with text 169.
    const std::int32_t seconds = static_cast<std::int32_t>((now - stamp) / 1000u);
    char text[260];
    if (seconds < 60)
        ImFormatString(text, sizeof(text), "%d%s", seconds, GetText(168));
    else if (seconds < 3600)
        ImFormatString(text, sizeof(text), "%0.01f%s", static_cast<float>(seconds) / 60.0, GetText(169));
    else
        ImFormatString(text, sizeof(text), "%0.01f%s", static_cast<float>(seconds) / 3600.0, GetText(170));
    return text;
}

std::string FormatTimeAgo(std::uint32_t stamp)
{
    return FormatTimeAgo(stamp, ShellTicks());
}
