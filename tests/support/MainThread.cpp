// Every test binary's main thread is the main run loop's: claimed as the
// program starts, on the thread that then runs the tests, so that no thread
// a test starts is ever taken for it.

#include "platform/dispatch/RunLoop.h"

namespace {

const bool claimed = [] {
  dispatch::RunLoop::main().claimMainThread();
  return true;
}();

}  // namespace
