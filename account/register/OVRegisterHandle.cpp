/*
 * Holds the module's settings and turns them into what the other classes need: base addresses, the
 * first screen and the stored image domain. The environment type picks the addresses, which are
 * cached until the type is set again or an update is asked for. Asking for the first screen also
 * switches the keyboard manager on and starts the domain request; clearing it switches the manager
 * off again.
 */
#include "account/register/OVRegisterHandle.h"

#include "account/register/OVRegisterFindTeacherController.h"
#include "account/register/OVRegisterNetworkManager.h"
#include "platform/foundation/UserDefaults.h"
#include "app/AppConfig.h"
#include "app/OVServerSet.h"
#include "platform/services/KeyboardManager.h"

std::shared_ptr<OVRegisterHandle> OVRegisterHandle::sharedRegisterHandle() {
  // Process-wide: never destroyed, so nothing alive at exit finds it gone.
  static const auto* shared =
      new std::shared_ptr<OVRegisterHandle>(std::make_shared<OVRegisterHandle>());
  return *shared;
}

OVRegisterEnvironmentParameters OVRegisterHandle::parametersFor(int32_t type,
                                                                const std::string& localIP) {
  if (type == kLocal)
    return {type, localIP, localIP};
  // Production follows the app's settings, like every other address.
  if (type != kTest && type != kStaging)
    return {type, AppConfig::registrationBase(), AppConfig::registrationWebBase()};
  const char* name = type == kTest ? "test" : type == kStaging ? "staging" : "prod";
  ns::Value entry = OVServerSet::getAllServer()[name];
  return {type, entry["requesturl"].stringValue(), entry["webrequesturl"].stringValue()};
}

void OVRegisterHandle::setEnvironmentType(int32_t type) {
  // The type must be stored first, because the rebuild reads it.
  environmentType_ = type;
  updateParameters();
}

void OVRegisterHandle::updateParameters() {
  parameters_ = parametersFor(environmentType_, localIP_);
}

const OVRegisterEnvironmentParameters& OVRegisterHandle::parameters() {
  // A local IP set after this first build has no effect until updateParameters or
  // setEnvironmentType runs.
  if (!parameters_)
    parameters_ = parametersFor(environmentType_, localIP_);
  return *parameters_;
}

std::shared_ptr<ui::ViewController> OVRegisterHandle::registerController() {
  // Repeated calls return the same screen and send no second domain request until clearController
  // runs.
  if (!registerController_) {
    auto& keyboard = svc::KeyboardManager::shared();
    keyboard.setEnable(true);
    keyboard.setShouldResignOnTouchOutside(true);
    keyboard.setEnableAutoToolbar(true);
    registerController_ = std::make_shared<OVRegisterFindTeacherController>();
    getImgDomain();
  }
  return registerController_;
}

void OVRegisterHandle::reportClick(const std::string& op) {
  if (clickBlock_)
    clickBlock_("register", op, std::nullopt);
}

void OVRegisterHandle::clearController() {
  svc::KeyboardManager::shared().setEnable(false);
  registerController_.reset();
}

void OVRegisterHandle::getImgDomain() {
  OVRegisterNetworkManager::httpPostNetWorkRequset(
      apiUrl("user/imgdomain/get.vpage"), ns::Value(), ns::Value(),
      [](const ns::Value& reply) {
        const ns::Value& domain = reply[kOVRegisterImgDomainKey];
        auto defaults = ns::UserDefaults::standard();
        // A string is stored as it is, a number as its text, and anything else, a missing key
        // included, as an empty text that replaces the old domain.
        defaults->setString(domain.isString() ? domain.string() : domain.isNumber()
                                                                      ? domain.stringValue()
                                                                      : std::string(),
                            kOVRegisterImgDomainKey);
        defaults->synchronize();
      },
      nullptr);
}
