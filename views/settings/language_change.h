#pragma once
// One language change, for every menu that offers LanguageMenuNames: the stored language, the
// text table and the location names change at once on the interface thread; the nodes' location
// names follow on a worker, channel by channel, so that a large node list never holds a frame.
#include <cstdint>

// Picks the language at a menu position (0 to 8); other positions change nothing. Interface
// thread only.
void ChangeLanguage(int position);

// Relocates every channel's nodes for `language` on the one relocation worker. A request made
// while a pass runs replaces the rest of that pass: the newest language is the one left.
void RequestNodeRelocation(int language);
// True once no relocation runs or waits; false on time-out.
bool WaitForNodeRelocation(std::uint32_t timeoutMs);
