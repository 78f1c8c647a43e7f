#include "kit/OVDiskCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "kit/Additions/DataAdditions.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using dispatch::Clock;

class OVDiskCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::makeTempDir("ov-kitcache");
    ASSERT_FALSE(dir_.empty());
    root_ = (dir_ / "OVDiskCache").string();
    Clock::useVirtual();
    cache_ = std::make_unique<OVDiskCache>(root_);
    cache_->setErrorHandler([this](const ns::Error& e) { errors_.push_back(e); });
    idle();
  }
  void TearDown() override {
    cache_.reset();
    Clock::useReal();
    ovtest::removeTempDir(dir_);
  }

  // Waits for scheduled recounts (and the trims they start).
  void idle() { cache_->calculationQueue().waitUntilAllOperationsAreFinished(); }
  // Moves the wall clock on so every write gets its own modification time.
  void tick() { Clock::setWallTime(Clock::wallNow() + std::chrono::seconds(10)); }
  static std::string key(int i) { return "key-" + std::to_string(i); }
  int64_t entrySize() {
    auto path = cache_->filePathForKey(key(0));
    return static_cast<int64_t>(fs::file_size(*path));
  }
  std::vector<int> kept(int n) {
    std::vector<int> out;
    for (int i = 0; i < n; ++i)
      if (fs::exists(*cache_->filePathForKey(key(i))))
        out.push_back(i);
    return out;
  }

  fs::path dir_;
  std::string root_;
  std::unique_ptr<OVDiskCache> cache_;
  std::vector<ns::Error> errors_;
};

TEST_F(OVDiskCacheTest, StoresUnderTheDigestOfTheArchivedKey) {
  EXPECT_TRUE(cache_->objectForKey("never").isNil());
  EXPECT_FALSE(fs::exists(root_));  // a read creates nothing

  ns::Value object = ns::Value::dict({{"title", "通知"}, {"n", 3}});
  ASSERT_TRUE(cache_->setObject(object, "popupmsg"));
  EXPECT_EQ(cache_->objectForKey("popupmsg"), object);
  EXPECT_TRUE(cache_->hasObjectForKey("popupmsg"));

  const std::string hash =
      ov::data::MD5String(*ns::KeyedArchiver::archivedDataWithRootObject(ns::Value("popupmsg")));
  ASSERT_EQ(hash.size(), 32u);
  const std::string path = root_ + "/" + hash.substr(0, 2) + "/" + hash;
  EXPECT_EQ(cache_->filePathForKey("popupmsg"), path);
  EXPECT_TRUE(fs::is_regular_file(path));

  // Removing the only entry of its folder removes the folder; a dot-file
  // there does not keep it alive.
  std::ofstream(root_ + "/" + hash.substr(0, 2) + "/.hidden") << "x";
  cache_->removeObjectForKey("popupmsg");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(root_ + "/" + hash.substr(0, 2)));
  EXPECT_FALSE(cache_->hasObjectForKey("popupmsg"));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(OVDiskCacheTest, CorruptEntryReadsAsMissingAndIsRemoved) {
  ASSERT_TRUE(cache_->setObject("fine", "k"));
  const std::string path = *cache_->filePathForKey("k");
  for (const std::string& bytes : {std::string("not an archive"), std::string("OVKA\x01\x05", 6)}) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_TRUE(cache_->objectForKey("k").isNil());
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(cache_->setObject("fine", "k"));
  }
  EXPECT_EQ(cache_->objectForKey("k"), ns::Value("fine"));
}

TEST_F(OVDiskCacheTest, FileSystemErrorsAreReportedNotFatal) {
  ASSERT_TRUE(cache_->setObject("v", "k"));
  // A file where the entry's folder should be: the write cannot make it.
  const std::string path = *cache_->filePathForKey("other");
  const std::string folder = path.substr(0, path.find_last_of('/'));
  fs::create_directories(root_);
  std::ofstream(folder) << "in the way";
  EXPECT_FALSE(cache_->setObject("v", "other"));
  ASSERT_FALSE(errors_.empty());
  EXPECT_EQ(errors_.back().domain, "OVDiskCacheException");
  ASSERT_TRUE(cache_->lastError());
  EXPECT_EQ(cache_->objectForKey("k"), ns::Value("v"));  // the cache goes on working
}

TEST_F(OVDiskCacheTest, TrimKeepsTheMostRecentlyUsedBelowHalfTheLimit) {
  // The default limit scaled to entries of S bytes in place of 1,000,000:
  // 60 entries, half the limit is 26.2144 entries, so 26 stay.
  const std::string payload(1000, 'p');
  cache_->setLimitOfSize(INT64_MAX);
  for (int i = 0; i < 60; ++i) {
    tick();
    ASSERT_TRUE(cache_->setObject(payload, key(i)));
  }
  tick();
  EXPECT_EQ(cache_->objectForKey(key(0)), ns::Value(payload));  // old, but read last
  idle();
  const int64_t size = entrySize();
  cache_->setLimitOfSize(size * 524288 / 10000);
  cache_->calculateCurrentSize();
  idle();
  std::vector<int> expected = {0};
  for (int i = 35; i < 60; ++i)
    expected.push_back(i);
  EXPECT_EQ(kept(60), expected);
  // Emptied folders went with their entries.
  for (const auto& folder : fs::directory_iterator(root_))
    EXPECT_FALSE(fs::is_empty(folder.path())) << folder.path();
}

TEST_F(OVDiskCacheTest, RecountTrimsFromTheLimitOn) {
  const std::string payload(500, 'q');
  cache_->setLimitOfSize(INT64_MAX);
  ASSERT_TRUE(cache_->setObject(payload, key(0)));
  const int64_t size = entrySize();
  // Ten entries, one byte below the limit: nothing is trimmed.
  cache_->setLimitOfSize(10 * size + 1);
  for (int i = 1; i < 10; ++i) {
    tick();
    ASSERT_TRUE(cache_->setObject(payload, key(i)));
  }
  idle();
  EXPECT_EQ(kept(10).size(), 10u);
  // The write that reaches the limit trims to below half of it.
  cache_->setLimitOfSize(11 * size);
  tick();
  ASSERT_TRUE(cache_->setObject(payload, key(10)));
  idle();
  EXPECT_EQ(kept(11), (std::vector<int>{6, 7, 8, 9, 10}));
}

TEST_F(OVDiskCacheTest, AnEntryOfHalfTheLimitGoesAtTheFirstTrim) {
  ASSERT_TRUE(cache_->setObject(std::string(4000, 'b'), "big"));
  const auto size = static_cast<int64_t>(fs::file_size(*cache_->filePathForKey("big")));
  cache_->setLimitOfSize(2 * size);
  cache_->removeOldObjects();
  EXPECT_FALSE(cache_->hasObjectForKey("big"));
  EXPECT_TRUE(fs::is_empty(root_));
}

TEST_F(OVDiskCacheTest, RemovesEntriesByTestAndByDate) {
  for (int i = 0; i < 4; ++i) {
    tick();
    ASSERT_TRUE(cache_->setObject(i, key(i)));
  }
  const double cutoff = Clock::wallSeconds() - 15;  // keys 2 and 3 are newer
  cache_->removeObjectsByAccessedDate(cutoff);
  EXPECT_EQ(kept(4), (std::vector<int>{2, 3}));
  const std::string three = *cache_->filePathForKey(key(3));
  cache_->removeObjectsUsingBlock([&](const std::string& path) { return path == three; });
  EXPECT_EQ(kept(4), (std::vector<int>{2}));
}

}  // namespace
