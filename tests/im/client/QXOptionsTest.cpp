// The client's options (the process's one object, the stored login) and
// the user's push options against the sandbox's user entity.

#include "im/client/QXOptions.h"

#include <gtest/gtest.h>

#include <string>

#include "im/client/QXPushOptions.h"
#include "platform/foundation/JSON.h"
#include "tests/im/client/ClientSandboxFixture.h"

namespace qxtest {
namespace {

using OptionsTest = ClientFixture;

TEST_F(OptionsTest, TheFirstKeyMakesTheOneOptionsObject) {
  // An empty key gives null and does not use up the single slot, so the next call can still create
  // the object.
  EXPECT_EQ(QXOptions::optionsWithAppkey(""), nullptr);
  auto first = QXOptions::optionsWithAppkey("org#app");
  ASSERT_TRUE(first);
  // The second key is ignored rather than rejected: the same pointer comes back and its appkey
  // stays "org#app".
  EXPECT_EQ(QXOptions::optionsWithAppkey("other#key"), first);
  EXPECT_EQ(first->appkey(), "org#app");
  // Defaults.
  EXPECT_TRUE(first->usingHttps());
  EXPECT_TRUE(first->isAutoLogin());
  EXPECT_TRUE(first->isAutoAcceptGroupInvitation());
  EXPECT_FALSE(first->isAutoAcceptFriendInvitation());
  EXPECT_TRUE(first->enableDnsConfig());
  EXPECT_EQ(first->chatPort(), -1);
  EXPECT_EQ(first->logLevel(), 0);
  // A live flag before set-up changes only the options.
  first->setSortMessageByServerTime(true);
  EXPECT_TRUE(first->sortMessageByServerTime());
  // The options hold no client configs yet, so the setter above had to work without a
  // configuration to pass the flag on to.
  EXPECT_EQ(first->clientConfigs(), nullptr);
}

// The constructor reads what earlier runs stored, so the defaults must be filled before the object
// is built. The static getters then show where the login ended up.
TEST_F(OptionsTest, TheStoredLoginLivesInTheKeychainAndAutoLoginOffForgetsIt) {
  auto defaults = ns::UserDefaults::standard();
  // An older install kept the password in user defaults: it moves.
  defaults->setString("alice", kQXUsernameKey);
  defaults->setString("old-secret", kQXPasswordKey);
  defaults->setBool(false, kQXAutoLoginKey);
  // Building the object is what moves the password: afterwards the defaults no longer hold it and
  // storedPassword() finds it. The stored false also wins over the built-in default of true.
  QXOptions options;
  EXPECT_FALSE(options.isAutoLogin());
  EXPECT_TRUE(defaults->objectForKey(kQXPasswordKey).isNil());
  EXPECT_EQ(QXOptions::storedPassword(), "old-secret");
  EXPECT_EQ(QXOptions::storedUsername(), "alice");

  // Switching the flag on is written through at once: a second object built from the defaults
  // reads true, and the stored password is left alone.
  options.setIsAutoLogin(true);
  EXPECT_TRUE(QXOptions().isAutoLogin());
  EXPECT_EQ(QXOptions::storedPassword(), "old-secret");
  // Switching it off wipes both halves of the stored login, which then read as empty text, and
  // persists the false.
  options.setIsAutoLogin(false);
  EXPECT_EQ(QXOptions::storedPassword(), "");
  EXPECT_EQ(QXOptions::storedUsername(), "");
  EXPECT_FALSE(defaults->boolForKey(kQXAutoLoginKey));
}

// Plays the server's side of the push options: one helper scripts what the user entity says, the
// other reads back what the client last sent.
class PushOptionsTest : public ClientSandboxTest {
 protected:
  void scriptEntity(const std::string& entity) {
    // A dummy entity goes in front, so "entities" becomes [{"x":1}, entity]. A client that took
    // the first element would see none of the scripted fields and fail the cases.
    box->imRest().script(kUserPath, sandbox::ScriptedReply::json(
                                        R"({"action":"get","entities":[{"x":1},)" + entity + "]}"));
  }
  // The body of the last push update, parsed.
  ns::Value lastUpdate() const {
    const auto put = box->imRest().log().last(kUserPath);
    // If the latest request on the path was not a PUT, the result is a nil value, so an update
    // that was not sent cannot pass as an older one.
    if (!put || put->method != "PUT") return {};
    auto parsed = ns::JSON::parse(put->body);
    return parsed ? *parsed : ns::Value();
  }
};

TEST_F(PushOptionsTest, TheServerEntityBecomesThePushOptions) {
  loggedIn();
  struct Case {
    const char* entity;
    std::string nickname;
    int32_t style, status;
    int64_t start, end;
  };
  // Status 0 is the whole day (0 to 24), 1 a narrower span such as 22 to 7, and 2 is off. When
  // off, the hours are dropped: the third case sends start 3 and still expects -1 and -1. A
  // missing style gives 0, and a null nickname gives empty text even though the case before it set
  // "Mum".
  const Case cases[] = {
      {R"({"nickname":"Mum","notification_display_style":1,"notification_no_disturbing":true,
           "notification_no_disturbing_start":0,"notification_no_disturbing_end":24})",
       "Mum", 1, 0, 0, 24},
      {R"({"nickname":null,"notification_no_disturbing":true,
           "notification_no_disturbing_start":22,"notification_no_disturbing_end":7})",
       "", 0, 1, 22, 7},
      {R"({"notification_no_disturbing":false,"notification_no_disturbing_start":3})", "", 0, 2,
       -1, -1},
  };
  for (const auto& c : cases) {
    scriptEntity(c.entity);
    std::optional<QXError> error;
    auto options = client->getPushOptionsFromServerWithError(&error);
    ASSERT_FALSE(error) << error->code;
    // The fetch returns the very object the client holds, not a copy, so changes the caller makes
    // to it are what the next update sends.
    EXPECT_EQ(options, client->pushOptions());
    EXPECT_EQ(options->nickname, c.nickname) << c.entity;
    EXPECT_EQ(options->displayStyle, c.style) << c.entity;
    EXPECT_EQ(options->noDisturbStatus, c.status) << c.entity;
    EXPECT_EQ(options->noDisturbingStartH, c.start) << c.entity;
    EXPECT_EQ(options->noDisturbingEndH, c.end) << c.entity;
  }
}

TEST_F(PushOptionsTest, UpdatesSendOnlyWhatIsSet) {
  loggedIn();
  // Never read: nothing is sent.
  EXPECT_FALSE(client->updatePushOptionsToServer());
  EXPECT_EQ(requests(kUserPath, "PUT"), 0u);

  struct Case {
    QXPushOptions options;
    const char* sent;
  };
  // A style of -1 means not set and keeps the style key out of the body, so only the first case
  // sends one.
  auto with = [](int32_t status, int64_t start, int64_t end, int32_t style = -1) {
    QXPushOptions o;
    o.noDisturbStatus = status;
    o.noDisturbingStartH = start;
    o.noDisturbingEndH = end;
    o.displayStyle = style;
    return o;
  };
  // The other fields keep their defaults, which count as not set: the body holds the nickname
  // alone.
  QXPushOptions nicknameOnly;
  nicknameOnly.nickname = "Mum";
  // Status 0 sends the flag as 1 with both hours. Status 2 sends 0 and drops the hours even though
  // 0 and 24 are filled in. Status 1 adds hours only for a usable span: 5 to 5 is empty and -1 is
  // unset, so in both cases the flag goes alone.
  const Case cases[] = {
      {with(0, 0, 24, 1),
       R"({"notification_display_style":1,"notification_no_disturbing":1,"notification_no_disturbing_end":24,"notification_no_disturbing_start":0})"},
      {with(2, 0, 24), R"({"notification_no_disturbing":0})"},
      {with(1, 5, 5), R"({"notification_no_disturbing":1})"},
      {with(1, -1, 7), R"({"notification_no_disturbing":1})"},
      {nicknameOnly, R"({"nickname":"Mum"})"},
  };
  for (const auto& c : cases) {
    *client->pushOptions() = c.options;
    ASSERT_FALSE(client->updatePushOptionsToServer()) << c.sent;
    // The parsed body is written out again and compared as a whole, so a surplus key fails a case
    // just as a missing one does.
    auto sent = ns::JSON::write(lastUpdate());
    ASSERT_TRUE(sent);
    // Integers, never booleans.
    EXPECT_EQ(*sent, c.sent);
  }
  // A fresh object with nothing set sends nothing.
  const size_t puts = requests(kUserPath, "PUT");
  *client->pushOptions() = QXPushOptions();
  EXPECT_FALSE(client->updatePushOptionsToServer());
  EXPECT_EQ(requests(kUserPath, "PUT"), puts);
}

TEST_F(PushOptionsTest, NicknameAndFailures) {
  // Logged out: 201, and the push options stay as they were.
  setUp();
  auto before = client->pushOptions();
  before->nickname = "kept";
  std::optional<QXError> error;
  // A failed fetch still returns the held object instead of null, so callers must look at the
  // error and not at the pointer.
  EXPECT_EQ(client->getPushOptionsFromServerWithError(&error), before);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 201);
  EXPECT_EQ(before->nickname, "kept");
  EXPECT_EQ(code(client->setApnsNickname("x")), 201);
  EXPECT_EQ(code(client->updatePushOptionsToServer()), 201);

  ASSERT_FALSE(client->loginWithUsername(kUser, kPassword));
  ASSERT_FALSE(client->setApnsNickname("Mum"));
  // A count of one also shows that the logged-out calls above sent no update.
  EXPECT_EQ(requests(kUserPath, "PUT"), 1u);
  EXPECT_NE(box->imRest().model().entityJson(kUser).find("Mum"), std::string::npos);
  // Setting the nickname the client already holds succeeds without a request, hence the unchanged
  // count below.
  EXPECT_FALSE(client->setApnsNickname("Mum"));
  EXPECT_EQ(requests(kUserPath, "PUT"), 1u);

  // An empty reply body is reported as 303, both for the fetch here and for the update below.
  box->imRest().script(kUserPath, sandbox::ScriptedReply::json(""));
  client->getPushOptionsFromServerWithError(&error);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, 303);
  EXPECT_EQ(error->errorDescription, "Server unknown error");
  box->imRest().script(kUserPath, sandbox::ScriptedReply::json(""));
  // The name must differ from "Mum": an unchanged one would return early and leave the scripted
  // reply unused.
  EXPECT_EQ(code(client->setApnsNickname("Dad")), 303);
  // The failed update keeps what the app set.
  EXPECT_EQ(client->pushOptions()->nickname, "Dad");
}

TEST_F(PushOptionsTest, IgnoredGroupsAreKeptUnderTheLoginName) {
  setUp();
  // The capital letter matters: currentUsername() keeps the spelling given at login, while the key
  // in the defaults uses the lower-case form.
  ASSERT_FALSE(client->loginWithUsername("Alice", kPassword));
  EXPECT_EQ(client->currentUsername(), "Alice");
  // The key prefix matches in either case and a 1 counts as true, while the false leaves g3 out.
  // Upper-case letters sort before lower-case ones, which puts g2 ahead of g1 in the stored list.
  scriptEntity(R"({"notification_ignore_g1":true,"NOTIFICATION_IGNORE_g2":1,)"
               R"("notification_ignore_g3":false})");
  std::optional<QXError> error;
  client->getPushOptionsFromServerWithError(&error);
  ASSERT_FALSE(error);
  auto defaults = ns::UserDefaults::standard();
  // Keys in the entity's (sorted) order.
  EXPECT_EQ(defaults->stringForKey("alice_IgnoredGroupIds"), "g2,g1");
  EXPECT_TRUE(defaults->objectForKey("Alice_IgnoredGroupIds").isNil());
  // With no ignored group left the stored entry is removed, not replaced by an empty text.
  scriptEntity(R"({"notification_ignore_g1":false})");
  client->getPushOptionsFromServerWithError(&error);
  EXPECT_TRUE(defaults->objectForKey("alice_IgnoredGroupIds").isNil());
}

}  // namespace
}  // namespace qxtest
