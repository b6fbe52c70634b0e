#pragma once
// The texts of the events the library sends through the program's callback. An event text is
// the request's six-field test tag followed by six result fields, all separated by 0x08;
// several texts may be joined by 0x07.
#include <string>

#include "engine/engine_exports.h"

namespace proxycore::net {

// Event types the library sends.
enum EventType : int {
    kEventNodeTestProgress = -13,
    kEventResultBatch = -11,
    kEventServerCheckProgress = -8,
    kEventVerifyUpdate = -1,
    kEventVerifyDone = 1,
    kEventSpeedDownload = 5,
    kEventSpeedUpload = 6,
    kEventSpeedTestResult = 7,
    kEventServerCheckResult = 8,
    kEventSubscriptionResult = 11,
    kEventSpeedProgress = 12,
    kEventLatencyResult = 13,
};

struct EventFields {
    std::string f6, f7, f8, f9, f10, f11;
};

// The tag as six fields (missing ones empty, extra ones dropped, separators inside fields
// removed) followed by the results.
std::string FormatEvent(const std::string& tag, const EventFields& fields);
// The tag normalised to exactly six fields.
std::string NormaliseTag(const std::string& tag);

// Calls the callback, if any, shielding the library from anything it throws.
void SendEvent(EngineEventCallback callback, int type, int index, const std::string& data,
               const std::string& payload, void* buffer = nullptr);

// A field value without the separators 0x07 and 0x08 (and without NUL).
std::string CleanField(const std::string& text);

}  // namespace proxycore::net
