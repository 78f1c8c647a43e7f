// fuzz-links: qx_storage
// fuzz-dict: json_numbers.dict
// The message JSON reader on arbitrary text: it must never crash, and what
// the writer makes of any message it accepts must read back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzDictionary.h"
#include "im/storage/QXMessage.h"
#include "im/storage/QXMessagePrivate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using quillon::QXMessagePrivate;
  std::string text(reinterpret_cast<const char*>(data), size);
  auto message = QXMessagePrivate::messageFromJson(text);
  if (!message)
    return 0;
  for (bool local : {true, false}) {
    std::string written = QXMessagePrivate::bodiesToJson(*message, local);
    auto again = QXMessagePrivate::messageFromJson(written);
    if (!again || again->bodies().size() != message->bodies().size())
      std::abort();
  }
  return 0;
}
