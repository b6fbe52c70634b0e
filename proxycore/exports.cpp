// Entry points of the proxy core library. Every export takes NUL-terminated narrow texts and
// 32-bit integers; answered texts stay valid for the calling thread until its next call.
#include "proxycore/exports.h"

extern "C" {

PROXYCORE_API int __cdecl GoNumGoroutine() { return 0; }

}
