/*
 * Builds a fixed table of server settings per environment and reads single fields of the selected
 * one. The public accessors pass their key to `field`, which reads the selection from user
 * defaults and looks it up in a newly built table. Nothing is cached, so a changed selection takes
 * effect at the next call.
 */
#include "app/OVServerSet.h"

#include "app/AppConfig.h"
#include "platform/foundation/UserDefaults.h"

ns::Value OVServerSet::getAllServer() {
  const std::string prodSalt = AppConfig::signingSalt();
  const char* prodNewjiaofu = "https://www.orvanta.com/";
  const char* testWx = "https://wx.test.orvanta.net";
  // All seven parameters are strings, so swapped arguments still compile; keep each call in this
  // order.
  auto entry = [](const std::string& request, const std::string& web, const std::string& md5,
                  const std::string& newjiaofu, const std::string& o2o, const std::string& wx,
                  const std::string& type) {
    return ns::Value::dict({{"requesturl", request},
                            {"webrequesturl", web},
                            {"md5", md5},
                            {"newjiaofu", newjiaofu},
                            {"o2o", o2o},
                            {"wx", wx},
                            {"urltype", type}});
  };
  return ns::Value::dict({
      {"prod", entry(AppConfig::kDefaultApiBase, "https://m.orvanta.com/", prodSalt, prodNewjiaofu,
                     "https://wx.orvanta.com/o2o/", "https://wx.orvanta.com", "prod")},
      {"staging", entry("https://api.staging.orvanta.com/", "https://m.staging.orvanta.com/",
                        prodSalt, prodNewjiaofu, "https://mall.orvanta.com/o2o/",
                        "https://wx.staging.orvanta.com", "staging")},
      {"test",
       entry("https://api.test.orvanta.net/", "https://m.test.orvanta.net/", kTestSigningSalt,
             "https://www.test.orvanta.net/", "https://wx.test.orvanta.net/o2o/", testWx, "test")},
      {"dragon", entry("https://api.dragon.orvanta.net/", "https://m.dragon.orvanta.net/",
                       kTestSigningSalt, "https://www.dragon.orvanta.net/",
                       "https://wx.dragon.orvanta.net/o2o/", testWx, "test")},
  });
}

std::optional<std::string> OVServerSet::field(const char* name) {
  auto selected = ns::UserDefaults::standard()->stringForKey(kServerSettingKey);
  if (!selected)
    return std::nullopt;
  // Held in a local so that `value` stays valid until its string is copied out.
  const ns::Value table = getAllServer();
  const ns::Value& value = table[*selected][name];
  // An unknown environment ends here, as its lookup yields no string.
  if (!value.isString())
    return std::nullopt;
  return value.string();
}

std::optional<std::string> OVServerSet::requestUrl() {
  return field("requesturl");
}
std::optional<std::string> OVServerSet::webrequesturl() {
  return field("webrequesturl");
}
// The "md5" entry holds the signing salt itself, not a digest.
std::optional<std::string> OVServerSet::secretKey() {
  return field("md5");
}
std::optional<std::string> OVServerSet::newjiaofuUrl() {
  return field("newjiaofu");
}
std::optional<std::string> OVServerSet::o2o() {
  return field("o2o");
}
// These roots have no trailing slash, unlike the table's other literal URLs.
std::optional<std::string> OVServerSet::wxUrl() {
  return field("wx");
}
// Cannot tell dragon from test: with "dragon" selected, the answer is "test".
std::optional<std::string> OVServerSet::urltype() {
  return field("urltype");
}
