/*
 * Collects app-wide helpers: request signing, the device id, progress displays, storage in user
 * defaults and the cleaning of null values. Progress HUDs go through one helper that creates,
 * configures and shows them; those without a hide time stay up until a dismiss method is called
 * for the same host view. Saved arrays and dictionaries are read back by their paired getters
 * under the same key. Null cleaning recurses between three methods until nested containers are
 * done.
 */
#include "app/GlobalUtils.h"

#include <cstdio>
#include <vector>

#include "app/AppConfig.h"
#include "app/AppHooks.h"
#include "app/RotatingView.h"
#include "app/StringCategory.h"
#include "app/TLoadingView.h"
#include "kit/Additions/DeviceAdditions.h"
#include "kit/Additions/ImageAdditions.h"
#include "kit/Additions/StringAdditions.h"
#include "kit/OVKeychain.h"
#include "platform/av/AudioSession.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Regex.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/StatusHUD.h"
#include "platform/uikit/Window.h"

namespace {

constexpr int64_t kLoadingOverlayTag = 9898;
constexpr int64_t kLoadingIconTag = 3333;
constexpr double kToastSeconds = 2.0;

std::shared_ptr<ui::View> keyWindow() {
  return ui::Application::shared().keyWindow();
}

// Configures a new HUD before it is added and shown, so the shown texts and
// mode are what the HUD history records.
// A positive `hideAfter` hides the HUD after that many seconds.
template <class Configure>
void showHud(const std::shared_ptr<ui::View>& host, Configure configure, double hideAfter = 0) {
  auto hud = std::make_shared<ui::ProgressHUD>(host);
  // Each call makes a new HUD, so without this the hidden ones would pile up in the host view.
  hud->removeFromSuperViewOnHide = true;
  configure(*hud);
  host->addSubview(hud);
  hud->show(true);
  if (hideAfter > 0)
    hud->hide(true, hideAfter);
}

// A text toast on the app window that touches pass through; `textSlot` picks
// the HUD label that shows the text.
void showToast(const std::string& text, std::string ui::ProgressHUD::*textSlot) {
  auto window = AppHooks::appWindow();
  if (!window)
    return;
  showHud(
      window,
      [&](ui::ProgressHUD& hud) {
        hud.mode = ui::ProgressHUD::Mode::Text;
        hud.*textSlot = text;
        hud.opacity = 0.5;
        hud.margin = 10;
        hud.yOffset = 10;
        hud.setUserInteractionEnabled(false);
      },
      kToastSeconds);
}

}  // namespace

// --- request contract ---

std::string GlobalUtils::signatureInput(const ns::Value& params, const std::string& salt) {
  // With a=x, b=y and the salt "S" the result is "a=x&b=yS": the salt follows the last value
  // without a separator, and nothing is URL-escaped.
  std::string text;
  // Dictionaries keep their keys in byte order, the order the signature needs.
  for (const auto& [key, value] : params.entries()) {
    text += key;
    text += '=';
    text += value.description();
    text += '&';
  }
  // Drops the trailing "&". Empty parameters add no text, and pop_back on an empty string is
  // undefined, hence the check; the result is then the salt alone.
  if (!text.empty())
    text.pop_back();
  return text + salt;
}

std::string GlobalUtils::getSingMd5(const ns::Value& params) {
  return app::str::md5(signatureInput(params, AppConfig::signingSalt()));
}

// Looks in user defaults, then in the keychain, and makes a new id last. Keychain items can
// outlive user defaults, so an id found there is copied back and the next call ends at the first
// step.
std::string GlobalUtils::getDeviceIMei() {
  auto defaults = ns::UserDefaults::standard();
  if (auto cached = defaults->stringForKey(kDeviceIMeiKey); cached && !cached->empty())
    return *cached;
  auto stored = OVKeychain::passwordForService(std::string(kDeviceIMeiKeychainService),
                                               std::string(kDeviceIMeiKeychainAccount));
  std::string id = stored && !stored->empty() ? *stored : saveIMei();
  if (isLegalString(id))
    defaults->setString(id, kDeviceIMeiKey);
  return id;
}

// Makes a different id on every call. Calling it while user defaults still hold an id would change
// the keychain, yet getDeviceIMei would go on returning the cached one.
std::string GlobalUtils::saveIMei() {
  std::string id = ns::UUID::uuidString();
  // A failed write leaves the id cached in user defaults only.
  OVKeychain::setPassword(id, std::string(kDeviceIMeiKeychainService),
                          std::string(kDeviceIMeiKeychainAccount));
  return id;
}

// This is the bundle's build version, which is a separate entry from CFBundleShortVersionString.
std::optional<std::string> GlobalUtils::getAppVersion() {
  return ns::Bundle::main().infoValue("CFBundleVersion");
}

// Values that are not strings pass, even 0 or an empty array. The two rejected texts are what
// Foundation prints for nil and for NSNull.
bool GlobalUtils::isLegalString(const ns::Value& value) {
  if (value.isNilOrNull())
    return false;
  if (!value.isString())
    return true;
  const std::string& s = value.string();
  return !s.empty() && s != "(null)" && s != "<null>";
}

// --- toasts and loading indicators ---

void GlobalUtils::showMessage(const std::string& text) {
  showToast(text, &ui::ProgressHUD::detailsLabelText);
}

void GlobalUtils::showMessageToView(const std::string& text,
                                    const std::shared_ptr<ui::View>& view) {
  auto host = view ? view : keyWindow();
  if (!host)
    return;
  // No hide time is given, so the HUD stays. dismissMBHudFromView with the same view takes it
  // down; both replace a null view with the key window.
  showHud(host, [&](ui::ProgressHUD& hud) {
    hud.mode = ui::ProgressHUD::Mode::Indeterminate;
    hud.labelText = "";
    hud.detailsLabelText = text;
    hud.opacity = 0.8;
    hud.minSize = ui::Size{150, 100};
    hud.yOffset = -20;
  });
}

void GlobalUtils::showMessageWithNoMadal(const std::string& text) {
  showToast(text, &ui::ProgressHUD::labelText);
}

void GlobalUtils::showWithStatus(const std::string&) {
  auto window = AppHooks::appWindow();
  if (!window)
    return;
  // The overlay is one shared view, so dismiss() can find and remove it without a reference from
  // the caller.
  auto overlay = TLoadingView::sharedView();
  overlay->setTag(kLoadingOverlayTag);
  window->addSubview(overlay);
}

void GlobalUtils::showWithStatusUpLoad(const std::string& text) {
  ui::StatusHUD::showWithStatus(text);
}

void GlobalUtils::showSuccessWithStatus(const std::string& text) {
  ui::StatusHUD::showSuccessWithStatus(text);
}

void GlobalUtils::showErrorWithStatus(const std::string& text) {
  ui::StatusHUD::showErrorWithStatus(text);
}

// Checks in the order given and stops at the first empty text, so only one message shows: with
// both name and phone empty, the user sees just the message for the name. A message must not be
// null when its text is empty.
bool GlobalUtils::checkFilled(std::initializer_list<std::pair<std::string, const char*>> fields) {
  for (const auto& [text, message] : fields) {
    if (text.empty()) {
      showErrorWithStatus(message);
      return false;
    }
  }
  return true;
}

void GlobalUtils::showLoadingToView(const std::shared_ptr<ui::View>& view) {
  if (!view)
    return;
  auto rotating = ui::make<RotatingView>(ui::Rect(0, 0, 45, 45));
  auto icon = ui::make<ui::ImageView>(ui::Image::named("loading_icon"));
  icon->setFrame(ui::Rect(0, 0, 45, 45));
  icon->setTag(kLoadingIconTag);
  rotating->addSubview(icon);

  // Capturing by reference works because showHud runs the function before it returns.
  showHud(view, [&](ui::ProgressHUD& hud) {
    hud.mode = ui::ProgressHUD::Mode::CustomView;
    hud.customView = rotating;
    hud.margin = 0;
    // Zero opacity and a clear colour hide the HUD's own box, leaving just the icon visible.
    hud.opacity = 0;
    hud.color = ui::Color::clearColor();
    hud.addSubview(rotating);
  });
}

void GlobalUtils::dismissLoadingFromView(const std::shared_ptr<ui::View>& view) {
  if (view)
    ui::ProgressHUD::hideAllHUDsForView(view, true);
}

// Unlike dismissLoadingFromView, a null view here means the key window.
void GlobalUtils::dismissMBHudFromView(const std::shared_ptr<ui::View>& view) {
  auto host = view ? view : keyWindow();
  if (host)
    ui::ProgressHUD::hideAllHUDsForView(host, true);
}

// Clears the key window's HUDs, the status HUD and the shared overlay. A HUD hosted by another
// view is not reached and needs its own dismiss call.
void GlobalUtils::dismiss() {
  if (auto window = keyWindow())
    ui::ProgressHUD::hideAllHUDsForView(window, true);
  ui::StatusHUD::dismiss();
  auto overlay = TLoadingView::sharedView();
  if (overlay->superview())
    overlay->removeFromSuperview();
}

void GlobalUtils::testShowAlert(const std::string& text) {
  auto alert = ui::make<ui::AlertView>("test", text, std::weak_ptr<ui::AlertViewDelegate>(),
                                       std::string("Sure"));
  alert->show();
}

// --- other helpers ---

bool GlobalUtils::notificationServicesEnabled() {
  return ui::Application::shared().currentUserNotificationSettingsTypes() !=
         ui::kUserNotificationTypeNone;
}

void GlobalUtils::getAVAudioSession(const std::function<void(bool granted)>& block) {
  // On this path block is never called, so callers must not depend on an answer.
  if (!av::AudioSession::recordPermissionRequestOffered())
    return;
  // The answer comes on the session's thread, as the system gives it.
  av::AudioSession::shared().requestRecordPermission([block](bool granted) {
    if (block)
      block(granted);
  });
}

std::shared_ptr<ui::Image> GlobalUtils::imageWithImage(const std::shared_ptr<ui::Image>& image,
                                                       ui::Size size) {
  return image ? ov::image::imageWithScaleImage(*image, size) : nullptr;
}

// Minutes are not folded into hours: 75 gives "01:15" and 3725 gives "62:05". Expects zero or more
// seconds.
std::string GlobalUtils::getStringByDoubleTime(int64_t seconds) {
  const int64_t minutes = seconds / 60;
  const int64_t rest = seconds % 60;
  auto part = [](int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  return part(minutes) + ":" + part(rest);
}

std::string GlobalUtils::getTimeString() {
  char buf[64];
  // "%f" adds six decimals, so 1700000000000 milliseconds become "1700000000000.000000".
  std::snprintf(buf, sizeof buf, "%f", static_cast<double>(dispatch::Clock::wallMillis()));
  return buf;
}

bool GlobalUtils::saveNSMutableArryWithKey(const ns::Value& array, const std::string& key) {
  if (!isLegalString(ns::Value(key)))
    return false;
  auto defaults = ns::UserDefaults::standard();
  // Removing first means that a value which is no array clears the key; the method still returns
  // true then.
  defaults->removeObjectForKey(key);
  if (array.isArray())
    defaults->setObject(array, key);
  defaults->synchronize();
  return true;
}

// A missing key and a stored empty array look the same to the caller.
ns::Value GlobalUtils::getNSMutableArryFromKey(const std::string& key) {
  ns::Value stored = ns::UserDefaults::standard()->arrayForKey(key);
  return stored.isArray() ? stored : ns::Value::array();
}

bool GlobalUtils::saveDictionaryWithKey(const ns::Value& dict, const std::string& key) {
  if (!isLegalString(ns::Value(key)))
    return false;
  // Archiving comes before the removal, so a failure leaves the earlier value in place. The key
  // also names the object inside the archive, so reading needs the same key.
  auto data = ns::KeyedArchiver::archivedData(dict, key);
  if (!data)
    return false;
  auto defaults = ns::UserDefaults::standard();
  defaults->removeObjectForKey(key);
  defaults->setData(*data, key);
  defaults->synchronize();
  return true;
}

// Nil stands both for a missing entry and for data that cannot be unarchived.
ns::Value GlobalUtils::getDictionaryFromKey(const std::string& key) {
  auto data = ns::UserDefaults::standard()->dataForKey(key);
  if (!data)
    return {};
  auto value = ns::KeyedArchiver::unarchiveObject(*data, key);
  return value ? *value : ns::Value();
}

bool GlobalUtils::isPureInt(const std::string& text) {
  return ov::str::isPureInt(text);
}

std::optional<std::string> GlobalUtils::getIPAddress() {
  return ov::device::ipAddressWIFI();
}

// The name "id" in "a?x=1&ID=42&y=3" gives "42", since case is ignored. The name enters the
// pattern as it is, so it must hold no regex signs; a group in it would also shift the value away
// from group 2. The value is not percent-decoded, and an absent parameter gives "" just like an
// empty one.
std::string GlobalUtils::jiexi(const std::string& name, const std::string& url) {
  auto regex =
      ns::Regex::create("(^|&|\\?)+" + name + "=+([^&]*)(&|$)", ns::Regex::kCaseInsensitive);
  if (!regex)
    return "";
  auto match = regex->firstMatch(url);
  if (!match || match->groups.size() < 3 || !match->groups[2])
    return "";
  return *match->groups[2];
}

ns::Value GlobalUtils::nullDic(const ns::Value& dict) {
  ns::Value out = ns::Value::dict();
  for (const auto& [key, value] : dict.entries())
    out.set(key, changeType(value));
  return out;
}

ns::Value GlobalUtils::nullArr(const ns::Value& array) {
  ns::Value out = ns::Value::array();
  for (const auto& item : array.items())
    out.push(changeType(item));
  return out;
}

// Containers go back through nullDic or nullArr, which call this for each element, so nulls at any
// depth become the nullToString() text. The containers are rebuilt, leaving the input unchanged;
// other values pass through.
ns::Value GlobalUtils::changeType(const ns::Value& value) {
  if (value.isDictionary())
    return nullDic(value);
  if (value.isArray())
    return nullArr(value);
  if (value.isNull())
    return ns::Value(nullToString());
  return value;
}

std::string GlobalUtils::getToken(const std::string& text) {
  // The clock is read once, so the seconds inside the digest equal those appended in clear. For
  // "u" at 1700000000 the token is the SHA-1 hex of "u.1700000000" followed by ".1700000000".
  const std::string seconds = std::to_string(dispatch::Clock::wallMillis() / 1000);
  return sha1(text + "." + seconds) + "." + seconds;
}

std::string GlobalUtils::sha1(const std::string& text) {
  return ns::crypto::hexLower(ns::crypto::sha1(text));
}

// One listed domain anywhere in the text is enough, and the comparison is case-sensitive.
bool GlobalUtils::urlIsLegalString(const std::string& text) {
  static const char* const kShortLinkDomains[] = {"t.cn", "dwz.cn", "url.cn", "suo.im"};
  for (const char* domain : kShortLinkDomains)
    if (text.find(domain) != std::string::npos)
      return true;
  return false;
}
