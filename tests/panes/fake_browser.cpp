// Stands in for a browser in the launch tests: appends its command line, as UTF-8 and one line
// per start, to the file named by CORVO_FAKE_BROWSER_LOG, then ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    wchar_t path[MAX_PATH] = {};
    if (GetEnvironmentVariableW(L"CORVO_FAKE_BROWSER_LOG", path, MAX_PATH) == 0) return 1;
    const wchar_t* line = GetCommandLineW();
    const int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return 1;
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, &text[0], size, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size) - 1);
    FILE* file = _wfopen(path, L"ab");
    if (file == nullptr) return 1;
    std::fprintf(file, "%s\n", text.c_str());
    std::fclose(file);
    return 0;
}
