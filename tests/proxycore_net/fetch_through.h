#pragma once
// A GET through one proxy, as the tests of the network core make it.
#include <string>

#include "proxycore/net/http_client.h"
#include "proxycore/net/node_info.h"

// `url` fetched through the proxy of a share link or proxy URL.
inline proxycore::net::HttpResponse FetchThrough(const std::string& proxy, const std::string& url,
                                                 int timeoutMs = 10000) {
    proxycore::net::HttpRequest req;
    req.url = url;
    proxycore::net::NodeInfo node;
    proxycore::net::ParseNodeLink(proxy, &node);
    req.proxies = {node};
    req.timeoutMs = timeoutMs;
    return proxycore::net::HttpFetch(req);
}
