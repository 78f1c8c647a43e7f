#pragma once
// A stack of screens. Pushes and pops happen at once (the animated flag is
// recorded); while the controller is visible the outgoing screen gets
// will/did disappear and the incoming one will/did appear, then the delegate
// hears didShowViewController. The bar's back button (and ui::testing::tapBack)
// asks the top screen navigationShouldPopOnBackButton before popping.

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/ViewController.h"

namespace ui {

class NavigationBar;
class NavigationController;
class ScreenEdgePanGestureRecognizer;

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  virtual void navigationControllerWillShowViewController(NavigationController&,
                                                          ViewController&,
                                                          bool /*animated*/) {}
  virtual void navigationControllerDidShowViewController(NavigationController&,
                                                         ViewController&,
                                                         bool /*animated*/) {}
};

class NavigationController : public ViewController {
 public:
  // One stack operation as performed, for tests.
  struct Operation {
    std::string kind;  // "push", "pop", "popTo", "popToRoot", "set"
    bool animated = false;
    bool operator==(const Operation&) const = default;
  };

  NavigationController();
  explicit NavigationController(std::shared_ptr<ViewController> root);
  ~NavigationController() override;

  const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs, bool animated = false);
  // A screen already in a stack is refused.
  virtual void pushViewController(const std::shared_ptr<ViewController>& vc, bool animated);
  // Null when only the root is left.
  virtual std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
  virtual std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(
      bool animated);
  // Empty when `vc` is not in the stack.
  virtual std::vector<std::shared_ptr<ViewController>> popToViewController(const ViewController* vc,
                                                                           bool animated);
  std::shared_ptr<ViewController> topViewController() const;
  // The top screen, or what it presents.
  std::shared_ptr<ViewController> visibleViewController() const;

  // What the back button does: asks the top screen, then pops. Returns whether it popped.
  bool backButtonTapped();

  std::weak_ptr<NavigationControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

  std::shared_ptr<NavigationBar> navigationBar() const { return bar_; }
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  // The swipe-from-the-left-edge gesture that pops (enabled by default).
  std::shared_ptr<ScreenEdgePanGestureRecognizer> interactivePopGestureRecognizer() const {
    return popGesture_;
  }

  const std::vector<Operation>& operations() const { return operations_; }

  void loadView() override;

 protected:
  std::vector<std::shared_ptr<ViewController>> appearanceChildren() const override;

 private:
  void transition(const std::shared_ptr<ViewController>& from,
                  const std::shared_ptr<ViewController>& to,
                  bool animated);
  void installTop();
  void updateBar();
  void updateTabBar();

  std::vector<std::shared_ptr<ViewController>> stack_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
  std::shared_ptr<NavigationBar> bar_;
  bool barHidden_ = false;
  std::shared_ptr<ScreenEdgePanGestureRecognizer> popGesture_;
  std::vector<Operation> operations_;
};

}  // namespace ui
