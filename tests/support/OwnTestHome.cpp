// Every test binary keeps the app's files in a temporary folder of its own:
// a test that sets no home of its own (or work it left running after its
// end) writes there, never into the user's real home nor into an earlier
// test's folder, which that test has removed. The home is pointed back there
// after each test; the folder goes when the tests end. Processes the binary
// starts again (death tests, measured children) share it through
// OV_TEST_HOME and leave it to the process that made it.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "platform/foundation/AppHome.h"
#include "tests/support/TempDir.h"

namespace {

constexpr const char* kInherited = "OV_TEST_HOME";

class OwnTestHome : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramStart(const ::testing::UnitTest&) override {
    if (const char* inherited = std::getenv(kInherited); inherited && *inherited) {
      dir_ = inherited;
    } else {
      dir_ = ovtest::makeTempDir("ov-tests");
      owner_ = !dir_.empty();
      if (owner_)
        ::setenv(kInherited, dir_.c_str(), 1);
    }
    pointHome();
  }
  void OnTestEnd(const ::testing::TestInfo&) override { pointHome(); }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (owner_)
      ovtest::removeTempDir(dir_);
  }

 private:
  void pointHome() const {
    if (dir_.empty())
      return;
    ns::AppHome::setRoot(dir_ + "/home");
    ns::AppHome::setKeychainPath(dir_ + "/keychain");
  }

  std::string dir_;
  bool owner_ = false;
};

const bool installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new OwnTestHome);
  return true;
}();

}  // namespace
