// Each thread's text answer, freed when the thread ends. Not a thread_local std::string: with
// this tool chain the storage of such an object is released before its destructor runs at
// thread exit, and the destructor then frees whatever the released memory holds by then,
// corrupting the heap of every program that calls the library from threads that end. A
// thread-local slot of the system's, emptied from DllMain, does the same without that fault.
// The library's test double builds this file in as well.
#include <windows.h>

#include <string>

#include "proxycore/export_guard.h"

namespace {

DWORD answerSlot = TLS_OUT_OF_INDEXES;  // taken when the library is loaded

void DropThreadAnswer()
{
    if (answerSlot == TLS_OUT_OF_INDEXES) return;
    delete static_cast<std::string*>(TlsGetValue(answerSlot));
    TlsSetValue(answerSlot, nullptr);
}

}  // namespace

namespace proxycore {

std::string& ThreadAnswer()
{
    if (answerSlot != TLS_OUT_OF_INDEXES) {
        auto* answer = static_cast<std::string*>(TlsGetValue(answerSlot));
        if (answer == nullptr) {
            answer = new std::string();
            if (TlsSetValue(answerSlot, answer)) return *answer;
            delete answer;
        } else {
            return *answer;
        }
    }
    // No slot to be had: one answer a thread, kept to the end of the process (a plain pointer
    // has no destructor to run at thread exit).
    thread_local std::string* kept = nullptr;
    if (kept == nullptr) kept = new std::string();
    return *kept;
}

}  // namespace proxycore

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH: answerSlot = TlsAlloc(); break;
    case DLL_THREAD_DETACH: DropThreadAnswer(); break;
    case DLL_PROCESS_DETACH:
        DropThreadAnswer();
        // At process exit other threads are gone without their detach calls: leave the slot.
        if (reserved == nullptr && answerSlot != TLS_OUT_OF_INDEXES) TlsFree(answerSlot);
        break;
    default: break;
    }
    return TRUE;
}
