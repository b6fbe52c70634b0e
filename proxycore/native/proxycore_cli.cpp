// Runs one operation of the library on a file or standard input, for trying inputs by hand:
//   proxycore_cli <mapstr|extract|proxymap|tojson|tourl|clash|singbox|v2ray> [file]
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "proxycore/core/api.h"

// Reads the whole input into memory, hands it to the one library call the first argument names,
// and prints the returned string once its control-character separators are made visible. The exit
// code is 2 for a missing or unknown operation and 0 otherwise, even when the result is empty.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: proxycore_cli <operation> [file]\n";
    return 2;
  }
  std::string input;
  if (argc > 2) {
    // Binary mode keeps CR LF pairs as they are; a file that cannot be opened reads as empty
    // input.
    std::ifstream in(argv[2], std::ios::binary);
    input.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  std::string op = argv[1];
  std::string out;
  if (op == "mapstr") out = proxycore::GetMapStr(input);
  else if (op == "extract") out = proxycore::Extracter(input);
  else if (op == "proxymap") out = proxycore::GetProxyMap(input);
  else if (op == "tojson") out = proxycore::ProxyToJson(input);
  else if (op == "tourl") out = proxycore::ProxyToUrl(input);
  else if (op == "jsontourl") out = proxycore::JsonToUrl(input);
  else if (op == "clash") out = proxycore::ToClash(input, "", "7890");
  else if (op == "singbox") out = proxycore::ToSingbox(input, "", "7890");
  else if (op == "v2ray") out = proxycore::CreateConfigFile(input, "127.0.0.1:10808", "");
  else {
    std::cerr << "unknown operation\n";
    return 2;
  }
  // One byte replaces one byte, so the edit is done in place: "a\x08b\x07c" prints as "a|b" with
  // "c" on the next line.
  for (char& c : out) {
    if (c == '\x07') c = '\n';
    else if (c == '\x08') c = '|';
  }
  std::cout << out << "\n";
  return 0;
}
