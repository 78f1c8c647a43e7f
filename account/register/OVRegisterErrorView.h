#pragma once
// The registration module's network-error view: picture, "网络未连接，请稍后重试"
// and a "点击重试" button that runs the retry block and removes the view.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/uikit/View.h"

namespace ui {
class ImageView;
class Label;
}  // namespace ui
class OVRegisterBtn;

class OVRegisterErrorView : public ui::View {
 public:
  explicit OVRegisterErrorView(const ui::Rect& frame = {});

  // 1, or the key window's height / 480 when that height is above 1000.
  double multiple = 1;
  int64_t type() const { return type_; }
  void setType(int64_t type);
  std::function<void()> blockRefresh;

  std::shared_ptr<ui::ImageView> imageView();
  std::shared_ptr<ui::Label> label();
  std::shared_ptr<OVRegisterBtn> refreshBtn();

  // Runs blockRefresh and removes the view; nothing without a block.
  void refresh();
  void updateCoustomConstraints();

 private:
  int64_t type_ = 0;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::Label> label_;
  std::shared_ptr<OVRegisterBtn> refreshBtn_;
};
