#pragma once
// The scripting exports of the engine test double, reached by tests through GetProcAddress on
// the loaded library. Names of Go* calls are the library's export names.
#include "engine/engine_exports.h"

extern "C" {
// Forgets every recorded call, scripted answer, held name and scripted event; events not yet
// delivered are dropped, and one being delivered is waited for.
using DoubleResetFn = void(CORVO_CDECL*)();
// Queues one answer for the next call of `name` (texts as given; numbers and flags parsed
// from the text). Queued answers are used in order, then the default answer.
using DoubleScriptAnswerFn = void(CORVO_CDECL*)(const char* name, const char* answer);
// The answer of `name` whenever nothing is queued (initially the empty text / 0 / false).
using DoubleSetDefaultAnswerFn = void(CORVO_CDECL*)(const char* name, const char* answer);
// Every following call of `trigger` (for `times` calls; 0 for all) schedules an event: after
// `delayMs` the double's own thread calls the callback that call carried (else the callback of
// GoInit) with `type`, the index, data and payload. "{argN}" in index, data and payload is
// replaced by the call's argument N (0-based, in the library's order).
using DoubleScriptEventFn = void(CORVO_CDECL*)(const char* trigger, int delayMs, int type,
                                               const char* index, const char* data,
                                               const char* payload, void* buffer, int times);
// Schedules one event now, to the callback of GoInit (or the last callback seen).
using DoubleFireEventFn = void(CORVO_CDECL*)(int delayMs, int type, int index, const char* data,
                                             const char* payload, void* buffer);
// Events scheduled and not yet delivered, the one being delivered included.
using DoublePendingEventsFn = int(CORVO_CDECL*)();
// While held, a call of `name` is recorded and then blocks until the name is released.
using DoubleHoldCallsFn = void(CORVO_CDECL*)(const char* name, int hold);
// While held, scheduled events are kept (and counted as pending) but not delivered; releasing
// delivers every due one as fast as the double can. Reset releases.
using DoubleHoldEventsFn = void(CORVO_CDECL*)(int hold);
// Waits until at least `count` calls of `name` ("" for any) were recorded; false on time-out.
using DoubleWaitForCallsFn = int(CORVO_CDECL*)(const char* name, int count, int timeoutMs);
// The recorded calls, oldest first: records separated by 0x1E, inside a record the name and
// then each argument separated by 0x1F (texts as passed, numbers in decimal, flags 0/1,
// callbacks "callback" or "null"). Copies at most size-1 bytes and a NUL; returns the full
// length.
using DoubleCopyCallsFn = int(CORVO_CDECL*)(char* buffer, int size);
}

// Separators of DoubleCopyCalls.
constexpr char DoubleRecordSeparator = '\x1e';
constexpr char DoubleFieldSeparator = '\x1f';
