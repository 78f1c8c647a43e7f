/*
 * Tracks whether a popover is up, where it points and which screen it holds, and passes the
 * matching appearance calls to that screen. Presenting adds a weak entry to a process-wide list,
 * and dismissal or destruction takes it out. The lookups read that list and return strong pointers
 * to popovers that are alive and visible.
 */
#include "platform/uikit/PopoverController.h"

#include <algorithm>

#include "platform/uikit/View.h"
#include "platform/uikit/ViewController.h"

namespace ui {

namespace {
std::vector<std::weak_ptr<PopoverController>>& shown() {
  // Never destroyed, so a popover destroyed during process exit can still reach the list.
  static auto* list = new std::vector<std::weak_ptr<PopoverController>>();
  return *list;
}

void forget(const PopoverController* p) {
  std::erase_if(shown(), [p](const std::weak_ptr<PopoverController>& w) {
    auto s = w.lock();
    // Expired entries go too. That is how the destructor's call works: by then the popover's own
    // weak entry no longer locks.
    return !s || s.get() == p;
  });
}
}  // namespace

PopoverController::PopoverController(std::shared_ptr<ViewController> content)
    : content_(std::move(content)) {}

PopoverController::~PopoverController() {
  forget(this);
}

void PopoverController::presentPopoverFromRect(const Rect& rect,
                                               const std::shared_ptr<View>& view,
                                               uint32_t arrowDirections,
                                               bool animated) {
  rect_ = rect;
  view_ = view;
  arrows_ = arrowDirections;
  animated_ = animated;
  // Presenting again while visible just updates the target; the content does not appear twice or
  // get listed twice.
  if (visible_)
    return;
  visible_ = true;
  // Needs a shared_ptr owner, or the entry is empty and the popover is never found.
  shown().push_back(weak_from_this());
  if (content_) {
    content_->view();
    content_->beginAppearanceTransition(true, animated);
    content_->endAppearanceTransition();
  }
}

void PopoverController::dismissPopoverAnimated(bool animated) {
  if (!visible_)
    return;
  visible_ = false;
  forget(this);
  if (content_) {
    content_->beginAppearanceTransition(false, animated);
    content_->endAppearanceTransition();
  }
}

std::vector<std::shared_ptr<PopoverController>> PopoverController::visiblePopovers() {
  std::vector<std::shared_ptr<PopoverController>> out;
  for (const auto& w : shown())
    if (auto p = w.lock(); p && p->visible_)
      out.push_back(std::move(p));
  return out;
}

std::shared_ptr<PopoverController> PopoverController::showing(const ViewController* content) {
  for (auto& p : visiblePopovers())
    if (p->content_.get() == content)
      return p;
  return nullptr;
}

void PopoverController::resetForTesting() {
  // The popovers keep their visible flag, so one still up must be dismissed before presenting
  // lists it again.
  shown().clear();
}

}  // namespace ui
