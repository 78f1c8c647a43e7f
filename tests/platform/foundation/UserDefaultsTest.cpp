/*
 * Exercises the defaults store inside a throwaway home directory: values go in under keys, are
 * saved to disk and are read back through a store built afresh. The home root and the shared
 * instance are process-wide, so the fixture must set the root before a test first asks for the
 * store. Dropping the shared instance stands in for the end of a process: with no argument pending
 * changes are saved first, with false they are lost. The tests build on this to check value types,
 * separate homes, registered values, file permissions, recovery from an unreadable file and
 * parallel writers.
 */
#include "platform/foundation/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "tests/support/TempDir.h"

namespace ns {
namespace {

class UserDefaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = ovtest::makeTempDir("ov-defaults");
    ASSERT_FALSE(home_.empty());
    AppHome::setRoot(home_);
    // Drops whatever instance an earlier test left behind, unsaved, so that the next standard()
    // starts from the new home.
    UserDefaults::resetStandardForTesting(false);
  }
  void TearDown() override {
    // Leaving a home can save its pending changes, so the instance is discarded before the root
    // changes and the directory goes.
    UserDefaults::resetStandardForTesting(false);
    AppHome::setRoot("");
    ovtest::removeTempDir(home_);
  }
  // Acts out a clean exit and a new start. A caller that still holds the old pointer keeps the old
  // store alive beside the new one.
  static std::shared_ptr<UserDefaults> relaunch() {
    UserDefaults::resetStandardForTesting();
    return UserDefaults::standard();
  }
  std::string home_;
};

TEST_F(UserDefaultsTest, ValuesKeepTheirTypesAcrossARelaunch) {
  auto d = UserDefaults::standard();
  // The setters take the value first and the key second. This dictionary mixes number widths, null
  // and a nested list, which a careless format would flatten.
  const Value info = Value::dict({{"user_id", int64_t{20001}},
                                  {"small", uint8_t{200}},
                                  {"ratio", 0.25f},
                                  {"flag", true},
                                  {"none", Value::null()},
                                  {"list", Value::array({1.5, "x"})}});
  d->setObject(info, "USER_INFO");
  d->setInteger(-7, "version");
  d->setBool(true, "isSecCome");
  d->setDouble(1441296741.5, "enterbackground");
  // The explicit length of 2 keeps the leading zero byte; built from the bare literal, the string
  // would be empty.
  d->setData(std::string("\0\x01", 2), "sessionCookies");
  d->setString("[]", "logNor");
  d->setObject(Value::date(12.5), "when");
  ASSERT_TRUE(d->synchronize());

  auto e = relaunch();
  // Since d still holds the old store, a different pointer shows that the values below come from
  // the file and not from memory.
  ASSERT_NE(d, e);
  Value back = e->objectForKey("USER_INFO");
  EXPECT_EQ(back, info);
  struct Case {
    const char* key;
    char type;
  } cases[] = {{"user_id", 'q'}, {"small", 'C'}, {"ratio", 'f'}, {"flag", 'B'}};
  // Value equality is numeric across types, so the comparison above would accept 200 returning in
  // a wider type. The type codes are therefore checked separately.
  for (const auto& c : cases)
    EXPECT_EQ(back[c.key].objCType(), c.type) << c.key;
  EXPECT_TRUE(back["none"].isNull());
  EXPECT_EQ(e->integerForKey("version"), -7);
  EXPECT_EQ(e->objectForKey("version").objCType(), 'q');
  EXPECT_TRUE(e->boolForKey("isSecCome"));
  EXPECT_EQ(e->objectForKey("isSecCome").objCType(), 'B');
  EXPECT_EQ(e->doubleForKey("enterbackground"), 1441296741.5);
  EXPECT_EQ(e->dataForKey("sessionCookies"), std::string("\0\x01", 2));
  EXPECT_EQ(e->stringForKey("logNor"), "[]");
  EXPECT_EQ(e->objectForKey("when").dateValue(), 12.5);
}

TEST_F(UserDefaultsTest, UnsavedChangesSurviveACleanExitButNotACrash) {
  UserDefaults::standard()->setString("a", "kept");
  UserDefaults::resetStandardForTesting();  // clean exit writes pending changes
  EXPECT_EQ(UserDefaults::standard()->stringForKey("kept"), "a");

  UserDefaults::standard()->setString("b", "lost");
  UserDefaults::standard()->removeObjectForKey("kept");
  // Both the new value and the removal are lost, so "kept" must still read "a" from the last save.
  UserDefaults::resetStandardForTesting(false);  // crash
  auto d = UserDefaults::standard();
  EXPECT_EQ(d->stringForKey("kept"), "a");
  EXPECT_FALSE(d->stringForKey("lost"));
}

TEST_F(UserDefaultsTest, AnotherHomeHasItsOwnStore) {
  UserDefaults::standard()->setString("first", "who");  // not synchronised yet
  const std::string other = ovtest::makeTempDir("ov-defaults-other");
  ASSERT_FALSE(other.empty());
  AppHome::setRoot(other);
  EXPECT_FALSE(UserDefaults::standard()->stringForKey("who"));
  UserDefaults::standard()->setString("second", "who");
  // Back in the first home: its pending change was written when it was left.
  AppHome::setRoot(home_);
  EXPECT_EQ(UserDefaults::standard()->stringForKey("who"), "first");
  AppHome::setRoot(other);
  EXPECT_EQ(UserDefaults::standard()->stringForKey("who"), "second");
  // Discards the second home's store so that nothing is written into the directory about to be
  // removed.
  UserDefaults::resetStandardForTesting(false);
  AppHome::setRoot(home_);
  ovtest::removeTempDir(other);
}

TEST_F(UserDefaultsTest, RegistrationDomainIsReadButNeverSaved) {
  auto d = UserDefaults::standard();
  // Registered values lie beneath stored ones: n is registered as 1 and stored as 2, so it reads 2
  // until the stored entry is removed.
  d->registerDefaults(Value::dict({{"UserAgent", "Mozilla/5.0 OrvantaParent/1.0"}, {"n", 1}}));
  d->setInteger(2, "n");
  d->setString("on", "setting");
  EXPECT_EQ(d->stringForKey("UserAgent"), "Mozilla/5.0 OrvantaParent/1.0");
  EXPECT_EQ(d->integerForKey("n"), 2);
  EXPECT_EQ(
      d->dictionaryRepresentation(),
      Value::dict({{"UserAgent", "Mozilla/5.0 OrvantaParent/1.0"}, {"n", 2}, {"setting", "on"}}));
  d->removeObjectForKey("n");
  EXPECT_EQ(d->integerForKey("n"), 1);  // the registered value shows again

  auto e = relaunch();
  EXPECT_FALSE(e->stringForKey("UserAgent"));
  EXPECT_EQ(e->stringForKey("setting"), "on");
}

TEST_F(UserDefaultsTest, TypedReadersConvertLikeThePlatform) {
  auto d = UserDefaults::standard();
  d->setObject(5, "num");
  d->setObject("12abc", "text");
  d->setObject("YES", "yes");
  d->setObject(Value::array({1}), "list");
  d->setObject(Value::dict({{"a", 1}}), "map");
  EXPECT_EQ(d->stringForKey("num"), "5");
  EXPECT_FALSE(d->stringForKey("list"));
  EXPECT_FALSE(d->stringForKey("missing"));
  EXPECT_EQ(d->integerForKey("text"), 12);
  EXPECT_EQ(d->integerForKey("list"), 0);
  EXPECT_TRUE(d->boolForKey("yes"));
  EXPECT_FALSE(d->boolForKey("missing"));
  EXPECT_FALSE(d->dataForKey("text"));
  EXPECT_TRUE(d->arrayForKey("map").isNil());
  EXPECT_EQ(d->arrayForKey("list").count(), 1u);
  EXPECT_TRUE(d->dictionaryForKey("list").isNil());
  EXPECT_EQ(d->dictionaryForKey("map")["a"].intValue(), 1);

  // Plain offers a class name but no coding support. Placing it inside an array shows that the
  // check looks into containers and refuses the whole value.
  struct Plain : Object {
    std::string className() const override { return "Plain"; }
  };
  EXPECT_FALSE(d->setObject(Value::array({std::make_shared<Plain>()}), "obj"));
  EXPECT_TRUE(d->objectForKey("obj").isNil());
}

TEST_F(UserDefaultsTest, FileIsPrivateAndAnUnreadableFileIsKeptAside) {
  auto d = UserDefaults::standard();
  d->setString("secret", "session_id");
  ASSERT_TRUE(d->synchronize());
  struct stat st {};
  ASSERT_EQ(::stat(d->path().c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions: owner access only, for the file
  // and for its directory.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(AppHome::preferences().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  const std::string path = d->path();
  // The old store must be gone before the file is overwritten, or its values in memory would hide
  // the damage.
  UserDefaults::resetStandardForTesting();
  ASSERT_TRUE(FileManager::writeAtomically(path, "not an archive", 0600));
  auto e = UserDefaults::standard();
  EXPECT_FALSE(e->stringForKey("session_id"));
  EXPECT_EQ(FileManager::read(path + ".corrupt"), "not an archive");
  e->setString("x", "fresh");
  EXPECT_TRUE(e->synchronize());
  EXPECT_EQ(relaunch()->stringForKey("fresh"), "x");
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
  auto d = UserDefaults::standard();
  std::vector<std::thread> threads;
  // Four threads write 200 distinct keys each, 800 in all. Saves at i = 0 and i = 100 overlap with
  // other threads' writes, and all threads are joined before the store is dropped.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([d, t] {
      for (int i = 0; i < 200; ++i) {
        d->setInteger(i, "k" + std::to_string(t) + "_" + std::to_string(i));
        if (i % 100 == 0)
          d->synchronize();
      }
    });
  }
  for (auto& th : threads)
    th.join();
  EXPECT_EQ(relaunch()->dictionaryRepresentation().count(), 800u);
}

}  // namespace
}  // namespace ns
