#pragma once
// Shows the server's current activity message once as an MSPopView over the
// messages tab, after the splash advert (window subview tag 77777) is gone.
// A message waits in showDic until its button is tapped; a pop-up already on
// screen is never shown a second time. Main thread.

#include <memory>

#include "platform/foundation/Value.h"

namespace ui {
class ViewController;
}
class MSPopView;

class MSPopUp {
 public:
  static constexpr int64_t kSplashTag = 77777;

  static std::shared_ptr<MSPopUp> shareMSPopUp();

  // The message to show ("title", "content", "imgUrl", "btnContent", "linkUrl").
  ns::Value showDic;
  std::weak_ptr<ui::ViewController> showViewController;
  std::weak_ptr<MSPopView> msPopView;

  // Fetches the current message; it is stored and offered at once.
  void updataMsg();
  void clearOldMsg();
  void showPopMsg();
  void btnClick();
  // A screen is set, its view is loaded and it is in a window.
  bool isCurrentViewControllerVisible() const;
};
