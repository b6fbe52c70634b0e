#pragma once
// The download of a file from an https address through the system's own HTTP stack (WinINet,
// with the user's Internet settings), for what must arrive before the proxy core library exists:
// the library itself.
#include <string>

// Downloads `url` into the file `path`. Every hop stays on https: a redirect to any other
// scheme is not followed and the download fails; at most five redirects are followed. True
// once the whole body of a 200 answer is in the file; on failure no file is left.
bool DownloadOverHttps(const std::string& url, const std::string& path);
