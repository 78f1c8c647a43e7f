/*
 * Keeps a stack of child screens and shows the last one beneath a navigation bar. Push, pop and
 * set change the stack, log the operation and call transition, which sends the appearance calls,
 * swaps the views in installTop and refreshes the navigation and tab bars from the new stack.
 * Screens are adopted before the transition and disowned after it. The bar's back button comes in
 * through backButtonTapped, while the edge swipe goes straight to popViewControllerAnimated.
 */
#include "platform/uikit/NavigationController.h"

#include <algorithm>

#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/View.h"
#include "platform/uikit/internal/Touches.h"

namespace ui {

NavigationController::NavigationController() {
  bar_ = std::make_shared<NavigationBar>();
  popGesture_ = std::make_shared<ScreenEdgePanGestureRecognizer>();
  popGesture_->edges = kRectEdgeLeft;
  // The swipe pops when it ends, like the back button but without asking the screen.
  popGesture_->addTarget(this, [this](GestureRecognizer& g) {
    if (g.state() == GestureRecognizer::State::Ended && stack_.size() > 1) {
      popViewControllerAnimated(true);
    }
  });
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root)
    : NavigationController() {
  // A null root, or one that already has a parent, is dropped and the stack starts empty. An
  // accepted root is not logged as an operation.
  if (root && !root->parentPtr()) {
    // Adopt first: the move on the next line leaves root null.
    adopt(root.get());
    stack_.push_back(std::move(root));
  }
}

NavigationController::~NavigationController() {
  for (auto& vc : stack_)
    disown(vc.get());
  // The recognizer is handed out as a shared pointer and may outlive the controller, while its
  // handler captures a raw this.
  popGesture_->removeTarget(this);
}

void NavigationController::loadView() {
  ViewController::loadView();
  auto v = viewIfLoaded();
  bar_->setFrame(Rect(0, 20, v->frame().width(), NavigationBar::kHeight));
  // The bar goes in before installTop, which inserts the top screen's view below it. Stack changes
  // made before loading show up here, because installTop does nothing until there is a view.
  v->addSubview(bar_);
  v->addGestureRecognizer(popGesture_);
  installTop();
  updateBar();
}

std::shared_ptr<ViewController> NavigationController::topViewController() const {
  return stack_.empty() ? nullptr : stack_.back();
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const {
  if (auto p = presentedViewController())
    return p;
  auto top = topViewController();
  if (top && top->presentedViewController())
    return top->presentedViewController();
  return top;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::appearanceChildren() const {
  if (stack_.empty())
    return {};
  return {stack_.back()};
}

void NavigationController::installTop() {
  auto v = viewIfLoaded();
  if (!v)
    return;
  auto top = topViewController();
  // Only the top screen's view is in the container.
  for (auto& s : std::vector<std::shared_ptr<View>>(v->subviews())) {
    // The loop walks a copy because removal edits the subview list. The bar and views without an
    // owning controller stay.
    if (s != bar_ && s->owningViewController() && (!top || s->owningViewController() != top.get()))
      s->removeFromSuperview();
  }
  if (top) {
    auto tv = top->view();
    // The screen gets the full bounds, so it extends under the bar.
    tv->setFrame(v->bounds());
    if (tv->superviewPtr() != v.get())
      v->insertSubviewBelowSubview(tv, bar_.get());
  }
}

void NavigationController::updateBar() {
  if (stack_.empty()) {
    // A null item empties the bar and drops the old back callback.
    bar_->showItem(nullptr, std::nullopt, nullptr);
    return;
  }
  std::optional<std::string> backTitle;
  if (stack_.size() > 1) {
    auto& prev = stack_[stack_.size() - 2];
    // The title comes from the screen below: its back item if set, even with an empty title, then
    // its own title, then "Back". With a screen titled "Inbox" under the top one, the button reads
    // "Inbox".
    auto back = prev->navigationItem().backBarButtonItem();
    backTitle = back ? back->title
                     : (prev->navigationItem().title().empty() ? std::string("Back")
                                                               : prev->navigationItem().title());
  }
  bar_->showItem(stack_.back()->navigationItemPtr(), backTitle, [this] { backButtonTapped(); });
  bar_->setHidden(barHidden_);
}

void NavigationController::updateTabBar() {
  auto tab = tabBarController();
  if (!tab)
    return;
  // The root's flag is ignored, and one flagged screen anywhere above it keeps the tab bar hidden,
  // even under an unflagged top. The 0 : 1 choice avoids stepping past the end of an empty stack.
  bool hide = std::any_of(stack_.begin() + (stack_.empty() ? 0 : 1), stack_.end(),
                          [](const auto& vc) { return vc->hidesBottomBarWhenPushed(); });
  tab->setTabBarHiddenForPush(hide);
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from,
                                      const std::shared_ptr<ViewController>& to,
                                      bool animated) {
  // Callbacks below may release the last outside reference. shared_from_this throws if no
  // shared_ptr owns the controller, so stack changes are not possible inside a subclass
  // constructor.
  auto keep = shared_from_this();
  // Read once, so each begin call gets its matching end call even if a callback changes the
  // visibility.
  bool visible = isVisible();
  auto d = delegate_.lock();
  if (visible && to)
    to->view();  // the incoming screen loads before anything moves
  // When the top stays the same, as setViewControllers allows, the screen gets no appearance
  // calls, but the delegate is still told.
  if (visible && from && from != to)
    from->beginAppearanceTransition(false, animated);
  if (visible && to && from != to)
    to->beginAppearanceTransition(true, animated);
  if (d && to)
    d->navigationControllerWillShowViewController(*this, *to, animated);
  installTop();
  updateBar();
  updateTabBar();
  if (visible && from && from != to)
    from->endAppearanceTransition();
  if (visible && to && from != to)
    to->endAppearanceTransition();
  if (d && to)
    d->navigationControllerDidShowViewController(*this, *to, animated);
}

void NavigationController::pushViewController(const std::shared_ptr<ViewController>& vc,
                                              bool animated) {
  if (!vc || vc->parentPtr() || vc.get() == this)
    return;
  auto from = topViewController();
  adopt(vc.get());
  stack_.push_back(vc);
  operations_.push_back({"push", animated});
  transition(from, vc, animated);
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() <= 1)
    return nullptr;
  // This copy keeps the screen alive through the transition and for the caller once the stack lets
  // go.
  auto from = stack_.back();
  stack_.pop_back();
  operations_.push_back({"pop", animated});
  transition(from, topViewController(), animated);
  disown(from.get());
  return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(
    const ViewController* target,
    bool animated) {
  auto it =
      std::find_if(stack_.begin(), stack_.end(), [&](const auto& v) { return v.get() == target; });
  // An unknown target and the current top both mean there is nothing to pop, so nothing is logged.
  if (it == stack_.end() || it + 1 == stack_.end())
    return {};
  // Copied before the erase, lowest screen first. From A, B, C, D with target B, this holds C and
  // D; only D, the old top, takes part in the transition.
  std::vector<std::shared_ptr<ViewController>> popped(it + 1, stack_.end());
  auto from = stack_.back();
  stack_.erase(it + 1, stack_.end());
  // The target decides the name, so popToViewController called with the root also logs
  // "popToRoot".
  operations_.push_back({target == stack_.front().get() ? "popToRoot" : "popTo", animated});
  transition(from, topViewController(), animated);
  for (auto& p : popped)
    disown(p.get());
  return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(
    bool animated) {
  // front() on an empty vector is undefined.
  if (stack_.empty())
    return {};
  return popToViewController(stack_.front().get(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> vcs,
                                              bool animated) {
  auto from = topViewController();
  std::vector<std::shared_ptr<ViewController>> accepted;
  for (auto& vc : vcs) {
    if (!vc || vc.get() == this)
      continue;
    // Screens already in this stack have a parent too, so they must be told apart from those
    // belonging elsewhere. From A, B, a request for A, C, C gives A, C: the repeat is skipped and
    // B is disowned at the end.
    bool ours = std::find(stack_.begin(), stack_.end(), vc) != stack_.end();
    if (vc->parentPtr() && !ours)
      continue;
    if (std::find(accepted.begin(), accepted.end(), vc) != accepted.end())
      continue;
    accepted.push_back(vc);
  }
  // Keeps removed screens alive until the transition is over and they can be disowned.
  auto old = stack_;
  stack_ = accepted;
  for (auto& vc : stack_)
    adopt(vc.get());
  operations_.push_back({"set", animated});
  transition(from, topViewController(), animated);
  for (auto& vc : old) {
    if (std::find(stack_.begin(), stack_.end(), vc) == stack_.end())
      disown(vc.get());
  }
}

bool NavigationController::backButtonTapped() {
  internal::fingerOnBar();  // a finger on the bar: outside the menu, after any held touch
  auto top = topViewController();
  // With only the root left, the screen is not even asked.
  if (!top || stack_.size() <= 1)
    return false;
  if (!top->navigationShouldPopOnBackButton())
    return false;
  return popViewControllerAnimated(true) != nullptr;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool) {
  // Stored as well, because updateBar sets the bar's hidden state from it again when it shows a
  // screen.
  barHidden_ = hidden;
  bar_->setHidden(hidden);
}

}  // namespace ui
