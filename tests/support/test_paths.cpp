#include "tests/support/test_paths.h"

#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// Wide calls: a test may leave a file whose name the ANSI code page cannot spell (the Chinese
// name of the traditional-map source), which the ANSI calls list as '?' and cannot delete; the
// next test given the same folder would then find it.
void RemoveTree(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) RemoveTree(child);
            else {
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(path.c_str());
}

void RemoveTree(const std::string& ansiPath) {
    const int units = MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, nullptr, 0);
    if (units <= 0) return;
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansiPath.c_str(), -1, &wide[0], units);
    wide.resize(static_cast<std::size_t>(units - 1));
    RemoveTree(wide);
}
}  // namespace

ScratchFolder::ScratchFolder(const std::string& name) {
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    // The process's id in the name: parts of one test program run at the same time from the
    // same folder, each with folders of its own.
    path_ = std::string(cwd) + "\\scratch_" + std::to_string(GetCurrentProcessId()) + "_" + name;
    RemoveTree(path_);
    CreateDirectoryA(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

std::string SourceRoot() {
    const char* root = std::getenv("CORVO_SOURCE_DIR");
    std::string path = root ? root : ".";
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string ReadWholeFile(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

void SwitchOffLibraryServices() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path);
    folder = folder.substr(0, folder.find_last_of("\\/") + 1) + "data\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteWholeFile(folder + "network.ini",
                   "ExitIpUrl=\nIpInfoUrl=\nProbeUrl=\nVerifyUrl=\nSpeedUrl=\nUploadUrl=\nServersUrl=\n");
}
