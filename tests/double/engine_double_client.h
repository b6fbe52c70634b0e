/*
 * Resolves the double's extra exports from an already loaded library and wraps them in calls
 * taking C++ strings. The constructor looks up the pointers once and Ready tells whether the
 * needed ones were found; apart from HoldEvents, the wrappers call through their pointer
 * unchecked, so Ready must be true first. A test usually scripts answers or events, lets the code
 * under test call the library, waits for calls or events, then reads the record back as parsed
 * DoubleCall values. Script and record live in the double, so two clients of one module share
 * them.
 */
#pragma once
// Test-side access to the engine test double loaded by a binding: scripting and the record of
// calls, through the double's extra exports.
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/double/engine_double_api.h"

// One recorded call with its arguments kept as text in the library's order, so args[3] is the
// value that "{arg3}" stands for in a scripted event.
struct DoubleCall {
    std::string name;
    std::vector<std::string> args;
};

// Holds plain addresses into the module and no reference to it: the library must stay loaded for
// as long as the client is used.
class EngineDoubleClient {
public:
    // `module` is the binding's module handle (the loaded double).
    explicit EngineDoubleClient(void* module)
    {
        HMODULE handle = static_cast<HMODULE>(module);
        // A null module leaves every pointer null, so Ready returns false.
        if (handle == nullptr) return;
        reset_ = Get<DoubleResetFn>(handle, "DoubleReset");
        scriptAnswer_ = Get<DoubleScriptAnswerFn>(handle, "DoubleScriptAnswer");
        setDefaultAnswer_ = Get<DoubleSetDefaultAnswerFn>(handle, "DoubleSetDefaultAnswer");
        scriptEvent_ = Get<DoubleScriptEventFn>(handle, "DoubleScriptEvent");
        fireEvent_ = Get<DoubleFireEventFn>(handle, "DoubleFireEvent");
        pendingEvents_ = Get<DoublePendingEventsFn>(handle, "DoublePendingEvents");
        holdCalls_ = Get<DoubleHoldCallsFn>(handle, "DoubleHoldCalls");
        holdEvents_ = Get<DoubleHoldEventsFn>(handle, "DoubleHoldEvents");
        waitForCalls_ = Get<DoubleWaitForCallsFn>(handle, "DoubleWaitForCalls");
        copyCalls_ = Get<DoubleCopyCallsFn>(handle, "DoubleCopyCalls");
    }

    bool Ready() const
    {
        // holdEvents_ is left out because HoldEvents reports that missing export itself.
        return reset_ && scriptAnswer_ && setDefaultAnswer_ && scriptEvent_ && fireEvent_ &&
               pendingEvents_ && holdCalls_ && waitForCalls_ && copyCalls_;
    }

    void Reset() { reset_(); }
    void ScriptAnswer(const std::string& name, const std::string& answer)
    {
        scriptAnswer_(name.c_str(), answer.c_str());
    }
    void SetDefaultAnswer(const std::string& name, const std::string& answer)
    {
        setDefaultAnswer_(name.c_str(), answer.c_str());
    }
    // "{argN}" in index, data and payload takes argument N of the triggering call.
    void ScriptEvent(const std::string& trigger, int delayMs, int type, const std::string& index,
                     const std::string& data, const std::string& payload, void* buffer = nullptr,
                     int times = 0)
    {
        scriptEvent_(trigger.c_str(), delayMs, type, index.c_str(), data.c_str(), payload.c_str(),
                     buffer, times);
    }
    // The index is a number here, not text as in ScriptEvent, because no triggering call exists
    // whose arguments could fill a placeholder.
    void FireEvent(int delayMs, int type, int index, const std::string& data,
                   const std::string& payload, void* buffer = nullptr)
    {
        fireEvent_(delayMs, type, index, data.c_str(), payload.c_str(), buffer);
    }
    int PendingEvents() { return pendingEvents_(); }
    // Waits until every scheduled event has been delivered.
    bool WaitForEvents(int timeoutMs = 5000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // The event being delivered still counts, so zero means its callback has finished too.
        // Events kept back by HoldEvents also count, so waiting while they are held runs into the
        // time-out.
        while (pendingEvents_() > 0) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    // A held call is recorded before it blocks, so WaitForCalls can confirm its arrival; the
    // calling thread then stays blocked until a release or Reset.
    void Hold(const std::string& name, bool hold) { holdCalls_(name.c_str(), hold ? 1 : 0); }
    // Keeps scheduled events back until released; false when the double lacks the export.
    bool HoldEvents(bool hold)
    {
        if (holdEvents_ == nullptr) return false;
        holdEvents_(hold ? 1 : 0);
        return true;
    }
    // The count covers the whole record since the last Reset, not just calls made after this one
    // starts.
    bool WaitForCalls(const std::string& name, int count, int timeoutMs = 5000)
    {
        return waitForCalls_(name.c_str(), count, timeoutMs) != 0;
    }

    std::vector<DoubleCall> Calls()
    {
        // The first copy only asks for the length. Calls recorded before the second copy are
        // appended at the end, so the first `length` bytes still hold whole records.
        int length = copyCalls_(nullptr, 0);
        std::string text(static_cast<std::size_t>(length) + 1, '\0');
        copyCalls_(&text[0], length + 1);
        text.resize(static_cast<std::size_t>(length));
        std::vector<DoubleCall> calls;
        // Without this an empty record would parse as one call with an empty name.
        if (text.empty()) return calls;
        std::size_t start = 0;
        for (;;) {
            std::size_t end = text.find(DoubleRecordSeparator, start);
            std::string record = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
            DoubleCall call;
            std::size_t fieldStart = 0;
            bool first = true;
            for (;;) {
                std::size_t fieldEnd = record.find(DoubleFieldSeparator, fieldStart);
                // Empty fields are kept so that argument positions hold: a name followed by 0x1F,
                // "1" and 0x1F gives the arguments "1" and "".
                std::string field = record.substr(fieldStart, fieldEnd == std::string::npos ? std::string::npos : fieldEnd - fieldStart);
                if (first) call.name = field;
                else call.args.push_back(field);
                first = false;
                if (fieldEnd == std::string::npos) break;
                fieldStart = fieldEnd + 1;
            }
            calls.push_back(call);
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return calls;
    }

    std::vector<DoubleCall> CallsNamed(const std::string& name)
    {
        std::vector<DoubleCall> matching;
        for (DoubleCall& call : Calls())
            if (call.name == name) matching.push_back(call);
        return matching;
    }

    std::vector<std::string> CallNames()
    {
        std::vector<std::string> names;
        for (DoubleCall& call : Calls()) names.push_back(call.name);
        return names;
    }

private:
    template <typename Fn>
    static Fn Get(HMODULE module, const char* name)
    {
        // A missing export yields null, which Ready detects. Nothing checks Fn against the export,
        // so each name must be paired with its own type.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }

    DoubleResetFn reset_ = nullptr;
    DoubleScriptAnswerFn scriptAnswer_ = nullptr;
    DoubleSetDefaultAnswerFn setDefaultAnswer_ = nullptr;
    DoubleScriptEventFn scriptEvent_ = nullptr;
    DoubleFireEventFn fireEvent_ = nullptr;
    DoublePendingEventsFn pendingEvents_ = nullptr;
    DoubleHoldCallsFn holdCalls_ = nullptr;
    DoubleHoldEventsFn holdEvents_ = nullptr;
    DoubleWaitForCallsFn waitForCalls_ = nullptr;
    DoubleCopyCallsFn copyCalls_ = nullptr;
};
