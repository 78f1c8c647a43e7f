/*
 * Exercises the file helpers on a real file system, inside a temporary folder made for each test
 * that needs one. Calls report failure through their return value and, where one is passed, an
 * error code, and the tests check both so that callers can tell a missing path from a wrong kind
 * of path. Results are often checked by a second route, such as listing the folder after a write.
 * The later tests cover path rules that work on strings alone, and the app's home folders, whose
 * root is process-wide state.
 */
#include "platform/foundation/FileManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "platform/foundation/AppHome.h"
#include "tests/support/TempDir.h"

namespace {

class FileManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ovtest::makeTempDir("ov-fm");
    // A fatal failure here keeps the test body from running, so no test builds its paths on an
    // empty folder name.
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { ovtest::removeTempDir(dir_); }
  std::string path(const std::string& rel) const { return dir_ + "/" + rel; }
  std::string dir_;
};

using ns::FileManager;

TEST_F(FileManagerTest, CreateWithIntermediatesAndRemoveTree) {
  std::error_code ec;
  // Without the intermediates flag, the parent must already exist.
  EXPECT_FALSE(FileManager::createDirectory(path("a/b/c"), false, 0755, &ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  ASSERT_TRUE(FileManager::createDirectory(path("a/b/c"), true, 0700, &ec));
  EXPECT_TRUE(FileManager::createDirectory(path("a/b/c"), true));  // existing is fine
  bool isDir = false;
  EXPECT_TRUE(FileManager::exists(path("a/b"), &isDir));
  EXPECT_TRUE(isDir);
  // The folder checked is a parent made on the way, not the one asked for: the requested mode
  // applies to intermediates too.
  EXPECT_EQ(FileManager::attributes(path("a/b"))->permissions, 0700u);

  ASSERT_TRUE(FileManager::writeAtomically(path("a/b/c/f.txt"), "xyz"));
  // A regular file in the middle of the path cannot be passed through, even when intermediates may
  // be created.
  EXPECT_FALSE(FileManager::createDirectory(path("a/b/c/f.txt/d"), true, 0755, &ec));
  EXPECT_EQ(ec, std::errc::not_a_directory);
  // Paths are relative to the folder asked about, which is not listed itself, and a folder comes
  // before its contents.
  EXPECT_EQ(*FileManager::subpathsOfDirectory(path("a")),
            (std::vector<std::string>{"b", "b/c", "b/c/f.txt"}));

  ASSERT_TRUE(FileManager::remove(path("a")));
  EXPECT_FALSE(FileManager::exists(path("a")));
  // Removing something absent is an error, unlike creating a folder that already exists.
  EXPECT_FALSE(FileManager::remove(path("a"), &ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(FileManagerTest, AtomicWriteReplacesAndLeavesNoTempFile) {
  const std::string f = path("data.bin");
  // The length is given because the data holds a zero byte, at which a plain C string would end. A
  // write or read that treats the content as text would lose the last two bytes.
  const std::string bytes("a\0b\xff", 4);
  ASSERT_TRUE(FileManager::writeAtomically(f, "old"));
  ASSERT_TRUE(FileManager::writeAtomically(f, bytes, 0600));
  EXPECT_EQ(*FileManager::read(f), bytes);
  // A temporary file left over from either write would show up in this listing.
  EXPECT_EQ(*FileManager::contentsOfDirectory(dir_), std::vector<std::string>{"data.bin"});
  auto attrs = FileManager::attributes(f);
  ASSERT_TRUE(attrs);
  EXPECT_EQ(attrs->size, 4u);
  EXPECT_EQ(attrs->type, ns::FileType::Regular);
  // The replacement takes the mode passed with it rather than keeping that of the file it
  // replaced.
  EXPECT_EQ(attrs->permissions, 0600u);

  // A failed write (missing folder) reports it and leaves nothing behind.
  std::error_code ec;
  EXPECT_FALSE(FileManager::writeAtomically(path("none/x"), "x", 0644, &ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_EQ(*FileManager::contentsOfDirectory(dir_), std::vector<std::string>{"data.bin"});
}

TEST_F(FileManagerTest, ReadErrorsAreDistinguishable) {
  std::error_code ec;
  EXPECT_FALSE(FileManager::read(path("missing"), &ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(FileManager::read(dir_, &ec));
  EXPECT_EQ(ec, std::errc::is_a_directory);
  EXPECT_FALSE(FileManager::attributes(path("missing"), &ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(FileManager::contentsOfDirectory(path("missing"), &ec));
}

TEST_F(FileManagerTest, ModificationDateRoundTrip) {
  ASSERT_TRUE(FileManager::writeAtomically(path("f"), "1"));
  ASSERT_TRUE(FileManager::setModificationDate(path("f"), 1500000000.25));
  // Fractions of a second must survive. At this size neighbouring doubles lie about 2.4e-7 apart,
  // so the tolerance allows a few steps of rounding and no more.
  EXPECT_NEAR(FileManager::attributes(path("f"))->modificationDate, 1500000000.25, 1e-6);
  EXPECT_FALSE(FileManager::setModificationDate(path("missing"), 1));
}

TEST_F(FileManagerTest, MoveAndCopy) {
  ASSERT_TRUE(FileManager::writeAtomically(path("a"), "A"));
  ASSERT_TRUE(FileManager::writeAtomically(path("b"), "B"));
  std::error_code ec;
  // With the overwrite flag off, an existing target makes the move fail and keeps its content;
  // with it on, the target is replaced and the source is gone.
  EXPECT_FALSE(FileManager::move(path("a"), path("b"), false, &ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_EQ(*FileManager::read(path("b")), "B");
  ASSERT_TRUE(FileManager::move(path("a"), path("b"), true));
  EXPECT_EQ(*FileManager::read(path("b")), "A");
  EXPECT_FALSE(FileManager::exists(path("a")));

  ASSERT_TRUE(FileManager::createDirectory(path("d/e"), true));
  ASSERT_TRUE(FileManager::writeAtomically(path("d/e/f"), "F"));
  // A folder is copied with all that is below it. The second copy fails because copying does not
  // merge into an existing target.
  ASSERT_TRUE(FileManager::copy(path("d"), path("d2")));
  EXPECT_EQ(*FileManager::read(path("d2/e/f")), "F");
  EXPECT_FALSE(FileManager::copy(path("d"), path("d2"), &ec));
  EXPECT_EQ(ec, std::errc::file_exists);
  EXPECT_FALSE(FileManager::copy(path("nope"), path("x"), &ec));
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST_F(FileManagerTest, ExtendedAttributesLiveInTheUserNamespace) {
  ASSERT_TRUE(FileManager::createDirectory(path("d"), false));
  std::error_code ec;
  // The first write also tells whether the file system supports such attributes. Only that one
  // error skips the test; a different one fails it.
  if (!FileManager::setExtendedAttribute(path("d"), "com.example.Mark", ns::Data("\x01\x00z", 3),
                                         &ec)) {
    ASSERT_EQ(ec, std::errc::operation_not_supported);
    GTEST_SKIP() << "no user extended attributes on this file system";
  }
  EXPECT_EQ(FileManager::extendedAttribute(path("d"), "com.example.Mark"),
            ns::Data("\x01\x00z", 3));
  char raw[8] = {};
  // Reads the attribute through the system call to pin the name on disk: the helper adds the user.
  // prefix that Linux requires for ordinary attributes, and its callers never pass it.
  EXPECT_EQ(::getxattr(path("d").c_str(), "user.com.example.Mark", raw, sizeof raw), 3);
  EXPECT_EQ(FileManager::extendedAttribute(path("d"), "com.example.Other", &ec), std::nullopt);
  // This is ENODATA on Linux: the file is there but the attribute is not, which differs from the
  // missing file below.
  EXPECT_EQ(ec, std::errc::no_message_available);
  EXPECT_EQ(FileManager::extendedAttribute(path("missing"), "com.example.Mark", &ec), std::nullopt);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
}

TEST(ConfinedPathTest, RejectsEscapingNames) {
  struct Case {
    // A std::string rather than a char pointer, so that the row with a zero byte keeps its full
    // three bytes.
    std::string name;
    bool accepted;
  };
  // A name must be exactly one path component. Leading dots are fine; the names . and .. are
  // refused only as whole names, so ..hidden passes.
  const Case cases[] = {
      {"abc.mp3", true},
      {"..hidden", true},
      {".profile", true},
      {"", false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"/etc", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    auto p = ns::confinedPath("/base", c.name);
    EXPECT_EQ(p.has_value(), c.accepted) << c.name;
    if (p) {
      EXPECT_EQ(*p, "/base/" + c.name);
    }
  }
  EXPECT_EQ(*ns::confinedPath("/base/", "x"), "/base/x");
}

TEST(ConfinedPathTest, EscapedComponentIsSafeAndDistinct) {
  // The list pairs names with their own escaped look: if the percent sign were left alone, a/b and
  // a%2Fb could end up as the same component. The empty name must also become something that
  // confinedPath accepts.
  const std::string names[] = {
      "", ".", "..", "%", "a/b", "a%2Fb", "a\\b", "a%5Cb", "ok", std::string("\0", 1), "%00"};
  std::set<std::string> seen;
  for (const std::string& n : names) {
    std::string e = ns::escapedPathComponent(n);
    EXPECT_TRUE(ns::confinedPath("/base", e).has_value()) << n;
    EXPECT_TRUE(seen.insert(e).second) << "collision for " << n;
  }
  EXPECT_EQ(ns::escapedPathComponent("ok"), "ok");
}

TEST(PathExtensionTest, TextAfterTheLastDotOfTheLastComponent) {
  // A dot counts only in the last component and only with a name before it and text after it.
  // Trailing slashes are ignored, and the letter case is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"image.png", "png"},
      {"/a/b/archive.tar.gz", "gz"},
      {"dir.d/file", ""},
      {"/a/photo.JPG/", "JPG"},
      {".profile", ""},
      {"/x/.profile", ""},
      {"name.", ""},
      {"", ""},
      {"/", ""},
  };
  for (const auto& [path, extension] : cases)
    EXPECT_EQ(ns::pathExtension(path), extension) << path;
}

TEST(AppHomeTest, FoldersUnderRootAndKeychainBeside) {
  const std::string dir = ovtest::makeTempDir("ov-home");
  ASSERT_FALSE(dir.empty());
  const std::string root = dir + "/home";
  ns::AppHome::setRoot(root + "/");
  ns::AppHome::setKeychainPath("");
  ::unsetenv("ORVANTA_KEYCHAIN");
  EXPECT_EQ(ns::AppHome::caches(), root + "/Library/Caches");
  EXPECT_EQ(ns::AppHome::documents(), root + "/Documents");
  // Nothing in this test creates the folder, so asking for its path must have done so, with access
  // for the owner alone as checked below.
  EXPECT_TRUE(FileManager::isDirectory(root + "/Library/Caches"));
  EXPECT_EQ(FileManager::attributes(root + "/Documents")->permissions, 0700u);
  EXPECT_EQ(FileManager::attributes(root)->permissions, 0700u);
  // The keychain is a sibling of the root, so deleting the home folder leaves it in place.
  EXPECT_EQ(ns::AppHome::keychainPath(), root + ".keychain");
  ns::AppHome::setRoot("");
  ovtest::removeTempDir(dir);
}

}  // namespace
