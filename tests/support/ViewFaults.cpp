// In every test binary that has views, a fault the views report (a touch no
// finger could make, a layout that does not settle) fails the running test,
// once per text and test.

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace ui {
// As declared in platform/uikit/Faults.h; weak, so binaries without the view
// library link without it (they have no faults to hear).
using FaultHandler = void (*)(const std::string& text);
__attribute__((weak)) void setFaultHandler(FaultHandler handler);
}  // namespace ui

namespace {

void failTheRunningTest(const std::string& text) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test)
    return;  // between tests: stderr has it
  static const ::testing::TestInfo* seenIn = nullptr;
  static std::set<std::string> seen;
  if (test != seenIn) {
    seenIn = test;
    seen.clear();
  }
  if (seen.insert(text).second)
    ADD_FAILURE() << text;
}

const bool installed = [] {
  if (ui::setFaultHandler)
    ui::setFaultHandler(&failTheRunningTest);
  return true;
}();

}  // namespace
