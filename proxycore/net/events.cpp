/*
 * Builds the event texts and passes them to the program's callback. FormatEvent joins the
 * normalised tag and six cleaned results, which gives twelve fields with eleven separators between
 * them.
 */
#include "proxycore/net/events.h"

#include "proxycore/net/net_base.h"

namespace proxycore::net {

std::string CleanField(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // A separator becomes a space instead of vanishing, so the length stays the same.
        if (c == '\x07' || c == '\x08' || c == '\0') out.push_back(' ');
        else out.push_back(c);
    }
    return out;
}

std::string NormaliseTag(const std::string& tag) {
    std::vector<std::string> parts = Split(tag.substr(0, 1023), "\x08");
    // Two parts gain four empty ones; eight lose the last two.
    parts.resize(6);
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back('\x08');
        out += CleanField(parts[i]);
    }
    return out;
}

std::string FormatEvent(const std::string& tag, const EventFields& f) {
    std::string out = NormaliseTag(tag);
    for (const std::string* v : {&f.f6, &f.f7, &f.f8, &f.f9, &f.f10, &f.f11}) {
        out.push_back('\x08');
        out += CleanField(*v);
    }
    return out;
}

void SendEvent(EngineEventCallback callback, int type, int index, const std::string& data, const std::string& payload,
               void* buffer) {
    if (!callback) return;
    try {
        // The pointers lead into the caller's strings, so a callback that keeps a text must copy
        // it.
        callback(type, index, data.c_str(), payload.c_str(), static_cast<int>(payload.size()), buffer);
    } catch (...) {
    }
}

}  // namespace proxycore::net
