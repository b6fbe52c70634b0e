#include "views/table_cells.h"

#include "common/language_table.h"
#include "imgui.h"
#include "imgui_internal.h"

const char* const kMaskedSecret = "******";

std::string LatencyCellText(float latency)
{
    if (latency > 0.0f) {
        char text[64];
        ImFormatString(text, sizeof(text), "%0.01f", latency);
        return text;
    }
    if (latency == -2.0f) return GetText(125);
    return std::string();
}

std::string JitterCellText(float jitter)
{
    if (jitter <= 0.0f) return std::string();
    char text[64];
    ImFormatString(text, sizeof(text), "%0.02f", jitter);
    return text;
}

std::string ServerCellText(const ProxyNode& node)
{
    return node.displayName.empty() ? node.server : node.displayName;
}

std::string EncryptionCellText(const ProxyNode& node)
{
    std::string text;
    switch (node.type) {
    case 1:  // vmess: the cipher field is the security name
    case 3:  // vless: the encryption name
        text = !node.tls.empty() ? "tls" : node.cipher;
        break;
    case 2:  // shadowsocks and shadowsocksr: the method is in the TLS field, the password in cipher
    case 4:
        text = node.tls;
        break;
    case 5:  // trojan: the TLS field holds the password
        text = "tls";
        break;
    case 10:  // wireguard: the TLS field holds the private key
        text = node.tls.empty() ? std::string() : kMaskedSecret;
        break;
    default:
        // Every other type (and a node not classified yet) may keep a password in either field.
        if (node.tls == "tls")
            text = "tls";
        else if (!node.tls.empty() || !node.cipher.empty())
            text = kMaskedSecret;
        break;
    }
    if (text.size() > 259) text.resize(259);
    return text;
}
