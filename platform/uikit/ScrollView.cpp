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

void ScrollView::setContentInset(const EdgeInsets& e) {
  if (e == contentInset_)
    return;
  contentInset_ = e;
  contentInsetChanged();
}

double ScrollView::rightOffsetX() const {
  return std::max(leftOffsetX(), contentSize_.width + contentInset_.right - frame().width());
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

namespace {
// At most this many steps in one drag or settling (a delegate that keeps
// moving the content cannot hold the finger forever).
constexpr int kMaxSteps = 100000;

// `next` no farther past [lo, hi] than `slack`, unless `from` already was.
double boundPast(double from, double next, double lo, double hi, double slack) {
  if (next < from)
    return std::max(next, std::min(from, lo - slack));
  if (next > from)
    return std::min(next, std::max(from, hi + slack));
  return next;
}

// A step of a settling view from `from` towards `to`: half the way, as the
// content slows down, the rest once within half a point.
double settleStep(double from, double to) {
  return std::abs(to - from) <= 0.5 ? to : from + (to - from) / 2;
}
}  // namespace

bool ScrollView::beginDragging() {
  if (!scrollEnabled || !isUserInteractionEnabled())
    return false;
  dragging_ = true;
  if (auto d = scrollDelegate_.lock())
    d->scrollViewWillBeginDragging(*this);
  return true;
}

void ScrollView::dragStep(double dx, double dy) {
  const Point off = contentOffset();
  const double slackX = bounces ? frame().width() : 0;
  const double slackY = bounces ? frame().height() : 0;
  setContentOffset({boundPast(off.x, off.x + dx, leftOffsetX(), rightOffsetX(), slackX),
                    boundPast(off.y, off.y + dy, topOffsetY(), endOffsetY(), slackY)});
}

void ScrollView::dragBy(double dx, double dy) {
  // Whole steps along the longer axis, the rest in the last one.
  const double longest = std::max(std::abs(dx), std::abs(dy));
  const double step = std::max(kDragStep, longest / kMaxSteps);
  double done = 0;
  while (done < longest) {
    const double next = std::min(longest, done + step);
    dragStep(dx * (next - done) / longest, dy * (next - done) / longest);
    done = next;
  }
}

Point ScrollView::restingOffset() const {
  const Point at = contentOffset();
  // A refreshing control keeps its edge pulled open by its height.
  const bool headerOpen = refreshHeader_ && refreshHeader_->isRefreshing();
  const bool footerOpen = refreshFooter_ && refreshFooter_->isRefreshing();
  const double top = topOffsetY() - (headerOpen ? RefreshControl::kHeight : 0);
  const double end = std::max(top, endOffsetY() + (footerOpen ? RefreshControl::kHeight : 0));
  Point rest{std::clamp(at.x, leftOffsetX(), rightOffsetX()), std::clamp(at.y, top, end)};
  // A paging view comes to rest on a whole page inside its content.
  if (pagingEnabled) {
    const Size page = bounds().size;
    auto settle = [](double offset, double pageLength, double contentLength) {
      if (pageLength <= 0)
        return offset;
      const double last = std::max(0.0, contentLength - pageLength);
      return std::clamp(std::round(offset / pageLength) * pageLength, 0.0, last);
    };
    rest = {settle(at.x, page.width, contentSize_.width),
            settle(at.y, page.height, contentSize_.height)};
  }
  return rest;
}

void ScrollView::endDragging(double dy, bool decelerate) {
  dragging_ = false;
  const bool settles = restingOffset() != contentOffset();
  if (auto d = scrollDelegate_.lock())
    d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate || settles);
  // Copies: a refresh action may remove or replace the controls.
  if (auto header = refreshHeader_; header && !header->isRefreshing() && header->pulledBy(*this, dy))
    header->beginRefreshing();
  if (auto footer = refreshFooter_; footer && !footer->isRefreshing() && footer->pulledBy(*this, dy))
    footer->beginRefreshing();
  if (!decelerate && restingOffset() == contentOffset())
    return;
  decelerating_ = true;
  if (auto d = scrollDelegate_.lock())
    d->scrollViewWillBeginDecelerating(*this);
  // The content glides to rest, the resting place taken anew at every step
  // (the delegate may change the inset on the way).
  for (int i = 0; i < kMaxSteps; ++i) {
    const Point at = contentOffset();
    const Point rest = restingOffset();
    if (at == rest)
      break;
    setContentOffset({settleStep(at.x, rest.x), settleStep(at.y, rest.y)});
    if (contentOffset() == at)
      break;  // the delegate holds it there
  }
  decelerating_ = false;
  if (auto d = scrollDelegate_.lock())
    d->scrollViewDidEndDecelerating(*this);
}

bool ScrollView::drag(double dx, double dy, bool decelerate) {
  auto keep = shared_from_this();
  if (!beginDragging())
    return false;
  dragBy(dx, dy);
  endDragging(dy, decelerate);
  return true;
}

bool ScrollView::dragToTop(double beyond) {
  return dragToEdge(true, beyond);
}

bool ScrollView::dragToEnd(double beyond) {
  return dragToEdge(false, beyond);
}

bool ScrollView::dragToEdge(bool top, double beyond) {
  auto keep = shared_from_this();
  if (!beginDragging())
    return false;
  const double sign = top ? -1 : 1;
  auto edge = [&] { return top ? topOffsetY() : endOffsetY(); };
  // How far the content stands past the edge (negative: short of it).
  auto past = [&] { return sign * (contentOffset().y - edge()); };
  for (int i = 0; i < kMaxSteps; ++i) {
    const double before = contentOffset().y;
    if (past() < 0) {
      dragStep(0, sign * std::min(kDragStep, -past()));
      if (contentOffset().y == before)
        break;  // the delegate holds the content where it is
      continue;
    }
    // At the edge: one more step shows whether the edge moves along with
    // the content (a delegate rewriting the inset as the offset changes).
    dragStep(0, sign * kDragStep);
    if (contentOffset().y == before || past() > 0)
      break;  // held at the edge, or past it: the edge is reached
  }
  if (const double more = beyond - std::max(0.0, past()); more > 0)
    dragBy(0, sign * more);
  endDragging(sign, false);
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
