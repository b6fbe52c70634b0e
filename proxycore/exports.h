#pragma once
#ifdef __cplusplus
extern "C" {
#endif

#define PROXYCORE_API __declspec(dllexport)

PROXYCORE_API int __cdecl GoNumGoroutine();

#ifdef __cplusplus
}
#endif
