/*
 * Decides, from plain values, what a settings row keeps after an edit. Nothing is stored here: the
 * caller passes the previous text, port or warned flag back in on each call, so results depend on
 * the arguments alone.
 */
#include "views/channel_edit_rules.h"

#include <algorithm>

#include "common/strings.h"

std::string CleanChannelName(const std::string& typed)
{
    std::string name = typed;
    std::replace(name.begin(), name.end(), ',', ' ');
    return name;
}

std::string AcceptBindHost(const std::string& kept, const std::string& typed)
{
    if (typed.empty() || typed == kept || IsIPv4Address(typed)) return typed;
    return kept;
}

bool IsLoopbackBindHost(const std::string& host)
{
    if (!IsIPv4Address(host)) return false;
    // IsIPv4Address allows leading zeros: "0127.0.0.1" is not a quad, "127.0.0.1" and
    // "127.1.2.3" are loopback.
    return host.compare(0, 4, "127.") == 0;
}

bool BindHostNeedsWarning(bool& warned, const std::string& host)
{
    if (host.empty()) return false;
    if (IsLoopbackBindHost(host)) {
        warned = false;
        return false;
    }
    // Read before the flag is set, so the first exposed host gives true and later ones give false
    // until a loopback host clears it.
    const bool warn = !warned;
    warned = true;
    return warn;
}

std::string PortBoxText(const std::string& text, std::int32_t port)
{
    if (text.empty() && port != 0) return std::to_string(port);
    return text;
}

bool IsUsablePort(std::int32_t port)
{
    return port >= 1 && port <= 65535;
}

PortEdit ApplyPortEdit(const std::string& before, const std::string& text, std::int32_t port)
{
    PortEdit edit;
    edit.port = port;
    const bool changed = !text.empty() && before != std::to_string(port);
    if (changed) {
        std::int32_t value = 0;
        // Five digits at most keep std::stoi in range: 99999 converts, then fails the port check.
        const bool digits = text.size() <= 5 && IsAllDigits(text);
        if (digits) value = std::stoi(text);
        if (digits && IsUsablePort(value)) {
            edit.port = value;
        } else {
            // Tests the incoming port: 8080 with "abc" reports once, then 0 stays silent.
            edit.formatError = port != 0;
            edit.port = 0;
        }
    } else if (text.empty() || text.size() >= 6) {
        edit.port = 0;
    }
    return edit;
}
