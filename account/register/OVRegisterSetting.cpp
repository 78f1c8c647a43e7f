/*
 * Loads the style dictionary on first use and serves single values from it as text. The two
 * getters go through text(), which takes its copy from setting(), and setting() fills the cache
 * under the mutex. A nil cache means a load is still needed, which is also how resetForTesting()
 * forces a new one.
 */
#include "account/register/OVRegisterSetting.h"

#include <fstream>
#include <sstream>

#include "account/register/OVRegisterHandle.h"
#include "platform/foundation/JSON.h"

namespace {

std::optional<std::string> readFile(const std::string& path) {
  if (path.empty())
    return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

ns::Value defaultTopLevel() {
  return ns::Value::dict({{"settings", ns::Value::dict({{"TransparentButtonTitleColor", "3eb6f4"},
                                                        {"TransparentButtonTitleFont", "17"}})}});
}

}  // namespace

std::shared_ptr<OVRegisterSetting> OVRegisterSetting::sharedRegisterSetting() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static const auto* shared =
      new std::shared_ptr<OVRegisterSetting>(std::make_shared<OVRegisterSetting>());
  return *shared;
}

ns::Value OVRegisterSetting::setting() {
  // The mutex is not recursive and stays held during the load, so settingUrl() must not call back
  // into this function.
  std::lock_guard lock(mutex_);
  if (setting_.isNil()) {
    ns::Value top;
    if (auto bytes = readFile(OVRegisterHandle::sharedRegisterHandle()->settingUrl())) {
      auto parsed = ns::JSON::parse(*bytes);
      // Bytes that do not parse to a dictionary become an empty one, not the defaults, so nothing
      // is cached.
      top = parsed.ok() && parsed->isDictionary() ? *parsed : ns::Value::dict();
    } else {
      top = defaultTopLevel();
    }
    const ns::Value& settings = top["settings"];
    if (settings.isDictionary())
      setting_ = settings;
  }
  return setting_;
}

std::optional<std::string> OVRegisterSetting::text(const char* key) {
  // Keeps the copy alive while v is in use; a number comes back as its text, other types as
  // nullopt.
  ns::Value s = setting();
  const ns::Value& v = s[key];
  if (v.isString())
    return v.string();
  if (v.isNumber())
    return v.stringValue();
  return std::nullopt;
}

std::optional<std::string> OVRegisterSetting::TransparentButtonTitleColor() {
  return text("TransparentButtonTitleColor");
}

std::optional<std::string> OVRegisterSetting::TransparentButtonTitleFont() {
  return text("TransparentButtonTitleFont");
}

void OVRegisterSetting::resetForTesting() {
  std::lock_guard lock(mutex_);
  setting_ = ns::Value();
}
