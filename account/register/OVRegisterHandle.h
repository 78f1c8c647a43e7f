#pragma once
// The pupil-registration module's one shared object: the configuration the
// host app sets (app key, signing salt, versions, device id, school levels,
// image set, style file), the environment parameters derived from the
// environment type, the host's callbacks, and the module's first screen.
// Main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ui {
class ViewController;
}
class OVRegisterResult;

#include "account/register/OVRegisterEnvironmentParameters.h"

// The module's own version, sent as "ver" with every request and given to
// its web pages.
inline constexpr const char* kOVRegisterModuleVersion = "2.2.0.1000";
// User-defaults key of the image domain the module fetches on start.
inline constexpr const char* kOVRegisterImgDomainKey = "img_domain";

class OVRegisterHandle {
 public:
  enum EnvironmentType : int32_t { kTest = 0, kStaging = 1, kProd = 2, kLocal = 3 };
  // School levels: 1 primary, 2 junior, 4 senior school.
  static constexpr int32_t kAllSchoolLevels = 7;

  // Host callbacks; each may be absent.
  using LoginBlock = std::function<void(const std::shared_ptr<ui::ViewController>& step,
                                        const std::optional<std::string>& account)>;
  using ClickBlock = std::function<void(const std::string& module,
                                        const std::string& op,
                                        const std::optional<std::string>& errMsg)>;
  using RegisterBlock = std::function<void(const OVRegisterResult& result)>;
  using JumpToCustomServiceBlock =
      std::function<void(const std::shared_ptr<ui::ViewController>& page, const std::string& para)>;

  static std::shared_ptr<OVRegisterHandle> sharedRegisterHandle();

  // Texts set by the host; each getter answers "" when never set. The secret
  // key is the salt of the module's request signature: never log it.
  const std::string& appName() const { return appName_; }
  void setAppName(const std::string& v) { appName_ = v; }
  const std::string& secretKey() const { return secretKey_; }
  void setSecretKey(const std::string& v) { secretKey_ = v; }
  const std::string& appVersion() const { return appVersion_; }
  void setAppVersion(const std::string& v) { appVersion_ = v; }
  const std::string& uuid() const { return uuid_; }
  void setUuid(const std::string& v) { uuid_ = v; }
  const std::string& localIP() const { return localIP_; }
  void setLocalIP(const std::string& v) { localIP_ = v; }

  int32_t environmentType() const { return environmentType_; }
  // Rebuilds the environment parameters at once.
  void setEnvironmentType(int32_t type);
  // The parameters of the current type, built on first use.
  const OVRegisterEnvironmentParameters& parameters();
  // URL of a module API request: the current API base + "v1/" + path.
  std::string apiUrl(const std::string& path) { return parameters().host + "v1/" + path; }

  // Reads 7 (and keeps 7) while the host set 0 or nothing.
  int32_t ktwelve() {
    if (ktwelve_ == 0)
      ktwelve_ = kAllSchoolLevels;
    return ktwelve_;
  }
  void setKtwelve(int32_t levels) { ktwelve_ = levels; }
  // 0 selects the image folder "type1", 1 "type2".
  int32_t styleType() const { return styleType_; }
  void setStyleType(int32_t t) { styleType_ = t; }
  const std::string& settingUrl() const { return settingUrl_; }
  void setSettingUrl(const std::string& url) { settingUrl_ = url; }

  const LoginBlock& loginBlock() const { return loginBlock_; }
  void setLoginBlock(LoginBlock b) { loginBlock_ = std::move(b); }
  const ClickBlock& clickBlock() const { return clickBlock_; }
  void setClickBlock(ClickBlock b) { clickBlock_ = std::move(b); }
  const JumpToCustomServiceBlock& jumpToCustomServiceBlock() const { return jumpBlock_; }
  void setJumpToCustomServiceBlock(JumpToCustomServiceBlock b) { jumpBlock_ = std::move(b); }
  const RegisterBlock& registerBlock() const { return registerBlock_; }
  void setRegisterBlock(RegisterBlock b) { registerBlock_ = std::move(b); }

  // Tells the host's click block (when set) that `op` happened in the module.
  void reportClick(const std::string& op);

  // The module's first screen, built on first use; building it turns the
  // keyboard manager on (enabled, resign on touch outside, auto toolbar)
  // and starts the image-domain request.
  std::shared_ptr<ui::ViewController> registerController();
  // Rebuilds the parameters from the current type.
  void updateParameters();
  // Fetches the image domain for the module's pages and keeps it in user
  // defaults ("img_domain"); a failure leaves the stored value alone.
  void getImgDomain();
  // Turns the keyboard manager off and forgets the first screen, so the next
  // registration builds a new one. The navigation stack is left alone.
  void clearController();

  // The parameters of an environment type: test and staging from the
  // platform's server table, production (and any unknown type) from the app's
  // settings (AppConfig::registrationBase/WebBase); for kLocal both bases are
  // `localIP`.
  static OVRegisterEnvironmentParameters parametersFor(int32_t type, const std::string& localIP);

 private:
  std::string appName_, secretKey_, appVersion_, uuid_, localIP_, settingUrl_;
  int32_t environmentType_ = kProd;
  std::optional<OVRegisterEnvironmentParameters> parameters_;
  int32_t ktwelve_ = 0;
  int32_t styleType_ = 0;
  LoginBlock loginBlock_;
  ClickBlock clickBlock_;
  JumpToCustomServiceBlock jumpBlock_;
  RegisterBlock registerBlock_;
  std::shared_ptr<ui::ViewController> registerController_;
};
