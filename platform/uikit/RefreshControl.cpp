/*
 * Runs the refresh cycle of a scroll view's header and footer controls. ScrollView asks pulledBy
 * when a drag ends and then calls beginRefreshing, which runs the action synchronously;
 * endRefreshing clears the flag and springs the offset back through the subclass. The subclasses
 * supply the edge and the direction.
 */
#include "platform/uikit/RefreshControl.h"

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/internal/Quote.h"

namespace ui {

RefreshControl::RefreshControl(std::function<void()> action,
                               const char* idleText,
                               const char* refreshingText)
    : refreshingBlock(std::move(action)), idleText_(idleText), refreshingText_(refreshingText) {}

ScrollView* RefreshControl::scrollView() const {
  return dynamic_cast<ScrollView*>(superview().get());
}

void RefreshControl::beginRefreshing() {
  if (refreshing_)
    return;
  // Set before the action runs, so a nested beginRefreshing returns at once and an endRefreshing
  // inside the action sticks.
  refreshing_ = true;
  auto keep = shared_from_this();
  if (refreshingBlock) {
    auto action = refreshingBlock;  // the action may replace or remove the control
    action();
  }
}

void RefreshControl::endRefreshing() {
  refreshing_ = false;
  if (auto* sv = scrollView())
    springBack(*sv);
}

std::string RefreshControl::describeDetails() const {
  return " text=" + internal::quote(refreshing_ ? refreshingText_ : idleText_) +
         (refreshing_ ? " refreshing" : "");
}

bool RefreshHeader::pulledBy(const ScrollView& sv, double dy) const {
  // With a top inset of 64 the top offset is -64, so the drag must leave the offset at -118 or
  // less.
  return dy < 0 && sv.contentOffset().y <= sv.topOffsetY() - kHeight;
}

void RefreshHeader::place(const ScrollView& sv) {
  setFrame(Rect(0, -kHeight, sv.frame().width(), kHeight));
}

void RefreshHeader::springBack(ScrollView& sv) const {
  const double top = sv.topOffsetY();
  if (sv.contentOffset().y < top)
    sv.setContentOffset(Point{sv.contentOffset().x, top});
}

bool RefreshFooter::pulledBy(const ScrollView& sv, double dy) const {
  // endOffsetY is never less than the top offset, so with short content the pull is measured from
  // the top.
  return dy > 0 && sv.contentOffset().y >= sv.endOffsetY() + kHeight;
}

void RefreshFooter::place(const ScrollView& sv) {
  setFrame(Rect(0, sv.contentSize().height + sv.contentInset().bottom, sv.frame().width(),
                kHeight));
}

void RefreshFooter::springBack(ScrollView& sv) const {
  const double last = sv.endOffsetY();
  if (sv.contentOffset().y > last)
    sv.setContentOffset(Point{sv.contentOffset().x, last});
}

}  // namespace ui
