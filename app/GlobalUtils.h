#pragma once
// App-wide helpers: the request signature and API device id of the app API,
// the app version, toasts and loading indicators, the legal-string test,
// user-defaults archiving of arrays and dictionaries, and small converters.
// The HUD helpers touch views and run on the main thread; the rest keep no
// state beyond user defaults and the keychain.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/foundation/Value.h"

namespace ui {
class Image;
class View;
struct Size;
}  // namespace ui

// User defaults key caching the API device id.
inline constexpr const char* kDeviceIMeiKey = "deviceIMei";
// Keychain item that keeps the API device id across reinstalls.
inline constexpr const char* kDeviceIMeiKeychainAccount = "MyIMei";
inline constexpr const char* kDeviceIMeiKeychainService = "OnlyID";

class GlobalUtils {
 public:
  // --- request contract ---
  // The text that is signed: every "key=value" of the parameters in key order
  // (byte order), joined by "&", followed by the salt. Values are their text
  // form (a number as its decimal text), nothing is escaped.
  static std::string signatureInput(const ns::Value& params, const std::string& salt);
  // MD5 of signatureInput with the configured salt, 32 lower-case hex digits.
  static std::string getSingMd5(const ns::Value& params);
  // The API device id (user defaults cache, else keychain, else a new UUID).
  static std::string getDeviceIMei();
  // A new UUID stored as the keychain item (replacing any); a failed write is
  // ignored.
  static std::string saveIMei();
  // The bundle's CFBundleVersion; nullopt when the bundle has none.
  static std::optional<std::string> getAppVersion();
  // False for nil, NSNull, "", "(null)" and "<null>"; true for any other text.
  // Other kinds are outside the contract and answer true.
  static bool isLegalString(const ns::Value& value);

  // --- toasts and loading indicators ---
  // Text toast on the app window, 2.0 s.
  static void showMessage(const std::string& text);
  // Spinner with the text on the view (key window when null) until dismissed.
  static void showMessageToView(const std::string& text, const std::shared_ptr<ui::View>& view);
  // Like showMessage with the text as the title line.
  static void showMessageWithNoMadal(const std::string& text);
  // The shared full-screen loading overlay (tag 9898) on the app window; the
  // text is not shown.
  static void showWithStatus(const std::string& text);
  static void showWithStatusUpLoad(const std::string& text);
  static void showSuccessWithStatus(const std::string& text);
  static void showErrorWithStatus(const std::string& text);
  // Shows the message paired with the first empty text as an error; true
  // when no text is empty.
  static bool checkFilled(std::initializer_list<std::pair<std::string, const char*>> fields);
  // A turning "loading_icon" in a transparent HUD on the view.
  static void showLoadingToView(const std::shared_ptr<ui::View>& view);
  static void dismissLoadingFromView(const std::shared_ptr<ui::View>& view);
  // Hides every HUD of the view (key window when null).
  static void dismissMBHudFromView(const std::shared_ptr<ui::View>& view);
  // HUDs of the key window, the status HUD and the loading overlay.
  static void dismiss();
  static void testShowAlert(const std::string& text);

  // --- other helpers ---
  static bool notificationServicesEnabled();
  // Asks the audio session for microphone permission; the block gets the
  // answer on the thread the session answers on (never the caller's stack).
  // When the session does not offer the request the block is never called.
  static void getAVAudioSession(const std::function<void(bool granted)>& block);
  // The image drawn into a bitmap of that size (scale 1); null without image.
  static std::shared_ptr<ui::Image> imageWithImage(const std::shared_ptr<ui::Image>& image,
                                                   ui::Size size);
  // "mm:ss"; minutes are not capped.
  static std::string getStringByDoubleTime(int64_t seconds);
  // Milliseconds since 1970 as "%f".
  static std::string getTimeString();
  // False for a key that is not a legal string. A nil or non-array value
  // clears the key.
  static bool saveNSMutableArryWithKey(const ns::Value& array, const std::string& key);
  // The stored array, or an empty one.
  static ns::Value getNSMutableArryFromKey(const std::string& key);
  // Keyed archive of the dictionary (archive key = the defaults key). False
  // when the key is not legal or the value cannot be archived (the stored
  // value then stays).
  static bool saveDictionaryWithKey(const ns::Value& dict, const std::string& key);
  // nil when nothing (or nothing readable) is stored.
  static ns::Value getDictionaryFromKey(const std::string& key);
  static bool isPureInt(const std::string& text);
  // IPv4 address of "en0", dotted decimal.
  static std::optional<std::string> getIPAddress();
  // Value of the query parameter `name` (case-insensitive) in the URL text; "".
  static std::string jiexi(const std::string& name, const std::string& url);
  // Copies with every NSNull (at any depth) replaced by "".
  static ns::Value nullDic(const ns::Value& dict);
  static ns::Value nullArr(const ns::Value& array);
  static ns::Value changeType(const ns::Value& value);
  static std::string nullToString() { return ""; }
  // SHA-1 of text + "." + seconds since 1970, then "." and the seconds.
  static std::string getToken(const std::string& text);
  // Lower-case hex SHA-1 of the UTF-8 bytes.
  static std::string sha1(const std::string& text);
  // The text mentions one of the public short-link services.
  static bool urlIsLegalString(const std::string& text);
};
