/*
 * Checks the texts the proxy table puts in its cells: the age of a result, latency and jitter, the
 * server name and the encryption column. Each test hands plain values or a freshly built node to
 * one formatting function and compares the returned string, so no window is drawn. Where wording
 * comes from the language table, the test loads a language first and compares through GetText
 * instead of spelling the words out.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/language_table.h"
#include "views/table_cells.h"
#include "views/time_ago.h"

// Seconds are cut to whole numbers, so 59999 ms reads 59, while minutes and hours are rounded to
// one decimal. That is why 3599999 ms reads 60.0 minutes and one millisecond more reads 1.0 hours.
// In the wrapped case, unsigned subtraction gives 0x2000, or 8192 ms.
TEST(TimeAgo, UnitsChangeAtTheMinuteAndTheHour)
{
    LoadLanguage(1);
    const struct {
        std::uint32_t stamp, now;
        std::string number;
        int text;
    } cases[] = {
        {1000, 1000 + 59999, "59", 168},
        {1000, 1000 + 60000, "1.0", 169},
        {1000, 1000 + 3599999, "60.0", 169},
        {1000, 1000 + 3600000, "1.0", 170},
        {1000, 1000, "0", 168},
        // The tick count wrapped between the stamp and now: still 8 seconds ago.
        {0xFFFFF000u, 0x00001000u, "8", 168},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatTimeAgo(c.stamp, c.now), c.number + GetText(c.text)) << c.stamp << " " << c.now;
}

// For latency, -1 and 0 leave the cell blank and -2 shows a word. Jitter has no such word, so its
// -2 is blank too. Measured values are rounded to one decimal for latency and two for jitter.
TEST(TableCells, LatencyAndJitterShowOnlyMeasuredValues)
{
    LoadLanguage(1);
    EXPECT_EQ(LatencyCellText(-1.0f), "");
    EXPECT_EQ(LatencyCellText(-2.0f), GetText(125));
    EXPECT_EQ(LatencyCellText(0.0f), "");
    EXPECT_EQ(LatencyCellText(123.46f), "123.5");
    EXPECT_EQ(JitterCellText(-2.0f), "");
    EXPECT_EQ(JitterCellText(3.14159f), "3.14");
}

TEST(TableCells, ServerColumnFallsBackToTheServer)
{
    ProxyNode node;
    node.server = "203.0.113.9";
    EXPECT_EQ(ServerCellText(node), "203.0.113.9");
    node.displayName = "Tokyo 1";
    EXPECT_EQ(ServerCellText(node), "Tokyo 1");
}

// Where each type keeps its secrets decides what the encryption column may show.
TEST(TableCells, EncryptionColumnNeverShowsASecret)
{
    const std::string secret = "s3cret-Value";
    // The same field means different things by type: tls holds the method for types 2 and 4 but
    // the password for type 5, where only the fixed word tls may appear. An unknown type is
    // masked, and a node with both fields empty shows nothing, not the mask.
    const struct {
        const char* what;
        int type;
        std::string tls, cipher;
        std::string shown;
    } cases[] = {
        {"vmess security", 1, "", "auto", "auto"},
        {"vmess over tls", 1, "tls", "auto", "tls"},
        {"vless", 3, "", "none", "none"},
        {"shadowsocks method, password in cipher", 2, "aes-256-gcm", secret, "aes-256-gcm"},
        {"shadowsocksr method", 4, "chacha20", secret, "chacha20"},
        {"trojan password in tls", 5, secret, "", "tls"},
        {"wireguard private key in tls", 10, secret, "", kMaskedSecret},
        {"hysteria2 password", 7, "", secret, kMaskedSecret},
        {"tuic password", 8, "", secret, kMaskedSecret},
        {"ssh password", 11, "", secret, kMaskedSecret},
        {"socks5 password", 15, "", secret, kMaskedSecret},
        {"socks password", 12, "", secret, kMaskedSecret},
        {"http password", 17, "", secret, kMaskedSecret},
        {"https over tls with password", 18, "tls", secret, "tls"},
        {"unclassified", 0, secret, secret, kMaskedSecret},
        {"nothing to show", 15, "", "", ""},
    };
    for (const auto& c : cases) {
        ProxyNode node;
        node.type = c.type;
        node.tls = c.tls;
        node.cipher = c.cipher;
        const std::string text = EncryptionCellText(node);
        EXPECT_EQ(text, c.shown) << c.what;
        // This second check does not depend on the expected column, so a case whose expected text
        // itself held the secret would still fail.
        EXPECT_EQ(text.find(secret), std::string::npos) << c.what;
    }
}

// Type 2 is used because its tls field is shown as it stands, so all 400 bytes reach the cut.
TEST(TableCells, EncryptionColumnIsCutTo259Bytes)
{
    ProxyNode node;
    node.type = 2;
    node.tls = std::string(400, 'm');
    EXPECT_EQ(EncryptionCellText(node).size(), 259u);
}
