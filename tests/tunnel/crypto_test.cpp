// The crypto layer under concurrent use: tunnels start on many threads at once, so the
// one-time PSA start and the shared random generator must hold up to it.
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "proxycore/tunnel/crypto.h"
#include "proxycore/tunnel/shadowsocks_aead.h"
#include "tests/tunnel/vectors.h"

using namespace proxycore::tunnel;

namespace {

TEST(TunnelCrypto, ConcurrentStartsAndRandomBytes) {
    constexpr int kThreads = 8, kRounds = 200;
    std::vector<std::string> salts(kThreads * kRounds);  // each slot written by one thread only
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            try {
                for (int i = 0; i < kRounds; ++i) {
                    SsAeadEncoder encoder;
                    std::string out;
                    if (!encoder.Init(AeadKind::Aes128Gcm, std::string(16, 'k')) || !encoder.Seal("x", out)) {
                        ++failures;
                        continue;
                    }
                    salts[size_t(t * kRounds + i)] = out.substr(0, 16);
                }
            } catch (...) {
                ++failures;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(std::set<std::string>(salts.begin(), salts.end()).size(), salts.size()) << "a salt repeated";
}

}  // namespace
