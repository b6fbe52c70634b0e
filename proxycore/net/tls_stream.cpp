// TLS client over SChannel. The certificate is checked by hand after the handshake
// (CertGetCertificateChain with the SSL policy and the server name) so that the same rules
// hold on every Windows version and under Wine, whose SChannel does not validate by itself.
#define SECURITY_WIN32
#include <windows.h>
#include <security.h>
#include <schannel.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

#include "proxycore/net/stream.h"

namespace proxycore::net {

// Stored bytes go out first, without looking at the deadline. A call that reaches the end of the
// prefix returns the short count instead of going on to inner, which could block although there is
// data to deliver.
int PrefixedStream::Read(void* data, size_t size, Deadline deadline) {
    if (used < prefix.size()) {
        size_t n = std::min(size, prefix.size() - used);
        memcpy(data, prefix.data() + used, n);
        used += n;
        return static_cast<int>(n);
    }
    return inner->Read(data, size, deadline);
}

namespace {

// FillIncoming stops reading once more than twice this much is waiting, which bounds the memory a
// peer can take up with data that never completes a message.
constexpr size_t kMaxRecord = 64 * 1024;

// The first call measures, the second converts. Empty text returns early because
// MultiByteToWideChar treats a length of zero as an error. The length passed leaves out the
// terminator, which the wstring supplies itself.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// Handshake must succeed before Write or Read: it sets up the context they use and the sizes Write
// lays its records out with. Encrypted bytes gather in incoming, Read decrypts them into plain and
// hands them out from there. Bytes that arrive behind the last handshake message stay in incoming
// for the first Read.
class TlsStream : public Stream {
public:
    explicit TlsStream(std::unique_ptr<Stream> inner) : inner(std::move(inner)) {}
    // The two flags record which handles were really obtained, so a handshake that stopped halfway
    // is cleaned up correctly. The context goes before the credentials it was made from.
    ~TlsStream() override {
        if (haveContext) DeleteSecurityContext(&context);
        if (haveCredentials) FreeCredentialsHandle(&credentials);
    }

    bool Handshake(const std::string& serverName, Deadline deadline, std::string* error);
    bool Write(const void* data, size_t size, Deadline deadline) override;
    int Read(void* data, size_t size, Deadline deadline) override;
    SOCKET Socket() const override { return inner->Socket(); }

private:
    bool SendToken(SecBuffer& token, Deadline deadline);
    bool FillIncoming(Deadline deadline);  // false when closed, failed or too large
    bool VerifyPeer(const std::string& serverName, std::string* error);

    std::unique_ptr<Stream> inner;
    CredHandle credentials{};
    CtxtHandle context{};
    bool haveCredentials = false;
    bool haveContext = false;
    SecPkgContext_StreamSizes sizes{};
    std::string incoming;  // encrypted bytes received but not yet decrypted
    std::string plain;     // decrypted bytes not yet handed out
    size_t plainUsed = 0;
    bool peerClosed = false;
};

// Takes over a token that SChannel allocated (ISC_REQ_ALLOCATE_MEMORY) and frees it whether or not
// the write worked. Clearing the pointer keeps a later clean-up from freeing it twice. An empty
// token counts as sent.
bool TlsStream::SendToken(SecBuffer& token, Deadline deadline) {
    bool ok = true;
    if (token.cbBuffer > 0 && token.pvBuffer) ok = inner->Write(token.pvBuffer, token.cbBuffer, deadline);
    if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
    token.pvBuffer = nullptr;
    token.cbBuffer = 0;
    return ok;
}

// Makes one read and appends to what is there, since a TLS record may arrive in several pieces.
// The append can move the string's storage, so callers must build their SecBuffers anew
// afterwards.
bool TlsStream::FillIncoming(Deadline deadline) {
    if (incoming.size() > kMaxRecord * 2) return false;
    char buffer[16 * 1024];
    int n = inner->Read(buffer, sizeof buffer, deadline);
    if (n <= 0) return false;
    incoming.append(buffer, static_cast<size_t>(n));
    return true;
}

// Trades tokens with the server until SChannel reports the context complete, then has the
// certificate checked. Each failure sets *error, which must not be null, and leaves the handles to
// the destructor.
bool TlsStream::Handshake(const std::string& serverName, Deadline deadline, std::string* error) {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // Manual validation means SChannel does not judge the server certificate here, so VerifyPeer
    // has to. SCH_CRED_NO_DEFAULT_CREDS keeps it from choosing a client certificate by itself.
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry;
    if (AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A), SECPKG_CRED_OUTBOUND, nullptr,
                                  &cred, nullptr, nullptr, &credentials, &expiry) != SEC_E_OK) {
        *error = "tls: no credentials";
        return false;
    }
    haveCredentials = true;
    std::wstring target = Widen(serverName);
    const DWORD flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;
    DWORD outFlags = 0;
    SecBuffer outToken{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outToken};
    // The first call has no context and no input: it creates the context and the opening message,
    // with the target name for SNI.
    SECURITY_STATUS status = InitializeSecurityContextW(&credentials, nullptr, &target[0], flags, 0, 0, nullptr, 0,
                                                        &context, &outDesc, &outFlags, &expiry);
    // Only "continue" is a good answer at this point, because nothing has come from the server
    // yet.
    if (status != SEC_I_CONTINUE_NEEDED) {
        *error = "tls: handshake could not start";
        return false;
    }
    haveContext = true;
    if (!SendToken(outToken, deadline)) {
        *error = "tls: handshake write failed";
        return false;
    }
    for (;;) {
        // Reads only when nothing is left over. The previous round may already hold the server's
        // next message, and waiting for more could then last until the deadline.
        if (incoming.empty() && !FillIncoming(deadline)) {
            *error = deadline.Passed() ? "tls: handshake timeout" : "tls: connection closed during handshake";
            return false;
        }
        // The second, empty buffer is where SChannel reports how many bytes at the end of the
        // input it did not use.
        SecBuffer in[2] = {{static_cast<unsigned long>(incoming.size()), SECBUFFER_TOKEN, &incoming[0]},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        outToken = SecBuffer{0, SECBUFFER_TOKEN, nullptr};
        outDesc = SecBufferDesc{SECBUFFER_VERSION, 1, &outToken};
        status = InitializeSecurityContextW(&credentials, &context, &target[0], flags, 0, 0, &inDesc, 0, nullptr,
                                            &outDesc, &outFlags, &expiry);
        // Nothing was consumed, so the same bytes are offered again from the start with the new
        // ones behind them.
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (!FillIncoming(deadline)) {
                *error = "tls: handshake incomplete";
                return false;
            }
            continue;
        }
        // A failed call can still produce a token, marked by ISC_RET_EXTENDED_ERROR: the alert
        // that tells the server why the handshake ends.
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED ||
            (FAILED(status) && (outFlags & ISC_RET_EXTENDED_ERROR))) {
            if (!SendToken(outToken, deadline) && status != SEC_E_OK) {
                *error = "tls: handshake write failed";
                return false;
            }
        }
        if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
            // The unused bytes are the last ones of the input: with 300 bytes given and 40
            // reported as extra, those from 260 on stay. After the final round they are the start
            // of the encrypted data.
            if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0) {
                incoming = incoming.substr(incoming.size() - in[1].cbBuffer);
            } else {
                incoming.clear();
            }
        }
        if (status == SEC_E_OK) break;
        if (status == SEC_I_CONTINUE_NEEDED) continue;
        // Reached with a token only when SendToken was not called above, since it clears the
        // pointer.
        if (outToken.pvBuffer) FreeContextBuffer(outToken.pvBuffer);
        char text[64];
        snprintf(text, sizeof text, "tls: handshake failed (0x%08lx)", static_cast<unsigned long>(status));
        *error = text;
        return false;
    }
    // Header, trailer and message limits depend on the cipher agreed on, so they can be asked for
    // only now.
    if (QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes) != SEC_E_OK) {
        *error = "tls: no stream sizes";
        return false;
    }
    // The stream counts as open only if this check passes too; no application data has been sent
    // before it.
    return VerifyPeer(serverName, error);
}

// Builds a chain from the server's certificate and accepts it only if both the SSL policy and the
// chain's own status are free of errors. The certificate and the chain are owned here and freed on
// every path after they were obtained.
bool TlsStream::VerifyPeer(const std::string& serverName, std::string* error) {
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK || !cert) {
        *error = "tls: no server certificate";
        return false;
    }
    CERT_CHAIN_PARA chainPara{};
    chainPara.cbSize = sizeof chainPara;
    LPSTR usages[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH), const_cast<LPSTR>(szOID_SERVER_GATED_CRYPTO),
                      const_cast<LPSTR>(szOID_SGC_NETSCAPE)};
    // With OR, one of the listed usages is enough.
    chainPara.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    chainPara.RequestedUsage.Usage.cUsageIdentifier = 3;
    chainPara.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool ok = false;
    // The certificate's own store holds the other certificates the server sent, which supply the
    // intermediates.
    if (CertGetCertificateChain(nullptr, cert, nullptr, cert->hCertStore, &chainPara, 0, nullptr, &chain) && chain) {
        std::wstring name = Widen(serverName);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        // Only the pointer is stored, so name has to live until the policy call is done. This is
        // what ties the certificate to the host asked for.
        ssl.pwszServerName = &name[0];
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS result{};
        result.cbSize = sizeof result;
        // A true return only says that the check could be carried out; the verdict is in dwError.
        bool policyOk =
            CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &result) && result.dwError == 0;
        // The policy alone is not enough: Wine's passes a chain that ends at an authority
        // nobody trusts (a partial chain) with no error, which the chain's own status shows.
        DWORD chainErrors = chain->TrustStatus.dwErrorStatus;
        char text[80];
        if (!policyOk) {
            snprintf(text, sizeof text, "tls: certificate not trusted (0x%08lx)", static_cast<unsigned long>(result.dwError));
            *error = text;
        } else if (chainErrors != CERT_TRUST_NO_ERROR) {
            snprintf(text, sizeof text, "tls: certificate not trusted (chain status 0x%08lx)",
                     static_cast<unsigned long>(chainErrors));
            *error = text;
        } else {
            ok = true;
        }
        CertFreeCertificateChain(chain);
    } else {
        *error = "tls: certificate chain not built";
    }
    CertFreeCertificateContext(cert);
    return ok;
}

// Splits the data into records of at most cbMaximumMessage bytes: with a limit of 16384, 40000
// bytes go out as 16384, 16384 and 7232. After a false return earlier records may already have
// been sent. Size 0 sends nothing and succeeds.
bool TlsStream::Write(const void* data, size_t size, Deadline deadline) {
    const char* p = static_cast<const char*>(data);
    std::vector<char> record(sizes.cbHeader + sizes.cbMaximumMessage + sizes.cbTrailer);
    while (size > 0) {
        size_t chunk = std::min<size_t>(size, sizes.cbMaximumMessage);
        // EncryptMessage works in place, so the text is copied behind the room for the header and
        // the caller's buffer stays unchanged.
        memcpy(record.data() + sizes.cbHeader, p, chunk);
        SecBuffer b[4] = {{sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                          {static_cast<unsigned long>(chunk), SECBUFFER_DATA, record.data() + sizes.cbHeader},
                          {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + chunk},
                          {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
        if (EncryptMessage(&context, 0, &desc, 0) != SEC_E_OK) return false;
        // The lengths are taken from the buffers after the call, as the trailer may turn out
        // shorter than the room kept for it. Header, data and trailer lie next to each other, so
        // one write sends them.
        if (!inner->Write(record.data(), b[0].cbBuffer + b[1].cbBuffer + b[2].cbBuffer, deadline)) return false;
        p += chunk;
        size -= chunk;
    }
    return true;
}

// Hands out decrypted bytes first and decrypts more only when they are used up, so a small size
// merely takes several calls for one record.
int TlsStream::Read(void* data, size_t size, Deadline deadline) {
    for (;;) {
        if (plainUsed < plain.size()) {
            size_t n = std::min(size, plain.size() - plainUsed);
            memcpy(data, plain.data() + plainUsed, n);
            plainUsed += n;
            return static_cast<int>(n);
        }
        // Tested after the plain bytes, so everything decrypted before the close is delivered.
        // Later calls end here without touching inner.
        if (peerClosed) return 0;
        if (incoming.empty()) {
            if (!FillIncoming(deadline)) return deadline.Passed() ? -1 : 0;
        }
        // DecryptMessage decrypts inside incoming and rewrites these entries to say where the data
        // and any unused bytes lie. The three empty ones give it room for that.
        SecBuffer b[4] = {{static_cast<unsigned long>(incoming.size()), SECBUFFER_DATA, &incoming[0]},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr},
                          {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, b};
        SECURITY_STATUS status = DecryptMessage(&context, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE) {
            if (!FillIncoming(deadline)) return deadline.Passed() ? -1 : 0;
            continue;
        }
        // The peer announced the end of the TLS stream; the next turn of the loop returns 0.
        if (status == SEC_I_CONTEXT_EXPIRED) {
            peerClosed = true;
            continue;
        }
        if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) return -1;
        // Nothing is lost, because the loop gets here only after plain was handed out completely.
        plain.clear();
        plainUsed = 0;
        std::string extra;
        // Both results point into incoming, so they are copied out before it is replaced. Of 1500
        // bytes with a first record of 1200, the other 300 are kept as extra. A record without
        // data leaves plain empty and the loop goes on, since returning 0 would mean closed.
        for (auto& buffer : b) {
            if (buffer.BufferType == SECBUFFER_DATA && buffer.cbBuffer)
                plain.assign(static_cast<char*>(buffer.pvBuffer), buffer.cbBuffer);
            if (buffer.BufferType == SECBUFFER_EXTRA && buffer.cbBuffer)
                extra.assign(static_cast<char*>(buffer.pvBuffer), buffer.cbBuffer);
        }
        incoming = std::move(extra);
        if (status == SEC_I_RENEGOTIATE) {
            // TLS 1.3 session tickets arrive this way: hand the rest back to the handshake
            // function and go on reading.
            SecBuffer in[2] = {{static_cast<unsigned long>(incoming.size()), SECBUFFER_TOKEN,
                                incoming.empty() ? nullptr : &incoming[0]},
                               {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer outToken{0, SECBUFFER_TOKEN, nullptr};
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outToken};
            DWORD outFlags = 0;
            TimeStamp expiry;
            const DWORD flags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
            SECURITY_STATUS again = InitializeSecurityContextW(&credentials, &context, nullptr, flags, 0, 0, &inDesc, 0,
                                                               nullptr, &outDesc, &outFlags, &expiry);
            // Also frees the token, which SChannel allocated here as in the handshake.
            SendToken(outToken, deadline);
            // As in Handshake, what the call did not use stays at the front for the next
            // decryption.
            if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
                incoming = incoming.substr(incoming.size() - in[1].cbBuffer);
            else
                incoming.clear();
            if (FAILED(again)) return -1;
        }
    }
}

}  // namespace

// Takes inner over in any case: on failure it is destroyed together with the TLS object, so the
// caller cannot go on with it. inner may itself be a TLS stream. error may be null and is written
// only on failure.
std::unique_ptr<Stream> StartTls(std::unique_ptr<Stream> inner, const std::string& serverName, Deadline deadline,
                                 std::string* error) {
    auto tls = std::make_unique<TlsStream>(std::move(inner));
    std::string err;
    if (!tls->Handshake(serverName, deadline, &err)) {
        if (error) *error = err;
        return nullptr;
    }
    return tls;
}

}  // namespace proxycore::net
