#pragma once
// The shared edit menu (copy and custom items) shown over a target rectangle.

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
  void setTargetRect(const Rect& r, const View* inView) {
    targetRect_ = r;
    targetView_ = inView;
  }
  Rect targetRect() const { return targetRect_; }
  const View* targetView() const { return targetView_; }
  void setMenuVisible(bool visible, bool animated = false) {
    visible_ = visible;
    (void)animated;
  }
  bool isMenuVisible() const { return visible_; }
  // Runs item `index` as a tap on it does: the menu hides and the item's
  // action goes up the responder chain from the first responder (from the
  // target view when there is none) until a responder runs it. False for a
  // missing item, a hidden menu or an action nobody runs.
  bool performMenuItem(size_t index);
  void reset() { *this = MenuController(); }

 private:
  Rect targetRect_;
  const View* targetView_ = nullptr;
  bool visible_ = false;
};

}  // namespace ui
