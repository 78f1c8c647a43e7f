// fuzz-links: ov_foundation
// fuzz-dict: json_numbers.dict
// The JSON reader on arbitrary text: it must never crash, and what it reads
// must write, read back equal and write again to the same text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/FuzzDictionary.h"
#include "platform/foundation/JSON.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool fragments : {false, true}) {
    auto value = ns::JSON::parse(text, {.allowFragments = fragments});
    if (!value)
      continue;
    auto written = ns::JSON::write(*value, {.allowFragments = true});
    if (!written)
      std::abort();
    auto again = ns::JSON::parse(*written, {.allowFragments = true});
    if (!again || !(*again == *value))
      std::abort();
    auto rewritten = ns::JSON::write(*again, {.allowFragments = true});
    if (!rewritten || *rewritten != *written)
      std::abort();
  }
  return 0;
}
