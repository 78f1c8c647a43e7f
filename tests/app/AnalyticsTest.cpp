#include <regex>

#include "app/DeviceHelper.h"
#include "app/GlobalUtils.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/DeviceAdditions.h"
#include "platform/foundation/JSON.h"
#include "platform/services/Analytics.h"
#include "platform/services/Reachability.h"
#include "tests/app/AppFrameFixture.h"

namespace {

class AnalyticsTest : public AppFrameTest {
 protected:
  void SetUp() override {
    AppFrameTest::SetUp();
    svc::Analytics::shared().reset();
    svc::Reachability::shared().reset();
    TVorClick::resetForTesting();
  }
  void TearDown() override {
    ov::device::setDevicePlatform(std::nullopt);
    svc::Reachability::shared().reset();
    AppFrameTest::TearDown();
  }
  static ns::Value stored() { return TVorClick::norLogs(); }
};

TEST_F(AnalyticsTest, EventRecordCarriesTheBaseFieldsAndGoesToTheAnalyticsClient) {
  ns::UserDefaults::standard()->setString("s-42", "session_id");
  ov::device::setDevicePlatform("iPhone7,2");
  TVorClick::event("home", "open");

  const auto events = svc::Analytics::shared().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].eventId, "home");
  EXPECT_EQ(events[0].label, "open");

  // Stored as the JSON text of an array.
  auto text = ns::UserDefaults::standard()->stringForKey("logNor");
  ASSERT_TRUE(text);
  auto list = ns::JSON::parse(*text);
  ASSERT_TRUE(list && list->isArray());
  ASSERT_EQ(list->count(), 1u);
  const ns::Value& r = list->at(0);
  EXPECT_EQ(r["app"], "OrvantaParent");
  EXPECT_EQ(r["os"], "ios");
  EXPECT_EQ(r["uuid"], GlobalUtils::getDeviceIMei());
  EXPECT_EQ(r["system_version"], ov::device::systemVersionText());
  EXPECT_EQ(r["model"], "iPhone 6");
  EXPECT_EQ(r["type"], "log_normal");
  EXPECT_EQ(r["server_type"], "prod");
  EXPECT_EQ(r["version"], kVersion);
  EXPECT_TRUE(
      std::regex_match(r["time"].string(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(r["module"], "home");
  EXPECT_EQ(r["op"], "open");
  EXPECT_EQ(r["network"], "wifi");
  EXPECT_EQ(r["extra"], "");
  EXPECT_EQ(r["session_id"], "s-42");
  // Signed out: no user id at all.
  EXPECT_FALSE(r.contains("userid"));
}

TEST_F(AnalyticsTest, RecordsNameTheUserAndNetworkOfTheMoment) {
  TUserModel::sharedUser()->setUserInfo(ns::Value::dict({{"user_id", 20001}}));
  svc::Reachability::shared().setNetworkKind(svc::Reachability::kKind4G);
  TVorClick::event("feed");
  const ns::Value r = stored().at(0);
  EXPECT_EQ(r["userid"], "20001");
  EXPECT_EQ(r["network"], "4G");
  EXPECT_EQ(r["module"], "feed");
  EXPECT_EQ(r["op"], "");
  EXPECT_EQ(r["session_id"], "");
  EXPECT_EQ(svc::Analytics::shared().events().at(0).label, std::nullopt);
}

TEST_F(AnalyticsTest, ExtraEntriesOverrideFieldsAndEtcDictionaryBecomesJsonText) {
  TVorClick::event("arg", "op",
                   ns::Value::dict({{"module", "fromExtra"},
                                    {"etc", ns::Value::dict({{"b", 2}, {"a", "x"}})},
                                    {"when", ns::Value::date(0)}}));
  TVorClick::event("arg", "op", ns::Value::dict({{"etc", "plain"}}));
  const ns::Value list = stored();
  ASSERT_EQ(list.count(), 2u);
  EXPECT_EQ(list.at(0)["module"], "fromExtra");
  EXPECT_EQ(list.at(0)["etc"], R"({"a":"x","b":2})");
  // A value JSON cannot hold is kept as its text rather than breaking the store.
  EXPECT_TRUE(list.at(0)["when"].isString());
  EXPECT_EQ(list.at(1)["etc"], "plain");
  EXPECT_EQ(list.at(1)["module"], "arg");
}

TEST_F(AnalyticsTest, ModelNamesFromTheRecordTable) {
  const std::pair<const char*, const char*> cases[] = {
      {"iPhone3,2", "iPhone 4"},         {"iPhone7,1", "iPhone 6Plus"}, {"iPad2,4", "iPad 2"},
      {"iPod5,1", "iPod Touch (5 Gen)"}, {"x86_64", "Simulator"},       {"iPhone8,1", "iPhone8,1"},
  };
  for (const auto& [id, name] : cases) {
    SCOPED_TRACE(id);
    ov::device::setDevicePlatform(std::string(id));
    EXPECT_EQ(TVorClick::getNorDic()["model"], name);
  }
}

TEST_F(AnalyticsTest, StoredTextThatIsNoJsonArrayCountsAsEmptyAndIsReplaced) {
  auto defaults = ns::UserDefaults::standard();
  for (const char* bad : {"{\"a\":1}", "not json", ""}) {
    SCOPED_TRACE(bad);
    defaults->setString(bad, "logNor");
    EXPECT_EQ(stored().count(), 0u);
  }
  defaults->setString("garbage", "logNor");
  TVorClick::event("m");
  EXPECT_EQ(stored().count(), 1u);
  // An array stored as such (not as text) is read as it is.
  defaults->setObject(ns::Value::array({ns::Value::dict({{"module", "old"}})}), "logNor");
  TVorClick::event("m");
  ASSERT_EQ(stored().count(), 2u);
  EXPECT_EQ(stored().at(0)["module"], "old");
}

TEST_F(AnalyticsTest, StoreKeepsOnlyTheNewestRecords) {
  ns::Value full = ns::Value::array();
  for (size_t i = 0; i < TVorClick::kMaxStoredRecords; ++i)
    full.push(ns::Value::dict({{"module", std::to_string(i)}}));
  ns::UserDefaults::standard()->setString(*ns::JSON::write(full), "logNor");

  TVorClick::event("newest");
  const ns::Value list = stored();
  ASSERT_EQ(list.count(), TVorClick::kMaxStoredRecords);
  EXPECT_EQ(list.at(0)["module"], "1");
  EXPECT_EQ(list.at(list.count() - 1)["module"], "newest");
}

TEST_F(AnalyticsTest, CrashRecordIsStoredAsAnArrayWithTheReport) {
  TVorClick::saveCrashLog({"NSRangeException", "index 3 beyond bounds", {"0 app", "1 libc"}});
  const ns::Value raw = ns::UserDefaults::standard()->objectForKey("logCrash");
  ASSERT_TRUE(raw.isArray());
  ASSERT_EQ(raw.count(), 1u);
  EXPECT_EQ(raw.at(0)["type"], "log_crash");
  EXPECT_EQ(raw.at(0)["extra"],
            "=============异常崩溃报告=============\nname:\nNSRangeException\nreason:\n"
            "index 3 beyond bounds\ncallStackSymbols:\n0 app\n1 libc");
  // Text under the key is no list: the next record starts a new one.
  ns::UserDefaults::standard()->setString("x", "logCrash");
  TVorClick::saveCrashLog({"E", "r", {}});
  EXPECT_EQ(TVorClick::crashLogs().count(), 1u);
}

}  // namespace
