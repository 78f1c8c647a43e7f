#pragma once
// What a platform page may ask of the app through its global "external":
// every request under the script name of its method, with the page's
// arguments converted to the declared types (a text argument arrives as the
// script value's text: "undefined" when left out, "null" for null, a number
// as its decimal text, so structured arguments come as JSON text).
//
// The bridge (WBExternal) implements every request; the web page screen
// implements the ones the bridge forwards or asks it (openSecondWebview,
// alertDialog, shareMethod, OnlineService, disMissView, commonJs,
// getInitParams, backToHome, chatGroupMethod, innerJump, commentMethod,
// jumpMainTab, getAppIsLogin). Every request does nothing here (asked ones
// answer "", checkNetWork answers 0).

#include <cstdint>
#include <string>

#include "platform/foundation/Value.h"

class external {
 public:
  virtual ~external() = 0;

  // --- page audio ---
  virtual void playAudio(const std::string& /*url*/) {}
  virtual void stopAudio(const std::string& /*ignored*/) {}
  virtual void startRecord(const std::string& /*audioID*/,
                           const std::string& /*audioStr*/,
                           bool /*playback*/) {}
  virtual void stopRecord(const std::string& /*url*/) {}
  virtual void playRecord(const std::string& /*audioID*/) {}
  virtual void loadAudio(const std::string& /*url*/) {}
  virtual void pauseAudio(const std::string& /*url*/) {}
  virtual void seekAudio(const std::string& /*url*/, double /*seconds*/) {}

  // --- the app ---
  virtual void log_b(const std::string& /*ignored*/, const std::string& /*json*/) {}
  virtual void redirectLogin(const std::string& /*ignored*/) {}
  virtual void showlog(const std::string& /*ignored*/) {}
  virtual void getParameterFromCustomService(const std::string& /*a*/,
                                             const std::string& /*b*/,
                                             const std::string& /*c*/) {}
  virtual void openSecondWebview(const std::string& /*json*/) {}
  virtual void alertDialog(const std::string& /*json*/) {}
  virtual void shareMethod(const std::string& /*json*/) {}
  virtual void isCanShowDialog(const ns::Value& /*ignored*/) {}
  virtual void openBrowser(const std::string& /*path*/) {}
  // The network kind: 0 none, 1 wifi, 2 3G, 3 2G, 4 4G. (Const so that it
  // stays apart from the screens' own network check of the same name.)
  virtual int64_t checkNetWork() const { return 0; }
  virtual void payOrder(const std::string& /*orderId*/, const std::string& /*orderType*/) {}
  virtual void goHome(const std::string& /*number*/) {}
  virtual void OnlineService(const std::string& /*parameter*/) {}
  virtual void shareHomework(const std::string& /*text*/) {}
  virtual void sendHintMessage(const std::string& /*json*/) {}
  virtual void disMissView() {}
  virtual void showPhotoBrowser(const std::string& /*text*/) {}
  virtual void showVoicePanel(const std::string& /*text*/) {}
  virtual void showTakePhoto(const std::string& /*text*/) {}
  virtual void commonJs(const std::string& /*json*/) {}
  virtual std::string getInitParams() { return ""; }
  virtual void backToHome() {}
  virtual void chatGroupMethod(const std::string& /*json*/) {}
  virtual void innerJump(const std::string& /*json*/) {}
  virtual void commentMethod(const std::string& /*json*/) {}
  virtual void jumpMainTab(const std::string& /*json*/) {}
  virtual std::string getAppIsLogin() { return ""; }
};

inline external::~external() = default;
