#pragma once
// COM for the length of one call on the calling thread. The file dialogs are shown on job
// threads, which nothing else initialises; the dialogs' shell parts (folder views, places,
// previews) need a single-threaded apartment there.
#include <objbase.h>

class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    // Every successful initialisation (also S_FALSE, "already initialised") is balanced; a
    // thread already in another apartment (RPC_E_CHANGED_MODE) is left as it was.
    ~ComApartment()
    {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

    bool Ready() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

private:
    HRESULT result_;
};
