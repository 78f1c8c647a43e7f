#pragma once
// The pull-down refresh header and the pull-up load-more footer of a scroll
// view: one kind for every list. A control is attached with the scroll view's
// setRefreshHeader / setRefreshFooter (null removes it) and lies in the content
// just outside it: the header above the top, the footer below the content.
//
// A drag that ends with the control pulled fully into view begins refreshing:
// the header when the drag went down to at least its height above the top,
// the footer when the drag went up to at least its height past the end.
// Beginning sets the refreshing flag and runs the action once; a control that
// is refreshing ignores further pulls until endRefreshing. While it
// refreshes, the scroll view comes to rest with the control showing past its
// edge; ending (or removal) lets the view spring back to the edge.

#include <functional>
#include <string>

#include "platform/uikit/View.h"

namespace ui {

class ScrollView;

class RefreshControl : public View {
 public:
  static constexpr double kHeight = 54;

  bool isRefreshing() const { return refreshing_; }
  // Refreshing on and the action run (nothing when already refreshing).
  void beginRefreshing();
  void endRefreshing();
  std::function<void()> refreshingBlock;

  // The scroll view the control is attached to (null when detached).
  ScrollView* scrollView() const;
  // Whether the scroll view, as a drag left it, pulls this control.
  virtual bool pulledBy(const ScrollView& sv, double dy) const = 0;
  // Moves the control to its place for the scroll view's content.
  virtual void place(const ScrollView& sv) = 0;

  std::string describeDetails() const override;

 protected:
  RefreshControl(std::function<void()> action, const char* idleText, const char* refreshingText);
  // Brings a scroll view pulled past this control's edge back to it.
  virtual void springBack(ScrollView& sv) const = 0;

 private:
  const char* idleText_;
  const char* refreshingText_;
  bool refreshing_ = false;
};

class RefreshHeader : public RefreshControl {
 public:
  static constexpr const char* kIdleText = "下拉刷新";
  static constexpr const char* kRefreshingText = "正在刷新...";
  explicit RefreshHeader(std::function<void()> action = nullptr)
      : RefreshControl(std::move(action), kIdleText, kRefreshingText) {}
  bool pulledBy(const ScrollView& sv, double dy) const override;
  void place(const ScrollView& sv) override;

 protected:
  void springBack(ScrollView& sv) const override;
};

class RefreshFooter : public RefreshControl {
 public:
  static constexpr const char* kIdleText = "上拉加载更多";
  static constexpr const char* kRefreshingText = "正在加载...";
  explicit RefreshFooter(std::function<void()> action = nullptr)
      : RefreshControl(std::move(action), kIdleText, kRefreshingText) {}
  bool pulledBy(const ScrollView& sv, double dy) const override;
  void place(const ScrollView& sv) override;

 protected:
  void springBack(ScrollView& sv) const override;
};

}  // namespace ui
