/*
 * Runs a screen controller's life: loading its view on demand, linking it to parents and
 * presenters, and moving it through the appearance states. Children and the presented controller
 * are held by shared_ptr, while links back up are raw pointers that the destructor and the removal
 * paths clear. Presentation is recorded on the outermost container, so a call from a nested child
 * acts on the whole container. Each appearance change is a begin call followed by an end call, and
 * both pass from a controller to its appearance children.
 */
#include "platform/uikit/ViewController.h"

#include <algorithm>

#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TabBarItem.h"
#include "platform/uikit/View.h"
#include "platform/uikit/Window.h"

namespace ui {

ViewController::ViewController() = default;

ViewController::~ViewController() {
  // Children, the presented controller and the view may outlive this object through other owners,
  // so their raw back links are cleared, but only where they still point here.
  for (auto& c : children_) {
    if (c->parent_ == this)
      c->parent_ = nullptr;
  }
  if (presented_ && presented_->presenting_ == this)
    presented_->presenting_ = nullptr;
  if (view_ && view_->owningViewController() == this)
    view_->setOwningViewController(nullptr);
}

std::shared_ptr<View> ViewController::view() {
  // The loading flag stops recursion: a loadView that calls view() gets the current pointer,
  // possibly null. A view assigned earlier through setView is returned as is, without loadView or
  // viewDidLoad.
  if (view_ || loading_)
    return view_;
  loading_ = true;
  loadView();
  // Covers a loadView override that sets no view.
  if (!view_)
    setView(std::make_shared<View>(Screen::main().bounds()));
  loading_ = false;
  viewDidLoad();
  return view_;
}

void ViewController::setView(std::shared_ptr<View> v) {
  // The old view may live on elsewhere, so it must stop naming this controller as its owner.
  if (view_ && view_->owningViewController() == this)
    view_->setOwningViewController(nullptr);
  view_ = std::move(v);
  if (view_)
    view_->setOwningViewController(this);
}

void ViewController::loadView() {
  setView(std::make_shared<View>(Screen::main().bounds()));
}

void ViewController::setTitle(const std::string& t) {
  title_ = t;
  navigationItem().setTitle(t);
}

NavigationItem& ViewController::navigationItem() {
  return *navigationItemPtr();
}

std::shared_ptr<NavigationItem> ViewController::navigationItemPtr() {
  if (!navigationItem_)
    navigationItem_ = std::make_shared<NavigationItem>();
  return navigationItem_;
}

std::shared_ptr<TabBarItem> ViewController::tabBarItem() {
  if (!tabBarItem_) {
    tabBarItem_ = std::make_shared<TabBarItem>();
    // The title is copied once, when the item is created; setTitle doesn't touch an existing item.
    tabBarItem_->title = title_;
  }
  return tabBarItem_;
}

std::shared_ptr<ViewController> ViewController::parentViewController() const {
  return parent_ ? parent_->weak_from_this().lock() : nullptr;
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child) {
  if (!child || child.get() == this || child->parent_ == this)
    return;
  if (child->parent_)
    child->removeFromParentViewController();
  // Runs before the link is made, so the hook still sees no parent. The matching didMove call
  // isn't made here.
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = this;
}

void ViewController::removeFromParentViewController() {
  ViewController* p = parent_;
  if (!p)
    return;
  // The parent's list may hold the last reference; without this one, the erase could destroy the
  // object before the lines below use it.
  auto keep = shared_from_this();
  auto& c = p->children_;
  c.erase(std::remove_if(c.begin(), c.end(), [&](const auto& x) { return x.get() == this; }),
          c.end());
  parent_ = nullptr;
  didMoveToParentViewController(nullptr);
}

// The search starts at the parent, so a navigation controller doesn't find itself; the nearest one
// wins.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (ViewController* p = parent_; p; p = p->parent_) {
    if (auto* nav = dynamic_cast<NavigationController*>(p)) {
      return std::static_pointer_cast<NavigationController>(nav->weak_from_this().lock());
    }
  }
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (ViewController* p = parent_; p; p = p->parent_) {
    if (auto* tab = dynamic_cast<TabBarController*>(p)) {
      return std::static_pointer_cast<TabBarController>(tab->weak_from_this().lock());
    }
  }
  return nullptr;
}

ViewController* ViewController::rootContainer() {
  ViewController* v = this;
  while (v->parent_)
    v = v->parent_;
  return v;
}

// Presenter links sit on the outermost container, so a child inside a presented container gets the
// container's presenter.
std::shared_ptr<ViewController> ViewController::presentingViewController() const {
  const ViewController* v = this;
  while (v->parent_)
    v = v->parent_;
  return v->presenting_ ? v->presenting_->weak_from_this().lock() : nullptr;
}

void ViewController::presentViewController(const std::shared_ptr<ViewController>& vc,
                                           bool animated,
                                           std::function<void()> completion) {
  // Refuses a controller that is already presented or sits inside a container.
  if (!vc || vc.get() == this || vc->presenting_ || vc->parent_)
    return;
  ViewController* host = rootContainer();
  if (host->presented_)
    return;
  // Linked before the view loads, so viewDidLoad can already see the presenter and
  // isBeingPresented().
  host->presented_ = vc;
  vc->presenting_ = host;
  vc->beingPresented_ = true;
  auto v = vc->view();
  v->setFrame(Screen::main().bounds());
  Window* w = host->view_ ? host->view_->window() : nullptr;
  if (w)
    w->addSubview(v);
  // OverFullScreen and Custom leave the host showing, so it gets no appearance calls. For the
  // other styles the order is host willDisappear, new willAppear, host didDisappear, new
  // didAppear.
  bool coversHost = vc->modalPresentationStyle != ModalPresentationStyle::OverFullScreen &&
                    vc->modalPresentationStyle != ModalPresentationStyle::Custom;
  if (host->isVisible()) {
    if (coversHost)
      host->beginAppearanceTransition(false, animated);
    vc->beginAppearanceTransition(true, animated);
    if (coversHost)
      host->endAppearanceTransition();
    vc->endAppearanceTransition();
  }
  vc->beingPresented_ = false;
  if (completion)
    completion();
}

void ViewController::dismissViewControllerAnimated(bool animated,
                                                   std::function<void()> completion) {
  ViewController* host = rootContainer();
  if (!host->presented_) {
    // Presents nothing but is itself presented, so the presenter is asked to dismiss it.
    if (host->presenting_)
      return host->presenting_->dismissViewControllerAnimated(animated, completion);
    if (completion)
      completion();
    return;
  }
  // This reference keeps the controller alive after the host lets go of it below.
  auto vc = host->presented_;
  // Anything the presented screen presents goes away with it.
  if (vc->presented_)
    vc->dismissViewControllerAnimated(false);
  // Read after the nested dismissal, which can make this controller visible again. If A presents B
  // and B presents C, both full screen, dismissing from A first removes C, B appears, and then B
  // disappears in turn.
  bool wasVisible = vc->isVisible();
  bool coversHost = vc->modalPresentationStyle != ModalPresentationStyle::OverFullScreen &&
                    vc->modalPresentationStyle != ModalPresentationStyle::Custom;
  if (wasVisible) {
    vc->beginAppearanceTransition(false, animated);
    if (coversHost)
      host->beginAppearanceTransition(true, animated);
  }
  if (auto v = vc->viewIfLoaded())
    v->removeFromSuperview();
  host->presented_.reset();
  vc->presenting_ = nullptr;
  if (wasVisible) {
    vc->endAppearanceTransition();
    if (coversHost)
      host->endAppearanceTransition();
  }
  if (completion)
    completion();
}

// Repeated calls in the same direction are ignored and not forwarded. The state changes before the
// hook runs, so isVisible() is already true inside viewWillAppear.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  // Holds the object in case a hook drops its last owner. Unlike shared_from_this, this doesn't
  // throw when no shared_ptr owns it.
  auto keep = weak_from_this().lock();
  lastAnimated_ = animated;
  if (appearing) {
    if (isVisible())
      return;
    // Loads the view first, so viewDidLoad comes before viewWillAppear.
    view();
    appearance_ = Appearance::Appearing;
    viewWillAppear(animated);
  } else {
    if (!isVisible())
      return;
    appearance_ = Appearance::Disappearing;
    viewWillDisappear(animated);
  }
  for (auto& c : appearanceChildren())
    c->beginAppearanceTransition(appearing, animated);
}

void ViewController::endAppearanceTransition() {
  auto keep = weak_from_this().lock();
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(lastAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(lastAnimated_);
  } else {
    // No transition is open, so neither this controller nor its children get a did call.
    return;
  }
  for (auto& c : appearanceChildren())
    c->endAppearanceTransition();
}

// Events pass to the view's superview, or to the parent controller when the view is missing or has
// no superview.
Responder* ViewController::nextResponder() const {
  if (view_ && view_->superviewPtr())
    return view_->superviewPtr();
  return parent_;
}

}  // namespace ui
