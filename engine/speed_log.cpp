/*
 * Builds the report text line by line from a node's last measurements, with labels taken by number
 * from the language table. An empty exit IP selects a short form that leaves out upload, latency
 * and jitter values not above 0; otherwise a full form gives each measurement a line, with a
 * placeholder text where there is no value. A section on the test server and a one-line route
 * close both forms.
 */
#include "engine/speed_log.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "common/language_table.h"
#include "settings/app_settings.h"

namespace {

std::string Text(int number)
{
    return GetText(number);
}

// Three decimals: 12.5 becomes "12.500Mb/s".
std::string Speed(float megabits)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.3fMb/s", static_cast<double>(megabits));
    return buffer;
}

// A float latency in the "%f" form with "ms".
std::string Milliseconds(float value)
{
    char buffer[64];
    // "%f" means six decimals: 35.5 becomes "35.500000ms".
    std::snprintf(buffer, sizeof buffer, "%fms", static_cast<double>(value));
    return buffer;
}

// Server latencies are whole numbers and take this overload: 35 becomes "35ms".
std::string Milliseconds(std::int32_t value)
{
    return std::to_string(value) + "ms";
}

// Country, then region and city where each differs from the one before.
std::string Address(const LocationInfo& location)
{
    std::string text = location.country;
    // "Japan", "Tokyo", "Tokyo" gives "Japan Tokyo". An empty region after a country counts as
    // different and adds just its space.
    if (location.region != location.country) text += " " + location.region;
    if (location.city != location.region) text += " " + location.city;
    return text;
}

const char* const kRule = "-----------";

}  // namespace

std::string FormatSpeedLog(ProxyNode& node)
{
    AppSettings& settings = GetSettings();
    std::string localIp;
    {
        // Speed-test results on the engine's threads replace the address meanwhile.
        std::lock_guard<std::mutex> lock(settings.localLocationLock);
        // Only the IP is copied, so the lock is released before the text is built.
        localIp = settings.localLocation.ip;
    }
    const SpeedServer& server = node.speedServer;
    // The exit IP alone decides the form, and the choice is used again for the route at the end.
    const bool shortForm = node.location.ip.empty();
    std::string log = Text(194) + ": " + localIp + "\n";
    if (shortForm) {
        log += Text(116) + " " + Speed(server.downloadSpeed) + "\n";
        if (server.uploadSpeed > 0) log += Text(117) + " " + Speed(server.uploadSpeed) + "\n";
        // Both -1 (untested) and -2 (no response) fail this test, and then the jitter line and the
        // tick are skipped as well.
        if (node.latency > 0) {
            log += Text(121) + " " + Milliseconds(node.latency) + "\n";
            if (node.jitter > 0) log += Text(122) + " " + Milliseconds(node.jitter) + "\n";
            node.location.testTick = GetTickCount();
        }
    } else {
        // A direction switched off in the settings shows text 413 even when an older speed is
        // still stored; text 412 marks one that is enabled but has no speed above 0.
        auto measured = [](bool enabled, float speed) {
            if (!enabled) return "(" + Text(413) + ")";
            if (speed > 0) return Speed(speed);
            return "(" + Text(412) + ")";
        };
        log += std::string(kRule) + Text(361) + kRule + "\n";
        log += Text(193) + " " + node.location.ip + "\n";
        log += Text(116) + " " + measured(settings.speedtestdown != 0, server.downloadSpeed) + "\n";
        log += Text(117) + " " + measured(settings.speedtestup != 0, server.uploadSpeed) + "\n";
        // Text 126 replaces any latency not above 0, so untested and no response look the same
        // here.
        log += Text(121) + " " + (node.latency > 0 ? Milliseconds(node.latency) : Text(126)) + "\n";
        log += Text(122) + " " + (node.jitter > 0 ? Milliseconds(node.jitter) : Text(126)) + "\n";
        log += Text(362) + " " + Address(node.location) + "\n";
        log += Text(363) + " " + node.location.longitude + "\n";
        log += Text(364) + " " + node.location.latitude + "\n";
        log += Text(337) + " " + std::to_string(node.location.distance) + "KM\n";
    }
    log += std::string(kRule) + Text(322) + kRule + "\n";
    log += "IP " + server.location.ip + "\n";
    log += Text(362) + " " + Address(server.location) + "\n";
    log += Text(121) + " " + (server.latency > 0 ? Milliseconds(server.latency) : Text(126)) + "\n";
    log += Text(122) + " " + (server.jitter > 0 ? Milliseconds(server.jitter) : Text(126)) + "\n";
    // The short route has one stretch and uses the server's distance text. The full one has a stop
    // in between and uses the numeric distances of the node's location and the server's location.
    if (shortForm) {
        log += Text(16) + "--" + server.distance + "KM-->" + Text(322);
    } else {
        log += Text(16) + "--" + std::to_string(node.location.distance) + "KM-->" + Text(15) + "--" +
               std::to_string(server.location.distance) + "KM-->" + Text(322);
    }
    return log;
}
