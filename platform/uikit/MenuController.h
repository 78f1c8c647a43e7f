#pragma once
// The shared edit menu (copy and custom items) shown over a target rectangle.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace ui {

class View;

class MenuController {
 public:
  struct MenuItem {
    std::string title;
    std::string action;  // selector text, e.g. "copyMessage:"
    bool operator==(const MenuItem&) const = default;
  };

  static MenuController& shared();

  std::vector<MenuItem> menuItems;
  // The menu points at `r` in `inView`'s coordinates; the view is held weakly.
  void setTargetRect(const Rect& r, const View* inView);
  Rect targetRect() const { return targetRect_; }
  std::shared_ptr<const View> targetView() const { return targetView_.lock(); }
  void setMenuVisible(bool visible, bool animated = false) {
    visible_ = visible;
    (void)animated;
  }
  // Shown: made visible and not hidden since, and pointing at a view that is
  // still in a window (a menu whose view went, with its screen, went too).
  bool isMenuVisible() const;
  // Runs item `index` as a tap on it does: the menu hides and the item's
  // action goes up the responder chain from the first responder (from the
  // target view when there is none) until a responder runs it. False for a
  // missing item, a hidden menu or an action nobody runs.
  bool performMenuItem(size_t index);
  // A finger came down on the screen. The menu takes no finger itself (its
  // items run through performMenuItem), so the touch is outside it: the
  // menu hides, as the phone's does, and the touch goes on.
  void touchLanded() { visible_ = false; }
  void reset() { *this = MenuController(); }

 private:
  Rect targetRect_;
  std::weak_ptr<const View> targetView_;
  bool targetSet_ = false;  // a target view was given (it may have gone since)
  bool visible_ = false;
};

}  // namespace ui
