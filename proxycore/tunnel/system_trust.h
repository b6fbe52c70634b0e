#pragma once
// The certificate authorities the TLS layer trusts: those of the Windows "ROOT" store (the
// current user's view, which includes the machine's), the same trust as the library's https
// fetches through SChannel. Read once per process and kept; a certificate added to the store
// later counts from the next process on.
struct mbedtls_x509_crt;

namespace proxycore::tunnel {

// The cached chain (thread-safe; never null, possibly empty when the store could not be read).
const mbedtls_x509_crt* SystemTrustChain();
// How many of the store's certificates the chain holds.
int SystemTrustCount();

}  // namespace proxycore::tunnel
