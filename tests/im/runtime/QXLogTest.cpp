/*
 * Checks the log by writing through its streams, flushing, and reading back the files it leaves in
 * a temporary folder. The fixture points the one shared log instance at that folder and freezes
 * the virtual clock, so stamps and archive names stay stable during a test. Lines reach the file
 * on another thread, which is why tests flush before they look at the disk. The cases cover
 * levels, stamps, rolling and pruning of archives, deferred lines, listeners, and packing into
 * gzip. The time formatter and the compressor are also tested without the fixture.
 */
#include "im/runtime/QXLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <sstream>
#include <thread>

#include "im/runtime/QXFileCompressor.h"
#include "im/runtime/QXTimingCollector.h"
#include "platform/dispatch/Clock.h"
#include "tests/im/runtime/TempDir.h"

namespace quillon {
namespace {

using dispatch::Clock;
using testing::TempDir;

// A final newline adds no empty entry: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Text after the "[stamp]: " prefix.
std::string body(const std::string& line) {
  // The first match is the end of the stamp, so a later "]: " in the message survives. A line
  // without a stamp comes back whole.
  size_t p = line.find("]: ");
  return p == std::string::npos ? line : line.substr(p + 3);
}

// An archive that can't be opened gives a marker, not "", so it can't pass for an empty one.
std::string gunzip(const std::string& path) {
  gzFile gz = gzopen(path.c_str(), "rb");
  if (!gz) return "<unreadable>";
  std::string out;
  char buf[4096];
  int n;
  while ((n = gzread(gz, buf, sizeof buf)) > 0) out.append(buf, n);
  gzclose(gz);
  return out;
}

// The mask drops the file type bits. A missing file gives 0, which fails a comparison with 0600.
unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

class QXLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::useVirtual();
    // 2016-05-04 09:07:02.045 UTC; the stamp uses local time, so only its
    // length and stability matter here.
    Clock::setWallTime(Clock::WallTime(std::chrono::milliseconds(1462352822045LL)));
    log().setLogLevel(0);
    log().setLogPath(dir.path());
  }
  void TearDown() override {
    // The log ends before its folder goes.
    log().flush();
    // The log instance outlives each test, so the path and level set here must not leak into the
    // next one.
    log().setLogPath("");
    log().setLogLevel(0);
    Clock::useReal();
  }
  static QXLog& log() { return QXLog::getInstance(); }
  std::string current() {
    // Without the flush, lines still queued for the write thread could be absent from the text
    // read.
    log().flush();
    return testing::readFile(dir.file("quillon.log"));
  }
  std::vector<std::string> names() {
    // Sorting gives tests fixed positions: '.' sorts before '_', so "quillon.log" precedes every
    // "quillon_" archive, and those follow by date.
    auto n = log().logFiles();
    std::sort(n.begin(), n.end());
    return n;
  }

  TempDir dir;
};

TEST_F(QXLogTest, LinesAreStampedAndDebugFollowsTheLevel) {
  log().getLogStream() << "info " << 42 << ' ' << -7LL << ' ' << 2.5 << ' ' << 1e6 << ' '
                       << std::string("text");
  log().getDebugLogStream() << "debug one";
  // At level 1 the debug stream is dead while errors still get through. Of the four timing calls
  // made at this level, the two login times are among the six expected lines, but the token and
  // conversation times are not.
  log().setLogLevel(1);
  EXPECT_FALSE(log().getDebugLogStream().isLive());
  log().getDebugLogStream() << "debug two";
  log().getErrorLogStream() << "failure";
  logChatLoginTime(0, 1500000);
  logImLoginTime(0, 0);
  logRetrieveTokenTime(0, 1);
  logLoadConversationsTime(0, 1, 3, 4);
  log().setLogLevel(0);
  logRetrieveContactsTime(0, 1500000, 12);

  auto ls = lines(current());
  ASSERT_EQ(ls.size(), 6u);
  EXPECT_EQ(ls[0].substr(0, 1), "[");
  EXPECT_EQ(body(ls[0]), "info 42 -7 2.5 1e+06 text");
  EXPECT_EQ(body(ls[1]), "debug one");
  EXPECT_EQ(body(ls[2]), "failure");
  EXPECT_EQ(body(ls[3]), "[chat login time] 0: 1:500");
  EXPECT_EQ(body(ls[4]), "[im login time] 0: 0:  0");
  EXPECT_EQ(body(ls[5]),
            "[retrieve contacts from server time] time spent on loading contacts size :12 with "
            "time spent :  0: 1:500");
  // Stamp fields are not zero-padded, so the length varies with the time. The two sizes agree
  // because the clock stands still.
  EXPECT_EQ(ls[0].size() - body(ls[0]).size(), QXLog::stampLine("").size());
  EXPECT_EQ(modeOf(dir.file("quillon.log")), 0600u);
}

// The stamp as the local time of the virtual wall clock formats it.
std::string expectedStamp(int64_t millis) {
  std::time_t secs = static_cast<std::time_t>(millis / 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "[%d/%d/%d %d:%d:%d:%d]: ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(millis % 1000));
  return text;
}

TEST_F(QXLogTest, StampFollowsTheClockAcrossSecondsAndThreads) {
  // The same second, another millisecond, the next second, a jump back.
  for (int64_t millis : {1462352822045LL, 1462352822999LL, 1462352823000LL, 1462352823007LL,
                         1262304000123LL}) {
    Clock::setWallTime(Clock::WallTime(std::chrono::milliseconds(millis)));
    EXPECT_EQ(QXLog::stampLine("x"), expectedStamp(millis) + "x") << millis;
    std::string other;
    // A fresh thread stamps once at each time, while the main thread stamps through the whole
    // sequence. Both must follow the clock, also when it jumps back. The join makes the string
    // ready to read.
    std::thread([&] { other = QXLog::stampLine("y"); }).join();
    EXPECT_EQ(other, expectedStamp(millis) + "y") << millis;
  }
}

TEST(QXTimingTest, FormatTimeSpent) {
  // Times are in microseconds. 1500000 is 1 second and 500 milliseconds; minutes and seconds are
  // padded with spaces to two places, milliseconds to three.
  const int64_t minute = 60000000;
  struct Case {
    int64_t d;
    const char* text;
  } cases[] = {
      {0, " 0: 0:  0"},
      {1500000, " 0: 1:500"},
      {61 * minute + 2003000, "59: 2:  3"},  // minutes capped, the rest real
      {12 * minute + 34567000, "12:34:567"},
  };
  // The start of 100 shows that only the difference between the two times counts.
  for (const auto& c : cases) EXPECT_EQ(formatTimeSpent(100, 100 + c.d), c.text) << c.d;
}

TEST_F(QXLogTest, RollsAtTwoMebibytes) {
  // An existing file counts with its size on disk.
  const int64_t existing = QXLog::kRollSize - 1000;
  testing::writeFile(dir.file("quillon.log"), std::string(existing - 1, 'o') + "\n");
  // SetUp set this path before the file above was written, so it is set again for the log to take
  // up the existing size.
  log().setLogPath(dir.path());
  // The stamp and the filler together make kRollSize - 1 - existing = 999 characters, so the
  // filler is 999 less the prefix.
  const size_t prefix = QXLog::stampLine("").size();
  // Brings the written size to exactly 2097151: no roll.
  log().getLogStream() << std::string(QXLog::kRollSize - 1 - existing - prefix, 'a');
  log().flush();
  EXPECT_EQ(names(), std::vector<std::string>{"quillon.log"});
  // Crosses the limit: this line ends the file, which rolls.
  log().getLogStream() << "over";
  log().getLogStream() << "fresh";
  log().flush();
  auto files = names();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], "quillon.log");
  // The day is left open because local time may fall on a neighbouring date. The size check below
  // holds in any zone, as archive names are zero-padded.
  EXPECT_TRUE(files[1].starts_with("quillon_2016-05-0")) << files[1];
  EXPECT_EQ(files[1].size(), std::string("quillon_2016-05-04_09-07-02.log").size());
  auto archived = lines(testing::readFile(dir.file(files[1])));
  EXPECT_EQ(body(archived.back()), "over");
  auto now = lines(current());
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(body(now[0]), "fresh");
}

TEST_F(QXLogTest, RollKeepsTheThreeGreatestNamesAndNeverOverwrites) {
  for (const char* n : {"quillon_2016-01-01_00-00-00.log", "quillon_2016-01-02_00-00-00.log",
                        "quillon_2016-01-03_00-00-00.log", "quillon_2016-01-04_00-00-00.log",
                        "my-quillon-notes.txt", "other.txt"}) {
    testing::writeFile(dir.file(n), n);
  }
  log().getLogStream() << "first";
  log().flush();
  log().archiveLogFile();
  // Three archives stay beside the current file. "my-quillon-notes.txt" sorts below the "quillon_"
  // names, so it goes along with the two oldest archives.
  auto files = names();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], "quillon.log");
  EXPECT_EQ(files[1], "quillon_2016-01-03_00-00-00.log");
  EXPECT_EQ(files[2], "quillon_2016-01-04_00-00-00.log");
  const std::string firstArchive = files[3];
  EXPECT_TRUE(fileExists(dir.file("other.txt")));
  EXPECT_FALSE(fileExists(dir.file("my-quillon-notes.txt")));  // counted as a log file

  // A second roll within the same second keeps the first archive.
  log().getLogStream() << "second";
  log().flush();
  log().archiveLogFile();
  // The clock has not moved, so the second archive needs a different name, and it must sort after
  // the first. The January 3 archive makes room for it.
  files = names();
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[1], "quillon_2016-01-04_00-00-00.log");
  EXPECT_EQ(files[2], firstArchive);
  EXPECT_EQ(body(lines(testing::readFile(dir.file(files[2])))[0]), "first");
  EXPECT_EQ(body(lines(testing::readFile(dir.file(files[3])))[0]), "second");
}

TEST_F(QXLogTest, LaterLineIsMadeOnTheWriteThreadInItsPlace) {
  std::thread::id madeOn;
  log().getLogStream() << "first";
  log().addLaterLine("head ", [&madeOn] {
    madeOn = std::this_thread::get_id();
    return std::string("tail");
  });
  log().getLogStream() << "last";
  auto ls = lines(current());
  ASSERT_EQ(ls.size(), 3u);
  EXPECT_EQ(body(ls[0]), "first");
  EXPECT_EQ(ls[1], QXLog::stampLine("head tail"));  // stamped when handed over
  EXPECT_EQ(body(ls[2]), "last");
  EXPECT_NE(madeOn, std::this_thread::get_id());
}

TEST_F(QXLogTest, DeletedFileIsRecreated) {
  log().getLogStream() << "one";
  // "one" must be on disk before the delete, or it could turn up in the recreated file.
  log().flush();
  ASSERT_TRUE(removePath(dir.file("quillon.log")));
  log().getLogStream() << "two";
  auto ls = lines(current());
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(body(ls[0]), "two");
}

// The root file is compared with its earlier state, since the machine may already have one. Unlike
// a live log, an ended one must not recreate its deleted file when "three" is written.
TEST_F(QXLogTest, AnEndedLogWritesNoFileAnywhere) {
  // A root log folder a faulty end would name ("/quillon.log").
  const bool rootFileBefore = fileExists("/quillon.log");
  log().getLogStream() << "one";
  log().setLogPath("");
  EXPECT_EQ(log().getLogPath(), "");
  log().getLogStream() << "two";
  log().flush();
  EXPECT_EQ(fileExists("/quillon.log"), rootFileBefore);
  ASSERT_TRUE(removePath(dir.file("quillon.log")));
  log().getLogStream() << "three";
  log().flush();
  EXPECT_FALSE(fileExists(dir.file("quillon.log")));
  EXPECT_EQ(fileExists("/quillon.log"), rootFileBefore);
}

// Lines may arrive on a thread other than the test's, so the mutex guards the list.
class Collector : public QXLogCallbackInterface {
 public:
  void onLogLine(const std::string& line) override {
    std::lock_guard<std::mutex> lk(mu);
    got.push_back(line);
  }
  std::mutex mu;
  std::vector<std::string> got;
};

TEST_F(QXLogTest, LinesFromManyThreadsKeepTheirOrderInFileAndListener) {
  Collector listener;
  log().addListener(&listener);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) log().getLogStream() << "t" << t << " " << i;
    });
  }
  for (auto& th : threads) th.join();
  auto ls = lines(current());
  // The listener is a local, so it is removed before the first ASSERT, which can leave the test
  // early.
  log().removeListener(&listener);
  ASSERT_EQ(ls.size(), 800u);
  // The listener gets the same text as the file, stamps included and in the same order.
  EXPECT_EQ(listener.got, ls);
  int next[4] = {0, 0, 0, 0};
  for (const auto& l : ls) {
    std::string b = body(l);
    // A body such as "t2 17" gives thread 2 and count 17. Threads may interleave freely, but each
    // one's counts must run from 0 without a gap.
    int t = b[1] - '0';
    EXPECT_EQ(std::stoi(b.substr(3)), next[t]++) << b;
  }
}

TEST_F(QXLogTest, CompressPacksEveryLogFileIntoReadableGzip) {
  log().getLogStream() << "current line";
  log().flush();
  testing::writeFile(dir.file("quillon_2016-01-01_00-00-00.log"), "old archive\n");
  testing::writeFile(dir.file("unrelated.txt"), "not packed");
  const std::string path = log().compressLogFiles("log123.gz");
  EXPECT_EQ(path, dir.file("log123.gz"));
  EXPECT_EQ(modeOf(path), 0600u);
  const std::string text = gunzip(path);
  // Each packed file is preceded by a header with its full path.
  EXPECT_NE(text.find("\n\n<<<<<<<<<<File: " + dir.file("quillon.log") + " >>>>>>>>>>\n\n"),
            std::string::npos);
  EXPECT_NE(text.find("current line\n"), std::string::npos);
  EXPECT_NE(text.find("old archive\n"), std::string::npos);
  EXPECT_EQ(text.find("not packed"), std::string::npos);
}

TEST(QXLogCompressTest, EmptyDirectoryGivesAnEmptyArchive) {
  TempDir other;
  QXFileCompressor gz;
  ASSERT_TRUE(gz.open(other.file("empty.gz")));
  // A missing file is refused, yet the archive can still be closed and read as empty.
  EXPECT_FALSE(gz.addFile(other.file("missing")));
  gz.close();
  EXPECT_TRUE(fileExists(other.file("empty.gz")));
  EXPECT_EQ(gunzip(other.file("empty.gz")), "");
  // A compressor that was never opened refuses even a file that exists.
  QXFileCompressor closed;
  testing::writeFile(other.file("x"), "x");
  EXPECT_FALSE(closed.addFile(other.file("x")));
}

}  // namespace
}  // namespace quillon
