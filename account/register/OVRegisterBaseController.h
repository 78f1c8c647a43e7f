#pragma once
// Base of every registration screen: white background, the module's back
// button as the only left bar item, back by a swipe from the left edge, and
// the module's picture along the bottom at the screen's width.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"

namespace ns {
class Error;
}
namespace ui {
class Control;
class ImageView;
}

class OVRegisterBaseController : public ui::ViewController {
 public:
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // Pops this screen, animated. Subclasses change what going back does.
  virtual void actionBack(const void* sender);
  // The swipe's action: ends editing, then actionBack(nullptr).
  void actionBack();

  std::shared_ptr<ui::ImageView> bottomBg;

 protected:
  using RequestFailure =
      std::function<void(int64_t code, const ns::Error& error, const std::string& message)>;

  // Calls `action` of this screen (while it lives) when `control` is tapped.
  template <class Screen>
  void onTap(ui::Control& control, void (Screen::*action)(const void* sender)) {
    addTapAction(control, static_cast<Screen*>(this),
                 [action](OVRegisterBaseController& screen, ui::Control& sender) {
                   (static_cast<Screen&>(screen).*action)(&sender);
                 });
  }
  // A request's failure block: while the screen lives, hides its loading
  // indicator and shows the message.
  RequestFailure hideLoadingAndShowError();

 private:
  void addTapAction(ui::Control& control,
                    const void* target,
                    std::function<void(OVRegisterBaseController&, ui::Control&)> action);
};
