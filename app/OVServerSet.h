#pragma once
// The platform's four server environments (prod, staging, test, dragon) and,
// for the one selected under user defaults "setting", its root URLs, signing
// salt and type text. Requests do not read this table: they use AppConfig.
// Every accessor answers nullopt when "setting" is unset or names no
// environment.

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// User defaults key of the selected environment name.
inline constexpr const char* kServerSettingKey = "setting";

class OVServerSet {
 public:
  // Signing salt of the test and dragon environments (salt "B"); prod and
  // staging share the production salt, AppConfig::signingSalt().
  static constexpr const char* kTestSigningSalt = "OrvaTestSalt";

  // A new copy of the whole table: name -> {"requesturl", "webrequesturl",
  // "md5", "newjiaofu", "o2o", "wx", "urltype"}.
  static ns::Value getAllServer();

  static std::optional<std::string> requestUrl();
  static std::optional<std::string> webrequesturl();
  static std::optional<std::string> secretKey();
  static std::optional<std::string> newjiaofuUrl();
  static std::optional<std::string> o2o();
  static std::optional<std::string> wxUrl();
  static std::optional<std::string> urltype();

 private:
  static std::optional<std::string> field(const char* name);
};
