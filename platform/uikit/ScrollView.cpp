#include "platform/uikit/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

ScrollView::ScrollView() = default;

ScrollView::ScrollView(const Rect& frame) : View(frame) {}

void ScrollView::setContentSize(Size s) {
  contentSize_ = s;
  if (refreshFooter_)
    refreshFooter_->place(*this);
}

double ScrollView::endOffsetY() const {
  return std::max(topOffsetY(), contentSize_.height + contentInset_.bottom - frame().height());
}

void ScrollView::setFrame(const Rect& f) {
  View::setFrame(f);
  if (refreshHeader_)
    refreshHeader_->place(*this);
  if (refreshFooter_)
    refreshFooter_->place(*this);
}

namespace {
// Swaps the control in `slot` for `next`: the old one ends its refresh and
// leaves, the new one joins the scroll view's subviews at its place.
template <class Control>
void attachControl(ScrollView& sv, std::shared_ptr<Control>& slot, std::shared_ptr<Control> next) {
  if (slot == next)
    return;
  if (auto old = std::move(slot)) {
    old->endRefreshing();
    old->removeFromSuperview();
  }
  slot = std::move(next);
  if (slot) {
    sv.addSubview(slot);
    slot->place(sv);
  }
}
}  // namespace

void ScrollView::setRefreshHeader(std::shared_ptr<RefreshHeader> header) {
  attachControl(*this, refreshHeader_, std::move(header));
}

void ScrollView::setRefreshFooter(std::shared_ptr<RefreshFooter> footer) {
  attachControl(*this, refreshFooter_, std::move(footer));
}

void ScrollView::setContentOffset(Point p, bool animated) {
  auto keep = shared_from_this();
  Rect b = bounds();
  bool moved = b.origin != p;
  b.origin = p;
  setBounds(b);
  contentOffsetChanged();
  auto d = scrollDelegate_.lock();
  if (d && moved)
    d->scrollViewDidScroll(*this);
  if (animated) {
    std::weak_ptr<View> weak = keep;
    dispatch::RunLoop::main().schedule(
        dispatch::Clock::now() + dispatch::seconds(kScrollAnimationDuration), [weak] {
          auto self = std::static_pointer_cast<ScrollView>(weak.lock());
          if (!self)
            return;
          if (auto dd = self->scrollDelegate_.lock())
            dd->scrollViewDidEndScrollingAnimation(*self);
        });
  }
}

void ScrollView::scrollRectToVisible(const Rect& r, bool animated) {
  Point off = contentOffset();
  Rect b = bounds();
  if (r.maxY() > off.y + b.height())
    off.y = r.maxY() - b.height();
  if (r.minY() < off.y)
    off.y = r.minY();
  if (r.maxX() > off.x + b.width())
    off.x = r.maxX() - b.width();
  if (r.minX() < off.x)
    off.x = r.minX();
  setContentOffset(off, animated);
}

bool ScrollView::drag(double dx, double dy, bool decelerate) {
  if (!scrollEnabled || !isUserInteractionEnabled())
    return false;
  auto keep = shared_from_this();
  dragging_ = true;
  if (auto d = scrollDelegate_.lock())
    d->scrollViewWillBeginDragging(*this);
  Point off = contentOffset();
  setContentOffset({off.x + dx, off.y + dy});
  dragging_ = false;
  if (auto d = scrollDelegate_.lock())
    d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
  // Copies: a refresh action may remove or replace the controls.
  if (auto header = refreshHeader_; header && !header->isRefreshing() && header->pulledBy(*this, dy))
    header->beginRefreshing();
  if (auto footer = refreshFooter_; footer && !footer->isRefreshing() && footer->pulledBy(*this, dy))
    footer->beginRefreshing();
  if (decelerate) {
    decelerating_ = true;
    if (auto d = scrollDelegate_.lock())
      d->scrollViewWillBeginDecelerating(*this);
    // A paging view comes to rest on a whole page inside its content: a drag
    // past the last page bounces back to it.
    if (pagingEnabled) {
      const Size page = bounds().size;
      const Size content = contentSize();
      auto settle = [](double at, double pageLength, double contentLength) {
        if (pageLength <= 0)
          return at;
        const double last = std::max(0.0, contentLength - pageLength);
        return std::clamp(std::round(at / pageLength) * pageLength, 0.0, last);
      };
      const Point at = contentOffset();
      setContentOffset({settle(at.x, page.width, content.width),
                        settle(at.y, page.height, content.height)});
    }
    decelerating_ = false;
    if (auto d = scrollDelegate_.lock())
      d->scrollViewDidEndDecelerating(*this);
  }
  return true;
}

std::string ScrollView::describeDetails() const {
  Point o = contentOffset();
  if (o == Point{0, 0})
    return {};
  return " offset=(" + TextMeasurer::formatNumber(o.x) + "," + TextMeasurer::formatNumber(o.y) +
         ")";
}

void ScrollView::setZoomScale(double scale, bool /*animated*/) {
  scale = std::clamp(scale, minimumZoomScale, std::max(minimumZoomScale, maximumZoomScale));
  auto delegate = scrollDelegate_.lock();
  auto zoomed = delegate ? delegate->viewForZoomingInScrollView(*this) : nullptr;
  if (!zoomed || zoomScale <= 0) {
    zoomScale = scale;
    return;
  }
  Rect f = zoomed->frame();
  double factor = scale / zoomScale;
  f.size = Size{f.width() * factor, f.height() * factor};
  zoomed->setFrame(f);
  zoomScale = scale;
  setContentSize(f.size);
  delegate->scrollViewDidZoom(*this);
}

void ScrollView::zoomToRect(const Rect& r, bool animated) {
  if (r.width() <= 0 || r.height() <= 0)
    return;
  double target = zoomScale * std::min(bounds().width() / r.width(), bounds().height() / r.height());
  double before = zoomScale;
  setZoomScale(target, animated);
  double factor = zoomScale / before;
  setContentOffset(Point{r.origin.x * factor - contentInset().left,
                         r.origin.y * factor - contentInset().top},
                   animated);
}

}  // namespace ui
