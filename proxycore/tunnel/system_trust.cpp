#include "proxycore/tunnel/system_trust.h"

#include <mbedtls/x509_crt.h>

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#endif

namespace proxycore::tunnel {

namespace {

struct TrustChain {
    mbedtls_x509_crt chain;
    int count = 0;

    TrustChain() {
        mbedtls_x509_crt_init(&chain);
#ifdef _WIN32
        HCERTSTORE store = CertOpenSystemStoreW(0, L"ROOT");
        if (!store) return;
        const CERT_CONTEXT* cert = nullptr;
        while ((cert = CertEnumCertificatesInStore(store, cert)) != nullptr) {
            if (cert->dwCertEncodingType != X509_ASN_ENCODING || !cert->pbCertEncoded) continue;
            // A store may hold certificates mbedTLS cannot read (old signature forms, odd
            // extensions): those are left out, the rest still count.
            if (mbedtls_x509_crt_parse_der(&chain, cert->pbCertEncoded, cert->cbCertEncoded) == 0) ++count;
        }
        CertCloseStore(store, 0);
#endif
    }
    ~TrustChain() { mbedtls_x509_crt_free(&chain); }
};

const TrustChain& Trust() {
    // A function-local static is built once even when tunnels start on many threads at once.
    static TrustChain trust;
    return trust;
}

}  // namespace

const mbedtls_x509_crt* SystemTrustChain() { return &Trust().chain; }
int SystemTrustCount() { return Trust().count; }

}  // namespace proxycore::tunnel
