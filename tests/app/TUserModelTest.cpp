/*
 * Checks how the user model stores the signed-in user, decides whether a session exists, and
 * cleans up at logout. User info and cookies are kept separately in the user defaults, and being
 * signed in depends on both. The tests write through the model or straight into the defaults, then
 * read back through the model. The model, the defaults and the cookie jar are shared objects, so
 * the steps inside a test build on one another.
 */
#include "app/TUserModel.h"

#include "kit/OVCookiesManager.h"
#include "platform/foundation/KeyedArchiver.h"
#include "tests/app/AppFrameFixture.h"

namespace {

// Only name and domain vary, since the tests tell cookies apart by name and logout selects them by
// domain. The result is dereferenced at once, so the arguments must form a valid cookie.
ns::HTTPCookie cookie(const std::string& name, const std::string& domain) {
  return *ns::HTTPCookie::cookieWithProperties(
      {{ns::kHTTPCookieName, name}, {ns::kHTTPCookieValue, "v"}, {ns::kHTTPCookieDomain, domain}});
}

std::vector<std::string> cookieNames() {
  std::vector<std::string> names;
  for (const auto& c : ns::HTTPCookieStorage::shared().allCookies())
    names.push_back(c.name);
  return names;
}

class TUserModelTest : public AppFrameTest {
 protected:
  std::shared_ptr<TUserModel> user = TUserModel::sharedUser();
};

TEST_F(TUserModelTest, FreshInstallIsSignedOut) {
  EXPECT_TRUE(user->userInfo().isNil());
  EXPECT_FALSE(user->userId());
  EXPECT_EQ(user->getSessionKey(), "");
  EXPECT_FALSE(user->httpCookies());
  EXPECT_FALSE(user->isLogin());
  EXPECT_EQ(TUserModel::sharedUser(), user);
}

TEST_F(TUserModelTest, SignedInNeedsAUsableUserIdAndSavedCookies) {
  user->saveHttpCookies();  // an empty cookie list counts as saved
  ASSERT_TRUE(user->httpCookies());
  EXPECT_TRUE(user->httpCookies()->empty());

  // A number and its text give the same id, "20001". A missing, null or empty id, or the literal
  // text "(null)", counts as none, and then the saved cookies alone do not make a login.
  const struct {
    ns::Value info;
    std::optional<std::string> id;
  } cases[] = {
      {ns::Value::dict({{"user_id", 20001}}), "20001"},
      {ns::Value::dict({{"user_id", "20001"}}), "20001"},
      {ns::Value::dict({{"real_name", "王"}}), std::nullopt},
      {ns::Value::dict({{"user_id", ns::Value::null()}}), std::nullopt},
      {ns::Value::dict({{"user_id", "(null)"}}), std::nullopt},
      {ns::Value::dict({{"user_id", ""}}), std::nullopt},
      {ns::Value(), std::nullopt},  // stored as an empty dictionary
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info.description());
    user->setUserInfo(c.info);
    EXPECT_EQ(user->userId(), c.id);
    EXPECT_EQ(user->isLogin(), c.id.has_value());
  }
  // The last case stored a nil value, which reads back as an empty dictionary, unlike the nil of a
  // fresh install.
  EXPECT_EQ(user->userInfo(), ns::Value::dict());

  // The reverse case: a valid id without saved cookies is not a login either.
  ns::UserDefaults::standard()->removeObjectForKey(ov::kSessionCookiesKey);
  user->setUserInfo(ns::Value::dict({{"user_id", 1}}));
  EXPECT_FALSE(user->isLogin());
}

TEST_F(TUserModelTest, SessionKeyIsReadNullSafely) {
  // A null or missing key gives an empty string, and so does user info that is not a dictionary at
  // all.
  const std::pair<ns::Value, std::string> cases[] = {
      {ns::Value::dict({{"session_key", "sk1"}}), "sk1"},
      {ns::Value::dict({{"session_key", ns::Value::null()}}), ""},
      {ns::Value::dict({{"user_id", 1}}), ""},
      {ns::Value::dict(), ""},
      {ns::Value::array({1}), ""},
  };
  for (const auto& [info, key] : cases) {
    SCOPED_TRACE(info.description());
    user->setUserInfo(info);
    EXPECT_EQ(user->getSessionKey(), key);
  }
}

TEST_F(TUserModelTest, UserInfoIsArchivedUnderItsKeysCopiedAndMerged) {
  user->setUserInfo(ns::Value::dict({{"user_id", 7}, {"session_key", "a"}, {"real_name", "李"}}));
  // Two keys are involved: one finds the data in the defaults, the other finds the object inside
  // the archive.
  auto data = ns::UserDefaults::standard()->dataForKey(kUserInfoKey);
  ASSERT_TRUE(data);
  auto archived = ns::KeyedArchiver::unarchiveObject(*data, kUserInfoArchiveKey);
  ASSERT_TRUE(archived);
  EXPECT_EQ((*archived)["real_name"], ns::Value("李"));

  // Changing the returned value must not reach the stored one.
  ns::Value copy = user->userInfo();
  copy.set("real_name", "changed");
  EXPECT_EQ(user->userInfo()["real_name"], ns::Value("李"));

  // Merging overwrites session_key, adds img_url and keeps the rest.
  user->addUserOtherInfo(ns::Value::dict({{"session_key", "b"}, {"img_url", "u"}}));
  EXPECT_EQ(user->userInfo(),
            ns::Value::dict(
                {{"user_id", 7}, {"session_key", "b"}, {"real_name", "李"}, {"img_url", "u"}}));
  // The merged key still reads back after a relaunch, so the merge must have been stored.
  relaunch();
  EXPECT_EQ(user->getSessionKey(), "b");
}

TEST_F(TUserModelTest, UnreadableStoredDataIsSignedOutWithoutCrashing) {
  ns::UserDefaults::standard()->setData("not an archive", kUserInfoKey);
  ns::UserDefaults::standard()->setData("not an archive", ov::kSessionCookiesKey);
  EXPECT_TRUE(user->userInfo().isNil());
  EXPECT_FALSE(user->userId());
  EXPECT_FALSE(user->isLogin());
  // Restoring cookies from unreadable data adds none to the jar.
  user->setHttpCookies();
  EXPECT_TRUE(cookieNames().empty());
  // Merging has to work without readable old info, so a new sign-in can replace the damaged data.
  user->addUserOtherInfo(ns::Value::dict({{"user_id", 3}}));
  EXPECT_EQ(user->userId(), "3");
}

TEST_F(TUserModelTest, LogoutEndsTheSessionAndClearsEveryPlatformCookie) {
  auto& storage = ns::HTTPCookieStorage::shared();
  storage.setCookie(cookie("saved", "api.orvanta.com"));
  user->setUserInfo(ns::Value::dict({{"user_id", 9}, {"session_key", "sk"}}));
  user->saveHttpCookies();
  ns::UserDefaults::standard()->setObject(ns::Value::dict({{"student_id", 1}}), kSelectedChildKey);
  // This default resembles session data by name but must survive logout, while the selected child
  // must not.
  ns::UserDefaults::standard()->setString("keep", "session_id");
  // Set by the servers after the save, and one of another site.
  storage.setCookie(cookie("later", ".orvanta.com"));
  // This and the previous cookie are missing from the saved list, so logout has to go by domain
  // instead. The example.org cookie must stay.
  storage.setCookie(cookie("web", "m.orvanta.com"));
  storage.setCookie(cookie("elsewhere", "example.org"));
  ASSERT_TRUE(user->isLogin());

  std::vector<ns::Value> aliases;
  AppHooks::setSetDeviceAlias([&](const ns::Value& tags) { aliases.push_back(tags); });
  user->logout();
  EXPECT_FALSE(user->isLogin());
  EXPECT_EQ(user->getSessionKey(), "");
  EXPECT_TRUE(user->userInfo().isNil());
  EXPECT_FALSE(user->httpCookies());
  EXPECT_EQ(cookieNames(), std::vector<std::string>{"elsewhere"});
  EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey(kSelectedChildKey).isNil());
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("session_id"), "keep");
  // Logout calls the alias hook once, with an empty list, so no tags remain set.
  ASSERT_EQ(aliases.size(), 1u);
  EXPECT_EQ(aliases[0], ns::Value::array());

  relaunch();
  // Nothing is stored any more at this point, so logout must also cope with missing user info and
  // cookies.
  user->logout();  // a second logout changes nothing
  EXPECT_FALSE(user->isLogin());
  EXPECT_EQ(cookieNames(), std::vector<std::string>{"elsewhere"});
  EXPECT_EQ(ns::UserDefaults::standard()->stringForKey("session_id"), "keep");
}

}  // namespace
