#pragma once
// The script bridge object of a platform page: exported as the page's global
// "external" by its web page screen after every finished load, holding the
// screen weakly (a page that outlives its screen reaches a bridge whose
// screen requests do nothing and whose asked requests answer ""). Each
// request is one entry of requests(): its script name, its number of
// arguments and the method of `external` it calls. Requests come in on the
// page's script thread and are carried by kind:
//   acts       the bridge does the work at once (log_b, showlog, checkNetWork);
//              the page audio requests drive the shared player on the main
//              queue, together with the "doSubjectJS" events that follow
//   main       the bridge does the work on the main queue (redirectLogin,
//              openBrowser)
//   forwarded  the same call on the screen, on the main queue, in the page's
//              order, only while the screen lives
//   asked      the same call on the screen at once, on the calling thread
//              (getInitParams, getAppIsLogin); "" without a screen
//   posted     a notification with its payload as object; events of the
//              page ("payOrder", "backNumber", "photoBrowser", ...) carry the
//              screen that owns the bridge under kOwnerKey of the user info,
//              and screens act only on events of their own page. The page
//              audio events ("doSubjectJS") stay app-wide.

#include <map>
#include <memory>
#include <string>

#include "platform/foundation/Object.h"
#include "platform/script/Context.h"
#include "web/external.h"

namespace ns {
struct Notification;
}
namespace ui {
class ViewController;
}
class BaseWebViewController;

// The events a page posts for its own screen.
inline constexpr const char* kBackNumberNotification = "backNumber";
inline constexpr const char* kPhotoBrowserNotification = "photoBrowser";
inline constexpr const char* kTakePhotoNotification = "takePhoto";
inline constexpr const char* kShowVoicePanelNotification = "showVoicePanel";
inline constexpr const char* kShareHomeworkNotification = "shareHomework";
inline constexpr const char* kCustomServiceParameterNotification = "getParameterFromCustomService";
inline constexpr const char* kIsCanShowDialogNotification = "isCanShowDialog";
inline constexpr const char* kChatHintMessageNotification = "chatHintMessage";

// The screen that owns a bridge, held weakly inside a notification's user info.
class WBPageOwner : public ns::Object {
 public:
  explicit WBPageOwner(std::weak_ptr<ui::ViewController> owner) : screen(std::move(owner)) {}
  std::string className() const override { return "WBPageOwner"; }
  std::weak_ptr<ui::ViewController> screen;
};

class WBExternal : public external, public std::enable_shared_from_this<WBExternal> {
 public:
  static constexpr const char* kGlobalName = "external";
  // User info key of a page event: the WBPageOwner of the posting page.
  static constexpr const char* kOwnerKey = "WBExternalOwner";

  std::weak_ptr<BaseWebViewController> delegate;

  // Every request by its script name. Methods hold the bridge, so it lives as
  // long as a page's context refers to it.
  std::map<std::string, js::Context::Method> requests();
  // Sets this bridge as the context's global "external".
  void attachTo(js::Context& context);

  // A page event (it carries an owner entry, live or not).
  static bool isPageEvent(const ns::Notification& notification);
  // The live screen whose page posted the event; nullptr when there is none.
  static std::shared_ptr<ui::ViewController> pageOwner(const ns::Notification& notification);

  // --- acts ---
  void playAudio(const std::string& url) override;
  void stopAudio(const std::string& ignored) override;
  void loadAudio(const std::string& url) override;
  void pauseAudio(const std::string& url) override;
  void seekAudio(const std::string& url, double seconds) override;
  // Records a non-empty JSON object as an analytics event with empty module
  // and operation (the object may set them), not sent at once.
  void log_b(const std::string& ignored, const std::string& json) override;
  void showlog(const std::string& ignored) override;
  int64_t checkNetWork() const override;

  // --- main ---
  // Back to the login screen, the tab bar dropped.
  void redirectLogin(const std::string& ignored) override;
  // The system browser opens the API base followed by the path.
  void openBrowser(const std::string& path) override;

  // --- posted ---
  void startRecord(const std::string& audioID, const std::string& audioStr, bool playback) override;
  void stopRecord(const std::string& url) override;
  void playRecord(const std::string& audioID) override;
  void getParameterFromCustomService(const std::string& a,
                                     const std::string& b,
                                     const std::string& c) override;
  void isCanShowDialog(const ns::Value& ignored) override;
  // Records "payment"/"pay_click_success", then posts {"orderId", "orderType"}.
  void payOrder(const std::string& orderId, const std::string& orderType) override;
  // {"backNumber": the text's leading integer (0 when it has none)}.
  void goHome(const std::string& number) override;
  void shareHomework(const std::string& text) override;
  // "chatHintMessage" with the parsed JSON (nil when it does not parse).
  void sendHintMessage(const std::string& json) override;
  void showPhotoBrowser(const std::string& text) override;
  void showVoicePanel(const std::string& text) override;
  void showTakePhoto(const std::string& text) override;

  // --- forwarded ---
  void openSecondWebview(const std::string& json) override;
  void alertDialog(const std::string& json) override;
  void shareMethod(const std::string& json) override;
  void OnlineService(const std::string& parameter) override;
  void disMissView() override;
  void commonJs(const std::string& json) override;
  void backToHome() override;
  void chatGroupMethod(const std::string& json) override;
  void innerJump(const std::string& json) override;
  void commentMethod(const std::string& json) override;
  void jumpMainTab(const std::string& json) override;

  // --- asked ---
  std::string getInitParams() override;
  std::string getAppIsLogin() override;

  // A page's boolean argument read from its text (false for "", "false",
  // "0", "-0", "NaN", "undefined" and "null").
  static bool boolOfText(const std::string& text);

 private:
  // Posts a page event owned by this bridge's screen.
  void postPageEvent(const std::string& name, const ns::Value& payload) const;
  // Calls `call` on the screen on the main queue, if the screen is still there.
  void forward(std::function<void(external& screen)> call) const;
  std::string ask(const std::function<std::string(external& screen)>& call) const;
};
