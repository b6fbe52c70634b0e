/*
 * Sets, clears and reads the current user's Windows proxy. Both setters go through one helper that
 * hands WinINet the connection flags, server and bypass list together, then announces the change.
 * Reading tries the registry first and asks WinINet only when that gives an empty string. The
 * setters take wide text, while the readers use the ANSI calls and return narrow strings. Nothing
 * is cached between calls.
 */
#include "engine/system_proxy.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The per-connection option list of the LAN settings. Its size is taken with sizeof: the
// structure holds pointers, so it is not the same size on both targets.
bool SetPerConnectionOptions(DWORD flags, const wchar_t* server, const wchar_t* bypass)
{
    INTERNET_PER_CONN_OPTIONW options[3] = {};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = flags;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = const_cast<wchar_t*>(server);
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = const_cast<wchar_t*>(bypass);

    INTERNET_PER_CONN_OPTION_LISTW list = {};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = 3;
    list.pOptions = options;

    // Only this call's result is returned. The two notifications after it make running WinINet
    // users reread the settings, so they must follow the store.
    const BOOL set = InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list));
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return set != FALSE;
}

std::string QueryWinInetProxyServer()
{
    INTERNET_PER_CONN_OPTIONA option = {};
    option.dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    INTERNET_PER_CONN_OPTION_LISTA list = {};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = 1;
    list.pOptions = &option;
    DWORD size = sizeof(list);
    if (!InternetQueryOptionA(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size))
        return std::string();
    if (option.Value.pszValue == nullptr)
        return std::string();
    // WinINet allocates the returned string and leaves it to the caller, so it is copied before
    // GlobalFree releases it.
    std::string server(option.Value.pszValue, strnlen(option.Value.pszValue, 4095));
    GlobalFree(option.Value.pszValue);
    return server;
}

}  // namespace

bool SetSystemProxy(const std::wstring& host, int port)
{
    wchar_t server[260] = {};
    // Cut so that "host:port" always fits: a host is never anywhere near this long.
    const std::wstring cutHost = host.substr(0, 240);
    // The longest result is 240 host characters, a colon, 11 characters for an int such as
    // -2147483648 and the NUL: 253 of the 260 places.
    wsprintfW(server, L"%s:%d", cutHost.c_str(), port);
    return SetPerConnectionOptions(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY, server, L"<local>");
}

bool ClearSystemProxy()
{
    return SetPerConnectionOptions(PROXY_TYPE_DIRECT, L"", L"");
}

std::string QuerySystemProxy()
{
    std::string server = GetRegistryProxyServer();
    if (!server.empty())
        return server;
    return QueryWinInetProxyServer();
}

std::string GetRegistryProxyServer()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
        return std::string();

    DWORD valueCount = 0, maxNameLength = 0, maxDataLength = 0;
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &valueCount, &maxNameLength,
                         &maxDataLength, nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return std::string();
    }
    bool haveEnable = false, haveServer = false;
    DWORD enable = 0;
    std::string server;
    // The reported maximum name length leaves out the terminating NUL, which RegEnumValueA needs
    // room for.
    std::vector<char> name(maxNameLength + 2);
    std::vector<BYTE> data(maxDataLength + 2);
    for (DWORD index = 0; index < valueCount; ++index) {
        // Both lengths are set again on each pass because the call overwrites them with the sizes
        // it found. Offering one byte less than the data buffer keeps its last byte zero.
        DWORD nameLength = static_cast<DWORD>(name.size());
        DWORD dataLength = static_cast<DWORD>(data.size() - 1);
        DWORD type = 0;
        std::fill(data.begin(), data.end(), 0);
        if (RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &dataLength) !=
            ERROR_SUCCESS)
            continue;
        // The length check keeps a shorter value from being taken as a full DWORD.
        if (std::strcmp(name.data(), "ProxyEnable") == 0 && dataLength >= 4) {
            std::memcpy(&enable, data.data(), 4);
            haveEnable = true;
        } else if (std::strcmp(name.data(), "ProxyServer") == 0) {
            // The data buffer holds one spare NUL past what the value reported.
            server.assign(reinterpret_cast<const char*>(data.data()),
                          strnlen(reinterpret_cast<const char*>(data.data()), dataLength));
            haveServer = true;
        }
    }
    RegCloseKey(key);
    return haveEnable && enable != 0 && haveServer ? server : std::string();
}
