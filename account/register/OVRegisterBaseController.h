#pragma once
// Base of every registration screen: white background, the module's back
// button as the only left bar item, back by a swipe from the left edge, and
// the module's picture along the bottom at the screen's width.

#include <memory>

#include "platform/uikit/ViewController.h"

namespace ui {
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
};
