#pragma once
// The app's confirm dialog: a dimmed full-window cover, a white card with a
// title, a scrolling detail text and an optional icon, and a row of buttons
// ("取消" and "确定" unless the caller gives titles or a whole row). It adds
// itself to the key window on show and removes itself when a button is
// tapped; the cover swallows taps.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
class Layer;
class ScrollView;
}  // namespace ui

// The opening animation of the app's dialogs and pop-ups: a key-frame scale of
// the layer's "transform" over 0.4 s (0.01, 1.1, 0.9, 1 at 0.2, 0.5, 0.75, 1).
void addPopOpeningAnimation(ui::Layer& layer);
// Shows `popUp` over the whole key window (nothing without one), lays it out
// and plays the opening animation on `card` when there is one.
void showPopUpOnKeyWindow(const std::shared_ptr<ui::View>& popUp,
                          const std::shared_ptr<ui::View>& card);

class TMyPopAskView;
// Shows the confirm dialog with an empty title (any number of lines) over the
// centred `detail`; "确定" runs `confirm`, "取消" only closes it.
std::shared_ptr<TMyPopAskView> showDetailAsk(const std::string& detail,
                                             std::function<void()> confirm);

// The content of the dialog's card: icon, title and the detail text in a
// scroll view (at most kMaxScrollHeight high).
class TMyPopAskContainerView : public ui::View {
 public:
  static constexpr double kMaxScrollHeight = 220;

  TMyPopAskContainerView();
  void layoutSubviews() override;

  std::shared_ptr<ui::ScrollView> scrollView() const { return scrollView_.lock(); }
  std::shared_ptr<ui::ImageView> iconView() const { return iconView_.lock(); }
  std::shared_ptr<ui::Label> titleLable() const { return titleLable_.lock(); }
  std::shared_ptr<ui::Label> detailLabel() const { return detailLabel_.lock(); }

 private:
  std::weak_ptr<ui::ScrollView> scrollView_;
  std::weak_ptr<ui::ImageView> iconView_;
  std::weak_ptr<ui::Label> titleLable_;
  std::weak_ptr<ui::Label> detailLabel_;
};

class TMyPopAskView : public ui::View {
 public:
  static constexpr double kButtonHeight = 51;
  static constexpr double kButtonGap = 13;

  TMyPopAskView();
  explicit TMyPopAskView(const ui::Rect& frame);
  ~TMyPopAskView() override;

  std::shared_ptr<ui::Label> titleLable() const;
  std::shared_ptr<ui::Label> detailLabel() const;

  // The button row; built on first access ([left, right]) unless set.
  const std::vector<std::shared_ptr<ui::Button>>& btns();
  void setBtns(std::vector<std::shared_ptr<ui::Button>> buttons);

  // "取消" / "确定" when the stored title is not a legal string.
  std::string leftBtnTitle() const;
  void setLeftBtnTitle(const std::optional<std::string>& title) { leftBtnTitle_ = title; }
  std::string rightBtnTitle() const;
  void setRightBtnTitle(const std::optional<std::string>& title) { rightBtnTitle_ = title; }

  std::shared_ptr<ui::Image> iconImage() const { return iconImage_; }
  void setIconImage(std::shared_ptr<ui::Image> image);

  std::function<void()> cancleBlock;
  std::function<void()> confirmBlock;

  std::shared_ptr<ui::View> bg() const { return bg_.lock(); }
  std::shared_ptr<ui::Button> cover() const { return cover_.lock(); }
  std::shared_ptr<TMyPopAskContainerView> containerV() const { return containerV_.lock(); }

  // Sizes to the key window, adds itself to it, lays out and starts the
  // opening animation of the card. Without a key window nothing happens.
  void show();
  void hide();
  void cancelBtnClick();
  void confirmBtnClcik();

  void layoutSubviews() override;

 private:
  void build();
  void finish(const std::function<void()>& block);

  std::optional<std::string> leftBtnTitle_;
  std::optional<std::string> rightBtnTitle_;
  std::shared_ptr<ui::Image> iconImage_;
  std::vector<std::shared_ptr<ui::Button>> btns_;
  bool btnsBuilt_ = false;
  std::weak_ptr<ui::View> bg_;
  std::weak_ptr<ui::Button> cover_;
  std::weak_ptr<TMyPopAskContainerView> containerV_;
};

// A three-piece background (left, 58-point centre, right) for pop-ups that
// derive from it.
class TMyPopBackImageView : public ui::View {
 public:
  static constexpr double kCenterWidth = 58;
  static constexpr double kTail = 26.5;

  TMyPopBackImageView();
  explicit TMyPopBackImageView(const ui::Rect& frame);
  void layoutSubviews() override;

  std::shared_ptr<ui::ImageView> bgLeft() const { return bgLeft_.lock(); }
  std::shared_ptr<ui::ImageView> bgCenter() const { return bgCenter_.lock(); }
  std::shared_ptr<ui::ImageView> bgRight() const { return bgRight_.lock(); }
  std::shared_ptr<ui::ImageView> bgImageView() const { return bgImageView_.lock(); }

 private:
  void build();
  std::weak_ptr<ui::ImageView> bgLeft_, bgCenter_, bgRight_, bgImageView_;
};
