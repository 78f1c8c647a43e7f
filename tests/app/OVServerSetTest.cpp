/*
 * Checks how server addresses and the signing salt follow the environment name kept in user
 * defaults. The getters look the setting up when called, so a test switches environment by storing
 * another name, and getAllServer() gives the whole table to compare with.
 */
#include "app/OVServerSet.h"

#include "tests/app/AppFrameFixture.h"

namespace {

using OVServerSetTest = AppFrameTest;

TEST_F(OVServerSetTest, NoOrUnknownEnvironmentAnswersNothing) {
  // The null pass stores nothing and so covers a missing setting. It has to come first, because
  // the next pass stores a name.
  for (const char* setting : {static_cast<const char*>(nullptr), "preview"}) {
    if (setting)
      ns::UserDefaults::standard()->setString(setting, kServerSettingKey);
    EXPECT_FALSE(OVServerSet::requestUrl());
    EXPECT_FALSE(OVServerSet::webrequesturl());
    EXPECT_FALSE(OVServerSet::secretKey());
    EXPECT_FALSE(OVServerSet::newjiaofuUrl());
    EXPECT_FALSE(OVServerSet::o2o());
    EXPECT_FALSE(OVServerSet::wxUrl());
    EXPECT_FALSE(OVServerSet::urltype());
  }
}

TEST_F(OVServerSetTest, EnvironmentsShareWhatTheyShare) {
  const ns::Value all = OVServerSet::getAllServer();
  ASSERT_EQ(all.keys(), (std::vector<std::string>{"dragon", "prod", "staging", "test"}));
  auto f = [&](const char* env, const char* field) { return all[env][field].string(); };
  EXPECT_EQ(f("prod", "md5"), AppConfig::kDefaultSigningSalt);
  EXPECT_EQ(f("staging", "md5"), f("prod", "md5"));
  EXPECT_EQ(f("dragon", "md5"), f("test", "md5"));
  EXPECT_NE(f("test", "md5"), f("prod", "md5"));
  EXPECT_EQ(f("test", "md5").size(), 12u);
  EXPECT_EQ(f("staging", "newjiaofu"), f("prod", "newjiaofu"));
  EXPECT_EQ(f("dragon", "wx"), f("test", "wx"));
  for (const auto& env : all.keys()) {
    SCOPED_TRACE(env);
    EXPECT_EQ(f(env.c_str(), "requesturl").back(), '/');
    // Takes the last four characters, the length of "o2o/".
    EXPECT_EQ(f(env.c_str(), "o2o").substr(f(env.c_str(), "o2o").size() - 4), "o2o/");
    EXPECT_NE(f(env.c_str(), "wx").back(), '/');
  }

  ns::UserDefaults::standard()->setString("dragon", kServerSettingKey);
  // dragon reports the type of the test environment, whereas staging reports its own name.
  EXPECT_EQ(OVServerSet::urltype(), "test");
  EXPECT_EQ(OVServerSet::wxUrl(), f("test", "wx"));
  ns::UserDefaults::standard()->setString("staging", kServerSettingKey);
  EXPECT_EQ(OVServerSet::urltype(), "staging");
  EXPECT_EQ(OVServerSet::secretKey(), AppConfig::signingSalt());
}

}  // namespace
