#pragma once
// The registration module's modal card over the key window: a dimming
// cover, the card picture, a content part (icon, title, scrolling detail,
// close button) and a row of buttons under it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
class ScrollView;
}  // namespace ui

// The card picture; always fills the card.
class OVRegisterPopBackImageView : public ui::View {
 public:
  OVRegisterPopBackImageView();
  void layoutSubviews() override;
  std::shared_ptr<ui::ImageView> bgView;
};

// Icon, title, scrolling detail and close button of a card.
class OVRegisterPopContainerView : public ui::View {
 public:
  static constexpr double kMaxDetailHeight = 150;

  explicit OVRegisterPopContainerView(const ui::Rect& frame = {});

  std::shared_ptr<ui::ScrollView> scrollView;
  std::shared_ptr<ui::ImageView> iconView;
  std::shared_ptr<ui::Label> titleLable;
  std::shared_ptr<ui::Label> detailLabel;
  std::shared_ptr<ui::Button> deleteBtn;

  bool showDeleteBtn() const { return showDeleteBtn_; }
  void setShowDeleteBtn(bool show);
  int64_t imgLocation = 0;

  void layoutSubviews() override;
  // Lays the parts out for the current width (see the .cpp).
  void setAContainerVFrame();

 private:
  bool showDeleteBtn_ = false;
};

class OVRegisterPopView : public ui::View {
 public:
  static constexpr double kButtonHeight = 41;

  explicit OVRegisterPopView(const ui::Rect& frame = {});

  std::shared_ptr<ui::Label> titleLable();
  std::shared_ptr<ui::Label> detailLabel();

  // The buttons in a row under the content; when none were set, made from
  // leftBtnTitle / rightBtnTitle (the right one alone with showDeleteBtn).
  std::vector<std::shared_ptr<ui::Button>>& btns();
  void setBtns(std::vector<std::shared_ptr<ui::Button>> buttons) { btns_ = std::move(buttons); }
  std::string rightBtnTitle;
  std::string leftBtnTitle;

  std::shared_ptr<ui::Image> iconImage() const { return iconImage_; }
  void setIconImage(std::shared_ptr<ui::Image> image);
  int64_t imgLocation() const { return imgLocation_; }
  void setImgLocation(int64_t location);
  bool showDeleteBtn() const { return showDeleteBtn_; }
  void setShowDeleteBtn(bool show);
  std::shared_ptr<ui::Button> deleteBtn;

  std::function<void()> cancleBlock;
  std::function<void()> confirmBlock;

  std::shared_ptr<OVRegisterPopBackImageView> bg;
  std::shared_ptr<ui::Button> cover;
  std::shared_ptr<OVRegisterPopContainerView> containerV;

  // Covers the key window and bounces the card in.
  void show();
  void hide();
  void cancelBtnClick();
  void confirmBtnClcik();

  void layoutSubviews() override;

 private:
  std::vector<std::shared_ptr<ui::Button>> btns_;
  std::shared_ptr<ui::Image> iconImage_;
  int64_t imgLocation_ = 0;
  bool showDeleteBtn_ = false;
};
