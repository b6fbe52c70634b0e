/*
 * Runs a TLS client over memory buffers, with mbedTLS reaching them through the Read and Write
 * callbacks of State. Start configures the library and produces the first handshake bytes; Receive
 * then feeds server bytes to Drive, which finishes the handshake, releases what Send and Finish
 * had to hold back, and decrypts what is left of the input. Once established, Send and Finish
 * write records directly. Failures go through Fail, which makes them permanent, while finished and
 * peerClosed track the two directions of closing separately.
 */
#include "proxycore/tunnel/tls_layer.h"

#include <mbedtls/error.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "proxycore/tunnel/crypto.h"
#include "proxycore/tunnel/system_trust.h"

namespace proxycore::tunnel {

namespace {

// Guards the loops below against a library answer that would make them spin: no real record
// stream needs more rounds per call than this.
constexpr int kMaxRounds = 100000;

// The library wants a generator; PSA's is seeded from the system's (BCryptGenRandom on
// Windows), so nothing here seeds anything.
int SystemRandom(void*, unsigned char* out, size_t size) {
    // The library takes nonzero as failure, so a failed draw stops the operation instead of
    // leaving it to use an unfilled buffer.
    return RandomBytes(out, size) ? 0 : MBEDTLS_ERR_SSL_NO_RNG;
}

// Without RSA-PSS: ECDSA over the NIST curves, then RSA in PKCS#1 v1.5.
const uint16_t kLegacySignatures[] = {
    MBEDTLS_TLS1_3_SIG_ECDSA_SECP256R1_SHA256, MBEDTLS_TLS1_3_SIG_ECDSA_SECP384R1_SHA384,
    MBEDTLS_TLS1_3_SIG_ECDSA_SECP521R1_SHA512, MBEDTLS_TLS1_3_SIG_RSA_PKCS1_SHA256,
    MBEDTLS_TLS1_3_SIG_RSA_PKCS1_SHA384,       MBEDTLS_TLS1_3_SIG_RSA_PKCS1_SHA512,
    MBEDTLS_TLS1_3_SIG_NONE};

std::string LibraryText(int code) {
    char text[160] = {};
    mbedtls_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

// The library's contexts, and the two memory ends its callbacks reach: the bytes of the
// Receive under way, and the string the records of the current call go to. Both are set only
// for the length of one call, so no callback ever sees a buffer its caller has let go.
struct TlsLayer::State {
    // ssl keeps a pointer to conf, so conf has to outlive it; the destructor frees ssl first.
    mbedtls_ssl_config conf;
    mbedtls_ssl_context ssl;
    std::vector<const char*> alpn;  // null-terminated, pointing into options.alpn
    // Shrinks from the front as Read consumes it, so an empty view means the library has taken all
    // the bytes of this call.
    std::string_view input;
    std::string* output = nullptr;

    State() {
        mbedtls_ssl_config_init(&conf);
        mbedtls_ssl_init(&ssl);
    }
    ~State() {
        mbedtls_ssl_free(&ssl);
        mbedtls_ssl_config_free(&conf);
    }

    // Gives the callbacks their ends for one call, and takes them back however it leaves.
    class Call {
    public:
        Call(State& s, std::string_view input, std::string& toServer) : state(s) {
            state.input = input;
            state.output = &toServer;
        }
        ~Call() {
            state.input = {};
            state.output = nullptr;
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        State& state;
    };

    // Takes the whole block at once, since a string has no backpressure; the cap only keeps the
    // size within the int that is returned.
    static int Write(void* self, const unsigned char* data, size_t size) {
        auto* s = static_cast<State*>(self);
        if (!s->output) return MBEDTLS_ERR_SSL_WANT_WRITE;
        size = std::min<size_t>(size, INT_MAX);
        s->output->append(reinterpret_cast<const char*>(data), size);
        return static_cast<int>(size);
    }
    static int Read(void* self, unsigned char* data, size_t size) {
        auto* s = static_cast<State*>(self);
        // "Want read" is how a memory transport says "nothing yet". Returning 0 here would tell
        // the library that the connection had ended.
        if (s->input.empty()) return MBEDTLS_ERR_SSL_WANT_READ;
        size = std::min({size, s->input.size(), static_cast<size_t>(INT_MAX)});
        memcpy(data, s->input.data(), size);
        s->input.remove_prefix(size);
        return static_cast<int>(size);
    }
};

// State lives on the heap and the layer cannot be copied, so the State address given to the
// callbacks and the ALPN pointers into options stay valid for the layer's lifetime.
TlsLayer::TlsLayer(TlsOptions opts) : options(std::move(opts)), state(std::make_unique<State>()) {}

// Defined here because unique_ptr needs the complete State type to delete it.
TlsLayer::~TlsLayer() = default;

// Keeps the first reason, so later calls on a broken layer cannot hide the cause. It returns false
// so that callers can fail in one statement.
bool TlsLayer::Fail(const std::string& why) {
    if (!failed) error = why;
    failed = true;
    return false;
}

bool TlsLayer::FailWith(const char* step, int code) {
    if (code == MBEDTLS_ERR_X509_CERT_VERIFY_FAILED) {
        uint32_t flags = mbedtls_ssl_get_verify_result(&state->ssl);
        // flags is a bit mask, and equality picks the case where the name is the only problem. A
        // wrong name on an expired certificate, for example, goes to the general text below, which
        // lists both.
        if (flags == MBEDTLS_X509_BADCERT_CN_MISMATCH)
            return Fail("tls: certificate name does not match \"" + options.sni + "\"");
        char info[512] = {};
        mbedtls_x509_crt_verify_info(info, sizeof info, "", flags);
        std::string text = info;
        std::replace(text.begin(), text.end(), '\n', ';');
        while (!text.empty() && (text.back() == ';' || text.back() == ' ')) text.pop_back();
        return Fail("tls: certificate not trusted (" + text + ")");
    }
    return Fail(std::string("tls: ") + step + " failed: " + LibraryText(code));
}

// Usable once: started is set before the checks, so a Start that failed cannot be repeated. The
// configuration has to be complete before mbedtls_ssl_setup, which ties the session to it.
bool TlsLayer::Start(std::string& toServer) {
    if (started || failed) return Fail("tls: started twice");
    started = true;
    if (!CryptoInit()) return Fail("tls: the crypto library did not start");
    if (options.sni.empty() && !options.insecure) return Fail("tls: no server name to check the certificate against");
    State& s = *state;
    int ret = mbedtls_ssl_config_defaults(&s.conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                          MBEDTLS_SSL_PRESET_DEFAULT);
    if (ret != 0) return FailWith("configuration", ret);
    mbedtls_ssl_conf_min_tls_version(&s.conf, MBEDTLS_SSL_VERSION_TLS1_2);
    // The version is capped along with the list because TLS 1.3 requires RSA-PSS for RSA handshake
    // signatures, and this list has none.
    if (options.legacyRsa) {
        mbedtls_ssl_conf_max_tls_version(&s.conf, MBEDTLS_SSL_VERSION_TLS1_2);
        mbedtls_ssl_conf_sig_algs(&s.conf, kLegacySignatures);
    } else {
        mbedtls_ssl_conf_max_tls_version(&s.conf, MBEDTLS_SSL_VERSION_TLS1_3);
    }
    mbedtls_ssl_conf_rng(&s.conf, SystemRandom, nullptr);
    if (options.insecure) {
        mbedtls_ssl_conf_authmode(&s.conf, MBEDTLS_SSL_VERIFY_NONE);
    } else {
        mbedtls_ssl_conf_authmode(&s.conf, MBEDTLS_SSL_VERIFY_REQUIRED);
        // The library only reads the chain; its API is not const-qualified.
        mbedtls_ssl_conf_ca_chain(&s.conf, const_cast<mbedtls_x509_crt*>(SystemTrustChain()), nullptr);
    }
    // An ALPN entry is 1 to 255 bytes on the wire; anything else would make the library
    // refuse the whole list.
    for (const std::string& name : options.alpn)
        if (!name.empty() && name.size() <= 255) s.alpn.push_back(name.c_str());
    if (!s.alpn.empty()) {
        // The library finds the end of the list by this null and keeps the pointer to the array,
        // which is why the array is a member of State and not a local.
        s.alpn.push_back(nullptr);
        ret = mbedtls_ssl_conf_alpn_protocols(&s.conf, s.alpn.data());
        if (ret != 0) return FailWith("ALPN", ret);
    }
    ret = mbedtls_ssl_setup(&s.ssl, &s.conf);
    if (ret != 0) return FailWith("setup", ret);
    if (!options.sni.empty()) {
        ret = mbedtls_ssl_set_hostname(&s.ssl, options.sni.c_str());
        if (ret != 0) return FailWith("server name", ret);
    }
    mbedtls_ssl_set_bio(&s.ssl, &s, State::Write, State::Read, nullptr);
    std::string none;
    // With no input the handshake writes its first message, asks for bytes and returns, so no
    // plaintext can arise and none stays empty.
    return Drive({}, none, toServer);
}

bool TlsLayer::Established() const {
    return started && !failed && mbedtls_ssl_is_handshake_over(&state->ssl) != 0;
}

// Handshake and reading share one call because the server's last handshake bytes and its first
// data may arrive in the same input; stopping between the two loops would lose that data when Call
// clears the view.
bool TlsLayer::Drive(std::string_view input, std::string& toClient, std::string& toServer) {
    State& s = *state;
    State::Call call(s, input, toServer);
    for (int round = 0; !mbedtls_ssl_is_handshake_over(&s.ssl); ++round) {
        if (round >= kMaxRounds) return Fail("tls: handshake does not progress");
        int ret = mbedtls_ssl_handshake(&s.ssl);
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
            // Wanting more with nothing left is the normal way out: the next Receive resumes here.
            // With input left, the library is simply asked again.
            if (s.input.empty()) return true;
            continue;
        }
        if (ret != 0 && !mbedtls_ssl_is_handshake_over(&s.ssl)) {
            // Limited to a TLS 1.2 handshake that was not already the legacy attempt, so a second
            // connection cannot ask for a third.
            rsaPssRefused = ret == MBEDTLS_ERR_SSL_ILLEGAL_PARAMETER && !options.legacyRsa &&
                            mbedtls_ssl_get_version_number(&s.ssl) == MBEDTLS_SSL_VERSION_TLS1_2;
            return FailWith("handshake", ret);
        }
        // Held plaintext goes out before the held close, since nothing may follow close_notify.
        // The swap empties pending before the write.
        if (!pending.empty()) {
            std::string kept;
            kept.swap(pending);
            if (!WritePlain(kept, toServer)) return false;
        }
        if (finishPending) {
            finishPending = false;
            finished = true;
            ret = mbedtls_ssl_close_notify(&s.ssl);
            if (ret != 0 && ret != MBEDTLS_ERR_SSL_WANT_WRITE) return FailWith("close", ret);
        }
    }
    unsigned char buffer[16 * 1024];
    for (int round = 0; !peerClosed; ++round) {
        if (round >= kMaxRounds) return Fail("tls: reading does not progress");
        int ret = mbedtls_ssl_read(&s.ssl, buffer, sizeof buffer);
        if (ret > 0) {
            toClient.append(reinterpret_cast<const char*>(buffer), static_cast<size_t>(ret));
            continue;
        }
        if (ret == MBEDTLS_ERR_SSL_WANT_READ || ret == MBEDTLS_ERR_SSL_WANT_WRITE) {
            if (s.input.empty()) return true;
            continue;
        }
        // TLS 1.3 servers send tickets after the handshake; the library reports them through the
        // read result, but they are not errors.
        if (ret == MBEDTLS_ERR_SSL_RECEIVED_NEW_SESSION_TICKET) continue;
        // 0 is an end of the transport without close_notify; the callbacks never report one,
        // but the library's own word for the end is taken either way.
        if (ret == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY || ret == 0) {
            peerClosed = true;
            // If Finish already sent our close_notify, a second one is not sent.
            if (!finished) {
                finished = true;
                ret = mbedtls_ssl_close_notify(&s.ssl);
                if (ret != 0 && ret != MBEDTLS_ERR_SSL_WANT_WRITE) return FailWith("close", ret);
            }
            return true;
        }
        return FailWith("read", ret);
    }
    return true;
}

// One write may accept only part of the data, so the loop sends the rest: with full records of
// 16,384 bytes, 40,000 bytes take three. The previous output is restored, not cleared, because
// Drive calls this while its own Call is active and may still write a close_notify.
bool TlsLayer::WritePlain(std::string_view data, std::string& toServer) {
    State& s = *state;
    std::string* saved = s.output;
    s.output = &toServer;
    bool ok = true;
    for (int round = 0; !data.empty(); ++round) {
        int ret = round < kMaxRounds ? mbedtls_ssl_write(&s.ssl, reinterpret_cast<const unsigned char*>(data.data()),
                                                         data.size())
                                     : 0;
        if (ret <= 0) {
            ok = ret == 0 ? Fail("tls: writing does not progress") : FailWith("write", ret);
            break;
        }
        data.remove_prefix(std::min(static_cast<size_t>(ret), data.size()));
    }
    s.output = saved;
    return ok;
}

bool TlsLayer::Send(std::string_view data, std::string& toServer) {
    if (failed) return false;
    // Our side is closed: refused, but what still comes from the server goes on up.
    if (finished || finishPending) return false;
    if (!Established()) {
        // Subtracting avoids overflow in a sum, and pending never exceeds the limit. With 3 MiB
        // held, exactly 1 MiB more is accepted; one byte beyond that fails the layer for good.
        if (data.size() > kTlsMaxPending - pending.size()) return Fail("tls: too much data before the handshake ended");
        pending.append(data);
        return true;
    }
    return WritePlain(data, toServer);
}

bool TlsLayer::Receive(std::string_view data, std::string& toClient, std::string& toServer) {
    if (failed) return false;
    if (!started) return Fail("tls: data before the handshake started");
    // Not an error, so a caller still delivering late bytes does not see a failure.
    if (peerClosed) return true;
    return Drive(data, toClient, toServer);
}

// Repeated calls succeed without sending anything more. Before the handshake is over only the wish
// is recorded, and Drive carries it out.
bool TlsLayer::Finish(std::string& toServer) {
    if (failed) return false;
    if (finished || finishPending) return true;
    if (!Established()) {
        finishPending = true;
        return true;
    }
    finished = true;
    State& s = *state;
    std::string* saved = s.output;
    s.output = &toServer;
    int ret = mbedtls_ssl_close_notify(&s.ssl);
    s.output = saved;
    if (ret != 0 && ret != MBEDTLS_ERR_SSL_WANT_WRITE) return FailWith("close", ret);
    return true;
}

std::string TlsLayer::AlpnChosen() const {
    const char* name = started ? mbedtls_ssl_get_alpn_protocol(&state->ssl) : nullptr;
    // The library gives null when no protocol was agreed, and a std::string must not be built from
    // null.
    return name ? name : "";
}

std::string TlsLayer::Version() const { return Established() ? mbedtls_ssl_get_version(&state->ssl) : ""; }

}  // namespace proxycore::tunnel
