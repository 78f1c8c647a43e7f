#pragma once
// Tabs of screens. Selecting a tab while visible makes the old screen
// disappear and the new one appear. A tap on a tab (ui::testing::tapTab)
// asks the delegate, selects (a tap on the tab in view takes its navigation
// stack back to its first screen), calls tabBarDidSelectItem on the
// controller (subclasses override it) and tells the delegate.

#include <memory>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace ui {

class TabBar;
class TabBarItem;
class TabBarController;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  virtual bool tabBarControllerShouldSelectViewController(TabBarController&, ViewController&) {
    return true;
  }
  virtual void tabBarControllerDidSelectViewController(TabBarController&, ViewController&) {}
};

class TabBarController : public ViewController {
 public:
  TabBarController();
  ~TabBarController() override;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return tabs_; }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated = false);
  // -1 when there are no tabs.
  int64_t selectedIndex() const { return selected_; }
  // Out-of-range indexes are ignored.
  void setSelectedIndex(int64_t index);
  std::shared_ptr<ViewController> selectedViewController() const;
  void setSelectedViewController(const ViewController* vc);
  std::shared_ptr<TabBar> tabBar() const { return tabBar_; }

  std::weak_ptr<TabBarControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }

  // The tab bar's selection callback (the controller is its tab bar's delegate).
  virtual void tabBarDidSelectItem(TabBar& /*tabBar*/, TabBarItem& /*item*/) {}
  // A user tap on the tab at `index`; returns whether the tab was selected.
  bool tapTab(int64_t index);

  // Navigation controllers hide the bar while a pushed screen asks for it.
  void setTabBarHiddenForPush(bool hidden);

  void loadView() override;

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  void install();

  std::vector<std::shared_ptr<ViewController>> tabs_;
  int64_t selected_ = -1;
  std::shared_ptr<TabBar> tabBar_;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};

}  // namespace ui
