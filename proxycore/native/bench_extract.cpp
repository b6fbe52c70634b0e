// Benchmark: a subscription body of 100,000 links (base64, as services send it) is extracted
// and every link turned into its node text, as the program's import does. Prints links per
// second; it measures, it does not judge.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "proxycore/core/api.h"
#include "proxycore/core/text_util.h"

namespace {

std::string MakeLink(int i) {
  std::string n = std::to_string(i);
  std::string host = "node" + n + ".example.net";
  switch (i % 6) {
    case 0: {
      std::string json = "{\"v\":\"2\",\"ps\":\"vmess " + n + "\",\"add\":\"" + host +
                         "\",\"port\":\"443\",\"id\":\"b831381d-6324-4d53-ad4f-8cda48b30811\",\"aid\":\"0\","
                         "\"scy\":\"auto\",\"net\":\"ws\",\"type\":\"none\",\"host\":\"" + host +
                         "\",\"path\":\"/ws\",\"tls\":\"tls\",\"sni\":\"" + host + "\"}";
      return "vmess://" + proxycore::Base64Encode(json);
    }
    case 1:
      return "vless://b831381d-6324-4d53-ad4f-8cda48b30811@" + host +
             ":443?encryption=none&security=reality&sni=www.microsoft.com&fp=chrome&pbk="
             "SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179e30d4fc2&type=tcp&flow=xtls-rprx-vision#vless%20" + n;
    case 2: return "trojan://password" + n + "@" + host + ":443?sni=" + host + "&type=ws&path=%2Ftr#trojan%20" + n;
    case 3:
      return "ss://" + proxycore::Base64Encode("aes-256-gcm:secret" + n, true, false) + "@" + host + ":8388#ss%20" + n;
    case 4: return "hysteria2://auth" + n + "@" + host + ":443/?sni=" + host + "&obfs=salamander&obfs-password=x#hy2%20" + n;
    default: return "tuic://b831381d-6324-4d53-ad4f-8cda48b30811:pass" + n + "@" + host + ":443?congestion_control=bbr&alpn=h3#tuic%20" + n;
  }
}

// Processor time of this process, which compares between runs on a shared machine where the
// wall time also counts other programs; negative where clock() measures wall time (Windows).
double ProcessorSeconds() {
#ifdef _WIN32
  return -1;
#else
  return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
#endif
}

}  // namespace

int main() {
  const int count = 100000;
  std::string plain;
  for (int i = 0; i < count; ++i) plain += MakeLink(i) + "\n";
  std::string body = proxycore::Base64Encode(plain);
  // Services wrap their base64 bodies at 76 characters.
  std::string wrapped;
  for (size_t i = 0; i < body.size(); i += 76) wrapped += body.substr(i, 76) + "\n";

  // Three rounds, the best one counts: on a shared machine other programs slow some rounds.
  double best = 0;
  bool complete = true;
  for (int round = 1; round <= 3; ++round) {
    auto start = std::chrono::steady_clock::now();
    double cpuStart = ProcessorSeconds();
    std::string answer = proxycore::Extracter(wrapped);
    auto extracted = std::chrono::steady_clock::now();
    size_t links = 0;
    size_t parsed = 0;
    size_t begin = 0;
    while (begin < answer.size()) {
      size_t end = answer.find('\x07', begin);
      if (end == std::string::npos) end = answer.size();
      ++links;
      if (!proxycore::GetMapStr(std::string_view(answer).substr(begin, end - begin)).empty()) ++parsed;
      begin = end + 1;
    }
    auto done = std::chrono::steady_clock::now();
    double cpuDone = ProcessorSeconds();
    double extractSeconds = std::chrono::duration<double>(extracted - start).count();
    double totalSeconds = std::chrono::duration<double>(done - start).count();
    double rate = static_cast<double>(parsed) / totalSeconds;
    if (rate > best) best = rate;
    complete = complete && parsed == static_cast<size_t>(count);
    std::printf("round %d: body %zu bytes, %zu links found, %zu parsed; extract %.3f s, extract+parse %.3f s: "
                "%.0f links/s", round, wrapped.size(), links, parsed, extractSeconds, totalSeconds, rate);
    if (cpuStart >= 0) std::printf(" (processor time %.3f s)", cpuDone - cpuStart);
    std::printf("\n");
  }
  std::printf("best: %.0f links/s\n", best);
  return complete ? 0 : 1;
}
