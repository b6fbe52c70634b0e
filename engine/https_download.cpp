/*
 * Fetches one address into a file through WinINet, following redirects by hand. DownloadOverHttps
 * opens one session and a new request per hop; a 200 answer goes to WriteBody, while a redirect
 * goes to RedirectTarget, whose result must pass IsHttpsUrl before the next request. Any other
 * status ends in failure. The content itself is not verified here: FetchEngineLibrary compares the
 * digest afterwards.
 */
#include "engine/https_download.h"

#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <vector>

#include "engine/engine_loader.h"

namespace {

constexpr int MaxRedirects = 5;
// The library is a few megabytes; anything far larger is not it.
constexpr unsigned long long MaxBodyBytes = 256ull * 1024 * 1024;

// Closes its handle when the scope ends, so the early returns need no cleanup of their own.
// Copying is deleted because two owners would close the same handle twice.
class InternetHandle {
public:
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle()
    {
        if (handle_ != nullptr) InternetCloseHandle(handle_);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
    HINTERNET Get() const { return handle_; }

private:
    HINTERNET handle_;
};

bool IsRedirect(DWORD status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The Location of an answer, made absolute against the address that gave it; empty when missing.
std::string RedirectTarget(HINTERNET request, const std::string& from)
{
    std::vector<char> location(2048);
    DWORD size = static_cast<DWORD>(location.size());
    if (!HttpQueryInfoA(request, HTTP_QUERY_LOCATION, location.data(), &size, nullptr) || size == 0) return std::string();
    std::vector<char> combined(4096);
    DWORD combinedSize = static_cast<DWORD>(combined.size());
    if (!InternetCombineUrlA(from.c_str(), location.data(), combined.data(), &combinedSize, ICU_NO_ENCODE))
        return std::string();
    return std::string(combined.data(), combinedSize);
}

bool WriteBody(HINTERNET request, const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<char> buffer(64 * 1024);
    unsigned long long total = 0;
    bool ok = true;
    for (;;) {
        DWORD got = 0;
        if (!InternetReadFile(request, buffer.data(), static_cast<DWORD>(buffer.size()), &got)) {
            ok = false;
            break;
        }
        if (got == 0) break;
        total += got;
        // The size is checked before the write, so a block that crosses the limit never reaches
        // the disk; exactly 268435456 bytes still pass.
        if (total > MaxBodyBytes || std::fwrite(buffer.data(), 1, got, file) != got) {
            ok = false;
            break;
        }
    }
    // Closing flushes buffered bytes, so a full disk may show up only here. It must also come
    // before the delete, which Windows would refuse while the file is open.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) DeleteFileA(path.c_str());
    return ok;
}

}  // namespace

bool DownloadOverHttps(const std::string& url, const std::string& path)
{
    if (!IsHttpsUrl(url)) return false;
    InternetHandle session(InternetOpenA("Mozilla/5.0", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (session.Get() == nullptr) return false;
    // WinINet would follow a redirect to plain http by itself: each one is looked at here.
    const DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_SECURE | INTERNET_FLAG_RELOAD |
                        INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI;
    std::string current = url;
    // Hop 0 is the caller's address and hops 1 to 5 are redirects: six requests at most.
    for (int hop = 0; hop <= MaxRedirects; ++hop) {
        InternetHandle request(InternetOpenUrlA(session.Get(), current.c_str(), nullptr, 0, flags, 0));
        if (request.Get() == nullptr) return false;
        DWORD status = 0, size = sizeof(status);
        if (!HttpQueryInfoA(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
            return false;
        if (status == 200) return WriteBody(request.Get(), path);
        if (!IsRedirect(status)) return false;
        current = RedirectTarget(request.Get(), current);
        if (!IsHttpsUrl(current)) return false;
    }
    return false;
}
