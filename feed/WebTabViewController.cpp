/*
 * Ties a web page tab to the screen's life cycle and to the notifications its subclass names.
 * Loading the view subscribes and sizes the page, appearing and disappearing switch touches and
 * the navigation bar, and a matching notification ends in reloadPage() on the main thread.
 */
#include "feed/WebTabViewController.h"

#include "platform/dispatch/Queue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "web/PLNWebView.h"

WebTabViewController::~WebTabViewController() {
  unobserveAllNotifications();
}

void WebTabViewController::viewDidLoad() {
  BaseWebViewController::viewDidLoad();
  // The names come from a pure virtual method, so they cannot be asked for in this class's
  // constructor.
  for (const auto& name : tabNotifications())
    observeNotification(name);
  hiddenNavigetion();
  const ui::Rect screen = ui::Screen::main().bounds();
  // A screen 667 high leaves the page 623.
  webView->setFrame(ui::Rect(0, 0, screen.width(), screen.height() - kBottomInset));
  view()->setUserInteractionEnabled(false);
}

void WebTabViewController::viewWillAppear(bool animated) {
  BaseWebViewController::viewWillAppear(animated);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(true, animated);
}

void WebTabViewController::viewDidAppear(bool animated) {
  BaseWebViewController::viewDidAppear(animated);
  view()->setUserInteractionEnabled(true);
}

void WebTabViewController::viewWillDisappear(bool animated) {
  BaseWebViewController::viewWillDisappear(animated);
  view()->setUserInteractionEnabled(false);
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(false, animated);
}

void WebTabViewController::handleNotification(const ns::Notification& notification) {
  bool ours = false;
  for (const auto& name : tabNotifications())
    ours = ours || ov::isKindOf(notification, name);
  if (!ours)
    return;
  if (dispatch::RunLoop::main().isMainThread()) {
    reloadPage();
    return;
  }
  // The queued task holds only a weak pointer, so a tab destroyed before it runs is skipped; once
  // locked, the tab stays alive through the reload.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  dispatch::Queue::main().async([weak] {
    if (auto self = std::static_pointer_cast<WebTabViewController>(weak.lock()))
      self->reloadPage();
  });
}
