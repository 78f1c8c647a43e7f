/*
 * Shows one of several child controllers at a time, with a tab bar in front. tabs_ and selected_
 * hold the state, and install() brings the bar and the view tree into line with them, so it
 * follows each change of either. Changes made while visible wrap install() in begin and end
 * appearance calls. A tap passes the checks in tapTab() and then goes through setSelectedIndex().
 */
#include "platform/uikit/TabBarController.h"

#include <algorithm>

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/TabBar.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/View.h"
#include "platform/uikit/internal/Touches.h"

namespace ui {

TabBarController::TabBarController() {
  tabBar_ = std::make_shared<TabBar>();
}

TabBarController::~TabBarController() {
  // Tabs are shared and may outlive this controller, so they are released from it here.
  for (auto& vc : tabs_)
    disown(vc.get());
}

void TabBarController::loadView() {
  ViewController::loadView();
  auto v = viewIfLoaded();
  Rect b = v->bounds();
  tabBar_->setFrame(Rect(0, b.height() - TabBar::kHeight, b.width(), TabBar::kHeight));
  v->addSubview(tabBar_);
  // Tabs set before the view existed only reached the bar; this call puts the selected one's view
  // in place.
  install();
}

std::vector<std::shared_ptr<ViewController>> TabBarController::appearanceChildren() const {
  auto s = selectedViewController();
  if (!s)
    return {};
  return {s};
}

std::shared_ptr<ViewController> TabBarController::selectedViewController() const {
  if (selected_ < 0 || selected_ >= static_cast<int64_t>(tabs_.size()))
    return nullptr;
  return tabs_[selected_];
}

void TabBarController::install() {
  auto v = viewIfLoaded();
  auto sel = selectedViewController();
  tabBar_->setSelectedItem(sel ? sel->tabBarItem() : nullptr);
  if (!v)
    return;
  // Walks a copy, because removeFromSuperview changes the list. Only views owned by another
  // controller go; the bar and plain subviews stay.
  for (auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) {
    if (s != tabBar_ && s->owningViewController() &&
        (!sel || s->owningViewController() != sel.get()))
      s->removeFromSuperview();
  }
  if (sel) {
    auto sv = sel->view();
    // The child fills the full bounds and so runs underneath the bar.
    sv->setFrame(v->bounds());
    if (sv->superviewPtr() != v.get())
      v->insertSubviewBelowSubview(sv, tabBar_.get());
  }
}

void TabBarController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs,
                                          bool animated) {
  // Holds the outgoing controller until its appearance calls are done, even if tabs_ was its last
  // owner.
  auto old = selectedViewController();
  // Old tabs are let go before the new list is checked, so a controller in both lists is not
  // rejected for having a parent.
  for (auto& vc : tabs_)
    disown(vc.get());
  tabs_.clear();
  std::vector<std::shared_ptr<TabBarItem>> items;
  for (auto& vc : vcs) {
    if (!vc || vc.get() == this || vc->parentPtr())
      continue;
    if (std::find(tabs_.begin(), tabs_.end(), vc) != tabs_.end())
      continue;
    adopt(vc.get());
    tabs_.push_back(vc);
    items.push_back(vc->tabBarItem());
  }
  tabBar_->setItems(items);
  // The selection is kept by position, not by controller: index 1 survives a change from three
  // tabs to two, while index 2 falls back to 0.
  if (tabs_.empty())
    selected_ = -1;
  else if (selected_ < 0 || selected_ >= static_cast<int64_t>(tabs_.size()))
    selected_ = 0;
  auto now = selectedViewController();
  bool visible = isVisible();
  if (visible && old && old != now)
    old->beginAppearanceTransition(false, animated);
  if (visible && now && old != now)
    now->beginAppearanceTransition(true, animated);
  install();
  if (visible && old && old != now)
    old->endAppearanceTransition();
  if (visible && now && old != now)
    now->endAppearanceTransition();
}

void TabBarController::setSelectedIndex(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(tabs_.size()) || index == selected_)
    return;
  // Appearance callbacks may drop the last outside reference to this controller.
  auto keep = shared_from_this();
  auto old = selectedViewController();
  selected_ = index;
  auto now = selectedViewController();
  bool visible = isVisible();
  // Loads the new view before either screen is told about the change.
  if (visible && now)
    now->view();
  if (visible && old)
    old->beginAppearanceTransition(false, false);
  if (visible && now)
    now->beginAppearanceTransition(true, false);
  install();
  if (visible && old)
    old->endAppearanceTransition();
  if (visible && now)
    now->endAppearanceTransition();
}

// A controller that is not among the tabs leaves the selection as it is.
void TabBarController::setSelectedViewController(const ViewController* vc) {
  for (size_t i = 0; i < tabs_.size(); ++i) {
    if (tabs_[i].get() == vc)
      return setSelectedIndex(static_cast<int64_t>(i));
  }
}

bool TabBarController::tapTab(int64_t index) {
  internal::fingerOnBar();  // a finger on the bar: outside the menu, after any held touch
  if (index < 0 || index >= static_cast<int64_t>(tabs_.size()))
    return false;
  auto keep = shared_from_this();
  auto vc = tabs_[index];
  auto item = vc->tabBarItem();
  if (!item->enabled)
    return false;
  auto d = delegate_.lock();
  if (d && !d->tabBarControllerShouldSelectViewController(*this, *vc))
    return false;
  // The tab in view tapped again takes its navigation stack back to its
  // first screen.
  if (index == selected_) {
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc);
        nav && nav->viewControllers().size() > 1)
      nav->popToRootViewControllerAnimated(true);
  }
  // Does nothing for the tab already in view, yet the callbacks below still run and the tap still
  // counts as a selection.
  setSelectedIndex(index);
  tabBarDidSelectItem(*tabBar_, *item);
  if (d)
    d->tabBarControllerDidSelectViewController(*this, *vc);
  return true;
}

void TabBarController::setTabBarHiddenForPush(bool hidden) {
  tabBar_->setHidden(hidden);
}

}  // namespace ui
