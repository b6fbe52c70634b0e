#pragma once
// The address box of a channel pane's tool bar and its "GO" button. A web address typed or
// pasted into the box is fetched at once as a subscription of the channel; "GO", or a request
// set by Enter in the box or by a web address pasted into the table, starts an extraction
// (views/extract_proxies.h). A request waits until the pointer rests on "GO", so a paste into
// the table does not start a crawl the user has not looked at. Interface thread only.
#include <string>

#include "engine/channel.h"

// The automatic fetch's rule: a text longer than 15 bytes that differs from the last one seen.
bool AddressWantsFetch(const char* address, const char* lastHandled);

// Whether the text begins with "http://" or "https://", in any case.
bool IsWebAddress(const std::string& text);

// The automatic fetch of the channel's address text: once per distinct text, and only for a web
// address, which goes to the library as typed (its path and tokens may be case-sensitive).
// `useProxy` is the subscription page's option. True when the library was asked.
bool FetchTypedAddress(Channel& channel, bool useProxy);
