#pragma once
// A screen controller with the usual lifecycle: viewDidLoad on first access to
// view(); will/did appear and disappear driven by windows, navigation, tabs and
// presentation (always in pairs, base call order: will..., then did...).
// Containers forward appearance to the child they show.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Responder.h"

namespace ui {

class View;
class NavigationItem;
class TabBarItem;
class NavigationController;
class TabBarController;

class ViewController : public Responder, public std::enable_shared_from_this<ViewController> {
 public:
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  enum class ModalPresentationStyle { FullScreen, PageSheet, FormSheet, OverFullScreen, Custom };

  ViewController();
  ~ViewController() override;
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  // --- view ---
  // Loads the view on first access (loadView, then viewDidLoad).
  std::shared_ptr<View> view();
  std::shared_ptr<View> viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(std::shared_ptr<View> v);
  // Default: a plain view the size of the screen.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool /*animated*/) {}
  virtual void viewDidAppear(bool /*animated*/) {}
  virtual void viewWillDisappear(bool /*animated*/) {}
  virtual void viewDidDisappear(bool /*animated*/) {}
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}
  virtual void didReceiveMemoryWarning() {}
  // Asked by the back button (and ui::testing::tapBack) before a pop.
  virtual bool navigationShouldPopOnBackButton() { return true; }

  // --- identity ---
  const std::string& title() const { return title_; }
  // Also the navigation item's title.
  virtual void setTitle(const std::string& t);
  NavigationItem& navigationItem();
  std::shared_ptr<NavigationItem> navigationItemPtr();
  std::shared_ptr<TabBarItem> tabBarItem();
  void setTabBarItem(std::shared_ptr<TabBarItem> item) { tabBarItem_ = std::move(item); }
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
  ModalPresentationStyle modalPresentationStyle = ModalPresentationStyle::FullScreen;
  bool automaticallyAdjustsScrollViewInsets = true;
  uint32_t edgesForExtendedLayout = 15;

  // --- containment ---
  std::shared_ptr<ViewController> parentViewController() const;
  ViewController* parentPtr() const { return parent_; }
  const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const {
    return children_;
  }
  void addChildViewController(const std::shared_ptr<ViewController>& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController* /*parent*/) {}
  virtual void didMoveToParentViewController(ViewController* /*parent*/) {}
  // Nearest navigation / tab bar controller up the parent and presenter chain.
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;

  // --- presentation ---
  // Shows `vc` over the top container of this screen; a controller that already
  // presents one refuses (the completion does not run). Completion runs at once.
  virtual void presentViewController(const std::shared_ptr<ViewController>& vc,
                                     bool animated,
                                     std::function<void()> completion = nullptr);
  // Dismisses what this screen presents, or, when it presents nothing, this
  // screen from its presenter.
  virtual void dismissViewControllerAnimated(bool animated,
                                             std::function<void()> completion = nullptr);
  std::shared_ptr<ViewController> presentedViewController() const { return presented_; }
  std::shared_ptr<ViewController> presentingViewController() const;
  bool isBeingPresented() const { return beingPresented_; }

  // --- appearance ---
  Appearance appearance() const { return appearance_; }
  // Appearing or appeared.
  bool isVisible() const {
    return appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared;
  }
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

  // Responder chain: the view's superview.
  Responder* nextResponder() const override;

 protected:
  // Children that receive this controller's appearance calls.
  virtual std::vector<std::shared_ptr<ViewController>> appearanceChildren() const {
    return children_;
  }
  // Links a child without the willMove/didMove calls (containers keep their own lists).
  void adopt(ViewController* child) { child->parent_ = this; }
  void disown(ViewController* child) {
    if (child->parent_ == this)
      child->parent_ = nullptr;
  }
  // The outermost container holding this controller.
  ViewController* rootContainer();

 private:
  std::shared_ptr<View> view_;
  std::string title_;
  std::shared_ptr<NavigationItem> navigationItem_;
  std::shared_ptr<TabBarItem> tabBarItem_;
  bool hidesBottomBar_ = false;
  ViewController* parent_ = nullptr;
  std::vector<std::shared_ptr<ViewController>> children_;
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  bool beingPresented_ = false;
  Appearance appearance_ = Appearance::Disappeared;
  bool lastAnimated_ = false;
  bool loading_ = false;
};

}  // namespace ui
