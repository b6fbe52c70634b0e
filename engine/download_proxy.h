#pragma once
#include <string>

struct TabPane;

// The proxy that a download should go through, as a share link or URL, or the empty text for
// a direct download: the active node of the pane's channel (of the active pane when `pane` is
// null), else the Windows system proxy, else the "http_proxy" environment variable. The views
// pass a second number, which nothing reads.
std::string GetDownloadProxy(const TabPane* pane, int unused = 0);
