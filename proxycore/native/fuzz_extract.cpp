// Arbitrary pages and subscription bodies.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "proxycore/core/api.h"

// The answer is dropped: a crash, a hang or an escaping exception is the finding.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  proxycore::Extracter(text);
  return 0;
}
