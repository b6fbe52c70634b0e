#pragma once
#include <string>

// The Windows system proxy of the current user, through WinINet's per-connection options of
// the LAN settings (no dial-up connection name). The program never writes the registry itself.
// These are the platform calls only; which proxy to set when is decided in
// system_proxy_rules.h.

// Direct plus proxy, server "host:port", bypass "<local>", then announces the change.
// Returns the success of the option call.
bool SetSystemProxy(const std::wstring& host, int port);
// Direct only, empty server and bypass, then announces the change.
bool ClearSystemProxy();
// The current proxy server: the registry's when enabled there, else WinINet's, else "".
std::string QuerySystemProxy();
// "ProxyServer" of the user's Internet Settings when "ProxyEnable" there is not 0, else "".
std::string GetRegistryProxyServer();
