// A channel whose port another program holds is moved by the library to a free port above it;
// the user is told once which channel moved from which port to which, or clients still pointed
// at the old port reach whatever holds it. Our proxy.dll runs the channels; the holder is a
// listening socket of the test on loopback.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/worker_threads.h"
#include "engine/channel_manager.h"
#include "engine/engine_binding.h"
#include "engine/engine_events.h"
#include "engine/shell_hooks.h"
#include "settings/app_settings.h"
#include "views/status_bar.h"
#include "tests/support/test_paths.h"

namespace {

// A listening socket on 127.0.0.1 at a port the system picks; closed by the destructor.
class HeldPort {
public:
    HeldPort()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof(address);
        if (socket_ == INVALID_SOCKET || ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(socket_, 4) != 0 || ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
    }
    ~HeldPort() { Release(); }
    void Release()
    {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        socket_ = INVALID_SOCKET;
    }
    int Port() const { return port_; }

private:
    SOCKET socket_ = INVALID_SOCKET;
    int port_ = 0;
};

bool Accepts(int port)
{
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    const bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    closesocket(s);
    return connected;
}

class ChannelPortTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        // The start asks for the channel's exit address, which must not leave loopback.
        SwitchOffLibraryServices();
    }

    void SetUp() override
    {
        ASSERT_NE(GetEngine(), nullptr);
        ASSERT_TRUE(GetEngine()->IsLoaded()) << "proxy.dll beside the test";
        settings = new AppSettings();  // read by detached workers: never freed, as in the program
        InstallSettings(settings);
        GetEngine()->StartEngine(OnCoreEvent);
        GetChannelMap().Clear();
        GetChannelManager().MarkEngineStarted();
        GetShellHooks().showToast = [this](const std::string& text, const std::string&) {
            std::lock_guard<std::mutex> lock(toastLock);
            toasts.push_back(text);
        };
    }

    void TearDown() override
    {
        for (const ChannelPtr& channel : started) GetChannelManager().StopChannel(channel->id);
        EXPECT_TRUE(WaitForWorkers(30000));
        GetShellHooks().showToast = nullptr;
        GetChannelMap().Clear();
        InstallSettings(nullptr);
    }

    ChannelPtr Start(const std::string& name, int port)
    {
        auto channel = std::make_shared<Channel>();
        SetChannelListenHost(*channel, "127.0.0.1");
        channel->port = port;
        SetChannelName(*channel, name);
        channel->id = MakeChannelId();
        started.push_back(channel);
        GetChannelManager().RegisterChannel(channel, GroupLines{{"", {}}});
        EXPECT_TRUE(GetChannelManager().WaitForChannelStarts(20000));
        return channel;
    }

    std::vector<std::string> Toasts()
    {
        std::lock_guard<std::mutex> lock(toastLock);
        return toasts;
    }

    AppSettings* settings = nullptr;
    std::vector<ChannelPtr> started;
    std::mutex toastLock;  // the start thread reports, the test reads
    std::vector<std::string> toasts;
};

TEST_F(ChannelPortTest, AChannelMovedOffAHeldPortSaysSoOnce)
{
    HeldPort held;
    ASSERT_NE(held.Port(), 0);
    ChannelPtr channel = Start("direct", held.Port());
    const int moved = channel->port.load();
    ASSERT_GT(moved, held.Port()) << "the library moves a channel above a held port";
    EXPECT_TRUE(Accepts(moved)) << "the channel listens where it moved";
    EXPECT_EQ(GetChannelName(*channel), "127.0.0.1:" + std::to_string(moved));

    const std::vector<std::string> shown = Toasts();
    ASSERT_EQ(shown.size(), 1u);
    const std::string& text = shown[0];
    const std::size_t name = text.find("direct");
    const std::size_t from = text.find(std::to_string(held.Port()));
    const std::size_t to = text.find(std::to_string(moved), from == std::string::npos ? 0 : from + 1);
    EXPECT_NE(name, std::string::npos) << text;
    ASSERT_NE(from, std::string::npos) << text;
    EXPECT_NE(to, std::string::npos) << "the new port after the old one: " << text;
}

// Applications set up from the status bar must reach the channel, not the program holding the
// port it was started on; the library still answers under the key the channel was started with.
TEST_F(ChannelPortTest, TheStatusBarOfAMovedChannelNamesThePortThatListens)
{
    HeldPort held;
    ASSERT_NE(held.Port(), 0);
    ChannelPtr channel = Start("direct", held.Port());
    const int moved = channel->port.load();
    ASSERT_GT(moved, held.Port());
    const std::string key = GetChannelEngineKey(*channel);
    EXPECT_EQ(key, "127.0.0.1:" + std::to_string(held.Port()));

    ASSERT_TRUE(PollChannelSnapshot(*channel, key, SnapshotIntervalMs, EngineSnapshotSource(), "", 0));
    EXPECT_EQ(channel->snapshot.size(), SnapshotFieldCount) << "the library knows the channel by its key";
    EXPECT_EQ(channel->displayName, "127.0.0.1:" + std::to_string(moved));
    EXPECT_TRUE(Accepts(moved));
}

TEST_F(ChannelPortTest, AChannelOnAFreePortSaysNothing)
{
    HeldPort probe;
    const int port = probe.Port();
    ASSERT_NE(port, 0);
    probe.Release();
    ChannelPtr channel = Start("direct", port);
    EXPECT_EQ(channel->port.load(), port);
    EXPECT_TRUE(Accepts(port));
    EXPECT_EQ(GetChannelName(*channel), "direct");
    EXPECT_TRUE(Toasts().empty());
    ASSERT_TRUE(PollChannelSnapshot(*channel, GetChannelEngineKey(*channel), SnapshotIntervalMs, EngineSnapshotSource(),
                                    "", 0));
    EXPECT_EQ(channel->displayName, "127.0.0.1:" + std::to_string(port));
}

}  // namespace
