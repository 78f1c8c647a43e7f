/*
 * Checks the runtime helpers for text, paths and files, the folder layout of QXPathUtil, and the
 * locking containers. The file and path tests each work in their own TempDir and build the
 * expected paths from its root. The container tests look at copies, nested calls under a lock and
 * writes from several threads.
 */
#include "im/runtime/QXUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>
#include <thread>

#include "im/runtime/QXMap.h"
#include "im/runtime/QXPathUtil.h"
#include "im/runtime/QXSet.h"
#include "im/runtime/QXVector.h"
#include "tests/im/runtime/TempDir.h"

namespace quillon {
namespace {

using testing::TempDir;

TEST(QXUtilsTest, TextHelpers) {
  EXPECT_FALSE(isValidUsername(""));
  EXPECT_FALSE(isValidUsername("a b"));
  EXPECT_FALSE(isValidUsername("a@b"));
  EXPECT_TRUE(isValidUsername("Alice_01.x-Y"));

  EXPECT_EQ(trimString(" \tin ner\r\n"), "in ner");
  EXPECT_EQ(trimString("\fx\f"), "\fx\f");  // form feed is not stripped
  EXPECT_EQ(trimString(" \t "), "");
  EXPECT_EQ(toLowerString("AbC-Ü"), "abc-Ü");

  // Leading blanks are skipped and parsing stops at the first character that is no digit. Text
  // without a number gives 0, so a caller cannot tell it from a real zero.
  EXPECT_EQ(stringToInt64("  -42abc"), -42);
  EXPECT_EQ(stringToInt64("abc"), 0);
  EXPECT_EQ(stringToInt64("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(int64ToString(-9000000000LL), "-9000000000");
  EXPECT_EQ(intToString(-7), "-7");
}

TEST(QXUtilsTest, UrlEncodeKeepsOnlyUnreservedCharacters) {
  // The last row passes its length, 3, because a plain literal would end at the zero byte and that
  // byte would never reach urlEncode().
  const struct {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"AZaz09-._~", "AZaz09-._~"},
      {"org 1#app", "org%201%23app"},
      {"a/b?c=d&e+f%", "a%2Fb%3Fc%3Dd%26e%2Bf%25"},
      {"\xe4\xbd\xa0", "%E4%BD%A0"},  // every byte of a UTF-8 character
      {std::string("n\0l", 3), "n%00l"},
  };
  for (const auto& c : cases) EXPECT_EQ(urlEncode(c.in), c.out) << c.in;
}

TEST(QXUtilsTest, SplitString) {
  std::vector<std::string> out{"keep"};
  splitString("", ",", out);
  EXPECT_EQ(out, std::vector<std::string>{"keep"});  // empty text: untouched
  splitString("a,,b", ",", out);
  // The earlier content of out is replaced, and two separators in a row leave an empty part
  // between them.
  EXPECT_EQ(out, (std::vector<std::string>{"a", "", "b"}));
  // Each character of the second argument separates on its own, and a separator at the end adds an
  // empty last part.
  splitString("a,b;", ",;", out);
  EXPECT_EQ(out, (std::vector<std::string>{"a", "b", ""}));
  splitString("a,b", "", out);
  EXPECT_EQ(out, std::vector<std::string>{"a,b"});
}

TEST(QXUtilsTest, PathPartsAndJids) {
  EXPECT_EQ(fileNameOfPath("a\\b/c.txt"), "c.txt");
  EXPECT_EQ(directoryOfPath("a\\b/c.txt"), "a\\b");
  EXPECT_EQ(fileNameOfPath("plain"), "plain");
  EXPECT_EQ(directoryOfPath("plain"), "");
  // The directory of a file right under the root is empty, the same answer as for a name without a
  // separator.
  EXPECT_EQ(directoryOfPath("/root"), "");

  // The key and the underscore after it are cut from the front, and everything from the @ on is
  // cut from the end.
  EXPECT_EQ(userNameFromJid("key#app_alice@domain/res", "key#app"), "alice");
  EXPECT_EQ(userNameFromJid("bob@domain", "other"), "bob");
  // An empty key still costs the first character, as if it were the underscore after a key.
  EXPECT_EQ(userNameFromJid("xbob@domain", ""), "bob");
  EXPECT_EQ(userNameFromJid("", "k"), "");
  EXPECT_EQ(userNameFromJid("k", "k"), "");  // nothing after the prefix
}

TEST(QXUtilsTest, RandomIntStaysInRangeAndVaries) {
  std::set<int> seen;
  for (int i = 0; i < 200; ++i) {
    int v = randomInt(10);
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 10);
    seen.insert(v);
    EXPECT_GE(randomInt(0), 0);
    EXPECT_EQ(randomInt(-1), 0);
  }
  // Calls within one second must not all return the same value.
  EXPECT_GT(seen.size(), 1u);
}

TEST(QXUtilsTest, FileHelpers) {
  TempDir tmp;
  const std::string missing = tmp.file("missing");
  EXPECT_FALSE(renameFile(missing, tmp.file("to")));
  EXPECT_FALSE(fileExists(tmp.file("to")));
  EXPECT_FALSE(removePath(missing));
  EXPECT_EQ(fileSize(missing), 0u);

  ASSERT_TRUE(makeDirectory(tmp.file("d")));
  struct stat st;
  ASSERT_EQ(::stat(tmp.file("d").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type: only the owner may enter the
  // folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(isDirectory(tmp.file("d")));
  // A folder has size 0, just as a missing path does, so 0 does not tell whether something exists.
  EXPECT_EQ(fileSize(tmp.file("d")), 0u);

  ASSERT_TRUE(makeDirectory(tmp.file("d/e")));
  ASSERT_TRUE(makeDirectory(tmp.file("d/e/f")));
  testing::writeFile(tmp.file("d/e/f/x"), "12345");
  testing::writeFile(tmp.file("d/y"), "1");
  EXPECT_EQ(fileSize(tmp.file("d/e/f/x")), 5u);
  // A link out of the tree is removed, not followed.
  testing::writeFile(tmp.file("outside"), "keep");
  // The link points at the temporary root, which holds the file outside. Following it would delete
  // that file, which the check after the removal would show.
  ASSERT_EQ(::symlink(tmp.path().c_str(), tmp.file("d/e/link").c_str()), 0);
  EXPECT_TRUE(removePath(tmp.file("d")));
  EXPECT_FALSE(fileExists(tmp.file("d")));
  EXPECT_TRUE(fileExists(tmp.file("outside")));

  EXPECT_TRUE(renameFile(tmp.file("outside"), tmp.file("moved")));
  EXPECT_EQ(testing::readFile(tmp.file("moved")), "keep");
}

TEST(QXPathUtilTest, DefaultsUnderTheWorkPath) {
  TempDir tmp;
  QXPathUtil p(tmp.path());
  EXPECT_EQ(p.logPath(), tmp.path() + "/quillonLog");
  EXPECT_EQ(p.appDataPath(), tmp.path() + "/appdata");
  EXPECT_TRUE(isDirectory(p.logPath()));
  EXPECT_TRUE(isDirectory(p.appDataPath()));
  EXPECT_EQ(p.databaseFile("alice"), tmp.path() + "/quillonDB/alice.db");
  EXPECT_TRUE(isDirectory(tmp.path() + "/quillonDB"));
  EXPECT_EQ(p.makeSubPath("alice", "conv1"), tmp.path() + "/appdata/alice/conv1");
  EXPECT_TRUE(isDirectory(tmp.path() + "/appdata/alice/conv1"));

  // Given folders are used as they are, not created.
  QXPathUtil given(tmp.path(), tmp.file("L"), tmp.file("D"));
  EXPECT_EQ(given.logPath(), tmp.file("L"));
  EXPECT_FALSE(fileExists(tmp.file("L")));
  EXPECT_FALSE(fileExists(tmp.file("D")));

  // The log and data folders are given here so that none are made under the current folder, which
  // an empty work path stands for.
  QXPathUtil dot("", tmp.file("L"), tmp.file("D"));
  EXPECT_EQ(dot.workPath(), ".");
}

TEST(QXPathUtilTest, NamesFromOutsideStayInTheirFolder) {
  TempDir tmp;
  QXPathUtil p(tmp.path());
  // Each name must be a single path part. A refused one gives an empty path, whether it stands for
  // the user, the conversation or the database.
  for (const char* bad : {"..", ".", "", "a/b", "../x"}) {
    EXPECT_EQ(p.makeSubPath("alice", bad), "") << bad;
    EXPECT_EQ(p.makeSubPath(bad, "c"), "") << bad;
    EXPECT_EQ(p.databaseFile(bad), "") << bad;
  }
  // Taken as a user name, ../x would lead from appdata/../x to this very path.
  EXPECT_FALSE(fileExists(tmp.path() + "/x"));
}

TEST(QXContainersTest, OperationsAndCopies) {
  QXMap<std::string, int> m({{"b", 2}});
  m.set("a", 1);
  EXPECT_FALSE(m.insert("a", 9));
  int v = 0;
  EXPECT_TRUE(m.find("a", v));
  EXPECT_EQ(v, 1);
  EXPECT_FALSE(m.get("zz").has_value());
  QXMap<std::string, int> copy(m);
  m.erase("a");
  EXPECT_EQ(copy.size(), 2u);
  EXPECT_EQ(m.size(), 1u);
  // Walking happens under the (recursive) lock; single operations nest.
  std::string keys;
  copy.withLock([&] {
    // The expected a1b2 also relies on the walk being in key order, since b was put in before a.
    for (auto& [k, val] : copy.data()) keys += k + std::to_string(copy.get(k).value_or(-1));
  });
  EXPECT_EQ(keys, "a1b2");

  // The set holds addresses: x and y are both 0 and still count as two entries.
  QXSet<int*> s;
  int x = 0, y = 0;
  EXPECT_TRUE(s.insert(&x));
  EXPECT_FALSE(s.insert(&x));
  s.insert(&y);
  EXPECT_EQ(s.size(), 2u);
  s.erase(&x);
  EXPECT_FALSE(s.contains(&x));

  QXVector<std::string> vec{"h1"};
  vec.push_back("h2");
  QXVector<std::string> vcopy = vec;
  vec.clear();
  EXPECT_EQ(vcopy.snapshot(), (std::vector<std::string>{"h1", "h2"}));
}

TEST(QXContainersTest, ConcurrentWritersLoseNothing) {
  QXMap<int, int> m;
  QXVector<int> v;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is copied because the loop changes it while the threads run. Each thread writes its own
    // 1000 keys, for example 2000 to 2999 for t = 2, so a total below 4000 means a lost write.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        m.set(t * 1000 + i, i);
        v.push_back(i);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(m.size(), 4000u);
  EXPECT_EQ(v.size(), 4000u);
}

}  // namespace
}  // namespace quillon
