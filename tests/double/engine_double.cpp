// A stand-in for the proxy core library, built for tests only. It records every call, answers
// what a test scripted, and delivers scripted events from a thread of its own after a delay,
// never from inside the call, as the real library does.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "proxycore/export_guard.h"
#include "tests/double/engine_double_api.h"

namespace {

using Clock = std::chrono::steady_clock;

// One logged call. The arguments are kept as text in parameter order, so args[0] is the first
// parameter; in entry points that take a callback first, args[0] is the word "callback" or "null".
struct Call {
    std::string name;
    std::vector<std::string> args;
};

// A rule that stays in place until DoubleReset: each matching call to the trigger makes one
// Delivery from it, so several rules on one trigger all fire.
struct ScriptedEvent {
    std::string trigger;
    int delayMs = 0;
    int type = 0;
    // Templates that may hold {argN} placeholders, filled from the triggering call's arguments.
    // The index is text here for that reason and becomes a number only when the call is made.
    std::string index, data, payload;
    void* buffer = nullptr;
    int remaining = 0;  // calls still served; <= 0 for every call
};

// One event waiting for the dispatcher thread. Text and callback are settled when it is scheduled,
// so later calls or a later GoInit do not change it.
struct Delivery {
    Clock::time_point due;
    // Stamped by Schedule, so code that builds a Delivery need not set it.
    std::uint64_t generation = 0;
    EngineEventCallback callback = nullptr;
    int type = 0;
    int index = 0;
    std::string data, payload;
    void* buffer = nullptr;
};

// One lock for all state below; callbacks are never called while it is held.
std::mutex stateLock;
// Shared by four kinds of waiter: the dispatcher, held calls, DoubleReset and DoubleWaitForCalls.
// Every signal must therefore be notify_all, since notify_one could wake a waiter whose condition
// has not changed and leave the right one asleep.
std::condition_variable stateChanged;
std::vector<Call> calls;
// Answers used once each, in the order they were scripted. While a name has any left, they win
// over its default answer.
std::map<std::string, std::deque<std::string>> queuedAnswers;
std::map<std::string, std::string> defaultAnswers;
std::vector<ScriptedEvent> scriptedEvents;
// Entry points whose calls block inside Record before they return.
std::set<std::string> heldNames;
std::deque<Delivery> deliveries;  // kept in due order
// The callback from the latest GoInit. It receives events from calls that carry no callback of
// their own.
EngineEventCallback initCallback = nullptr;
// The latest non-null callback seen by any call, used when there is no init callback.
EngineEventCallback lastCallback = nullptr;
// Raised by each DoubleReset. It lets a blocked call notice that a reset took place even if its
// name has been held again since.
std::uint64_t generation = 0;
// True while the dispatcher is inside a callback with the lock released. DoubleReset waits on it
// and DoublePendingEvents counts it.
bool delivering = false;
bool eventsHeld = false;  // while set, due events wait (DoubleHoldEvents)
bool dispatcherStarted = false;
// Lets DoubleReset tell that it was called from inside a callback. Until a dispatcher exists it is
// the empty id, which no running thread has.
std::thread::id dispatcherId;


// Null becomes an empty string, so the call log cannot tell a null argument from an empty one.
std::string Text(const char* text) { return text != nullptr ? std::string(text) : std::string(); }
std::string Number(long long value) { return std::to_string(value); }
std::string Flag(bool value) { return value ? "1" : "0"; }
std::string CallbackText(EngineEventCallback callback) { return callback ? "callback" : "null"; }

// Replaces each {argN} with argument N, counting from 0. With args "a", "b", the pattern "x{arg1}"
// gives "xb" and "x{arg7}" gives "x", as a missing argument adds nothing. Inserted text goes
// straight to the output and is not scanned again, so an argument that itself contains {arg0}
// stays as it is.
std::string Substitute(const std::string& pattern, const std::vector<std::string>& args)
{
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern.compare(i, 4, "{arg") == 0) {
            std::size_t close = pattern.find('}', i);
            // At least one character must stand between "{arg" and the brace. In "{arg}" with i at
            // 0, close is 4, which is not above 4, so the text is copied as it stands.
            if (close != std::string::npos && close > i + 4) {
                std::string digits = pattern.substr(i + 4, close - i - 4);
                bool allDigits = digits.find_first_not_of("0123456789") == std::string::npos;
                // At most three digits, so the number is 999 or less and atoi cannot overflow.
                // Anything else falls through and is copied literally.
                if (allDigits && digits.size() < 4) {
                    std::size_t n = static_cast<std::size_t>(std::atoi(digits.c_str()));
                    if (n < args.size()) out += args[n];
                    i = close + 1;
                    continue;
                }
            }
        }
        // Only one character is copied, so a valid placeholder that starts later inside a
        // malformed one is still found.
        out += pattern[i++];
    }
    return out;
}

// Body of the one thread that runs callbacks, so events are delivered one at a time. It holds
// stateLock except while waiting and during a callback. A callback that blocks, for example in a
// held call, stops all later deliveries until it returns.
void DispatcherLoop()
{
    std::unique_lock<std::mutex> lock(stateLock);
    for (;;) {
        if (deliveries.empty() || eventsHeld) {
            // There is no predicate here: after any wake-up, spurious or not, the loop starts
            // again and checks the queue and the hold flag afresh.
            stateChanged.wait(lock);
            continue;
        }
        Clock::time_point due = deliveries.front().due;
        if (Clock::now() < due) {
            // Ends early when the state changes, so an event inserted ahead of this one, a hold or
            // a reset takes effect at once and not only when the old due time comes.
            stateChanged.wait_until(lock, due);
            continue;
        }
        // Copied out before the lock is released, because DoubleReset may clear the queue while
        // the callback runs.
        Delivery next = deliveries.front();
        deliveries.pop_front();
        // An event scheduled while no callback was known is dropped here, even if GoInit has
        // supplied one in the meantime.
        if (next.generation != generation || next.callback == nullptr) continue;
        // Set under the same lock as the removal from the queue, so there is no moment when an
        // event is neither queued nor marked as being delivered.
        delivering = true;
        // The callback may call entry points or Double functions, which take this non-recursive
        // mutex; holding it here would deadlock them.
        lock.unlock();
        // The text pointers belong to the local copy and die with this pass of the loop, so a
        // callback must copy what it wants to keep.
        next.callback(next.type, next.index, next.data.c_str(), next.payload.c_str(),
                      static_cast<int>(next.payload.size()), next.buffer);
        lock.lock();
        delivering = false;
        stateChanged.notify_all();
    }
}

// Called with stateLock held.
void Schedule(Delivery delivery)
{
    // The thread starts with the first event. It blocks on stateLock until the caller lets go, so
    // it sees the new delivery and dispatcherId already in place.
    if (!dispatcherStarted) {
        dispatcherStarted = true;
        std::thread dispatcher(DispatcherLoop);
        // Must be read before detach, after which the thread object no longer reports the id.
        dispatcherId = dispatcher.get_id();
        // The thread lives as long as the process; the library is never unloaded in tests.
        dispatcher.detach();
    }
    delivery.generation = generation;
    // Searched from the back: a new event is nearly always due last, and a burst of many
    // thousands must not cost a walk over the whole queue each.
    auto at = deliveries.end();
    while (at != deliveries.begin() && std::prev(at)->due > delivery.due) --at;
    deliveries.insert(at, std::move(delivery));
    stateChanged.notify_all();
}

// Records the call, schedules its events and returns its answer text.
const char* Record(const char* name, std::vector<std::string> args, EngineEventCallback callback)
{
    // The log entry, the events and the choice of answer all happen under one lock, so a
    // concurrent DoubleReset falls wholly before or wholly after them.
    std::unique_lock<std::mutex> lock(stateLock);
    // Updated before the events are built, so the fallback below already knows this call's
    // callback.
    if (callback != nullptr) lastCallback = callback;
    // Logged before any hold takes effect, so a test can hold a name, wait with DoubleWaitForCalls
    // until the call has arrived, and then act while it is still blocked.
    calls.push_back(Call{name, args});
    stateChanged.notify_all();

    for (ScriptedEvent& event : scriptedEvents) {
        // A negative count marks a rule that is used up; zero means it has no limit.
        if (event.trigger != name || event.remaining < 0) continue;
        Delivery delivery;
        // The delay runs from the start of the call, not from its return. If the call is held, its
        // events can arrive before it returns.
        delivery.due = Clock::now() + std::chrono::milliseconds(event.delayMs);
        // The call's own callback comes first, then the one from GoInit, then the last one seen.
        delivery.callback = callback != nullptr ? callback : (initCallback ? initCallback : lastCallback);
        delivery.type = event.type;
        // An empty or non-numeric result gives index 0.
        delivery.index = std::atoi(Substitute(event.index, args).c_str());
        delivery.data = Substitute(event.data, args);
        delivery.payload = Substitute(event.payload, args);
        delivery.buffer = event.buffer;
        Schedule(std::move(delivery));
        // A limited rule goes to -1 and not to 0, because 0 would make it unlimited. With 2 left,
        // the first call leaves 1 and the second leaves -1.
        if (event.remaining > 0 && --event.remaining == 0) event.remaining = -1;
    }

    std::string answer;
    auto queued = queuedAnswers.find(name);
    // The queue entry stays in the map after its last answer is taken, hence the check for an
    // empty one. With "1" and "2" queued and a default of "0", calls get 1, 2, 0, 0 and so on;
    // with no default the answer is empty.
    if (queued != queuedAnswers.end() && !queued->second.empty()) {
        answer = queued->second.front();
        queued->second.pop_front();
    } else {
        auto fallback = defaultAnswers.find(name);
        if (fallback != defaultAnswers.end()) answer = fallback->second;
    }

    std::uint64_t heldGeneration = generation;
    // Waits while the name is held. The generation test covers a reset followed at once by a new
    // hold of the same name: this older call must still leave. Its answer was picked before the
    // wait, so scripting done during the hold does not alter it.
    stateChanged.wait(lock, [&] { return heldNames.count(name) == 0 || generation != heldGeneration; });
    lock.unlock();
    // Valid for the calling thread until its next call, as the library's own answers are.
    std::string& text = proxycore::ThreadAnswer();
    text = answer;
    return text.c_str();
}

// Unscripted calls have an empty answer, which atoi turns into 0.
int AnswerNumber(const char* answer) { return std::atoi(answer); }
bool AnswerFlag(const char* answer) { return std::atoi(answer) != 0; }
// The library accepts every link it can read: unless a test scripts "0", the double accepts too.
bool AcceptedUnlessScripted(const char* answer) { return answer[0] == '\0' || AnswerFlag(answer); }

}  // namespace

extern "C" {

// ---- Scripting ----------------------------------------------------------------------------

void CORVO_CDECL DoubleReset()
{
    std::unique_lock<std::mutex> lock(stateLock);
    ++generation;
    calls.clear();
    queuedAnswers.clear();
    defaultAnswers.clear();
    scriptedEvents.clear();
    heldNames.clear();
    deliveries.clear();
    eventsHeld = false;
    initCallback = nullptr;
    lastCallback = nullptr;
    // Has to come before the wait below: the running callback may itself be blocked in a held
    // call, and must be woken before it can finish.
    stateChanged.notify_all();
    // From inside a callback the wait is skipped, since only this same thread can clear the flag
    // and it would wait for itself forever.
    if (std::this_thread::get_id() != dispatcherId) stateChanged.wait(lock, [] { return !delivering; });
}

// Adds one answer for one future call. Functions that return nothing use up queued answers too, as
// they also go through Record.
void CORVO_CDECL DoubleScriptAnswer(const char* name, const char* answer)
{
    std::lock_guard<std::mutex> lock(stateLock);
    queuedAnswers[Text(name)].push_back(Text(answer));
}

// Replaces any earlier default for the name and leaves queued answers untouched.
void CORVO_CDECL DoubleSetDefaultAnswer(const char* name, const char* answer)
{
    std::lock_guard<std::mutex> lock(stateLock);
    defaultAnswers[Text(name)] = Text(answer);
}

// Affects later calls only. The buffer is kept as a bare pointer and passed on to the callback, so
// its memory must outlive every delivery that will use it.
void CORVO_CDECL DoubleScriptEvent(const char* trigger, int delayMs, int type, const char* index,
                                   const char* data, const char* payload, void* buffer, int times)
{
    std::lock_guard<std::mutex> lock(stateLock);
    ScriptedEvent event;
    event.trigger = Text(trigger);
    event.delayMs = delayMs < 0 ? 0 : delayMs;
    event.type = type;
    event.index = Text(index);
    event.data = Text(data);
    event.payload = Text(payload);
    event.buffer = buffer;
    // Negative counts are turned into 0, unlimited, so they are not taken for the used-up mark. A
    // value of 3 serves three calls.
    event.remaining = times > 0 ? times : 0;
    scriptedEvents.push_back(event);
}

// Queues an event without any call to trigger it. The texts are used as given, with no
// placeholders filled in, and a callback must already have been seen by GoInit or another call, or
// the event is dropped when due.
void CORVO_CDECL DoubleFireEvent(int delayMs, int type, int index, const char* data,
                                 const char* payload, void* buffer)
{
    std::lock_guard<std::mutex> lock(stateLock);
    Delivery delivery;
    delivery.due = Clock::now() + std::chrono::milliseconds(delayMs < 0 ? 0 : delayMs);
    delivery.callback = initCallback ? initCallback : lastCallback;
    delivery.type = type;
    delivery.index = index;
    delivery.data = Text(data);
    delivery.payload = Text(payload);
    delivery.buffer = buffer;
    Schedule(std::move(delivery));
}

// Zero means that nothing is queued and no callback is running. Events kept back by
// DoubleHoldEvents are counted, and a callback that asks will count itself.
int CORVO_CDECL DoublePendingEvents()
{
    std::lock_guard<std::mutex> lock(stateLock);
    return static_cast<int>(deliveries.size()) + (delivering ? 1 : 0);
}

// Holds or releases calls by exact name; an empty name does not stand for all of them. Holds do
// not add up, so one release undoes any number of holds.
void CORVO_CDECL DoubleHoldCalls(const char* name, int hold)
{
    std::lock_guard<std::mutex> lock(stateLock);
    if (hold) heldNames.insert(Text(name));
    else heldNames.erase(Text(name));
    stateChanged.notify_all();
}

// Does not interrupt a callback already running. Due times go on passing during the hold, so on
// release the overdue events are delivered one after another in due order.
void CORVO_CDECL DoubleHoldEvents(int hold)
{
    std::lock_guard<std::mutex> lock(stateLock);
    eventsHeld = hold != 0;
    stateChanged.notify_all();
}

// Counts all calls logged since the last reset, not just those made after the wait starts, and
// returns 1 at once if there are enough. A null or empty name matches every call. On timeout it
// returns 0.
int CORVO_CDECL DoubleWaitForCalls(const char* name, int count, int timeoutMs)
{
    std::string wanted = Text(name);
    // Reads the log without locking, so it may run only inside wait_for, which holds stateLock
    // whenever it evaluates it.
    auto enough = [&] {
        int seen = 0;
        for (const Call& call : calls)
            if (wanted.empty() || call.name == wanted) ++seen;
        return seen >= count;
    };
    std::unique_lock<std::mutex> lock(stateLock);
    return stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), enough) ? 1 : 0;
}

// Writes the log as text and returns its full length without the terminator, even when the buffer
// is too small. A first call with a null buffer thus gives the size needed, less one, though the
// log may grow before the second call.
int CORVO_CDECL DoubleCopyCalls(char* buffer, int size)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        for (const Call& call : calls) {
            if (!text.empty()) text += DoubleRecordSeparator;
            text += call.name;
            for (const std::string& arg : call.args) {
                // Written before every argument, empty ones included, so field positions stay
                // fixed. A call without arguments is just its name.
                text += DoubleFieldSeparator;
                text += arg;
            }
        }
    }
    if (buffer != nullptr && size > 0) {
        // Leaves room for the terminator: with 10 characters of text and size 5, 4 are copied,
        // buffer[4] is set to zero and 10 is returned.
        std::size_t n = text.size() < static_cast<std::size_t>(size - 1) ? text.size() : static_cast<std::size_t>(size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    }
    return static_cast<int>(text.size());
}

// ---- The library's entry points -----------------------------------------------------------

void CORVO_CDECL GoUpdateIP(EngineFlag flag) { Record("GoUpdateIP", {Flag(flag)}, nullptr); }
void CORVO_CDECL GoUpdateSpeed(EngineFlag flag) { Record("GoUpdateSpeed", {Flag(flag)}, nullptr); }
void CORVO_CDECL GoSetModel(EngineFlag flag) { Record("GoSetModel", {Flag(flag)}, nullptr); }

void CORVO_CDECL GoInit(EngineText access, EngineText dataFolder, EngineEventCallback callback)
{
    {
        std::lock_guard<std::mutex> lock(stateLock);
        // Stored before Record, which may block if GoInit is held; other calls made in the
        // meantime already send their events to this callback.
        initCallback = callback;
    }
    Record("GoInit", {Text(access), Text(dataFolder), CallbackText(callback)}, callback);
}

void CORVO_CDECL GoSetGFW(EngineText path) { Record("GoSetGFW", {Text(path)}, nullptr); }
// Leaves the init callback in place, so events can still be delivered after a release.
void CORVO_CDECL GoRelease() { Record("GoRelease", {}, nullptr); }
int CORVO_CDECL GoNumGoroutine() { return AnswerNumber(Record("GoNumGoroutine", {}, nullptr)); }

// Returns 0 unless an answer is scripted, so a test that needs a usable port must supply one;
// firstPort is only logged.
int CORVO_CDECL GoGetPort(EngineText host, int firstPort)
{
    return AnswerNumber(Record("GoGetPort", {Text(host), Number(firstPort)}, nullptr));
}

EngineText CORVO_CDECL GoAddChannel(EngineText access, EngineText key, EngineText t1, EngineText t2,
                                    int n1, int n2, int n3, int n4)
{
    return Record("GoAddChannel", {Text(access), Text(key), Text(t1), Text(t2), Number(n1),
                                   Number(n2), Number(n3), Number(n4)}, nullptr);
}

EngineText CORVO_CDECL GoCreatexrayClashInstance(EngineText links, EngineText key, EngineFlag flag,
                                                 EngineText t1, EngineText t2, int mode)
{
    return Record("GoCreatexrayClashInstance",
                  {Text(links), Text(key), Flag(flag), Text(t1), Text(t2), Number(mode)}, nullptr);
}

void CORVO_CDECL GoDelChannel(EngineText key) { Record("GoDelChannel", {Text(key)}, nullptr); }
void CORVO_CDECL GoStopxray(EngineText key) { Record("GoStopxray", {Text(key)}, nullptr); }

EngineFlag CORVO_CDECL GoActiveChannelProxy(EngineText key, EngineText link)
{
    return AcceptedUnlessScripted(Record("GoActiveChannelProxy", {Text(key), Text(link)}, nullptr));
}

EngineFlag CORVO_CDECL GoActivexrayProxy(EngineText key, EngineText link)
{
    return AcceptedUnlessScripted(Record("GoActivexrayProxy", {Text(key), Text(link)}, nullptr));
}

EngineText CORVO_CDECL GoAddChannelProxy(EngineText key, EngineText link)
{
    return Record("GoAddChannelProxy", {Text(key), Text(link)}, nullptr);
}

void CORVO_CDECL GoAddxrayProxy(EngineText key, EngineText link)
{
    Record("GoAddxrayProxy", {Text(key), Text(link)}, nullptr);
}

void CORVO_CDECL GoDeleteProxy(EngineText key, EngineText link)
{
    Record("GoDeleteProxy", {Text(key), Text(link)}, nullptr);
}

void CORVO_CDECL GoDelxrayProxy(EngineText key, EngineText link)
{
    Record("GoDelxrayProxy", {Text(key), Text(link)}, nullptr);
}

void CORVO_CDECL GoClearProxy(EngineText key) { Record("GoClearProxy", {Text(key)}, nullptr); }

void CORVO_CDECL GoStartSelect(EngineText key, int seconds)
{
    Record("GoStartSelect", {Text(key), Number(seconds)}, nullptr);
}

void CORVO_CDECL GoSetInterval(int seconds) { Record("GoSetInterval", {Number(seconds)}, nullptr); }
void CORVO_CDECL GoSetSpeedInterval(int seconds) { Record("GoSetSpeedInterval", {Number(seconds)}, nullptr); }

void CORVO_CDECL GoSetChannelAutoMode(EngineText key, int mode)
{
    Record("GoSetChannelAutoMode", {Text(key), Number(mode)}, nullptr);
}

void CORVO_CDECL GoSetxrayAutoMode(EngineText key, int mode)
{
    Record("GoSetxrayAutoMode", {Text(key), Number(mode)}, nullptr);
}

void CORVO_CDECL GoSetChannelProxyMode(EngineText key, int mode)
{
    Record("GoSetChannelProxyMode", {Text(key), Number(mode)}, nullptr);
}

EngineText CORVO_CDECL GoGetActiveChannelIP(EngineText key, int number)
{
    return Record("GoGetActiveChannelIP", {Text(key), Number(number)}, nullptr);
}

EngineText CORVO_CDECL GoTempChannel(EngineText access, EngineText text, EngineText link, int n1, int n2)
{
    return Record("GoTempChannel", {Text(access), Text(text), Text(link), Number(n1), Number(n2)}, nullptr);
}

EngineText CORVO_CDECL GoTunnelSnapshot(EngineText key) { return Record("GoTunnelSnapshot", {Text(key)}, nullptr); }

EngineText CORVO_CDECL GoGetChannelActiveHost(EngineText key)
{
    return Record("GoGetChannelActiveHost", {Text(key)}, nullptr);
}

EngineText CORVO_CDECL GoGetLocalIP() { return Record("GoGetLocalIP", {}, nullptr); }

EngineText CORVO_CDECL GoFastVerify(EngineEventCallback callback, int number, EngineText tag, int index,
                                    EngineText link, EngineText url, int n2, int timeout,
                                    EngineFlag flag, EngineFlag fragment)
{
    return Record("GoFastVerify", {CallbackText(callback), Number(number), Text(tag), Number(index),
                                   Text(link), Text(url), Number(n2), Number(timeout), Flag(flag),
                                   Flag(fragment)}, callback);
}

// The argument order differs from GoFastVerify: the index is {arg2} here but {arg3} there, so
// event templates cannot be shared between the two.
void CORVO_CDECL GoAddFastVerify(EngineEventCallback callback, EngineText tag, int index, EngineText link,
                                 EngineText url, int threads, int timeout, int number, EngineFlag flag,
                                 EngineFlag fragment)
{
    Record("GoAddFastVerify", {CallbackText(callback), Text(tag), Number(index), Text(link), Text(url),
                               Number(threads), Number(timeout), Number(number), Flag(flag),
                               Flag(fragment)}, callback);
}

int CORVO_CDECL GoTestlatency(EngineEventCallback callback, int number, EngineText tag, int index,
                              EngineText link, int timeout)
{
    return AnswerNumber(Record("GoTestlatency", {CallbackText(callback), Number(number), Text(tag),
                                                 Number(index), Text(link), Number(timeout)}, callback));
}

EngineText CORVO_CDECL GoTestProxySpeed(EngineEventCallback callback, int number, EngineText tag,
                                        int index, EngineText link, EngineText ip, int timeout,
                                        EngineText url, int mode)
{
    return Record("GoTestProxySpeed", {CallbackText(callback), Number(number), Text(tag), Number(index),
                                       Text(link), Text(ip), Number(timeout), Text(url), Number(mode)},
                  callback);
}

EngineText CORVO_CDECL GoSpeedByxray(EngineEventCallback callback, int number, EngineText key, int index,
                                     EngineText tag, EngineText link, EngineText url, EngineText t1,
                                     EngineText t2)
{
    return Record("GoSpeedByxray", {CallbackText(callback), Number(number), Text(key), Number(index),
                                    Text(tag), Text(link), Text(url), Text(t1), Text(t2)}, callback);
}

// Only logged: events already queued by test calls are still delivered, and held calls stay
// blocked.
void CORVO_CDECL GoTestStop() { Record("GoTestStop", {}, nullptr); }

std::int64_t CORVO_CDECL GoCheckSpeedsite(EngineEventCallback callback, int number, EngineText progressName,
                                          int serverIndex, EngineText url, EngineText last)
{
    const char* answer = Record("GoCheckSpeedsite", {CallbackText(callback), Number(number),
                                                     Text(progressName), Number(serverIndex),
                                                     Text(url), Text(last)}, callback);
    // Parsed as 64 bits, unlike the int answers, so a scripted "5000000000" comes back whole. An
    // empty answer gives 0.
    return std::strtoll(answer, nullptr, 10);
}

EngineText CORVO_CDECL GoGetServers() { return Record("GoGetServers", {}, nullptr); }
void CORVO_CDECL GoImportServer(EngineText list) { Record("GoImportServer", {Text(list)}, nullptr); }

void CORVO_CDECL GoReplaceServer(EngineText url, EngineText json)
{
    Record("GoReplaceServer", {Text(url), Text(json)}, nullptr);
}

void CORVO_CDECL GoDeleteServer(EngineText url) { Record("GoDeleteServer", {Text(url)}, nullptr); }

int CORVO_CDECL GoRedownload(EngineEventCallback callback, int number, EngineText text)
{
    return AnswerNumber(Record("GoRedownload", {CallbackText(callback), Number(number), Text(text)}, callback));
}

EngineText CORVO_CDECL GoGetSubscribe(EngineEventCallback callback, int number, EngineText text,
                                      EngineText channelId, int index, EngineText url, EngineText proxy,
                                      EngineText text2, int n2, int timeout)
{
    return Record("GoGetSubscribe", {CallbackText(callback), Number(number), Text(text), Text(channelId),
                                     Number(index), Text(url), Text(proxy), Text(text2), Number(n2),
                                     Number(timeout)}, callback);
}

EngineText CORVO_CDECL GoExtracter(EngineText text, EngineText text2, int number)
{
    return Record("GoExtracter", {Text(text), Text(text2), Number(number)}, nullptr);
}

EngineText CORVO_CDECL GoGetproxymap(EngineText text) { return Record("GoGetproxymap", {Text(text)}, nullptr); }
EngineText CORVO_CDECL GoGetmapstr(EngineText link) { return Record("GoGetmapstr", {Text(link)}, nullptr); }
EngineText CORVO_CDECL GoGetHostIPInfo(EngineText host) { return Record("GoGetHostIPInfo", {Text(host)}, nullptr); }

int CORVO_CDECL GoGetIPDistance(EngineText ip, EngineText text)
{
    return AnswerNumber(Record("GoGetIPDistance", {Text(ip), Text(text)}, nullptr));
}

// Eighteen arguments are logged, so templates need two digits for the later ones: the flag is
// {arg11} and n10 is {arg17}.
EngineText CORVO_CDECL GoCrawleUrl(EngineEventCallback callback, int n1, EngineText t1, EngineText t2, int n2,
                                   EngineText t3, EngineText t4, EngineText t5, EngineText t6, int n3, int n4,
                                   EngineFlag flag, int n5, int n6, int n7, int n8, int n9, int n10)
{
    return Record("GoCrawleUrl", {CallbackText(callback), Number(n1), Text(t1), Text(t2), Number(n2),
                                  Text(t3), Text(t4), Text(t5), Text(t6), Number(n3), Number(n4),
                                  Flag(flag), Number(n5), Number(n6), Number(n7), Number(n8),
                                  Number(n9), Number(n10)}, callback);
}

EngineFlag CORVO_CDECL GoCrawlerIsRuning() { return AnswerFlag(Record("GoCrawlerIsRuning", {}, nullptr)); }
// Not tied to GoCrawlerPause: it returns false until a test scripts a non-zero answer, whatever
// was passed there.
EngineFlag CORVO_CDECL GoCrawlerIsPause() { return AnswerFlag(Record("GoCrawlerIsPause", {}, nullptr)); }
void CORVO_CDECL GoCrawlerPause(EngineFlag pause) { Record("GoCrawlerPause", {Flag(pause)}, nullptr); }
void CORVO_CDECL GoCrawlerStop() { Record("GoCrawlerStop", {}, nullptr); }
EngineText CORVO_CDECL GoGetfinishedurls() { return Record("GoGetfinishedurls", {}, nullptr); }

EngineText CORVO_CDECL GoDownloadGFW(EngineText t1, EngineText t2)
{
    return Record("GoDownloadGFW", {Text(t1), Text(t2)}, nullptr);
}

EngineText CORVO_CDECL GoGetRulelist() { return Record("GoGetRulelist", {}, nullptr); }
void CORVO_CDECL GoAddRule(EngineText t1, EngineText t2) { Record("GoAddRule", {Text(t1), Text(t2)}, nullptr); }

void CORVO_CDECL GoEditRule(int index, EngineText t1, EngineText t2)
{
    Record("GoEditRule", {Number(index), Text(t1), Text(t2)}, nullptr);
}

void CORVO_CDECL GoDelRule(int index, EngineText t1) { Record("GoDelRule", {Number(index), Text(t1)}, nullptr); }
EngineText CORVO_CDECL GoJsonToUrl(EngineText json) { return Record("GoJsonToUrl", {Text(json)}, nullptr); }
EngineText CORVO_CDECL GoProxyToUrl(EngineText text) { return Record("GoProxyToUrl", {Text(text)}, nullptr); }
EngineText CORVO_CDECL GoProxyToJson(EngineText text) { return Record("GoProxyToJson", {Text(text)}, nullptr); }

EngineText CORVO_CDECL GoToSingbox(EngineText t1, EngineText t2, EngineText t3, EngineText t4, EngineText t5,
                                   EngineText t6)
{
    return Record("GoToSingbox", {Text(t1), Text(t2), Text(t3), Text(t4), Text(t5), Text(t6)}, nullptr);
}

EngineText CORVO_CDECL GoToClash(EngineText t1, EngineText t2, EngineText t3, EngineText t4, EngineText t5,
                                 EngineText t6)
{
    return Record("GoToClash", {Text(t1), Text(t2), Text(t3), Text(t4), Text(t5), Text(t6)}, nullptr);
}

EngineText CORVO_CDECL GoCreateConfigFile(EngineText t1, EngineText t2, EngineFlag flag, EngineText t3)
{
    return Record("GoCreateConfigFile", {Text(t1), Text(t2), Flag(flag), Text(t3)}, nullptr);
}

EngineText CORVO_CDECL GoRandUserAgent() { return Record("GoRandUserAgent", {}, nullptr); }
EngineText CORVO_CDECL GoPathEscape(EngineText text) { return Record("GoPathEscape", {Text(text)}, nullptr); }

void CORVO_CDECL GoDownloader(EngineText url, EngineText path)
{
    Record("GoDownloader", {Text(url), Text(path)}, nullptr);
}

int CORVO_CDECL GoDownloadFile(EngineText url, EngineText path, int flags)
{
    return AnswerNumber(Record("GoDownloadFile", {Text(url), Text(path), Number(flags)}, nullptr));
}

void CORVO_CDECL GoDownloadStop(EngineText path) { Record("GoDownloadStop", {Text(path)}, nullptr); }

// Takes no callback, so events scripted on it go to the init callback or, failing that, the last
// one seen. In templates the url is {arg5} and the body {arg10}.
EngineText CORVO_CDECL GoPostOrGet(int n1, int n2, EngineText t1, EngineText t2, int n3, EngineText url,
                                   EngineText method, EngineText t3, EngineText head, EngineText t5,
                                   EngineText body, int timeout, int n4, int n5)
{
    return Record("GoPostOrGet", {Number(n1), Number(n2), Text(t1), Text(t2), Number(n3), Text(url),
                                  Text(method), Text(t3), Text(head), Text(t5), Text(body),
                                  Number(timeout), Number(n4), Number(n5)}, nullptr);
}

}  // extern "C"

// The double must match the binding's view of every signature it exports.
#define CORVO_DOUBLE_SIGNATURE(name) \
    static_assert(std::is_same<decltype(&name), name##Fn>::value, #name " signature");
// Each use compares the function's pointer type with the matching Fn type, so a changed parameter
// or return type stops the build with the function's name in the message. A new entry point is
// checked only once it is added to this list. The macro brings its own semicolon, so none is
// needed between uses.
CORVO_DOUBLE_SIGNATURE(GoUpdateIP) CORVO_DOUBLE_SIGNATURE(GoUpdateSpeed) CORVO_DOUBLE_SIGNATURE(GoSetModel)
CORVO_DOUBLE_SIGNATURE(GoInit) CORVO_DOUBLE_SIGNATURE(GoSetGFW) CORVO_DOUBLE_SIGNATURE(GoRelease)
CORVO_DOUBLE_SIGNATURE(GoNumGoroutine) CORVO_DOUBLE_SIGNATURE(GoGetPort) CORVO_DOUBLE_SIGNATURE(GoAddChannel)
CORVO_DOUBLE_SIGNATURE(GoCreatexrayClashInstance) CORVO_DOUBLE_SIGNATURE(GoDelChannel)
CORVO_DOUBLE_SIGNATURE(GoStopxray) CORVO_DOUBLE_SIGNATURE(GoActiveChannelProxy)
CORVO_DOUBLE_SIGNATURE(GoActivexrayProxy) CORVO_DOUBLE_SIGNATURE(GoAddChannelProxy)
CORVO_DOUBLE_SIGNATURE(GoAddxrayProxy) CORVO_DOUBLE_SIGNATURE(GoDeleteProxy)
CORVO_DOUBLE_SIGNATURE(GoDelxrayProxy) CORVO_DOUBLE_SIGNATURE(GoClearProxy)
CORVO_DOUBLE_SIGNATURE(GoStartSelect) CORVO_DOUBLE_SIGNATURE(GoSetInterval)
CORVO_DOUBLE_SIGNATURE(GoSetSpeedInterval) CORVO_DOUBLE_SIGNATURE(GoSetChannelAutoMode)
CORVO_DOUBLE_SIGNATURE(GoSetxrayAutoMode) CORVO_DOUBLE_SIGNATURE(GoSetChannelProxyMode)
CORVO_DOUBLE_SIGNATURE(GoGetActiveChannelIP) CORVO_DOUBLE_SIGNATURE(GoTempChannel)
CORVO_DOUBLE_SIGNATURE(GoTunnelSnapshot) CORVO_DOUBLE_SIGNATURE(GoGetChannelActiveHost)
CORVO_DOUBLE_SIGNATURE(GoGetLocalIP) CORVO_DOUBLE_SIGNATURE(GoFastVerify)
CORVO_DOUBLE_SIGNATURE(GoAddFastVerify) CORVO_DOUBLE_SIGNATURE(GoTestlatency)
CORVO_DOUBLE_SIGNATURE(GoTestProxySpeed) CORVO_DOUBLE_SIGNATURE(GoSpeedByxray)
CORVO_DOUBLE_SIGNATURE(GoTestStop) CORVO_DOUBLE_SIGNATURE(GoCheckSpeedsite)
CORVO_DOUBLE_SIGNATURE(GoGetServers) CORVO_DOUBLE_SIGNATURE(GoImportServer)
CORVO_DOUBLE_SIGNATURE(GoReplaceServer) CORVO_DOUBLE_SIGNATURE(GoDeleteServer)
CORVO_DOUBLE_SIGNATURE(GoRedownload) CORVO_DOUBLE_SIGNATURE(GoGetSubscribe)
CORVO_DOUBLE_SIGNATURE(GoExtracter) CORVO_DOUBLE_SIGNATURE(GoGetproxymap) CORVO_DOUBLE_SIGNATURE(GoGetmapstr)
CORVO_DOUBLE_SIGNATURE(GoGetHostIPInfo) CORVO_DOUBLE_SIGNATURE(GoGetIPDistance)
CORVO_DOUBLE_SIGNATURE(GoCrawleUrl) CORVO_DOUBLE_SIGNATURE(GoCrawlerIsRuning)
CORVO_DOUBLE_SIGNATURE(GoCrawlerIsPause) CORVO_DOUBLE_SIGNATURE(GoCrawlerPause)
CORVO_DOUBLE_SIGNATURE(GoCrawlerStop) CORVO_DOUBLE_SIGNATURE(GoGetfinishedurls)
CORVO_DOUBLE_SIGNATURE(GoDownloadGFW) CORVO_DOUBLE_SIGNATURE(GoGetRulelist) CORVO_DOUBLE_SIGNATURE(GoAddRule)
CORVO_DOUBLE_SIGNATURE(GoEditRule) CORVO_DOUBLE_SIGNATURE(GoDelRule) CORVO_DOUBLE_SIGNATURE(GoJsonToUrl)
CORVO_DOUBLE_SIGNATURE(GoProxyToUrl) CORVO_DOUBLE_SIGNATURE(GoProxyToJson) CORVO_DOUBLE_SIGNATURE(GoToSingbox)
CORVO_DOUBLE_SIGNATURE(GoToClash) CORVO_DOUBLE_SIGNATURE(GoCreateConfigFile)
CORVO_DOUBLE_SIGNATURE(GoRandUserAgent) CORVO_DOUBLE_SIGNATURE(GoPathEscape)
CORVO_DOUBLE_SIGNATURE(GoDownloader) CORVO_DOUBLE_SIGNATURE(GoPostOrGet)
CORVO_DOUBLE_SIGNATURE(GoDownloadFile) CORVO_DOUBLE_SIGNATURE(GoDownloadStop)
