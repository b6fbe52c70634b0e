#pragma once
// A certificate (PEM file) trusted by the current user's root store for as long as the object
// lives, so that a test can reach a loopback TLS peer whose certificate no one else trusts.
// Added before any certificate chain is built that needs it; removed again at the end.
#include <windows.h>
#include <wincrypt.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class TrustedCertificate {
public:
    explicit TrustedCertificate(const std::string& pemFile) {
        if (pemFile.empty()) return;
        std::ifstream in(pemFile, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        const std::string pem = text.str();
        DWORD size = 0;
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return;
        der.resize(size);
        if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return;
        der.resize(size);
        HCERTSTORE store = OpenRoot();
        if (!store) return;
        trusted = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
        CertCloseStore(store, 0);
    }
    ~TrustedCertificate() {
        if (!trusted) return;
        HCERTSTORE store = OpenRoot();
        if (!store) return;
        PCCERT_CONTEXT mine = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
        if (mine) {
            PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, mine, nullptr);
            if (found) CertDeleteCertificateFromStore(found);  // frees found
            CertFreeCertificateContext(mine);
        }
        CertCloseStore(store, 0);
    }
    TrustedCertificate(const TrustedCertificate&) = delete;
    TrustedCertificate& operator=(const TrustedCertificate&) = delete;

    bool trusted = false;

private:
    static HCERTSTORE OpenRoot() {
        return CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    }
    std::vector<BYTE> der;
};
