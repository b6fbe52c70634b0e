#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/folder_instance.h"

TEST(FolderInstanceName, OneNamePerFolder)
{
    // Each group is one folder under the spellings a start may come with.
    const std::vector<std::vector<std::wstring>> same = {
        {L"C:\\Program Files\\Corvo", L"c:\\program files\\corvo", L"C:\\PROGRAM FILES\\CORVO\\",
         L"C:/Program Files/Corvo/", L"C:\\Program Files\\Corvo\\\\"},
        {L"D:\\代理工具\\Corvo", L"d:\\代理工具\\corvo\\"},
        {L"E:\\Прокси", L"e:\\прокси"},
        {L"\\\\server\\share\\Corvo", L"\\\\SERVER\\Share\\corvo\\"},
    };
    for (const auto& spellings : same)
        for (const std::wstring& spelling : spellings)
            EXPECT_EQ(FolderInstanceName(spelling), FolderInstanceName(spellings.front()))
                << std::string(spelling.begin(), spelling.end());

    // Pairs that must stay apart, among them ideographs that share their low byte.
    const std::vector<std::pair<std::wstring, std::wstring>> apart = {
        {L"C:\\Corvo", L"C:\\Corvo2"},
        {L"C:\\Corvo", L"D:\\Corvo"},
        {L"C:\\Corvo", L"C:\\Corvo\\bin"},
        {L"C:\\Corvo", L"\\\\server\\share\\Corvo"},
        {L"D:\\\u4e00", L"D:\\\u5e00"},
        {L"C:\\a b", L"C:\\ab"},
    };
    for (const auto& pair : apart)
        EXPECT_NE(FolderInstanceName(pair.first), FolderInstanceName(pair.second))
            << std::string(pair.first.begin(), pair.first.end()) << " | "
            << std::string(pair.second.begin(), pair.second.end());
}

TEST(FolderInstanceName, AlwaysAnObjectName)
{
    const std::wstring folders[] = {L"", L"C:\\Corvo", L"D:\\代理工具\\Corvo",
                                    L"\\\\?\\C:\\" + std::wstring(32000, L'x')};
    for (const std::wstring& folder : folders) {
        const std::wstring name = FolderInstanceName(folder);
        const std::wstring prefix = L"Local\\";
        ASSERT_EQ(name.compare(0, prefix.size(), prefix), 0) << folder.size();
        EXPECT_EQ(name.find(L'\\', prefix.size()), std::wstring::npos) << folder.size();
        EXPECT_LT(name.size(), static_cast<std::size_t>(MAX_PATH)) << folder.size();
        // The system takes it as the name of an object of its own.
        HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
        EXPECT_NE(mutex, nullptr) << folder.size() << " error " << GetLastError();
        if (mutex != nullptr) CloseHandle(mutex);
    }
}

TEST(FolderInstance, StartWaitsForTheEndOfAnEndingRun)
{
    // An ending run holds the folder with no marked window: a start waits until it ends (here a
    // thread that ends holding the folder, as a process would) and then takes the folder.
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> ending{false};
    std::thread run([&] {
        try {
            // The handle stays open, so the folder's object outlives the thread: only the end
            // of its owner gives it up.
            CreateMutexW(nullptr, TRUE, ExecutableFolderInstanceName().c_str());
            SetEvent(ready);
            Sleep(200);
            ending.store(true);
        } catch (...) {
            SetEvent(ready);
        }
    });
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(ClaimFolderInstance());
    EXPECT_TRUE(ending.load()) << "taken before the holding run ended";
    run.join();
    CloseHandle(ready);
}
