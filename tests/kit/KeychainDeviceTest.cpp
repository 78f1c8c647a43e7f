/*
 * Checks the password store, the device id built on it, and the queries about device model, system
 * version, network address and disk space. The fixture keeps the app home and the keychain file in
 * separate folders under one temporary directory, so a test can lose either one and keep the
 * other. The device id is looked up in the keychain first, then in the user defaults, and is made
 * anew only when both lack it. Platform, version and interface overrides, like the forced keychain
 * failure, outlive the call that sets them, so they have to be cleared after use.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "kit/Additions/DeviceAdditions.h"
#include "kit/OVKeychain.h"
#include "platform/av/PhotoLibrary.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Keychain.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// Keeps only the permission bits, dropping the file type. The struct starts zeroed, so a failed
// stat gives 0, which matches none of the expected modes.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// A fresh app home and keychain file per test; reinstall() deletes the home
// only, as removing the app does.
class KeychainDeviceTest : public ::testing::Test {
 protected:
  // The check on dir_ must come before the paths are built: with an empty dir_ the home would be
  // "/home", which reinstall() deletes.
  void SetUp() override {
    dir_ = ovtest::makeTempDir("ov-kitkeychain");
    ASSERT_FALSE(dir_.empty());
    ns::AppHome::setRoot(dir_ + "/home");
    ns::AppHome::setKeychainPath(dir_ + "/secure/keychain");
    ns::UserDefaults::resetStandardForTesting(false);
  }
  // The forced add failure is cleared here because the test that sets it doesn't do so itself, and
  // later tests need a working keychain.
  void TearDown() override {
    ns::Keychain::setAddFailureForTesting(0);
    ns::UserDefaults::resetStandardForTesting(false);
    ovtest::removeTempDir(dir_);
  }
  // The defaults object is reset along with the folder, so values held in memory can't answer for
  // a file that is gone. The keychain lies outside the home and survives.
  void reinstall() {
    ns::UserDefaults::resetStandardForTesting(false);
    fs::remove_all(dir_ + "/home");
  }
  std::string dir_;
};

TEST_F(KeychainDeviceTest, PasswordsByServiceAndAccount) {
  EXPECT_TRUE(OVKeychain::setPassword("one", "svc", "alice"));
  EXPECT_TRUE(OVKeychain::setPassword("two", "svc", "alice"));  // replaces
  // The length is given because the value starts with a zero byte; built from a plain C string it
  // would be empty.
  EXPECT_TRUE(OVKeychain::setPasswordData(std::string("\0\1", 2), "svc", "bob"));
  EXPECT_TRUE(OVKeychain::setPassword("x", "other", "alice"));
  EXPECT_EQ(OVKeychain::passwordForService("svc", "alice"), "two");
  EXPECT_EQ(OVKeychain::passwordDataForService("svc", "bob"), std::string("\0\1", 2));

  auto accounts = OVKeychain::accountsForService("svc");
  ASSERT_TRUE(accounts);
  // alice was set twice but counts once, and bob makes two. The alice stored under "other" belongs
  // to a different service.
  ASSERT_EQ(accounts->count(), 2u);  // one item per service and account
  EXPECT_EQ(accounts->at(0)[ns::kSecAttrAccount].string(), "alice");
  EXPECT_FALSE(accounts->at(0).contains("v_Data"));  // attributes only
  // svc/alice, svc/bob and other/alice.
  EXPECT_EQ(OVKeychain::allAccounts()->count(), 3u);

  // An empty password reads as none through the text call.
  EXPECT_TRUE(OVKeychain::setPassword("", "svc", "empty"));
  EXPECT_FALSE(OVKeychain::passwordForService("svc", "empty"));
  // The item does exist: the data call returns an empty string, where a missing item would give no
  // value.
  EXPECT_EQ(OVKeychain::passwordDataForService("svc", "empty"), "");

  EXPECT_TRUE(OVKeychain::deletePasswordForService("svc", "alice"));
  ns::Error error;
  EXPECT_FALSE(OVKeychain::passwordForService("svc", "alice", &error));
  // The error pairs the kit's own domain with the code of the underlying keychain, so callers must
  // compare both against the right constants.
  EXPECT_EQ(error.domain, kOVKeychainErrorDomain);
  EXPECT_EQ(error.code, ns::Keychain::kItemNotFound);
  // Deleting what is already gone is reported as a failure, not as a silent success.
  EXPECT_FALSE(OVKeychain::deletePasswordForService("svc", "alice"));

  // The file is private to the user.
  const std::string path = ns::AppHome::keychainPath();
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(fs::path(path).parent_path().string()), 0700u);
}

TEST_F(KeychainDeviceTest, MissingArgumentsGiveMinus1001) {
  const std::pair<OVKeychain::Text, OVKeychain::Text> cases[] = {
      {std::nullopt, "acct"}, {"svc", std::nullopt}, {std::nullopt, std::nullopt}};
  for (const auto& [service, account] : cases) {
    // Each call gets a fresh error, so none can pass on a code left by the one before.
    ns::Error e1, e2, e3;
    EXPECT_FALSE(OVKeychain::passwordForService(service, account, &e1));
    EXPECT_FALSE(OVKeychain::setPassword("p", service, account, &e2));
    EXPECT_FALSE(OVKeychain::deletePasswordForService(service, account, &e3));
    for (const auto* e : {&e1, &e2, &e3}) {
      EXPECT_EQ(e->code, -1001);
      EXPECT_TRUE(e->userInfo.isNil());
    }
  }
  ns::Error e;
  // A missing password is refused like a missing service or account. An empty password is
  // different and was accepted above.
  EXPECT_FALSE(OVKeychain::setPassword(std::nullopt, "svc", "acct", &e));
  EXPECT_EQ(e.code, -1001);
  EXPECT_FALSE(OVKeychain::passwordForService(std::nullopt, "acct"));  // no error wanted
}

TEST_F(KeychainDeviceTest, DeviceIdOutlivesAReinstallAndNotANewKeychain) {
  const std::string first = ov::device::getDeviceIMei();
  EXPECT_EQ(first.size(), 36u);
  // The first request stores the new id in both places, which is what lets either one restore it
  // later.
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("uuidimei"), first);
  EXPECT_EQ(OVKeychain::passwordForService("MyIMei", "OnlyID"), first);
  EXPECT_EQ(ov::device::getDeviceIMei(), first);

  // Reinstall: the home (and its defaults) is gone, the keychain stays.
  reinstall();
  EXPECT_EQ(ov::device::getDeviceIMei(), first);
  EXPECT_FALSE(ns::UserDefaults::standard()->stringForKey("uuidimei"));  // not copied back

  // Lost keychain, defaults kept: the defaults answer.
  ns::UserDefaults::standard()->setString(first, "uuidimei");
  // Pointing at an unused path acts as a lost keychain while the home and its defaults stay in
  // place.
  ns::AppHome::setKeychainPath(dir_ + "/fresh/keychain");
  EXPECT_EQ(ov::device::getDeviceIMei(), first);

  // Both gone: a new id. A "" in the defaults counts as missing.
  reinstall();
  ns::UserDefaults::standard()->setString("", "uuidimei");
  const std::string second = ov::device::getDeviceIMei();
  // The keychain path is still the fresh one from the step before. A new id here also shows that
  // the answer taken from the defaults was not written into that keychain, or it would have come
  // back now.
  EXPECT_NE(second, first);
  EXPECT_EQ(OVKeychain::passwordForService("MyIMei", "OnlyID"), second);
  EXPECT_EQ(modeOf(ns::UserDefaults::standard()->path()), 0600u);
}

TEST_F(KeychainDeviceTest, AFailingKeychainStillGivesAnId) {
  // Adds fail from here on, so the id can't reach the keychain. It must still be kept somewhere,
  // or the second request would give a different id.
  ns::Keychain::setAddFailureForTesting(ns::Keychain::kIO);
  const std::string id = ov::device::getDeviceIMei();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_FALSE(OVKeychain::passwordForService("MyIMei", "OnlyID"));
  EXPECT_EQ(ov::device::getDeviceIMei(), id);  // from the defaults
}

TEST(DeviceAdditions, PlatformNamesAndKinds) {
  // The last two rows cover the fallback: an identifier not in the table is returned unchanged,
  // and an empty one stays empty.
  const std::pair<const char*, const char*> names[] = {
      {"iPhone3,2", "iPhone 4 (Rev. A)"}, {"iPad6,8", "iPad Pro (Cellular)"},
      {"AppleTV3,2", "Apple TV 3G"},      {"x86_64", "Simulator"},
      {"iPhone99,1", "iPhone99,1"},       {"", ""}};
  for (const auto& [id, name] : names)
    EXPECT_EQ(ov::device::platformString(id), name) << id;

  for (const char* sim : {"i386", "x86_64"}) {
    ov::device::setDevicePlatform(sim);
    EXPECT_TRUE(ov::device::isSimulator());
    EXPECT_FALSE(ov::device::isiPhone());
  }
  ov::device::setDevicePlatform("Watch1,2");
  EXPECT_TRUE(ov::device::isAppleWatch());
  EXPECT_EQ(ov::device::devicePlatformString(), "Apple Watch 42mm");
  // Removes the override so that later tests don't run as a watch.
  ov::device::setDevicePlatform(std::nullopt);

  ov::device::setSystemVersionText("10.2.1");
  EXPECT_EQ(ov::device::iOSVersion(), 10);
  // The float holds the first two parts only: "10.2.1" gives 10.2, while the whole-number version
  // keeps just 10.
  EXPECT_FLOAT_EQ(ov::device::systemVersion(), 10.2f);
  ov::device::setSystemVersionText(std::nullopt);
  EXPECT_FALSE(ov::device::ipAddressOfInterface("no-such-if0"));
  EXPECT_EQ(ov::device::ipAddressOfInterface("lo"), "127.0.0.1");

  // Overrides stand in for interfaces the machine lacks, or hide one it has.
  ov::device::overrideInterfaceAddress("en0", "192.168.1.23");
  ov::device::overrideInterfaceAddress("lo", std::nullopt);
  EXPECT_EQ(ov::device::ipAddressWIFI(), "192.168.1.23");
  EXPECT_FALSE(ov::device::ipAddressOfInterface("lo"));
  ov::device::clearInterfaceAddressOverrides();
  EXPECT_EQ(ov::device::ipAddressOfInterface("lo"), "127.0.0.1");
}

TEST(DeviceAdditions, VersionTextsCompareAsNumbers) {
  // Parts are compared as numbers from left to right, so "7.01" equals "7.1" because both second
  // parts are 1. When one text runs out first it is the lower: "7" comes before "7.1". Letters
  // after a number decide a tie, as in "8.0b" over "8.0a". The 21-digit row is too large for 64
  // bits and must still compare as greater than 99.
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"10.3", "7.1", 1},  // not 1 < 7 as plain text would have it
      {"7.0", "7.1", -1}, {"7.1", "7.1", 0},
      {"7.01", "7.1", 0}, {"7.1.2", "7.1", 1},
      {"7", "7.1", -1},   {"8.0b", "8.0a", 1},
      {"", "7.1", -1},    {"100000000000000000000", "99", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ov::device::compareVersionText(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // Swapping the sides must flip the sign, which catches an ordering that holds in one direction
    // only.
    EXPECT_EQ(ov::device::compareVersionText(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }

  // A device that names no version is never new enough.
  const std::pair<const char*, bool> versions[] = {
      {"10.3", true}, {"7.1", true}, {"7.0", false}, {"", false}};
  for (const auto& [version, atLeast] : versions) {
    ov::device::setSystemVersionText(version);
    EXPECT_EQ(ov::device::isSystemVersionAtLeast("7.1"), atLeast) << version;
  }
  ov::device::setSystemVersionText(std::nullopt);
}

TEST_F(KeychainDeviceTest, AskingForDiskSpaceOrThePhotosFolderNeverMakesAGoneHomeAgain) {
  // A home removed while late work still asks (a test's end, a reinstall).
  ns::AppHome::root();
  std::filesystem::remove_all(dir_ + "/home");
  ASSERT_TRUE(ov::device::freeDiskSpace());
  ASSERT_TRUE(ov::device::totalDiskSpace());
  // The folder call works out a path and returns it even though nothing exists there, so code that
  // writes to it can't rely on the call to create it.
  EXPECT_EQ(av::PhotoLibrary::folder(), dir_ + "/home/Media/Photos");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/home"));
}

}  // namespace
