// The built proxy.dll as the program sees it: every entry point it resolves is there and
// answers are per thread. The networking entry points have their own tests with real peers
// (tests/proxycore_net).
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

const char* const kEntryPoints[] = {
    "GoUpdateIP", "GoUpdateSpeed", "GoSetModel", "GoInit", "GoSetGFW", "GoRelease", "GoNumGoroutine", "GoGetPort",
    "GoAddChannel", "GoCreatexrayClashInstance", "GoDelChannel", "GoStopxray", "GoActiveChannelProxy",
    "GoActivexrayProxy", "GoAddChannelProxy", "GoAddxrayProxy", "GoDeleteProxy", "GoDelxrayProxy", "GoClearProxy",
    "GoStartSelect", "GoSetInterval", "GoSetSpeedInterval", "GoSetChannelAutoMode", "GoSetxrayAutoMode",
    "GoSetChannelProxyMode", "GoGetActiveChannelIP", "GoTempChannel", "GoTunnelSnapshot", "GoGetChannelActiveHost",
    "GoGetLocalIP", "GoFastVerify", "GoAddFastVerify", "GoTestlatency", "GoTestProxySpeed", "GoSpeedByxray",
    "GoTestStop", "GoCheckSpeedsite", "GoGetServers", "GoImportServer", "GoReplaceServer", "GoDeleteServer",
    "GoRedownload", "GoGetSubscribe", "GoExtracter", "GoGetproxymap", "GoGetmapstr", "GoGetHostIPInfo",
    "GoGetIPDistance", "GoCrawleUrl", "GoCrawlerIsRuning", "GoCrawlerIsPause", "GoCrawlerPause", "GoCrawlerStop",
    "GoGetfinishedurls", "GoDownloadGFW", "GoGetRulelist", "GoAddRule", "GoEditRule", "GoDelRule", "GoJsonToUrl",
    "GoProxyToUrl", "GoProxyToJson", "GoToSingbox", "GoToClash", "GoCreateConfigFile", "GoRandUserAgent",
    "GoPathEscape", "GoDownloader", "GoPostOrGet", "GoDownloadFile", "GoDownloadStop"};

typedef const char*(__cdecl* TextFn)(const char*);
typedef const char*(__cdecl* NoArgTextFn)();
typedef int(__cdecl* IntFn)();
typedef int(__cdecl* PortFn)(const char*, int);
typedef int(__cdecl* DistanceFn)(const char*, const char*);
typedef const char*(__cdecl* ExtracterFn)(const char*, const char*, int);

class ProxyDll : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("proxy.dll");
    ASSERT_NE(module_, nullptr) << "proxy.dll not found beside the test";
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }
  template <typename T>
  T Fn(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_ = nullptr;
};

TEST_F(ProxyDll, ExportsEveryEntryPointTheProgramResolves) {
  for (const char* name : kEntryPoints) EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  EXPECT_EQ(sizeof(kEntryPoints) / sizeof(kEntryPoints[0]), 71u);
}

TEST_F(ProxyDll, NetworkingAnswersWithoutTheNetwork) {
  EXPECT_GE(Fn<PortFn>("GoGetPort")("127.0.0.1", 2080), 2080);
  EXPECT_EQ(Fn<DistanceFn>("GoGetIPDistance")("1.1.1.1", ""), -1);
  EXPECT_STREQ(Fn<TextFn>("GoGetHostIPInfo")("1.1.1.1"), "{\"ip\":\"1.1.1.1\"}");
}

// Each thread takes an answer and ends; the library frees each thread's answer once, at its end.
// Under Wine's heap checks (the proxycore_thread_answers entry) an answer freed from memory
// already released, as a thread_local string's destructor does with this tool chain, shows as
// heap warnings.
TEST_F(ProxyDll, AnswersOfEndedThreadsAreFreedOnce) {
  const TextFn info = Fn<TextFn>("GoGetHostIPInfo");
  ASSERT_NE(info, nullptr);
  std::atomic<int> wrong{0};
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> threads;
    for (int i = 0; i < 16; ++i) {
      threads.emplace_back([info, i, &wrong] {
        const std::string address = "10.0.0." + std::to_string(i);
        if (std::string(info(address.c_str())) != "{\"ip\":\"" + address + "\"}") ++wrong;
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_TRUE(HeapValidate(GetProcessHeap(), 0, nullptr));
}

// A loopback port whose connections are accepted by the system and never answered: a proxy
// test against it waits until its time-out or until it is stopped.
class SilentPeer {
 public:
  SilentPeer() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~SilentPeer() {
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
    if (started_) WSACleanup();
  }
  int Port() const { return port_; }

 private:
  bool started_ = false;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
};

std::atomic<int> verifyDone{0};
int __cdecl CountVerifyDone(int type, int, const char*, const char* payload, int, void*) {
  // 1: a verification's final event; its text names why it ended.
  if (type == 1 && payload && std::string(payload).find("test stopped") != std::string::npos) ++verifyDone;
  return 0;
}

// The program waits for GoNumGoroutine to fall to zero before it lets the library go: the count
// must cover the tests in hand and fall once they are stopped.
TEST_F(ProxyDll, WorkCountCoversRunningTestsUntilTheyAreStopped) {
  IntFn count = Fn<IntFn>("GoNumGoroutine");
  typedef void(__cdecl * AddVerifyFn)(int(__cdecl*)(int, int, const char*, const char*, int, void*), const char*,
                                      int, const char*, const char*, int, int, int, bool, bool);
  AddVerifyFn addVerify = Fn<AddVerifyFn>("GoAddFastVerify");
  SilentPeer peer;
  ASSERT_NE(peer.Port(), 0);
  ASSERT_EQ(count(), 0) << "work left over from another test";
  verifyDone = 0;
  const std::string link = "socks5://127.0.0.1:" + std::to_string(peer.Port());
  const int kTests = 4;
  for (int i = 0; i < kTests; ++i)
    addVerify(&CountVerifyDone, "0\x08", i, link.c_str(), "http://127.0.0.1:1/generate_204", 0, 60, 1, false, false);
  EXPECT_GE(count(), kTests);
  // Still counted once they wait on the peer (a failed test would have left by now).
  Sleep(1500);
  EXPECT_GE(count(), kTests);
  EXPECT_EQ(verifyDone.load(), 0);
  Fn<void(__cdecl*)()>("GoTestStop")();
  for (int waited = 0; waited < 10000 && (count() != 0 || verifyDone.load() < kTests); waited += 50) Sleep(50);
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(verifyDone.load(), kTests);
}

TEST_F(ProxyDll, TextExportsAnswerThroughTheCInterface) {
  EXPECT_STREQ(Fn<TextFn>("GoPathEscape")("a b/c"), "a%20b%2Fc");
  EXPECT_STREQ(Fn<TextFn>("GoGetmapstr")(nullptr), "");
  EXPECT_STREQ(Fn<TextFn>("GoGetmapstr")("garbage"), "");
  std::string node = Fn<TextFn>("GoGetmapstr")("trojan://pw@t.example.com:443#T");
  EXPECT_EQ(node.rfind("name\x08T\x08type\x08trojan\x08server\x08t.example.com", 0), 0u) << node;
  EXPECT_STREQ(Fn<ExtracterFn>("GoExtracter")("x trojan://pw@t.example.com:443#T y ss://YWVzLTI1Ni1nY206cw@s.com:1",
                                              "", 3),
               "trojan://pw@t.example.com:443#T\x07ss://YWVzLTI1Ni1nY206cw@s.com:1");
  std::string agent = Fn<NoArgTextFn>("GoRandUserAgent")();
  EXPECT_EQ(agent.rfind("Mozilla/5.0", 0), 0u);
}

TEST_F(ProxyDll, NullTextsAreEmptyTexts) {
  for (const char* name : {"GoGetmapstr", "GoGetproxymap", "GoJsonToUrl", "GoProxyToUrl", "GoPathEscape"}) {
    EXPECT_STREQ(Fn<TextFn>(name)(nullptr), "") << name;
  }
  EXPECT_STREQ(Fn<TextFn>("GoProxyToJson")(nullptr), "[]");
  EXPECT_STREQ(Fn<ExtracterFn>("GoExtracter")(nullptr, nullptr, 3), "");
  typedef void(__cdecl * TwoTextFn)(const char*, const char*);
  typedef void(__cdecl * OneTextFn)(const char*);
  Fn<TwoTextFn>("GoAddRule")(nullptr, nullptr);
  Fn<TwoTextFn>("GoReplaceServer")(nullptr, nullptr);
  Fn<OneTextFn>("GoImportServer")(nullptr);
  Fn<OneTextFn>("GoDeleteServer")(nullptr);
  typedef const char*(__cdecl * SixTextFn)(const char*, const char*, const char*, const char*, const char*,
                                           const char*);
  std::string clash = Fn<SixTextFn>("GoToClash")(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(clash.find("proxies: []"), std::string::npos) << clash;
}

TEST_F(ProxyDll, PostOrGetThatFailsAnswersNoBody) {
  typedef const char*(__cdecl * PostFn)(int, int, const char*, const char*, int, const char*, const char*,
                                        const char*, const char*, const char*, const char*, int, int, int);
  PostFn post = Fn<PostFn>("GoPostOrGet");
  // Nothing listens on port 1: the head part carries the reason, the body part is empty.
  std::string failed = post(0, 0, "", "", -1, "http://127.0.0.1:1/addEmail.aspx", "POST", "", "Head: 1", "", "body",
                            20, 2, 0);
  const std::string separator = "_\r_|_\r_";
  ASSERT_GT(failed.size(), separator.size());
  EXPECT_EQ(failed.substr(failed.size() - separator.size()), separator) << failed;
  std::string empty = post(0, 0, "", "", -1, "", "", "", nullptr, "", "", 20, 2, 0);
  ASSERT_GE(empty.size(), separator.size());
  EXPECT_EQ(empty.substr(empty.size() - separator.size()), separator) << empty;
}

TEST_F(ProxyDll, AnswersStayValidForTheirThreadUntilItsNextCall) {
  TextFn mapstr = Fn<TextFn>("GoGetmapstr");
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      std::string link = "trojan://pw@host" + std::to_string(t) + ".example.com:443#N" + std::to_string(t);
      for (int i = 0; i < 300; ++i) {
        const char* answer = mapstr(link.c_str());
        std::string expected = std::string("name\x08N") + std::to_string(t);
        // Other threads call meanwhile; this thread's answer must not change under it.
        std::this_thread::yield();
        if (std::string(answer).rfind(expected, 0) != 0) ++failures;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
