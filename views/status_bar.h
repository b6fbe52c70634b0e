#pragma once
// The one-line status bar at the bottom of a channel pane, and the poll behind it.
//
// Every 400 ms per channel the poll asks the library for the channel's snapshot (15 fields
// separated by 0x08) and, from it, keeps the table's marks of the active node in step with the
// node the library really uses: the active-node tracker. A node chosen by hand is held for 15
// polls (about 6 s) so that the table keeps the user's choice until the library has switched.
// The poll and the tracker are plain functions over the channel with the library answers
// injected (SnapshotSource); the bar draws the channel's two last snapshots.
//
// UI thread only. The snapshot fields, the hold and the pending id of a channel are written
// only here and by the table's hand choice (SwitchChannelToNode, views/table_rows.h); the
// tracker walks and changes the live list under the channel's mutex, never while asking the
// library.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Channel;
class AppWindow;
struct TabPane;

constexpr std::size_t SnapshotFieldCount = 15;
constexpr std::uint32_t SnapshotIntervalMs = 400;
constexpr std::int32_t ActiveNodeHoldPolls = 15;

// The library calls the poll makes; EngineSnapshotSource binds them to GetEngine().
struct SnapshotSource {
    std::function<std::string(const std::string& key)> tunnelSnapshot;
    std::function<std::string(const std::string& key)> activeHost;
};
SnapshotSource EngineSnapshotSource();

// The fields of a snapshot text. A text with more than 15 fields stops being split at the
// 16th: it is unusable either way.
std::vector<std::string> SplitSnapshot(const std::string& text);

// The poll and the tracker, when 400 ms have passed since the channel's snapshot tick: true
// when it polled. `key` is the channel's running engine key, which the library is asked by; the
// channel's display text becomes the address it listens on (GetChannelListeningAddress).
// `localIp` is the settings' local IP; `language` the UI language for the exit location's names.
bool PollChannelSnapshot(Channel& channel, const std::string& key, std::uint32_t now, const SnapshotSource& source,
                         const std::string& localIp, int language);

// Field 6 as the bar shows it: its first five characters and "Mb/s" once measured (longer than
// five characters), else text 126 ("not measured") and "Mb/s".
std::string PeakSpeedText(const std::string& field);

// `pattern` with its first "%s" replaced by `value`. Language texts are data, never a printf
// format; a value of 260 bytes or more gives the empty text, as a tooltip would not take it.
std::string FillText(const char* pattern, const std::string& value);

// What the bar needs of the view that draws it.
struct StatusBarView {
    bool crawlPanesShown = false;  // the crawler counters replace the route block
    bool shownListEmpty = true;    // the connection warning's icon only over a non-empty table
};

// The bar's top in a window `windowHeight` high (window coordinates): the frame height of the
// style it is drawn with plus 6 above the bottom, 2 lower for fonts above 20. The table above it
// ends there, so that its last row is whole.
float StatusBarTop(float windowHeight, float frameHeight, int fontSize);

// The bar, inside the pane's window: polls through the library first, then draws.
void DrawChannelStatusBar(AppWindow& app, TabPane* pane, Channel& channel, const std::string& key,
                          const StatusBarView& view);
