// The update end to end's prefix step: "trust <certificate.pem>" adds the test authority to the
// current user's "Root" store of the prefix it runs in, so that the program's TLS check accepts
// the loopback origin's chain there and nowhere else. The program itself trusts nothing extra.
// "fetch-library <url> <sha256> <path>" runs the program's own fetch of a missing proxy.dll
// (FetchEngineLibrary with the loader's real download) and exits 0 when the file is in place.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_loader.h"

int main(int argc, char** argv)
{
    if (argc == 5 && std::strcmp(argv[1], "fetch-library") == 0)
        return FetchEngineLibrary(argv[2], argv[3], argv[4], DefaultEngineLoadHooks()) ? 0 : 1;
    if (argc != 3 || std::strcmp(argv[1], "trust") != 0) return 2;
    FILE* file = std::fopen(argv[2], "rb");
    if (file == nullptr) return 3;
    std::string pem;
    char buffer[4096];
    std::size_t got;
    // A certificate is a few kilobytes; a larger file is not one.
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && pem.size() < 65536) pem.append(buffer, got);
    std::fclose(file);
    DWORD size = 0;
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) return 4;
    std::vector<BYTE> der(size);
    if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr)) return 4;
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (store == nullptr) return 5;
    const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added ? 0 : 6;
}
