/*
 * Gives a web page's script a table of named requests and carries each out through the bridge.
 * Player, login and browser work is queued on the main thread, and recording and page events go
 * out as notifications. Screen acts are forwarded to the owning screen on the main queue, while
 * two questions are put to it directly because the page needs the answer. The screen is held
 * weakly, so forwarded acts lapse and questions return an empty text once it is gone. attachTo has
 * to run before a page can reach any of this.
 */
#include "web/WBExternal.h"

#include <cstdlib>

#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "app/TVorClick.h"
#include "kit/Additions/NotificationAdditions.h"
#include "kit/OVCheckNetWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/JSON.h"
#include "platform/objc/Foundation.h"
#include "platform/uikit/Application.h"
#include "web/BaseWebViewController.h"
#include "web/QDPlayer.h"

namespace {

using Args = js::Context::Args;
using Call = std::function<std::optional<std::string>(WBExternal& bridge, const Args& args)>;

// The request table: script name, arity, and the call of the bridge's method.
struct Request {
  // The name the page's script calls, so changing it breaks the pages that use it.
  const char* name;
  // The call reads its arguments by index without a check, so the arity has to cover the highest
  // index used: startRecord reads a[2] and therefore has 3.
  int arity;
  Call call;
  // Answers are built as text; this tells the script context that the text is a number. In the
  // table only checkNetWork sets it.
  bool answersNumber = false;
};

// Calls that give nothing back to the page.
template <class F>
Call none(F f) {
  // Wraps a method without a result so that it fits Call; the empty optional means there is no
  // answer, unlike an empty string.
  return [f](WBExternal& b, const Args& a) -> std::optional<std::string> {
    f(b, a);
    return std::nullopt;
  };
}

const std::vector<Request>& table() {
  // Built once on first use and shared by all bridges. That works because the entries capture
  // nothing and are handed the bridge at each call.
  static const std::vector<Request> all = {
      {"playAudio", 1, none([](WBExternal& b, const Args& a) { b.playAudio(a[0]); })},
      {"stopAudio", 1, none([](WBExternal& b, const Args& a) { b.stopAudio(a[0]); })},
      {"startRecord", 3, none([](WBExternal& b, const Args& a) {
         // Arguments arrive as text, so the playback flag has to be turned into a bool by
         // boolOfText.
         b.startRecord(a[0], a[1], WBExternal::boolOfText(a[2]));
       })},
      {"stopRecord", 1, none([](WBExternal& b, const Args& a) { b.stopRecord(a[0]); })},
      {"playRecord", 1, none([](WBExternal& b, const Args& a) { b.playRecord(a[0]); })},
      {"loadAudio", 1, none([](WBExternal& b, const Args& a) { b.loadAudio(a[0]); })},
      {"pauseAudio", 1, none([](WBExternal& b, const Args& a) { b.pauseAudio(a[0]); })},
      {"seekAudio", 2, none([](WBExternal& b, const Args& a) {
         // strtod reads the leading number: "12.5" gives 12.5, and a text with no number gives 0,
         // the start of the audio.
         b.seekAudio(a[0], std::strtod(a[1].c_str(), nullptr));
       })},
      {"log_b", 2, none([](WBExternal& b, const Args& a) { b.log_b(a[0], a[1]); })},
      {"redirectLogin", 1, none([](WBExternal& b, const Args& a) { b.redirectLogin(a[0]); })},
      {"showlog", 1, none([](WBExternal& b, const Args& a) { b.showlog(a[0]); })},
      {"getParameterFromCustomService", 3, none([](WBExternal& b, const Args& a) {
         b.getParameterFromCustomService(a[0], a[1], a[2]);
       })},
      {"openSecondWebview", 1,
       none([](WBExternal& b, const Args& a) { b.openSecondWebview(a[0]); })},
      {"alertDialog", 1, none([](WBExternal& b, const Args& a) { b.alertDialog(a[0]); })},
      {"shareMethod", 1, none([](WBExternal& b, const Args& a) { b.shareMethod(a[0]); })},
      {"isCanShowDialog", 1,
       none([](WBExternal& b, const Args& a) { b.isCanShowDialog(ns::Value(a[0])); })},
      {"openBrowser", 1, none([](WBExternal& b, const Args& a) { b.openBrowser(a[0]); })},
      {"checkNetWork", 0,
       [](WBExternal& b, const Args&) -> std::optional<std::string> {
         // Turned into text to fit Call's result type; the true that follows marks it as a number
         // for the page.
         return std::to_string(b.checkNetWork());
       },
       true},
      {"payOrder", 2, none([](WBExternal& b, const Args& a) { b.payOrder(a[0], a[1]); })},
      {"goHome", 1, none([](WBExternal& b, const Args& a) { b.goHome(a[0]); })},
      {"OnlineService", 1, none([](WBExternal& b, const Args& a) { b.OnlineService(a[0]); })},
      {"shareHomework", 1, none([](WBExternal& b, const Args& a) { b.shareHomework(a[0]); })},
      {"sendHintMessage", 1, none([](WBExternal& b, const Args& a) { b.sendHintMessage(a[0]); })},
      {"disMissView", 0, none([](WBExternal& b, const Args&) { b.disMissView(); })},
      {"showPhotoBrowser", 1, none([](WBExternal& b, const Args& a) { b.showPhotoBrowser(a[0]); })},
      {"showVoicePanel", 1, none([](WBExternal& b, const Args& a) { b.showVoicePanel(a[0]); })},
      {"showTakePhoto", 1, none([](WBExternal& b, const Args& a) { b.showTakePhoto(a[0]); })},
      {"commonJs", 1, none([](WBExternal& b, const Args& a) { b.commonJs(a[0]); })},
      {"getInitParams", 0,
       [](WBExternal& b, const Args&) -> std::optional<std::string> { return b.getInitParams(); }},
      {"backToHome", 0, none([](WBExternal& b, const Args&) { b.backToHome(); })},
      {"chatGroupMethod", 1, none([](WBExternal& b, const Args& a) { b.chatGroupMethod(a[0]); })},
      {"innerJump", 1, none([](WBExternal& b, const Args& a) { b.innerJump(a[0]); })},
      {"commentMethod", 1, none([](WBExternal& b, const Args& a) { b.commentMethod(a[0]); })},
      {"jumpMainTab", 1, none([](WBExternal& b, const Args& a) { b.jumpMainTab(a[0]); })},
      {"getAppIsLogin", 0,
       [](WBExternal& b, const Args&) -> std::optional<std::string> { return b.getAppIsLogin(); }},
  };
  return all;
}

// The player is used on the main thread only: a player call and the events
// that follow it run there together.
void onMain(std::function<void()> work) {
  // Returns at once, before the work has run, so a script call must not count on the player having
  // changed yet. Work queued from one thread keeps its order.
  dispatch::Queue::main().async(std::move(work));
}

void postSubjectEvent(const ns::Value& event) {
  // Carries no owner entry, unlike postPageEvent, so receivers tell these events apart by the
  // payload's "type".
  ov::postNotification(kDoSubjectJSNotification, event);
}

}  // namespace

std::map<std::string, js::Context::Method> WBExternal::requests() {
  std::map<std::string, js::Context::Method> all;
  // Each method holds the bridge strongly, so the bridge lives as long as a script context keeps
  // the methods. It must already be owned by a shared_ptr.
  auto self = shared_from_this();
  for (const auto& r : table()) {
    all[r.name] =
        js::Context::Method{[self, call = r.call](const Args& args) { return call(*self, args); },
                            r.arity, r.answersNumber};
  }
  return all;
}

void WBExternal::attachTo(js::Context& context) {
  // Puts the whole set under one global object, through which the page calls the requests by name.
  context.setObject(kGlobalName, requests());
}

// ---------------------------------------------------------------- owners

void WBExternal::postPageEvent(const std::string& name, const ns::Value& payload) const {
  // Works without a screen too: the event is still posted, with an owner that locks to null.
  // Wrapping a weak pointer lets the notification name its screen without keeping it alive.
  std::weak_ptr<ui::ViewController> owner = delegate.lock();
  ov::postNotification(
      name, payload,
      ns::Value::dict({{kOwnerKey, ns::Value(std::make_shared<WBPageOwner>(std::move(owner)))}}));
}

bool WBExternal::isPageEvent(const ns::Notification& notification) {
  // Tests just for an owner object, so it stays true after the screen has gone. A receiver can
  // thus tell an event of a closed page from one that never had an owner.
  return notification.userInfo.isDictionary() && notification.userInfo[kOwnerKey].isObject();
}

std::shared_ptr<ui::ViewController> WBExternal::pageOwner(const ns::Notification& notification) {
  // Null has three causes: no owner entry, an object of another type, or a screen already
  // destroyed. Ask isPageEvent where the difference matters.
  if (!isPageEvent(notification))
    return nullptr;
  auto owner =
      std::dynamic_pointer_cast<WBPageOwner>(notification.userInfo[kOwnerKey].objectValue());
  return owner ? owner->screen.lock() : nullptr;
}

void WBExternal::forward(std::function<void(external& screen)> call) const {
  // The closure captures the weak pointer and not the bridge, so waiting work keeps neither alive.
  // It is locked again on the main queue, and a screen gone by then drops the call silently.
  std::weak_ptr<BaseWebViewController> screen = delegate;
  dispatch::Queue::main().async([screen, call = std::move(call)] {
    if (auto s = screen.lock())
      call(*s);
  });
}

// Runs on the caller's thread, unlike forward, because the page needs the answer as the call's
// result. The screen methods used here must therefore cope with running off the main thread.
std::string WBExternal::ask(const std::function<std::string(external& screen)>& call) const {
  auto screen = delegate.lock();
  if (!screen)
    return "";
  // The strong reference taken above keeps the screen alive for the whole call.
  std::string answer = call(*screen);
  // Off the main thread, the screen's reference is let go on the main queue,
  // so a screen dropped meanwhile is never destroyed on the script thread.
  if (!dispatch::RunLoop::main().isMainThread())
    dispatch::Queue::main().async([held = std::move(screen)] {});
  return answer;
}

bool WBExternal::boolOfText(const std::string& text) {
  // Lists the texts of the values a script treats as false. Everything else is true, including
  // "False" and "0.0", as the comparison is exact.
  return !(text.empty() || text == "false" || text == "0" || text == "-0" || text == "NaN" ||
           text == "undefined" || text == "null");
}

// ---------------------------------------------------------------- acts

void WBExternal::playAudio(const std::string& url) {
  // The player starts before the event goes out, and both run in one piece of main-thread work, so
  // nothing queued there comes between them.
  onMain([url] {
    QDPlayer::sharePlayer()->playUnit(url);
    postSubjectEvent(ns::Value::dict({{"type", "playAudio"}, {"url", url}}));
  });
}

void WBExternal::stopAudio(const std::string&) {
  // The page's argument is ignored: everything is stopped, and the end is reported for the address
  // the player itself holds.
  onMain([] {
    auto player = QDPlayer::sharePlayer();
    player->stopAll();
    // Makes sure the optional holds a value, since it is dereferenced just below; with nothing
    // played yet, the events carry an empty address.
    if (!player->url || player->url->empty())
      player->url = "";
    player->postState("ended", *player->url);
    player->postProgress(QDPlayer::kPlayProgress, "ended", *player->url);
  });
}

void WBExternal::loadAudio(const std::string& url) {
  onMain([url] { QDPlayer::sharePlayer()->downLoadUnitAudio(url, false); });
}

void WBExternal::pauseAudio(const std::string& url) {
  // Pauses all playback, but reports the address the page passed, whereas stopAudio reports the
  // player's own.
  onMain([url] {
    auto player = QDPlayer::sharePlayer();
    player->pauseAll();
    player->postState("paused", url);
    player->postProgress(QDPlayer::kPlayProgress, "paused", url);
  });
}

void WBExternal::seekAudio(const std::string& url, double seconds) {
  // Seeking means playing the unit from the given second, so a paused audio is asked to play as
  // well.
  onMain([url, seconds] { QDPlayer::sharePlayer()->playUnit(url, seconds); });
}

void WBExternal::log_b(const std::string&, const std::string& json) {
  // The first argument is unused. Text that does not parse, is not a dictionary or is an empty one
  // is dropped without an answer to the page.
  auto parsed = ns::JSON::parse(json);
  if (!parsed.ok() || !parsed.value().isDictionary() || parsed.value().count() == 0)
    return;
  TVorClick::event("", "", false, parsed.value());
}

// Does nothing, but stays in the table so that a page calling it finds a method.
void WBExternal::showlog(const std::string&) {}

int64_t WBExternal::checkNetWork() const {
  // Read on the calling thread and not queued, as the page waits for the number.
  return OVCheckNetWork::dataNetworkTypeFromStatusBar();
}

// ---------------------------------------------------------------- main

void WBExternal::redirectLogin(const std::string&) {
  onMain([] {
    if (auto app = AppDelegate::shared()) {
      // The tab bar controller is let go before the login screen is shown, so the app delegate no
      // longer holds the old tabs.
      app->myTabBarController.reset();
      app->showLogController();
    }
  });
}

void WBExternal::openBrowser(const std::string& path) {
  onMain([path] {
    // The path is joined to the base as it is, with no separator added. An address that does not
    // form a URL is ignored.
    const std::string address = AppConfig::apiBase() + path;
    if (objc::URL::URLWithString(address))
      ui::Application::shared().openURL(address);
  });
}

// ---------------------------------------------------------------- posted

void WBExternal::startRecord(const std::string& audioID,
                             const std::string& audioStr,
                             bool playback) {
  // Posted straight from the calling thread, not through onMain, so observers may run off the main
  // thread. The same holds for the other posted requests.
  postSubjectEvent(ns::Value::dict({{"type", "startRecord"},
                                    {"audioID", audioID},
                                    {"audioStr", audioStr},
                                    {"playback", playback}}));
}

void WBExternal::stopRecord(const std::string& url) {
  postSubjectEvent(ns::Value::dict({{"type", "stopRecord"}, {"url", url}}));
}

void WBExternal::playRecord(const std::string& audioID) {
  postSubjectEvent(ns::Value::dict({{"type", "playRecord"}, {"audioID", audioID}}));
}

void WBExternal::getParameterFromCustomService(const std::string& a,
                                               const std::string& b,
                                               const std::string& c) {
  // The three texts keep their order in the array, which is the only thing that tells them apart.
  postPageEvent(kCustomServiceParameterNotification, ns::Value::array({a, b, c}));
}

void WBExternal::isCanShowDialog(const ns::Value&) {
  // The page's argument is not passed on; the event itself is the whole message.
  postPageEvent(kIsCanShowDialogNotification, ns::Value());
}

void WBExternal::payOrder(const std::string& orderId, const std::string& orderType) {
  // Reported when the page asks for the payment, before the event is posted, so it says nothing
  // about the payment's outcome.
  TVorClick::event("payment", "pay_click_success");
  postPageEvent(kPayOrderNotification,
                ns::Value::dict({{"orderId", orderId}, {"orderType", orderType}}));
}

void WBExternal::goHome(const std::string& number) {
  // The text's leading integer, as the number's integer value would read it.
  const long long value = std::strtoll(number.c_str(), nullptr, 10);
  // "12px" is sent as 12, and a text without a leading number as 0.
  postPageEvent(kBackNumberNotification,
                ns::Value::dict({{"backNumber", static_cast<int64_t>(value)}}));
}

void WBExternal::shareHomework(const std::string& text) {
  // The text is passed on unparsed under "strParams", so reading it is up to the receiver. The
  // photo, voice and camera requests below do the same.
  postPageEvent(kShareHomeworkNotification, ns::Value::dict({{"strParams", text}}));
}

void WBExternal::sendHintMessage(const std::string& json) {
  auto parsed = ns::JSON::parse(json);
  // Text that cannot be parsed still posts the event, with a nil payload, so receivers have to
  // accept one. log_b, by contrast, drops such text.
  postPageEvent(kChatHintMessageNotification, parsed.ok() ? parsed.value() : ns::Value());
}

void WBExternal::showPhotoBrowser(const std::string& text) {
  postPageEvent(kPhotoBrowserNotification, ns::Value::dict({{"strParams", text}}));
}

void WBExternal::showVoicePanel(const std::string& text) {
  postPageEvent(kShowVoicePanelNotification, ns::Value::dict({{"strParams", text}}));
}

void WBExternal::showTakePhoto(const std::string& text) {
  postPageEvent(kTakePhotoNotification, ns::Value::dict({{"strParams", text}}));
}

// ---------------------------------------------------------------- forwarded

void WBExternal::openSecondWebview(const std::string& json) {
  // The text is captured by copy, because the forwarded call runs after this method has returned
  // and the caller's string may be gone. The requests below that take a text do likewise.
  forward([json](external& s) { s.openSecondWebview(json); });
}
void WBExternal::alertDialog(const std::string& json) {
  forward([json](external& s) { s.alertDialog(json); });
}
void WBExternal::shareMethod(const std::string& json) {
  forward([json](external& s) { s.shareMethod(json); });
}
void WBExternal::OnlineService(const std::string& parameter) {
  forward([parameter](external& s) { s.OnlineService(parameter); });
}
void WBExternal::disMissView() {
  forward([](external& s) { s.disMissView(); });
}
void WBExternal::commonJs(const std::string& json) {
  forward([json](external& s) { s.commonJs(json); });
}
void WBExternal::backToHome() {
  forward([](external& s) { s.backToHome(); });
}
void WBExternal::chatGroupMethod(const std::string& json) {
  forward([json](external& s) { s.chatGroupMethod(json); });
}
void WBExternal::innerJump(const std::string& json) {
  forward([json](external& s) { s.innerJump(json); });
}
void WBExternal::commentMethod(const std::string& json) {
  forward([json](external& s) { s.commentMethod(json); });
}
void WBExternal::jumpMainTab(const std::string& json) {
  forward([json](external& s) { s.jumpMainTab(json); });
}

// ---------------------------------------------------------------- asked

std::string WBExternal::getInitParams() {
  // Blocks the script until the screen has answered. The empty text for a missing screen is no
  // different from an empty answer.
  return ask([](external& s) { return s.getInitParams(); });
}

std::string WBExternal::getAppIsLogin() {
  return ask([](external& s) { return s.getAppIsLogin(); });
}
