/*
 * Ties a window's root view controller to its visibility. Swapping the root, showing the window
 * and hiding it each send paired begin/end appearance transitions, with no animation. Key status
 * is held by the shared Application, not here, while visibility combines visible_ with the view's
 * hidden flag.
 */
#include "platform/uikit/Window.h"

#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

Window::Window() : View(Screen::main().bounds()) {}

Window::Window(const Rect& frame) : View(frame) {}

Window::~Window() = default;

void Window::setRootViewController(const std::shared_ptr<ViewController>& vc) {
  if (vc == root_)
    return;
  auto old = root_;
  // Read once, so every begin below gets its matching end.
  bool visible = isVisible();
  if (visible && old)
    old->beginAppearanceTransition(false, false);
  if (old) {
    // viewIfLoaded avoids loading a view just to remove it; one since moved to another parent
    // stays there.
    if (auto ov = old->viewIfLoaded(); ov && ov->superviewPtr() == this)
      ov->removeFromSuperview();
  }
  root_ = vc;
  if (vc) {
    auto v = vc->view();
    v->setFrame(bounds());
    insertSubviewAtIndex(v, 0);
  }
  if (visible && vc)
    vc->beginAppearanceTransition(true, false);
  if (visible && old)
    old->endAppearanceTransition();
  if (visible && vc)
    vc->endAppearanceTransition();
}

void Window::makeKeyAndVisible() {
  // Needs a shared_ptr already owning the window, so not callable during construction.
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  Application::shared().addWindow(self);
  Application::shared().setKeyWindow(self);
  View::setHidden(false);
  if (!visible_) {
    visible_ = true;
    if (root_) {
      root_->beginAppearanceTransition(true, false);
      root_->endAppearanceTransition();
    }
  }
}

void Window::makeKeyWindow() {
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  Application::shared().addWindow(self);
  Application::shared().setKeyWindow(self);
}

bool Window::isKeyWindow() const {
  return Application::shared().keyWindow().get() == this;
}

void Window::setHidden(bool h) {
  // Must be read before View::setHidden changes the flag it depends on; repeating the same value
  // then sends no transitions.
  bool wasVisible = isVisible();
  View::setHidden(h);
  if (!visible_ || !root_)
    return;
  if (wasVisible && h) {
    root_->beginAppearanceTransition(false, false);
    root_->endAppearanceTransition();
  } else if (!wasVisible && !h) {
    root_->beginAppearanceTransition(true, false);
    root_->endAppearanceTransition();
  }
}

std::string Window::describeDetails() const {
  std::string s;
  if (isKeyWindow())
    s += " key";
  // The cast drops fractions: a key window at level 2000.5 gives " key level=2000".
  if (windowLevel() != kWindowLevelNormal)
    s += " level=" + std::to_string(static_cast<int>(windowLevel()));
  return s;
}

}  // namespace ui
