#include "platform/uikit/Faults.h"

#include <cstdio>
#include <mutex>
#include <set>

namespace ui {

namespace {
std::mutex& faultMutex() {
  static auto* mu = new std::mutex();  // never destroyed: faults may come at exit
  return *mu;
}
FaultHandler handler = nullptr;
}  // namespace

void setFaultHandler(FaultHandler h) {
  std::lock_guard<std::mutex> lk(faultMutex());
  handler = h;
}

void reportFault(const std::string& text) {
  FaultHandler h;
  {
    std::lock_guard<std::mutex> lk(faultMutex());
    // A fault that comes back in every turn of the main loop is logged once.
    static auto* logged = new std::set<std::string>();  // never destroyed
    if (logged->insert(text).second)
      std::fprintf(stderr, "ui: %s\n", text.c_str());
    h = handler;
  }
  if (h)
    h(text);
}

}  // namespace ui
