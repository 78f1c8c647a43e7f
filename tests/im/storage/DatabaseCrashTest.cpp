#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/im/storage/DatabaseFixture.h"

namespace quillon {
namespace {

using testing::RawDb;
using testing::textMessage;

// A child process stores messages in batches and reports each committed
// batch through a pipe; it is killed mid-way. The reopened database must
// hold whole batches only: every one reported, at most one more.
TEST(DatabaseCrashTest, KilledWriterLeavesExactlyTheCommittedBatches) {
  testing::TempDir dir;  // a real disk folder: the journal is what is under test
  auto paths = std::make_shared<QXPathUtil>(dir.path());
  constexpr int kBatch = 200;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    QXDatabase db(paths);
    db.open("crash");
    for (int b = 0;; ++b) {
      QXDatabase::MessageList batch;
      for (int i = 0; i < kBatch; ++i) {
        const int n = b * kBatch + i;
        batch.push_back(
            textMessage("m" + std::to_string(n), "bob", "bob", std::string(200, 'x'), n));
      }
      if (!db.insertMessages(batch))
        ::_exit(2);
      const char done = 1;
      if (::write(fds[1], &done, 1) != 1)
        ::_exit(3);
    }
  }
  ::close(fds[1]);
  int reported = 0;
  char c;
  while (reported < 5 && ::read(fds[0], &c, 1) == 1)
    ++reported;
  ::kill(child, SIGKILL);
  while (::read(fds[0], &c, 1) == 1)
    ++reported;  // batches reported before the kill
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(reported, 5);

  QXDatabase db(paths);
  db.open("crash");
  ASSERT_TRUE(db.isOpen());
  RawDb raw(paths->databaseFile("crash"));
  EXPECT_EQ(raw.text("PRAGMA integrity_check"), "ok");
  const int64_t rows = raw.number("SELECT count(*) FROM message");
  EXPECT_EQ(rows % kBatch, 0);
  EXPECT_GE(rows, int64_t{reported} * kBatch);
  EXPECT_LE(rows, int64_t{reported + 1} * kBatch);
  EXPECT_EQ(raw.number("SELECT max(msgtime) FROM message"), rows - 1);
  // Still writable after the recovery.
  EXPECT_TRUE(db.insertMessage(textMessage("after", "bob", "bob", "x", -5)));
}

}  // namespace
}  // namespace quillon
