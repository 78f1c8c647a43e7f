/*
 * Posts the app, device and user details to the upgrade service and turns the reply into a dialog
 * whose confirm action opens the store page. updataApp starts the check and builds its form with
 * upgradeParams; the reply's type picks the forced or the optional dialog. The delegate's
 * isLoadUpdata flag is raised before the request and lowered only by the failure callback.
 */
#include "app/CheckUpdate.h"

#include <string>

#include "app/AppDelegate.h"
#include "app/Common/ColorCategory.h"
#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TNetWorkManager.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/Label.h"

namespace {

std::string field(const ns::Value& info, const char* key) {
  return ov::dict::objectForNULLKey(info, key).stringValue();
}

void showDialog(const std::string& title, const std::string& detail, bool forced) {
  auto ask = std::make_shared<TMyPopAskView>();
  if (auto t = ask->titleLable()) {
    t->setText(title);
    t->setNumberOfLines(0);
  }
  if (auto d = ask->detailLabel()) {
    d->setText(detail);
    d->setTextAlignment(ui::TextAlignment::Center);
  }
  // The forced form installs a single button and sets neither block, so the dialog gets no cancel
  // handler from here. The optional form supplies both blocks and adds no button of its own.
  if (forced) {
    auto button = std::make_shared<ui::Button>();
    button->setBackgroundColor(app::color::colorWithHex("5a70d6"));
    button->setTitle("确认", ui::kControlStateNormal);
    button->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
    button->addTarget(
        nullptr, [](ui::Control&) { CheckUpdate::confirmUpdateForceBtnClcik(); },
        ui::kControlEventTouchUpInside);
    ask->setBtns({button});
  } else {
    ask->cancleBlock = [] { TVorClick::event("update", "update_cancel"); };
    ask->confirmBlock = [] { CheckUpdate::confirmBtnClcik(); };
  }
  ask->show();
  TVorClick::event("update", "update_accord_show_dialog");
}

}  // namespace

ns::Value CheckUpdate::upgradeParams() {
  auto info = TUserModel::sharedUser()->userInfo();
  // Kept as a Value because isLegalString tests it before conversion; when that test fails,
  // userType is sent as "2".
  auto userType = ov::dict::objectForNULLKey(info, "user_type");
  std::string sys = ov::device::systemVersionText();
  return ns::Value::dict({
      {"productId", "201"},
      {"productName", "OrvantaParent"},
      {"apkName", "Orvanta"},
      {"apkVer", GlobalUtils::getAppVersion().value_or("")},
      {"androidVerCode", ""},
      {"sdkVer", sys},
      {"channel", "appstore"},
      {"region", field(info, "county_code")},
      {"school", field(info, "school_name")},
      {"clazz", field(info, "clazz_name")},
      {"subject", ""},
      {"clazzLevel", ""},
      {"user", field(info, "user_id")},
      {"userType", GlobalUtils::isLegalString(userType) ? userType.stringValue() : "2"},
      {"imei", GlobalUtils::getDeviceIMei()},
      {"brand", "Apple"},
      {"model", ov::device::model()},
      {"mobile", ""},
      {"sysVer", sys},
  });
}

void CheckUpdate::updataApp() {
  auto app = AppDelegate::shared();
  if (app) {
    // Raising the flag before posting makes a second call return while the first is still pending.
    // Without an AppDelegate there is no flag, and each call posts.
    if (app->isLoadUpdata) return;
    app->isLoadUpdata = true;
  }
  TNetWorkManager::sharedClient()->httpPostRequset(
      StartupSettings::webBase() + kUpgradePath, upgradeParams(),
      [](const ns::Value& reply) {
        // With no upgrade on offer the flag stays raised, so later calls in this run do not ask
        // again.
        if (!reply["upgrade"].boolValue()) return;
        std::string description = reply["description"].description();
        std::string version = reply["apkVer"].description();
        std::string type = reply["upgradeType"].description();
        TVorClick::event("update", "update_accord_service");
        // Type "0" forces the upgrade and "1" offers it. Another value shows no dialog, though the
        // service event has already been logged.
        if (type == "0") {
          showDialog("请先升级到新版本" + version + "才可以使用", description, true);
        } else if (type == "1") {
          showDialog("有可用的新版本" + version, description, false);
        }
      },
      [](const std::string&) {
        // A failed request counts as no answer, so the next call may try again. The delegate is
        // looked up afresh instead of being kept alive by the callback.
        if (auto a = AppDelegate::shared()) a->isLoadUpdata = false;
      });
}

void CheckUpdate::confirmUpdateForceBtnClcik() {
  TVorClick::event("update", "update_force_confirm");
  confirmBtnClcik();
}

void CheckUpdate::confirmBtnClcik() {
  TVorClick::event("update", "update_force_confirm");
  ui::Application::shared().openURL(StartupSettings::storePageUrl());
}
