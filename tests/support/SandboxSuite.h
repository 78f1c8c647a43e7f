#pragma once
// A fixture over `Base` with one sandbox shared by the whole test suite:
// started before its first test, back to its start state before every test
// (after Base's own set-up, with the class teacher silent) and stopped
// after its last test.

#include <gtest/gtest.h>

#include <string>

#include "tools/sandbox/Sandbox.h"

namespace ovtest {

template <class Base>
class SandboxSuite : public Base {
 protected:
  static void SetUpTestSuite() {
    box = new sandbox::Sandbox(sandbox::SandboxConfig{});
    std::string error;
    ASSERT_TRUE(box->start(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete box;
    box = nullptr;
  }

  void SetUp() override {
    Base::SetUp();
    box->reset();
    // The class teacher answers only where a test asks it to: its replies
    // would land among the messages other tests count.
    box->teacher().setAnswering(false);
  }

  static inline sandbox::Sandbox* box = nullptr;
};

}  // namespace ovtest
