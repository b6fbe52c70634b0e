// The binding's rules against the engine test double: empty values without the library or an
// export, the xray variants of client type 1, argument order, and the reply splitting of
// EnginePostOrGet.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "engine/deployment_settings.h"
#include "engine/engine_binding.h"
#include "engine/engine_loader.h"
#include "settings/app_settings.h"
#include "tests/double/engine_double_client.h"
#include "tests/support/test_paths.h"

namespace {

using Args = std::vector<std::string>;

// Loads the test double through BindEngine and attaches a client to the same module, so a test
// scripts answers on one side and calls the binding on the other. The client type is looked up in
// the installed settings when an operation runs, which is why tests change it through this pointer
// between calls.
class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        settings = new AppSettings();  // never freed: detached workers may still read one
        InstallSettings(settings);
        engine = BindEngine();
        ASSERT_TRUE(engine->IsLoaded()) << "the engine test double is not beside the executable";
        // Built from the binding's own module handle, so that the scripts and the call record
        // belong to the library instance the binding calls.
        calls = std::make_unique<EngineDoubleClient>(engine->module);
        ASSERT_TRUE(calls->Ready());
        // Tests compare the whole record by its size or its names, so calls left by an earlier
        // test would break them.
        calls->Reset();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, and calls is still null
        // when the library did not load.
        if (calls) calls->Reset();
        InstallSettings(nullptr);
    }

    AppSettings* settings = nullptr;
    EngineBinding* engine = nullptr;
    std::unique_ptr<EngineDoubleClient> calls;
};

// The empty value follows the kind of result: -1 for a port or a distance, 0 for other numbers,
// false for a yes or no, an empty string for text. With -1 a missing answer cannot be taken for a
// distance of 0.
TEST(BindingWithoutLibrary, EveryOperationAnswersItsEmptyValue)
{
    EngineBinding none;  // never loaded: every entry point is null
    ASSERT_FALSE(none.IsLoaded());
    // EnginePostOrGet takes the head by reference and replaces it with the reply's head, so text
    // that survives shows that the binding returned without touching it.
    std::string head = "kept";
    EXPECT_EQ(none.GetPort(2080, "127.0.0.1"), -1);
    EXPECT_EQ(none.GetIPDistance("1.2.3.4", ""), -1);
    EXPECT_EQ(none.NumGoroutine(), 0);
    EXPECT_EQ(none.Testlatency(nullptr, 0, "", 0, "vmess://x", 5), 0);
    EXPECT_EQ(none.Redownload(nullptr, 0, ""), 0);
    EXPECT_EQ(none.CheckSpeedsite(nullptr, "u", "", "", 0, 0), 0);
    EXPECT_EQ(none.Downloader("u", "p"), 0);
    EXPECT_FALSE(none.ActivateProxy("k", "l"));
    EXPECT_FALSE(none.CrawlerIsRuning());
    EXPECT_FALSE(none.CrawlerIsPause());
    EXPECT_EQ(none.AddChannel("k", "", "", 1, 30, 0, 0), "");
    EXPECT_EQ(none.AddProxy("k", "l"), "");
    EXPECT_EQ(none.GetMapStr("vmess://x"), "");
    EXPECT_EQ(none.Extracter("text", 3, ""), "");
    EXPECT_EQ(none.TempChannel("", "l", 2, 30), "");
    EXPECT_EQ(none.GetSubscribe(nullptr, 0, "", "1", -1, "u", "", "", 3, 15), "");
    EXPECT_EQ(none.EnginePostOrGet(0, 0, "", "", -1, "u", "GET", "", head, "", "", 20, 2, 0), "");
    EXPECT_EQ(head, "kept");
    // Calls without a result must simply do nothing.
    none.StopChannel("k");
    none.StartEngine(nullptr);
    none.UnloadEngine();
    none.SetAutoMode("k", 1);
    none.CrawlerPause(true);
}

TEST_F(BindingTest, StartEngineCallsInItsOrder)
{
    settings->AutoUpdateSpeedSite = 0;
    engine->StartEngine(nullptr);
    auto recorded = calls->Calls();
    ASSERT_EQ(recorded.size(), 5u);
    // The folder already ends in a separator, since the expected paths append their first part
    // straight to it.
    const std::string folder = GetExeDirectory();
    EXPECT_EQ(recorded[0].name, "GoUpdateIP");
    EXPECT_EQ(recorded[0].args, Args({"1"}));
    EXPECT_EQ(recorded[1].name, "GoUpdateSpeed");
    EXPECT_EQ(recorded[1].args, Args({"0"}));
    EXPECT_EQ(recorded[2].name, "GoSetModel");
    EXPECT_EQ(recorded[2].args, Args({"0"}));
    EXPECT_EQ(recorded[3].name, "GoInit");
    // Access text first, then the data folder, then the event handler; the double records the null
    // handler passed above as the word null.
    EXPECT_EQ(recorded[3].args, Args({GetDeploymentSettings().engineAccessText, folder + "data\\", "null"}));
    EXPECT_EQ(recorded[4].name, "GoSetGFW");
    EXPECT_EQ(recorded[4].args, Args({folder + "data\\GFW.yaml"}));
}

TEST_F(BindingTest, AccessTextGoesFirstWhereTheLibraryExpectsIt)
{
    const std::string access = engine->accessText;
    // The calls below are compared with the binding's own copy, so an empty access text would
    // match there too; the length check rules that out.
    EXPECT_EQ(access.size(), 15u);
    calls->ScriptAnswer("GoAddChannel", "127.0.0.1:2095");
    // The answer names port 2095 where 2081 was sent, so handing back the argument would not pass.
    EXPECT_EQ(engine->AddChannel("127.0.0.1:2081", "", "", 1, 30, 0, 7), "127.0.0.1:2095");
    calls->ScriptAnswer("GoTempChannel", "127.0.0.1:3000");
    EXPECT_EQ(engine->TempChannel("", "ss://x", 2, 30), "127.0.0.1:3000");
    auto recorded = calls->Calls();
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].args, Args({access, "127.0.0.1:2081", "", "", "1", "30", "0", "7"}));
    EXPECT_EQ(recorded[1].args, Args({access, "", "ss://x", "2", "30"}));
}

// The binding's parameter order is not the library's. GetPort sends the address before the port,
// Extracter moves its number to the end, and CheckSpeedsite sends the handler, the trailing 0, the
// progress name and the 7 before the URL and the text that follows it.
TEST_F(BindingTest, OperationsReorderTheirArgumentsForTheLibrary)
{
    calls->ScriptAnswer("GoGetPort", "2090");
    EXPECT_EQ(engine->GetPort(2080, "127.0.0.1"), 2090);
    // A 64-bit answer survives whole.
    calls->ScriptAnswer("GoCheckSpeedsite", "5000000000");
    // 5000000000 is above 4294967295; cut to 32 bits it would come back as 705032704.
    EXPECT_EQ(engine->CheckSpeedsite(nullptr, "https://s/dl", "last", "mainprogress", 7, 0), 5000000000LL);
    calls->ScriptAnswer("GoExtracter", "vmess://a");
    EXPECT_EQ(engine->Extracter("some text", 3, "second"), "vmess://a");

    auto recorded = calls->Calls();
    ASSERT_EQ(recorded.size(), 3u);
    EXPECT_EQ(recorded[0].args, Args({"127.0.0.1", "2080"}));
    EXPECT_EQ(recorded[1].args, Args({"null", "0", "mainprogress", "7", "https://s/dl", "last"}));
    EXPECT_EQ(recorded[2].args, Args({"some text", "second", "3"}));
}

// Type 1 swaps each operation's export for its xray one, except that StopChannel calls GoStopxray
// and then still GoDelChannel. The same five operations therefore leave six names for type 1 and
// five for the other types.
TEST_F(BindingTest, ClientTypeOneUsesTheXrayVariants)
{
    struct Case {
        int clientType;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {0, {"GoDelChannel", "GoActiveChannelProxy", "GoAddChannelProxy", "GoDeleteProxy",
             "GoSetChannelAutoMode"}},
        {1, {"GoStopxray", "GoDelChannel", "GoActivexrayProxy", "GoAddxrayProxy", "GoDelxrayProxy",
             "GoSetxrayAutoMode"}},
        // Any other value is not 1.
        {2, {"GoDelChannel", "GoActiveChannelProxy", "GoAddChannelProxy", "GoDeleteProxy",
             "GoSetChannelAutoMode"}},
    };
    for (const Case& c : cases) {
        calls->Reset();
        settings->clienttype = c.clientType;
        calls->SetDefaultAnswer("GoAddChannelProxy", "added");
        calls->SetDefaultAnswer("GoActiveChannelProxy", "1");
        calls->SetDefaultAnswer("GoActivexrayProxy", "1");
        engine->StopChannel("127.0.0.1:2081");
        EXPECT_TRUE(engine->ActivateProxy("127.0.0.1:2081", "vmess://n"));
        // GoAddxrayProxy has no answer set, so type 1 yields an empty text; "added" there would
        // mean the plain export was called.
        EXPECT_EQ(engine->AddProxy("127.0.0.1:2081", "vmess://n"), c.clientType == 1 ? "" : "added");
        engine->DeleteProxy("127.0.0.1:2081", "vmess://n");
        engine->SetAutoMode("127.0.0.1:2081", 1);
        // Names are compared in call order, so the five operations above must stay in the order of
        // the expected lists.
        EXPECT_EQ(calls->CallNames(), c.expected) << "client type " << c.clientType;
        for (const DoubleCall& call : calls->Calls()) EXPECT_EQ(call.args[0], "127.0.0.1:2081");
    }
}

// Two pieces give head and body. One piece or three give the first piece as the head and an empty
// result. An empty reply clears the head, unlike a missing export, which leaves the caller's head
// alone.
TEST_F(BindingTest, PostOrGetSplitsTheReplyIntoHeadAndBody)
{
    struct Case {
        const char* reply;
        const char* head;
        const char* result;
    };
    const Case cases[] = {
        {"HTTP/1.1 200_\r_|_\r_body", "HTTP/1.1 200", "body"},
        {"no separator", "no separator", ""},
        {"a_\r_|_\r_b_\r_|_\r_c", "a", ""},  // three pieces: not understood
        {"_\r_|_\r_", "", ""},
        {"head only_\r_|_\r_", "head only", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        calls->Reset();
        calls->ScriptAnswer("GoPostOrGet", c.reply);
        std::string head = "sent head";
        // No two arguments are alike, so any swapped pair shows in the recorded list. The head
        // goes out as "sent head" before the reply replaces it.
        std::string result = engine->EnginePostOrGet(1, 2, "t1", "t2", 3, "https://x/y", "POST", "t3",
                                                     head, "t5", "body", 20, 4, 5);
        EXPECT_EQ(head, c.head) << c.reply;
        EXPECT_EQ(result, c.result) << c.reply;
        auto recorded = calls->Calls();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].args, Args({"1", "2", "t1", "t2", "3", "https://x/y", "POST", "t3",
                                          "sent head", "t5", "body", "20", "4", "5"}));
    }
}

// The caller's values land in the middle: 0, 0, two empty texts and -1 are put before the URL, and
// 2 and 0 after the 20.
TEST_F(BindingTest, HttpRequestIsPostOrGetWithFixedValues)
{
    calls->ScriptAnswer("GoPostOrGet", "h_\r_|_\r_ok");
    std::string head;
    EXPECT_EQ(engine->EngineHttpRequest("https://svc/addEmail.aspx", "POST", "", head, "", "a=b", 20), "ok");
    EXPECT_EQ(head, "h");
    auto recorded = calls->CallsNamed("GoPostOrGet");
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].args, Args({"0", "0", "", "", "-1", "https://svc/addEmail.aspx", "POST", "",
                                      "", "", "a=b", "20", "2", "0"}));
}

// The double answers from its own thread, after the call has returned.
std::atomic<int> eventCount{0};
// Atomic because the double's thread writes it and the test thread reads it.
std::atomic<DWORD> eventThread{0};
std::string eventData;
int CORVO_CDECL RecordEvent(int type, int index, const char* data, const char*, int, void*)
{
    if (type == 5 && index == 4) eventData = data;
    eventThread = GetCurrentThreadId();
    // Counted after the text is stored. The test loads the count before it reads eventData, a
    // plain string, so the atomic orders the two threads.
    ++eventCount;
    return 0;
}

// The script asks for one event of type 5 after 50 ms. Its placeholders are filled from the call
// that triggers it: {arg3} becomes the index 4, and {arg2} becomes the tag text.
TEST_F(BindingTest, DoubleDeliversScriptedEventsLaterFromItsOwnThread)
{
    eventCount = 0;
    calls->ScriptEvent("GoTestlatency", 50, 5, "{arg3}", "tag={arg2}", "payload", nullptr, 1);
    auto start = std::chrono::steady_clock::now();
    // The literal is in two parts because a hex escape takes every hex digit that follows it;
    // joined, the 1 would become part of the escape.
    engine->Testlatency(RecordEvent, 0, "T\x08" "1", 4, "vmess://n", 5);
    EXPECT_EQ(eventCount.load(), 0);
    ASSERT_TRUE(calls->WaitForEvents());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
    EXPECT_EQ(eventCount.load(), 1);
    EXPECT_NE(eventThread.load(), GetCurrentThreadId());
    EXPECT_EQ(eventData, "tag=T\x08" "1");
    // Served once only.
    engine->Testlatency(RecordEvent, 0, "", 4, "vmess://n", 5);
    // 80 ms is longer than the scripted delay of 50 ms, so a second event would have arrived by
    // now.
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(eventCount.load(), 1);
}

TEST_F(BindingTest, LibraryMissingSomeExportsAnswersEmptyOnlyForThose)
{
    // The sparse double lacks every xray variant, GoGetPort and GoPostOrGet.
    ScratchFolder folder("sparse_engine");
    ASSERT_TRUE(CopyFileBinary(GetExeDirectory() + "sparse\\proxy.dll", folder.File("proxy.dll")));
    EngineBinding sparse;
    sparse.LoadEngineFrom(folder.Path() + "\\", DefaultEngineLoadHooks());
    ASSERT_TRUE(sparse.IsLoaded());
    // The copy must be a module of its own with its own call record; that is why it gets a second
    // client below.
    EXPECT_NE(sparse.module, engine->module);
    EngineDoubleClient sparseCalls(sparse.module);
    ASSERT_TRUE(sparseCalls.Ready());
    sparseCalls.Reset();
    sparseCalls.SetDefaultAnswer("GoActiveChannelProxy", "1");

    EXPECT_EQ(sparse.GetPort(2080, "127.0.0.1"), -1);
    std::string head = "kept";
    EXPECT_EQ(sparse.EnginePostOrGet(0, 0, "", "", -1, "u", "GET", "", head, "", "", 20, 2, 0), "");
    EXPECT_EQ(head, "kept");
    EXPECT_TRUE(sparse.ActivateProxy("k", "l"));

    settings->clienttype = 1;
    sparse.StopChannel("k");               // GoStopxray skipped, GoDelChannel still called
    EXPECT_FALSE(sparse.ActivateProxy("k", "l"));  // no falling back to the other variant
    EXPECT_EQ(sparse.AddProxy("k", "l"), "");
    sparse.SetAutoMode("k", 1);
    // Two names from all the calls above: the activation made before the switch to type 1, and the
    // deletion inside StopChannel. Activation, add and auto mode under type 1 reach no export.
    EXPECT_EQ(sparseCalls.CallNames(), std::vector<std::string>({"GoActiveChannelProxy", "GoDelChannel"}));
    sparseCalls.Reset();
}

}  // namespace
