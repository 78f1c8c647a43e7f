#pragma once
// A scroll view: content size, offset (the bounds origin), insets and flags.
// Offsets set in code are applied as given (no clamping), as the platform does.

#include <memory>

#include "platform/uikit/View.h"

namespace ui {

class ScrollView;
class RefreshHeader;
class RefreshFooter;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  virtual void scrollViewDidEndDraggingWillDecelerate(ScrollView&, bool /*decelerate*/) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  virtual void scrollViewDidScrollToTop(ScrollView&) {}
  // The subview that zooming scales (null: the view does not zoom).
  virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
  virtual void scrollViewDidZoom(ScrollView&) {}
};

enum class ScrollViewIndicatorStyle { Default, Black, White };
enum class ScrollViewKeyboardDismissMode { None, OnDrag, Interactive };

class ScrollView : public View {
 public:
  ScrollView();
  explicit ScrollView(const Rect& frame);

  Size contentSize() const { return contentSize_; }
  virtual void setContentSize(Size s);
  void setFrame(const Rect& f) override;
  Point contentOffset() const { return bounds().origin; }
  // Moves the offset and tells the delegate scrollViewDidScroll. Animated
  // changes apply at once; scrollViewDidEndScrollingAnimation follows after
  // kScrollAnimationDuration on the clock.
  void setContentOffset(Point p, bool animated = false);
  static constexpr double kScrollAnimationDuration = 0.3;
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(const EdgeInsets& e);
  EdgeInsets scrollIndicatorInsets;
  // The vertical offsets at the top of the content and at its end (the end
  // at the bottom of the view; the top when the content is shorter), and the
  // horizontal ones at its left and right.
  double topOffsetY() const { return -contentInset_.top; }
  double endOffsetY() const;
  double leftOffsetX() const { return -contentInset_.left; }
  double rightOffsetX() const;
  // Scrolls the least amount that shows the rectangle (content coordinates).
  void scrollRectToVisible(const Rect& r, bool animated);

  std::weak_ptr<ScrollViewDelegate> scrollDelegate() const { return scrollDelegate_; }
  void setScrollDelegate(std::weak_ptr<ScrollViewDelegate> d) { scrollDelegate_ = std::move(d); }

  bool pagingEnabled = false;
  bool bounces = true;
  bool alwaysBounceVertical = false;
  bool alwaysBounceHorizontal = false;
  bool showsHorizontalScrollIndicator = true;
  bool showsVerticalScrollIndicator = true;
  bool scrollEnabled = true;
  bool directionalLockEnabled = false;
  bool scrollsToTop = true;
  bool delaysContentTouches = true;
  ScrollViewIndicatorStyle indicatorStyle = ScrollViewIndicatorStyle::Default;
  ScrollViewKeyboardDismissMode keyboardDismissMode = ScrollViewKeyboardDismissMode::None;
  double minimumZoomScale = 1;
  double maximumZoomScale = 1;
  double zoomScale = 1;
  // Scales the delegate's zooming view to `scale` (clamped to the limits):
  // its frame size and the content size follow, then scrollViewDidZoom.
  // Animated changes apply at once, as scrolling does.
  void setZoomScale(double scale, bool animated = false);
  // Zooms so that the rectangle (in the zooming view's own coordinates) fills
  // the bounds as far as the limits allow, and scrolls to it.
  void zoomToRect(const Rect& r, bool animated);
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  // A user drag by (dx, dy) content points, as a finger moves the content:
  // willBeginDragging; the offset follows in steps of at most kDragStep
  // points, each one a scrollViewDidScroll (so a delegate that moves the
  // offset or rewrites the inset while scrolling sees every step); past the
  // top or the end the content follows only while `bounces`, and at most a
  // view's length. Then didEndDragging(decelerate), where decelerate is also
  // true when the view must settle; a refresh control the drag pulled begins
  // its refresh (RefreshControl.h); and the view settles:
  // willBeginDecelerating, steps back within [top, end] (the top raised by a
  // refreshing header's height, the end by a refreshing footer's; a paging
  // view onto a whole page), each half the way left until within half a
  // point, each with scrollViewDidScroll, and didEndDecelerating. False,
  // and nothing happens, when scrolling is off.
  static constexpr double kDragStep = 10;
  bool drag(double dx, double dy, bool decelerate = false);
  // One drag down to the top of the content (up to its end), the edge taken
  // as it stands along the way (a delegate may move it while scrolling),
  // then on past it by `beyond` points (a pull on a refresh control); the
  // view settles as after drag().
  bool dragToTop(double beyond = 0);
  bool dragToEnd(double beyond = 0);

  // The pull-down refresh header and pull-up load-more footer; null removes
  // one (ending its refresh). A new one replaces the one attached.
  std::shared_ptr<RefreshHeader> refreshHeader() const { return refreshHeader_; }
  void setRefreshHeader(std::shared_ptr<RefreshHeader> header);
  std::shared_ptr<RefreshFooter> refreshFooter() const { return refreshFooter_; }
  void setRefreshFooter(std::shared_ptr<RefreshFooter> footer);

  std::string describeDetails() const override;

 protected:
  // Subclasses react to a new offset (tables load the rows now visible) or
  // inset (tables pin their headers below it).
  virtual void contentOffsetChanged() {}
  virtual void contentInsetChanged() {}

 private:
  bool beginDragging();
  // One step of a finger: the offset moves by (dx, dy) from where it stands,
  // no farther past an edge than the rules allow.
  void dragStep(double dx, double dy);
  // Moves by (dx, dy) in steps of at most kDragStep.
  void dragBy(double dx, double dy);
  bool dragToEdge(bool top, double beyond);
  // The finger lifts after a drag whose vertical direction was `dy`.
  void endDragging(double dy, bool decelerate);
  // Where the view comes to rest from where it stands.
  Point restingOffset() const;

  Size contentSize_;
  EdgeInsets contentInset_;
  std::weak_ptr<ScrollViewDelegate> scrollDelegate_;
  std::shared_ptr<RefreshHeader> refreshHeader_;
  std::shared_ptr<RefreshFooter> refreshFooter_;
  bool dragging_ = false;
  bool decelerating_ = false;
};

}  // namespace ui
