#pragma once
// Prints what is on screen: ui::describe of the key window and of the alerts
// and sheets shown over it, with every element the user can act on numbered
// from 1 (" #N" at the end of its line). Tabs and alert buttons, which have no
// view of their own, are listed under the tree. Numbers hold until the next
// print; the elements are kept weakly, so a number whose view has gone since
// is reported as gone rather than acted on.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"

namespace ui {
class View;
class WebView;
class NavigationController;
class TabBarController;
}  // namespace ui

namespace runner {

struct ScreenElement {
  enum class Kind {
    Control,      // buttons, switches, segmented controls... (tap)
    TextField,    // tap, type
    TextView,     // type
    Gesture,      // a view with a tap recogniser (tap)
    Row,          // a table row (tap selects it)
    Item,         // a collection item (tap selects it)
    Scroll,       // a scroll view, table or collection (scroll)
    Tab,          // a tab of a tab bar controller (tap)
    AlertButton,  // a button of the newest alert or sheet (tap)
  };
  Kind kind = Kind::Control;
  std::weak_ptr<ui::View> view;              // the element's view (cell, scroll view, alert...)
  std::weak_ptr<ui::View> container;         // Row/Item: the table or collection
  ui::IndexPath indexPath{0, 0};             // Row/Item
  int64_t index = -1;                        // Tab: tab index; AlertButton: button index
  std::weak_ptr<ui::TabBarController> tabs;  // Tab
};

class ScreenPrinter {
 public:
  // The current screen as text ("no screen yet" without a key window); the
  // numbering starts again at 1.
  std::string print();

  // Element number `n` of the last print, or null.
  const ScreenElement* element(int64_t n) const;
  size_t elementCount() const { return elements_.size(); }

  // The screens the user is looking at: the deepest navigation controller and
  // tab bar controller on the path from the key window's root through
  // presented screens, selected tabs and stack tops. Null when none.
  static std::shared_ptr<ui::NavigationController> visibleNavigationController();
  static std::shared_ptr<ui::TabBarController> visibleTabBarController();
  // The first web view on screen in the key window, or null.
  static std::shared_ptr<ui::WebView> visibleWebView();

 private:
  void collect(const std::shared_ptr<ui::View>& v, std::vector<std::string>& marks);
  std::vector<ScreenElement> elements_;
  // Lines shown under a view's line (a web page's title, buttons and links),
  // by the index of that line in the walk.
  std::map<size_t, std::vector<std::string>> pageLines_;
};

}  // namespace runner
