/*
 * Keeps one shared object that puts a floating button on the key window and opens the debug menu
 * when it is tapped. The button is found again by its tag instead of through a stored pointer,
 * which is also how the menu reveals it after closing. Web-page log lines are collected in memory
 * beside this.
 */
#include "kit/Debug/ORVALog.h"

#include <mutex>

#include "kit/Debug/ORVALogController.h"
#include "kit/Debug/OVNetworkObserver.h"
#include "kit/OVTools.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Window.h"

std::shared_ptr<ORVALog> ORVALog::shareorvalog() {
  static std::once_flag once;
  static std::shared_ptr<ORVALog>* shared = nullptr;
  std::call_once(once, [] {
    OVNetworkObserver::shared()->setEnabled(true);
    // The holder is allocated and not freed, so the object outlives static destruction at exit.
    shared = new std::shared_ptr<ORVALog>(std::make_shared<ORVALog>());
  });
  return *shared;
}

void ORVALog::setEnable(bool enable) {
  if (!enable)
    return;
  auto window = ui::Application::shared().keyWindow();
  if (!window)
    return;
  if (auto old = window->viewWithTag(kButtonTag))
    old->removeFromSuperview();
  auto button = std::make_shared<OVMoveButton>(ui::Rect(150, 70, 50, 50));
  // The weak reference works only because the object is owned by a shared_ptr, as shareorvalog()
  // arranges.
  button->delegate = weak_from_this();
  button->setTag(kButtonTag);
  button->setTitle("log", ui::kControlStateNormal);
  button->setBackgroundColor(ui::Color::redColor().withAlpha(0.5));
  window->addSubview(button);
  window->bringSubviewToFront(button.get());
}

void ORVALog::moveAction(OVMoveButton&) {
  auto panel = std::make_shared<ORVALogController>();
  auto nav = std::make_shared<ui::NavigationController>(panel);
  auto presenter = OVTools::getPresentedViewController();
  if (!presenter)
    return;
  // The button is hidden in the completion callback, so it stays available when there is no
  // presenter.
  presenter->presentViewController(nav, true, [] {
    if (auto window = ui::Application::shared().keyWindow()) {
      if (auto button = window->viewWithTag(kButtonTag))
        button->setHidden(true);
    }
  });
}

void ORVALog::addH5Logs(const std::string& text) {
  h5Logs_.push_back(OVSystemLogMessage::netMessageFromASLMessage(text));
}
