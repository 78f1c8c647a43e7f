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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/Geometry.h"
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
    Touch,        // a view that takes raw touches (tap touches it at `at`)
    Row,          // a table row (tap selects it)
    Item,         // a collection item (tap selects it)
    Scroll,       // a scroll view, table or collection (scroll)
    Tab,          // a tab of a tab bar controller (tap)
    AlertButton,  // a button of the newest alert or sheet (tap)
    MenuItem,     // an item of the shared edit menu shown (tap runs it)
  };
  Kind kind = Kind::Control;
  std::weak_ptr<ui::View> view;              // the element's view (cell, scroll view, alert...)
  std::weak_ptr<ui::View> container;         // Row/Item: the table or collection
  ui::IndexPath indexPath{0, 0};             // Row/Item
  int64_t index = -1;  // Tab: tab index; AlertButton: button index; MenuItem: item index
  std::weak_ptr<ui::TabBarController> tabs;  // Tab
  ui::Point at;  // where a finger reaches the view, in its root's coordinates
};

// Cuts every quoted text of a printed line that is longer than 200 characters
// to its start and "…(N characters)" (a url="..." only past 2000).
std::string cutLongTexts(std::string_view line);
// Cuts a whole line past `limit` characters the same way.
std::string cutLongLine(std::string_view line, size_t limit);
// The text with control characters (but the line break) shown as \u00XX and
// each byte that belongs to no valid UTF-8 sequence as \xXX, so that nothing
// printed can steer the terminal or garble what follows.
std::string printable(std::string_view text);

class ScreenPrinter {
 public:
  // The current screen as text ("no screen yet" without a key window); the
  // numbering starts again at 1.
  std::string print();

  // What is on screen, without numbers (to tell whether something changed).
  std::string dump();

  // Element number `n` of the last print, or null.
  const ScreenElement* element(int64_t n) const;
  size_t elementCount() const { return elements_.size(); }
  // Whether `v` is in one of the trees a print shows now (the key window,
  // popovers, alerts and sheets): a view taken off the screen since the last
  // print is out of a finger's reach, whatever it still holds.
  static bool shows(const ui::View& v);

  // The screens the user is looking at: the deepest navigation controller and
  // tab bar controller on the path from the key window's root through
  // presented screens, selected tabs and stack tops. Null when none.
  static std::shared_ptr<ui::NavigationController> visibleNavigationController();
  static std::shared_ptr<ui::TabBarController> visibleTabBarController();
  // Whether a finger reaches the tabs of `tabs`: its bar shows in the key
  // window, no alert or sheet is over the window and nothing (a view, the
  // keyboard) lies over the bar. Only then are the tabs printed and taken by
  // `tab N`.
  enum class TabBarReach { Reachable, Hidden, Covered };
  static TabBarReach tabBarReach(const ui::TabBarController& tabs);
  // The first web view on screen in the key window, or null.
  static std::shared_ptr<ui::WebView> visibleWebView();

 private:
  struct Candidate {
    ScreenElement element;
    size_t line = 0;  // its line in the dump
  };
  // Walks the tree as ui::describe prints it: one line per view shown, and
  // the views one could act on.
  void collect(const std::shared_ptr<ui::View>& v,
               size_t& lines,
               std::vector<Candidate>& candidates);
  // Numbers the candidates a finger can reach from `root` (none when
  // `blocked`), each with a number of its own and the point where a tap is
  // its own (`at`): a candidate wholly under another view, or whose every
  // point belongs to a candidate inside it, gets none.
  void number(const std::shared_ptr<ui::View>& root,
              bool blocked,
              const std::vector<Candidate>& candidates,
              std::vector<std::string>& marks);
  std::vector<ScreenElement> elements_;
  // Lines shown under a view's line (a web page's title, buttons and links),
  // by the index of that line in the walk.
  std::map<size_t, std::vector<std::string>> pageLines_;
  // Lines of enabled controls that take no touches, marked " disabled".
  std::set<size_t> disabledLines_;
};

}  // namespace runner
