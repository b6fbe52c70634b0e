#pragma once
// The address box of a channel pane's tool bar and its "GO" button. A web address in the box is
// fetched as a subscription of the channel on Enter, on a paste, or once it has rested for a
// second, never per keystroke: every partial address would be a download, and every partial
// host name a look-up and a connection to whatever host it names. "GO", or a request
// set by Enter in the box or by a web address pasted into the table, starts an extraction
// (views/extract_proxies.h). A request waits until the pointer rests on "GO", so a paste into
// the table does not start a crawl the user has not looked at. Interface thread only.
#include <string>

#include "engine/channel.h"
#include "shell/import_form.h"

// The automatic fetch's rule: a text longer than 15 bytes that differs from the last one seen.
bool AddressWantsFetch(const char* address, const char* lastHandled);

// Whether the text begins with "http://" or "https://", in any case.
bool IsWebAddress(const std::string& text);

// The automatic fetch of the channel's address text: once per distinct text, when `tracker`
// finds it due (Enter, a paste, or a second of rest at `now`), and only for a web address, which
// goes to the library as typed (its path and tokens may be case-sensitive). Enter fetches an
// unchanged address again. `useProxy` is the subscription page's option. True when the library
// was asked.
bool FetchTypedAddress(Channel& channel, ImportAddressTracker& tracker, bool enterPressed, bool pasted,
                       std::uint32_t now, bool useProxy);
