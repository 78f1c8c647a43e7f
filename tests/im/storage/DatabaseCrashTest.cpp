#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/im/storage/DatabaseFixture.h"
#include "tests/support/ChildProcess.h"

namespace quillon {
namespace {

using testing::RawDb;
using testing::textMessage;

constexpr int kBatch = 200;
constexpr int kReportFd = 3;  // the writer reports each committed batch here

// A pipe whose ends close with it.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { ::pipe2(fds, O_CLOEXEC); }
  ~Pipe() {
    closeEnd(0);
    closeEnd(1);
  }
  void closeEnd(int end) {
    if (fds[end] >= 0)
      ::close(fds[end]);
    fds[end] = -1;
  }
};

// The writer: this binary run again by the test below, with the database
// folder as its role. It stores batches until it is killed.
TEST(DatabaseCrashChild, Write) {
  const char* folder = ovtest::childRole();
  if (folder == nullptr)
    GTEST_SKIP() << "run by DatabaseCrashTest only";
  QXDatabase db(std::make_shared<QXPathUtil>(folder));
  db.open("crash");
  for (int b = 0;; ++b) {
    QXDatabase::MessageList batch;
    for (int i = 0; i < kBatch; ++i) {
      const int n = b * kBatch + i;
      batch.push_back(textMessage("m" + std::to_string(n), "bob", "bob", std::string(200, 'x'), n));
    }
    if (!db.insertMessages(batch))
      ::_exit(2);
    const char done = 1;
    if (::write(kReportFd, &done, 1) != 1)
      ::_exit(3);
  }
}

// A child process stores messages in batches and reports each committed
// batch through a pipe; it is killed mid-way. The reopened database must
// hold whole batches only: every one reported, at most one more.
TEST(DatabaseCrashTest, KilledWriterLeavesExactlyTheCommittedBatches) {
  testing::TempDir dir;  // a real disk folder: the journal is what is under test
  auto paths = std::make_shared<QXPathUtil>(dir.path());
  Pipe reports;
  ASSERT_GE(reports.fds[0], 0);
  int reported = 0;
  {
    ovtest::ChildProcess writer("DatabaseCrashChild.Write", dir.path(), {.fds = {reports.fds[1]}});
    reports.closeEnd(1);
    ASSERT_TRUE(writer.started());
    char c;
    while (reported < 5) {
      const int got = ovtest::readByteWithin(reports.fds[0], &c, ovtest::kChildReportLimit);
      ASSERT_NE(got, 0) << "the writer ended after " << reported << " batches";
      ASSERT_EQ(got, 1) << "the writer reported " << reported << " batches, then nothing for "
                        << ovtest::kChildReportLimit.count() << " s";
      ++reported;
    }
    writer.kill(SIGKILL);
    // Batches reported before the kill; the pipe ends with the writer.
    while (ovtest::readByteWithin(reports.fds[0], &c, ovtest::kChildReportLimit) == 1)
      ++reported;
    const auto status = writer.waitFor(ovtest::kChildReportLimit);
    ASSERT_TRUE(status.has_value()) << "the killed writer did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "the writer ended by itself: status " << *status;
  }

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
