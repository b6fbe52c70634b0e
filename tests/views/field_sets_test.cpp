/*
 * Checks how the editor's rows are tied to the members of a proxy record, both by reading the row
 * tables directly and by driving them with simulated mouse and keyboard input. The interface tests
 * share one path: a node is drawn into a window of fixed size, DrawFieldSet reports the rows it
 * drew with their rectangles, the test clicks at the centre of one, and two copies of the node are
 * compared by member name. The reported rows live in the fixture and are replaced by each frame,
 * so they must be read or copied before the next input. The plain tests at the end of the rules
 * group call the number, ALPN and choice helpers with tables of inputs and need no window.
 */
#include <climits>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "imgui_internal.h"
#include "tests/views/view_fixture.h"
#include "views/editor_rows.h"
#include "views/field_sets.h"

namespace {

// Every member a row may edit, by name, so a test can say which ones changed.
std::vector<std::pair<std::string, std::string>> MemberValues(const ProxyNode& n)
{
    // Numbers and flags are turned into text so that one comparison serves all members. A member
    // absent from this list is invisible to ChangedMembers: a row that edits it makes MemberOf
    // answer "?", and a stray write to it goes unnoticed, so a newly editable member has to be
    // added here.
    return {{"name", n.name},           {"server", n.server},
            {"port", std::to_string(n.port)}, {"alterId", std::to_string(n.alterId)},
            {"uuid", n.uuid},           {"cipher", n.cipher},
            {"network", n.network},     {"headerType", n.headerType},
            {"host", n.host},           {"path", n.path},
            {"tls", n.tls},             {"sni", n.sni},
            {"alpn", n.alpn},           {"fingerprint", n.fingerprint},
            {"mtu", n.mtu},             {"protocol", n.protocol},
            {"serviceName", n.serviceName}, {"publicKey", n.publicKey},
            {"shortId", n.shortId},     {"spiderX", n.spiderX},
            {"extra", n.extra},         {"extra2", n.extra2},
            {"udp", std::to_string(n.udp)}, {"udpOverTcp", std::to_string(n.udpOverTcp)},
            {"skipCertVerify", std::to_string(n.skipCertVerify)}};
}

// Compares the two lists position by position, which works because MemberValues builds both in the
// same order and length. The result is empty when nothing differs.
std::set<std::string> ChangedMembers(const ProxyNode& before, const ProxyNode& after)
{
    std::set<std::string> changed;
    const auto a = MemberValues(before);
    const auto b = MemberValues(after);
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].second != b[i].second) changed.insert(a[i].first);
    }
    return changed;
}

// The member name a row edits, as MemberValues names it.
std::string MemberOf(const EditorRow& row)
{
    // Finds the member by experiment: two default records are equal until the row's own member
    // pointers write a mark into one of them, and the difference names the member. No window or
    // input is involved.
    ProxyNode probe;
    ProxyNode marked;
    if (row.text != nullptr) marked.*row.text = "\x01";
    if (row.number != nullptr) marked.*row.number = 12345;
    // A flag has no value that is sure to differ from its default, so it is flipped: a default of
    // 0 becomes 1, any other becomes 0.
    if (row.flag != nullptr) marked.*row.flag = static_cast<std::uint8_t>(probe.*row.flag == 0 ? 1 : 0);
    const std::set<std::string> changed = ChangedMembers(probe, marked);
    // No change, or more than one, gives "?", which matches no member name and so fails the
    // comparison in the calling test.
    return changed.size() == 1 ? *changed.begin() : std::string("?");
}

// Both parts must match, because a label alone is not enough: several flag rows have an empty
// label and carry their caption in the id. The first match is returned as a pointer into the set's
// own table, or null when there is none.
const EditorRow* FindRow(const FieldSet& set, const std::string& label, const std::string& id)
{
    for (std::size_t i = 0; i < set.count; ++i) {
        if (label == set.rows[i].label && id == set.rows[i].id) return &set.rows[i];
    }
    return nullptr;
}

// Draws one field set on the headless context and remembers where its rows landed. Input is seen
// only when a frame is drawn, so the helpers that click or type also redraw the same node and
// type.
class FieldSetTest : public ViewTest {
protected:
    // Draws `type`'s field set for `node` in a window of the editor's size.
    void Draw(ProxyNode& node, const std::string& type)
    {
        imgui->Frame([&] { DrawInto(node, type); });
    }
    void DrawInto(ProxyNode& node, const std::string& type)
    {
        // Position and size are set again in each frame, so a rectangle recorded in one frame
        // still marks the same spot when a later frame is clicked.
        ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
        ImGui::SetNextWindowSize(ImVec2(1200.0f, 700.0f));
        ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
        // Cleared before the set is looked up, so a type without a set leaves an empty list and
        // not the rows of the previous drawing.
        drawn.clear();
        std::int32_t counter = 0;
        RowGeometry geometry;
        geometry.labelColumn = 140.0f;
        // Leaves 1010 units for the field: 1200 less the label column of 140 and a margin of 50.
        geometry.fieldWidth = 1200.0f - 140.0f - 50.0f;
        geometry.regionHeight = 500.0f;
        // A null set skips the rows but still reaches End, which must be called for each Begin.
        const FieldSet* set = FieldSetForType(type);
        if (set != nullptr) DrawFieldSet(*app, counter, *set, node, type, geometry, &drawn);
        ImGui::End();
    }
    // Joins label and id without a separator, the form the condition table uses: label "mode" and
    // id "###mode" give "mode###mode".
    std::vector<std::string> DrawnIds() const
    {
        std::vector<std::string> ids;
        for (const DrawnRow& row : drawn) ids.push_back(std::string(row.row->label) + row.row->id);
        return ids;
    }
    // Answers for the last frame drawn, so a changed node has to be drawn again before asking.
    bool Shows(const std::string& labelAndId) const
    {
        for (const std::string& id : DrawnIds()) {
            if (id == labelAndId) return true;
        }
        return false;
    }
    void Click(ProxyNode& node, const std::string& type, ImVec2 at)
    {
        imgui->Click(at, [&] { DrawInto(node, type); });
    }
    // Sends one character per frame to the box that has the focus, so a Click on the box must come
    // first. The cast keeps a byte above 127 from turning into a negative number.
    void Type(ProxyNode& node, const std::string& type, const std::string& text)
    {
        for (char c : text) {
            imgui->Char(static_cast<unsigned char>(c));
            Draw(node, type);
        }
    }
    // Ends the editing of the focused box by a click where no row is (Escape would revert it).
    void Leave(ProxyNode& node, const std::string& type)
    {
        // Label column and field width end at 1150, so x = 1195 lies to the right of the boxes
        // while still inside the 1200 by 700 window.
        Click(node, type, ImVec2(1195.0f, 695.0f));
    }

    // Rows of the last frame with their rectangles. Click, Type and Leave all refill it, so a loop
    // that calls them must run over a copy.
    std::vector<DrawnRow> drawn;
};

// The rows the field sets owe the record: which member a row edits, with which widget, box
// capacity and blank refusal; the rows whose member is not the one its label suggests.
TEST_F(FieldSetTest, RowsEditTheirMembers)
{
    // One expected row. In the table a capacity of 0 goes with the number, choice and flag rows,
    // and the blank refusal with the password boxes of 100 bytes.
    struct Case {
        const char* type;
        const char* label;
        const char* id;
        const char* member;
        RowWidget widget;
        std::uint16_t capacity;
        bool noBlanks;
        RowCondition condition;
    };
    // The same member holds different things for different types: `tls` is the password of a
    // trojan record but the cipher of an ss one, and `cipher` is the password of ss but the TLS
    // choice of vless. A row bound to the member its label suggests would therefore show and
    // overwrite another value of the record.
    const Case cases[] = {
        {"vmess", "scy", "###scy", "cipher", RowWidget::Text, 260, false, RowCondition::Always},
        {"vmess", "aid", "###aid", "alterId", RowWidget::Number, 0, false, RowCondition::Always},
        {"vmess", "net", "###Network", "network", RowWidget::Choice, 0, false, RowCondition::Always},
        {"vless", "flow", "###flow", "mtu", RowWidget::Text, 260, false, RowCondition::Always},
        {"vless", "TLS", "###tls", "cipher", RowWidget::Choice, 0, false, RowCondition::Always},
        {"vless", "encryption", "###encryption", "tls", RowWidget::Text, 260, false, RowCondition::TypeVless},
        {"vmessAEAD", "authority", "###authority", "extra2", RowWidget::Text, 260, false, RowCondition::NetworkGrpc},
        {"vless", "key", "###key", "extra", RowWidget::Text, 260, false, RowCondition::QuicKey},
        {"vless", "ed", "###ed", "extra", RowWidget::Text, 260, false, RowCondition::NetworkWs},
        {"vless", "shordId", "###shordId", "shortId", RowWidget::Text, 260, false, RowCondition::Reality},
        {"trojan", "Password", "###password", "tls", RowWidget::Text, 100, true, RowCondition::Always},
        {"trojan", "mode", "###mode", "publicKey", RowWidget::Choice, 0, false, RowCondition::NetworkGrpc},
        {"trojan", "authority", "###authority", "shortId", RowWidget::Text, 260, false, RowCondition::NetworkGrpc},
        {"trojan", "", "  tls", "udpOverTcp", RowWidget::Flag, 0, false, RowCondition::Always},
        {"ss", "Password", "###password", "cipher", RowWidget::Text, 100, true, RowCondition::Always},
        {"ss", "Cipher", "###Cipher", "tls", RowWidget::Text, 260, false, RowCondition::Always},
        {"ss", "Plugin", "###Plugin", "shortId", RowWidget::Text, 260, false, RowCondition::Always},
        {"ss", "", " UDP Over TCP ", "udpOverTcp", RowWidget::Flag, 0, false, RowCondition::Always},
        {"ssr", "Password", "###password", "cipher", RowWidget::Text, 100, true, RowCondition::Always},
        {"ssr", "Protocol param", "###param", "spiderX", RowWidget::Text, 260, false, RowCondition::Always},
        {"snell", "Psk", "###psk", "publicKey", RowWidget::Text, 260, false, RowCondition::Always},
        {"snell", "UDP", "  UDP", "udp", RowWidget::Flag, 0, false, RowCondition::Always},
        {"hysteria", "Down", "###Down", "extra", RowWidget::Text, 260, false, RowCondition::Always},
        {"hysteria2", "Obfs Password", "###Password", "cipher", RowWidget::Text, 260, false, RowCondition::Always},
        {"hysteria2", "Auth", "###Auth", "shortId", RowWidget::Text, 260, false, RowCondition::Always},
        {"tuic", "password", "###password", "cipher", RowWidget::Text, 260, false, RowCondition::Always},
        {"tuic", "", "  disable sni", "udpOverTcp", RowWidget::Flag, 0, false, RowCondition::Always},
        {"tuic", "udp relay mode", "###udp_relay_mode", "fingerprint", RowWidget::Text, 260, false,
         RowCondition::Always},
        {"wireguard", "IP", "###IP", "server", RowWidget::Text, 260, false, RowCondition::Always},
        {"wireguard", "Server", "###Server", "server", RowWidget::Text, 260, false, RowCondition::Always},
        {"wireguard", "MTU", "###MTU", "mtu", RowWidget::Text, 260, false, RowCondition::Always},
        {"wireguard", "Keepalive", "###Keepalive", "alpn", RowWidget::Text, 260, false, RowCondition::Always},
        {"wireguard", "", " DnsResolve", "skipCertVerify", RowWidget::Flag, 0, false, RowCondition::Always},
        {"wireguard", "Reserved", "###Reserved", "host", RowWidget::Text, 260, false, RowCondition::Always},
        {"ssh", "private key", "###private-key", "publicKey", RowWidget::Text, 260, false, RowCondition::Always},
        {"ssh", "Password", "###Password", "cipher", RowWidget::Text, 260, false, RowCondition::Always},
        {"socks4a", "Password", "###Password", "cipher", RowWidget::Text, 260, false, RowCondition::Always},
        {"https", "UserName", "###UserName", "uuid", RowWidget::Text, 260, false, RowCondition::Always},
    };
    for (const Case& c : cases) {
        const FieldSet* set = FieldSetForType(c.type);
        // Fatal, as are the checks on the row below, because the pointer is dereferenced right
        // after.
        ASSERT_NE(set, nullptr) << c.type;
        const EditorRow* row = FindRow(*set, c.label, c.id);
        ASSERT_NE(row, nullptr) << c.type << " " << c.label << c.id;
        EXPECT_EQ(MemberOf(*row), c.member) << c.type << " " << c.label;
        EXPECT_EQ(row->widget, c.widget) << c.type << " " << c.label;
        EXPECT_EQ(row->capacity, c.capacity) << c.type << " " << c.label;
        EXPECT_EQ(row->noBlanks, c.noBlanks) << c.type << " " << c.label;
        EXPECT_EQ(row->condition, c.condition) << c.type << " " << c.label;
    }
    // The socks and http set has no name row; "unknown", "socks5h" and the rest have no set.
    for (std::size_t i = 0; i < FieldSetForType("socks5")->count; ++i)
        EXPECT_NE(MemberOf(FieldSetForType("socks5")->rows[i]), "name");
    // The lookup is exact in case: "vless" has a set, "VLESS" has none.
    for (const char* type : {"unknown", "socks5h", "", "VLESS"}) EXPECT_EQ(FieldSetForType(type), nullptr) << type;
}

// Typed into through the interface, every text and number row of every set changes its own
// member and no other; the two WireGuard rows of the one address change it together.
TEST_F(FieldSetTest, TypingChangesExactlyTheRowsMember)
{
    // A type and the members to set before the first drawing, so that rows with a condition are on
    // screen to be typed into.
    struct Variant {
        const char* type;
        std::function<void(ProxyNode&)> prepare;
    };
    // vless appears several times because its transport rows exclude one another: the grpc, ws and
    // quic rows each need their own `network` value, and the reality rows need `cipher` to be
    // "reality".
    const Variant variants[] = {
        {"vmess", [](ProxyNode&) {}},
        {"vless", [](ProxyNode& n) { n.cipher = "reality"; n.network = "grpc"; }},
        {"vless", [](ProxyNode& n) { n.network = "kcp"; }},
        {"vless", [](ProxyNode& n) { n.network = "quic"; }},
        {"vmessAEAD", [](ProxyNode& n) { n.network = "ws"; }},
        {"vless", [](ProxyNode& n) { n.network = "tcp"; }},
        {"trojan", [](ProxyNode& n) { n.network = "quic"; }},
        {"trojan", [](ProxyNode& n) { n.network = "grpc"; }},
        {"ss", [](ProxyNode&) {}},
        {"ssr", [](ProxyNode&) {}},
        {"snell", [](ProxyNode&) {}},
        {"hysteria", [](ProxyNode&) {}},
        {"hysteria2", [](ProxyNode&) {}},
        {"tuic", [](ProxyNode&) {}},
        {"wireguard", [](ProxyNode&) {}},
        {"ssh", [](ProxyNode&) {}},
        {"socks5", [](ProxyNode&) {}},
    };
    std::size_t typedRows = 0;
    for (const Variant& v : variants) {
        ProxyNode node;
        node.scheme = v.type;
        v.prepare(node);
        Draw(node, v.type);
        // Copied because the clicks and keys below redraw the set and refill `drawn`. The
        // rectangles stay those of this first frame, so typing must not make rows appear or vanish
        // above the ones still to come.
        const std::vector<DrawnRow> rows = drawn;
        for (const DrawnRow& row : rows) {
            if (row.row->widget != RowWidget::Text && row.row->widget != RowWidget::Number) continue;
            // Taken anew for each row, since the node keeps what was typed into the earlier ones.
            const ProxyNode before = node;
            Click(node, v.type, row.field.GetCenter());
            Type(node, v.type, "7");
            // The edit is ended before the members are compared, and the next row starts with no
            // box focused.
            Leave(node, v.type);
            std::set<std::string> expected = {MemberOf(*row.row)};
            const std::set<std::string> changed = ChangedMembers(before, node);
            // Equality of the sets checks both halves at once: an empty set means the typing was
            // lost, a second name means it reached another member.
            EXPECT_EQ(changed, expected) << v.type << " row " << row.row->label << row.row->id;
            ++typedRows;
        }
    }
    // Guards against an empty pass: if the sets drew nothing, the loop above would compare nothing
    // and still succeed.
    EXPECT_GT(typedRows, 100u);

    // One address: "IP" and the peer's "Server" show and edit the same member.
    ProxyNode wg;
    wg.scheme = "wireguard";
    wg.server = "10.0.0.1";
    Draw(wg, "wireguard");
    std::vector<ImVec2> addressBoxes;
    for (const DrawnRow& row : drawn) {
        // Rows are recognised by the member they point to, not by label, so both boxes of the
        // address are found.
        if (row.row->text == &ProxyNode::server) addressBoxes.push_back(row.field.GetCenter());
    }
    ASSERT_EQ(addressBoxes.size(), 2u);
    Click(wg, "wireguard", addressBoxes[1]);
    imgui->Key(ImGuiKey_End, true);
    Draw(wg, "wireguard");
    imgui->Key(ImGuiKey_End, false);
    Type(wg, "wireguard", "9");
    Leave(wg, "wireguard");
    EXPECT_EQ(wg.server, "10.0.0.19");
}

// Flags are bound to their bytes: a Snell record's cleared "UDP" clears `udp`; the TUIC
// "disable sni" box and the Shadowsocks "UDP Over TCP" box both set `udpOverTcp`.
TEST_F(FieldSetTest, FlagBoxesToggleTheirBytes)
{
    struct Case {
        const char* type;
        const char* box;
        std::uint8_t ProxyNode::*flag;
    };
    const Case cases[] = {
        {"snell", "  UDP", &ProxyNode::udp},
        {"tuic", "  disable sni", &ProxyNode::udpOverTcp},
        {"ss", " UDP Over TCP ", &ProxyNode::udpOverTcp},
        {"wireguard", " DnsResolve", &ProxyNode::skipCertVerify},
    };
    for (const Case& c : cases) {
        ProxyNode node;
        node.scheme = c.type;
        // The default is read rather than assumed, so the test holds for a flag that starts set as
        // well as for one that starts cleared.
        const std::uint8_t start = node.*c.flag;
        Draw(node, c.type);
        ImVec2 at;
        for (const DrawnRow& row : drawn) {
            // The id is compared because it carries the caption; three of these four rows have an
            // empty label.
            if (std::strcmp(row.row->id, c.box) == 0) at = row.field.GetCenter();
        }
        // `at` starts as (0, 0), so a positive x proves that the box was drawn and found.
        ASSERT_GT(at.x, 0.0f) << c.type << c.box;
        const ProxyNode before = node;
        Click(node, c.type, at);
        EXPECT_NE(node.*c.flag, start) << c.type << c.box;
        // Together with the check before it, a count of one means that no listed member but this
        // flag moved.
        EXPECT_EQ(ChangedMembers(before, node).size(), 1u) << c.type << c.box;
    }
}

// Rows with a condition show while it holds when their row comes.
TEST_F(FieldSetTest, VlessRowsFollowSecurityAndTransport)
{
    // The column names differ from the members they fill: security goes into `cipher`, and
    // quicSecurity into `protocol`. Rows in neither list are not checked.
    struct Case {
        const char* type;
        const char* security;
        const char* network;
        const char* quicSecurity;
        std::vector<std::string> shown;
        std::vector<std::string> hidden;
    };
    // The quic cases show that a blank security differs from "none": with "none" the key row is
    // hidden, with an empty text it is shown.
    const Case cases[] = {
        {"vless", "reality", "", "", {"publicKey###publicKey", "shordId###shordId", "spiderx###spiderX"}, {}},
        {"vless", "tls", "", "", {}, {"publicKey###publicKey", "shordId###shordId", "spiderx###spiderX"}},
        {"vless", "", "grpc", "", {"serviceName###servicename", "mode###mode", "authority###authority"},
         {"host###Host", "path###path", "ed###ed"}},
        {"vless", "", "ws", "", {"host###Host", "path###path", "ed###ed"}, {"mode###mode", "seed###seed"}},
        {"vless", "", "quic", "none", {"quicSecurity###quicSecurity", "headerType###headerType"}, {"key###key"}},
        {"vless", "", "quic", "", {"key###key"}, {}},
        {"vless", "", "kcp", "", {"seed###seed", "headerType###headerType", "host###Host"}, {"method###method"}},
        {"vless", "", "tcp", "", {"method###method", "host###Host"}, {"seed###seed"}},
        {"vless", "", "", "", {"encryption###encryption"}, {"host###Host"}},
        {"trojan", "", "grpc", "", {"mode###mode", "authority###authority"}, {"key###key"}},
    };
    for (const Case& c : cases) {
        // A new record per case, so that a transport or security left by the case before cannot
        // keep a row visible.
        ProxyNode node;
        node.cipher = c.security;
        node.network = c.network;
        node.protocol = c.quicSecurity;
        Draw(node, c.type);
        for (const std::string& id : c.shown) EXPECT_TRUE(Shows(id)) << c.security << "/" << c.network << ": " << id;
        for (const std::string& id : c.hidden)
            EXPECT_FALSE(Shows(id)) << c.security << "/" << c.network << ": " << id;
    }
    // The encryption of a vless record is free text, of a vmessAEAD record a choice.
    ProxyNode node;
    Draw(node, "vless");
    for (const DrawnRow& row : drawn) {
        if (std::strcmp(row.row->id, "###encryption") == 0) {
            EXPECT_EQ(row.row->widget, RowWidget::Text);
        }
    }
    Draw(node, "vmessAEAD");
    for (const DrawnRow& row : drawn) {
        if (std::strcmp(row.row->id, "###encryption") == 0) {
            EXPECT_EQ(row.row->widget, RowWidget::Choice);
        }
    }
    // Hidden rows keep their values.
    node.cipher = "reality";
    node.publicKey = "K";
    Draw(node, "vless");
    node.cipher = "tls";
    Draw(node, "vless");
    // Confirms that the row really is gone, so the next check speaks of a hidden row's value.
    EXPECT_FALSE(Shows("publicKey###publicKey"));
    EXPECT_EQ(node.publicKey, "K");
}

// The helper answers true only when there is something new to store: the whole text must be a
// number within the range, and it must differ from the stored one.
TEST(EditorRowRulesTest, NumberBoxStoresOnlyWhatFits)
{
    struct Case {
        const char* text;
        std::int32_t stored;
        std::int32_t minimum;
        std::int32_t maximum;
        bool stores;
        std::int32_t value;
    };
    // "080" is refused against a stored 80 because values are compared, not texts, while "0443"
    // yields 443. "4a" against a stored 0 shows that leading digits are not taken alone; "80a"
    // could not show it, as 80 is already stored. "2147483648" is one more than INT_MAX.
    const Case cases[] = {
        {"0443", 80, 1, 65535, true, 443}, {"443", 80, 1, 65535, true, 443},
        {"80a", 80, 1, 65535, false, 0},   {"", 80, 1, 65535, false, 0},
        {"80", 80, 1, 65535, false, 0},    {"0", 80, 1, 65535, false, 0},
        {"65536", 80, 1, 65535, false, 0}, {"99999999999", 80, 1, 65535, false, 0},
        {"-1", 80, 1, 65535, false, 0},    {"4", 0, 0, INT_MAX, true, 4},
        {"4a", 0, 0, INT_MAX, false, 0},   {"2147483648", 0, 0, INT_MAX, false, 0},
        {"080", 80, 1, 65535, false, 0},
    };
    for (const Case& c : cases) {
        std::int32_t value = 0;
        EXPECT_EQ(NumberBoxValue(c.text, c.stored, c.minimum, c.maximum, value), c.stores) << c.text;
        // The output is examined only after a true answer; the 0 in the refusing cases is a
        // filler.
        if (c.stores) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(EditorRowRulesTest, AlpnBoxesFollowTheirTokensAndKeepTheRest)
{
    struct Case {
        const char* alpn;
        bool h2;
        bool http11;
        // After ticking the h2 box the other way.
        const char* afterH2Toggle;
    };
    // Tokens are matched whole, so "h22" and "http/1.10" tick neither box. A blank after a comma
    // is ignored on reading and dropped on writing: "h3, http/1.1" becomes "h2,http/1.1,h3", with
    // the boxes' tokens in front and the rest after them.
    const Case cases[] = {
        {"", false, false, "h2"},
        {"h3", false, false, "h2,h3"},
        {"h2", true, false, ""},
        {"http/1.1", false, true, "h2,http/1.1"},
        {"h2,http/1.1", true, true, "http/1.1"},
        {"h3,h2", true, false, "h3"},
        {"h22,http/1.10", false, false, "h2,h22,http/1.10"},
        {"h3, http/1.1", false, true, "h2,http/1.1,h3"},
    };
    for (const Case& c : cases) {
        AlpnBoxes boxes = AlpnBoxesOf(c.alpn);
        EXPECT_EQ(boxes.h2, c.h2) << c.alpn;
        EXPECT_EQ(boxes.http11, c.http11) << c.alpn;
        // Only h2 is flipped; the http/1.1 box goes back as it was read, which is why "http/1.1"
        // becomes "h2,http/1.1" and does not lose its token.
        boxes.h2 = !boxes.h2;
        EXPECT_EQ(AlpnAfterToggle(c.alpn, boxes), c.afterH2Toggle) << c.alpn;
    }
}

TEST(EditorRowRulesTest, ChoiceBoxShowsTheListItemOrBlank)
{
    const ChoiceList& encryption = EncryptionChoices();
    // The tests fix positions in the lists, with the blank item at 0, so inserting or reordering
    // items means adjusting the numbers here.
    EXPECT_EQ(ChoiceIndexOf(encryption, "auto"), 2u);
    // A text in no list shows the blank item; the text itself stays in the record.
    EXPECT_EQ(ChoiceIndexOf(encryption, "zero"), 0u);
    // Index 0 stands both for the blank item and for "not in the list". Since its value is the
    // empty text, writing the shown item back without a pick would erase a text such as "zero".
    EXPECT_EQ(ChoiceIndexOf(encryption, " "), 0u);
    EXPECT_EQ(ChoiceValue(encryption, 0), "");
    EXPECT_EQ(ChoiceValue(encryption, 3), "aes-128-gcm");
    EXPECT_EQ(ChoiceValue(NetworkChoices(), 8), "httpupgrade");
    // An index past the end gives the empty text instead of reading outside the list.
    EXPECT_EQ(ChoiceValue(GrpcModeChoices(), 99), "");
}

// A record whose `alpn` the boxes cannot show keeps it while the row is drawn; a toggle
// writes the boxes' tokens before the others.
TEST_F(FieldSetTest, DrawingAlpnKeepsOtherTokens)
{
    for (const char* type : {"hysteria", "hysteria2", "tuic"}) {
        ProxyNode node;
        node.alpn = "h3";
        // Drawn twice without input, so a write-back in the first frame or in a following one
        // would show.
        Draw(node, type);
        Draw(node, type);
        EXPECT_EQ(node.alpn, "h3") << type;
        ImVec2 h2Box;
        for (const DrawnRow& row : drawn) {
            // The centre of this row's field falls on the h2 box, as the expected "h2,h3" after
            // the click confirms.
            if (row.row->widget == RowWidget::Alpn) h2Box = row.field.GetCenter();
        }
        ASSERT_GT(h2Box.x, 0.0f) << type;
        Click(node, type, h2Box);
        EXPECT_EQ(node.alpn, "h2,h3") << type;
    }
}

// A stored text longer than its box is shown cut and never written back, whatever is typed.
TEST_F(FieldSetTest, LongTextsStayUntouched)
{
    struct Case {
        const char* type;
        std::string ProxyNode::*member;
        std::size_t length;
    };
    // A box of 100 bytes needs one for the terminating zero, so a text of exactly 100 is the
    // shortest that no longer fits.
    const Case cases[] = {
        {"trojan", &ProxyNode::tls, 100},   // a 100-byte password box
        {"trojan", &ProxyNode::sni, 260},
        {"vless", &ProxyNode::uuid, 5000},
    };
    for (const Case& c : cases) {
        ProxyNode node;
        node.*c.member = std::string(c.length, 'k');
        Draw(node, c.type);
        // Runs over a temporary copy, which lives as long as the loop, because the calls inside
        // refill `drawn`.
        for (const DrawnRow& row : std::vector<DrawnRow>(drawn)) {
            if (row.row->text != c.member) continue;
            Click(node, c.type, row.field.GetCenter());
            // An insertion and then a deletion are tried, since either one could cause the
            // shortened text to be stored.
            Type(node, c.type, "x ");
            imgui->Key(ImGuiKey_Backspace, true);
            Draw(node, c.type);
            imgui->Key(ImGuiKey_Backspace, false);
            Leave(node, c.type);
        }
        EXPECT_EQ(node.*c.member, std::string(c.length, 'k')) << c.type << " " << c.length;
    }
    // One byte shorter fits and is edited; the password box refuses blanks.
    ProxyNode node;
    // 99 characters and the terminating zero fill the 100 bytes exactly, so this text is editable.
    node.tls = std::string(99, 'k');
    Draw(node, "trojan");
    for (const DrawnRow& row : std::vector<DrawnRow>(drawn)) {
        if (row.row->text != &ProxyNode::tls) continue;
        Click(node, "trojan", row.field.GetCenter());
        // Held for a single frame so that one character goes, not several. All characters are
        // alike, so it does not matter where the click put the caret.
        imgui->Key(ImGuiKey_Backspace, true);
        Draw(node, "trojan");
        imgui->Key(ImGuiKey_Backspace, false);
        Type(node, "trojan", " \t");
        Leave(node, "trojan");
    }
    // 99 less the one deleted is 98; a blank that got through would make it longer.
    EXPECT_EQ(node.tls.size(), 98u);
}

}  // namespace
