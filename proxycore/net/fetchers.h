#pragma once
// The one-shot fetches: subscriptions, file downloads, generic posts and gets, IP
// information, a channel's exit address and the default split-rule list.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "proxycore/net/http_client.h"
#include "proxycore/net/net_settings.h"
#include "proxycore/net/page_parse.h"
#include "proxycore/net/rule_list_parse.h"

namespace proxycore::net {

// One result row (twelve fields joined by 0x08): channel id, URL, row index, vertical depth,
// horizontal depth, three counters, percent, error, found text, spare.
struct ResultRow {
    std::string channelId, url, index = "0", depth = "0", breadth = "0", c5 = "0", c6 = "0", c7 = "0";
    std::string percent = "100", error, found, spare;
    std::string Text() const;
};

// Downloads a subscription and answers its rows joined by 0x07: one row per link found, up to
// a bound, then a row "finished". Every row carries the number of links the body held (the
// second counter); a link's row its place (the first), the last row the number of links
// answered. Empty when the download failed or found nothing, so that a failed update never
// takes a channel's nodes away. *error receives the reason.
std::string FetchSubscriptionRows(const std::string& channelId, const std::string& url, const std::string& proxyText,
                                  int timeoutSeconds, int attempts, const LinkExtractor& extract, std::string* error);

// Downloads url into path (written beside it first, then moved over it). True on success. With
// httpsOnly every hop must be https (HttpRequest::httpsOnly); a set `cancel` ends the download
// soon, as a failure. A failed download leaves neither file.
bool DownloadToFile(const std::string& url, const std::string& path, const std::string& proxyText, int timeoutSeconds,
                    std::string* error, bool httpsOnly = false, const std::atomic<bool>* cancel = nullptr);

// A request whose answer is the response head, "_\r_|_\r_" and the body; on failure the error
// text, the separator and nothing.
std::string PostOrGet(const std::string& url, const std::string& method, const std::string& proxyText,
                      const std::string& headers, const std::string& body, int timeoutSeconds,
                      bool httpsOnly = false);
extern const char* const kPostSeparator;

// IP information JSON of a host name, IP address or share link: at least {"ip": ...}, the
// other members from the configured service when one is set.
std::string HostIpInfo(const std::string& hostOrLink, const NetSettings& settings);

// The address the world sees through proxyText (the echo service's answer), or empty.
std::string LookUpExitIp(const std::string& proxyText, const NetSettings& settings, int timeoutSeconds);

// The default split-rule list, downloaded and converted by ConvertRuleList. Empty on failure.
std::string DownloadRuleList(const NetSettings& settings, const std::string& proxyText, std::string* error);

}  // namespace proxycore::net
