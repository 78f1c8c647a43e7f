// In every test binary the end of the tests is the process's end: the work
// still on the global queues (a photo being saved) runs to its end, and no
// new work starts, before the statics it may use are destroyed. Work that
// does not end in time fails the run, and the process then ends without
// destroying the statics rather than destroy them under a running worker.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "platform/dispatch/GlobalWork.h"

namespace {

constexpr std::chrono::seconds kBound{20};

bool gUnfinished = false;

class EndOfBackgroundWork : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!dispatch::finishGlobalWork(kBound)) {
      gUnfinished = true;
      ADD_FAILURE() << "work on the global queues did not end within " << kBound.count()
                    << " s of the end of the tests";
    }
  }
};

class ExitWhenUnfinished : public ::testing::EmptyTestEventListener {
 public:
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    if (!gUnfinished)
      return;
    std::cout.flush();
    std::fflush(nullptr);
    std::_Exit(1);
  }
};

const bool installed = [] {
  ::testing::AddGlobalTestEnvironment(new EndOfBackgroundWork);
  ::testing::UnitTest::GetInstance()->listeners().Append(new ExitWhenUnfinished);
  return true;
}();

}  // namespace
