#include "im/runtime/QXBriefWatch.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

using std::chrono::microseconds;
constexpr microseconds kNone{0};
constexpr microseconds kWindow = QXBriefWatch::kWindow;

// How many of the next `n` waits watch.
int watchingOf(QXBriefWatch& w, int n) {
  int watching = 0;
  for (int i = 0; i < n; ++i)
    watching += w.next() == kWindow ? 1 : 0;
  return watching;
}

// Watching follows how soon events came and how the last watches went.
TEST(QXBriefWatchTest, WatchesOnlyWhileEventsComeWithinTheWindowAndWatchesPay) {
  if (!QXBriefWatch::machineAllows())
    GTEST_SKIP() << "fewer than four CPUs: no wait watches here";
  QXBriefWatch w;
  EXPECT_EQ(w.next(), kNone);  // nothing known yet
  w.ended(microseconds(30), kNone);
  EXPECT_EQ(w.next(), kWindow);  // the last event came quickly
  w.ended(kWindow * 5, kNone);
  EXPECT_EQ(w.next(), kNone);  // a slow one: no watch
  w.missed(kNone);
  EXPECT_EQ(w.next(), kNone);

  // Misses turn watching off for 1, 2, 4 ... waits; a watch that sees its
  // event halves that again.
  w.ended(microseconds(30), kNone);
  w.ended(kWindow * 2, kWindow);  // a watch ran out
  w.ended(microseconds(30), kNone);
  EXPECT_EQ(watchingOf(w, 2), 1);
  w.ended(kWindow * 2, kWindow);
  w.ended(microseconds(30), kNone);
  EXPECT_EQ(watchingOf(w, 3), 1);
  w.missed(kWindow);  // a watched wait that timed out also counts
  w.ended(microseconds(30), kNone);
  EXPECT_EQ(watchingOf(w, 5), 1);
  w.ended(microseconds(30), kWindow);  // backoff 8 -> 4
  w.ended(kWindow * 2, kWindow);       // skips 4
  w.ended(microseconds(30), kNone);
  EXPECT_EQ(watchingOf(w, 5), 1);
}

}  // namespace
}  // namespace quillon
