#pragma once
// A configurable pop-up: a dark cover over the whole key window and a white
// card with a title, a detail text that scrolls beyond a maximum height, and
// a row of buttons. The layout follows the insets, margins and heights below,
// which subclasses change.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class Label;
class ScrollView;
}  // namespace ui

// Title over detail; the detail moves into a scroll view when both together
// are higher than maxHeight.
class OVPopBaseContainerView : public ui::View {
 public:
  OVPopBaseContainerView();

  std::shared_ptr<ui::Label> titleLabel;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::ScrollView> scrollView;
  double margin = 0;
  double maxHeight = 0;
  double titleMargin = 0;

  void adjustFrame();
  // The label text's bounding size at the container's width less twice the
  // margin, each side rounded up.
  ui::Size sizeWithLabel(const ui::Label& label) const;
};

class OVPopBaseView : public ui::View {
 public:
  // Takes the key window's bounds (the screen's without a key window); the
  // given frame is ignored.
  OVPopBaseView();
  explicit OVPopBaseView(const ui::Rect& ignored);
  ~OVPopBaseView() override;

  std::shared_ptr<ui::Button> cover;
  std::shared_ptr<ui::View> backgroundView;
  std::shared_ptr<ui::View> contentView;
  std::shared_ptr<ui::Label> titleLabel() const;
  std::shared_ptr<ui::Label> detailLabel() const;

  // "取消" / "确定" while unset.
  std::string leftButtonText() const { return leftButtonText_.value_or("取消"); }
  void setLeftButtonText(const std::optional<std::string>& t) { leftButtonText_ = t; }
  std::string rightButtonText() const { return rightButtonText_.value_or("确定"); }
  void setRightButtonText(const std::optional<std::string>& t) { rightButtonText_ = t; }

  // Built on first use ([left, right]) while empty.
  const std::vector<std::shared_ptr<ui::Button>>& buttons();
  void setButtons(std::vector<std::shared_ptr<ui::Button>> buttons);

  std::function<void()> cancleBlock;
  std::function<void()> confirmBlock;

  double maxHeight = 350;
  ui::EdgeInsets contentViewInset{10, 10, 20, 10};
  double titleMargin = 0;
  // Left, right and bottom margins of the button row (the top is not used).
  ui::EdgeInsets buttonsInset{0, 20, 20, 20};
  double marginBrtweenButtons = 10;
  double buttonHeight = 40;

  // Lays out, adds the pop-up to the key window and plays the opening
  // animation on the card. Without a key window nothing happens.
  void show();
  virtual void adjustFrame();
  void cancelBtnClick();
  void confirmBtnClcik();

 protected:
  // Keeps the pop-up alive while a block runs, then removes it.
  void finish(const std::function<void()>& block);

 private:
  void build();

  std::optional<std::string> leftButtonText_;
  std::optional<std::string> rightButtonText_;
  std::vector<std::shared_ptr<ui::Button>> buttons_;
};
