#pragma once
// The view a screen lays over its content when a list is empty or a load
// failed: an icon, one line of text and, for most kinds, a retry button.
// Kinds of the fixed-text form: 0 no network, 1 empty list, 3 no class,
// 8 not loaded. The message form shows the caller's text and button title
// (kinds 0, 1, 2, 3, 8). Any other kind gives an empty clear view.
//
// Retry runs refreshBlock and then removes the view from its superview; with
// no block the tap does nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class TErrorView : public ui::View {
 public:
  static constexpr double kIconWidth = 115;
  static constexpr double kIconHeight = 118;

  // The fixed texts of the kind.
  TErrorView(const ui::Rect& frame, int32_t type);
  // The caller's message and button title.
  TErrorView(const ui::Rect& frame,
             int32_t type,
             const std::string& msg,
             const std::string& btnTitle);
  ~TErrorView() override;

  std::shared_ptr<ui::ImageView> bgImage;
  std::function<void()> refreshBlock;

  const std::string& noClassTitle() const { return noClassTitle_; }
  // Stores the text and shows it in the no-class label when there is one.
  void setNoClassTitle(const std::string& title);
  const std::string& noDataTitle() const { return noDataTitle_; }
  // Stores the text and shows it in the no-data label when there is one.
  void setNoDataTitle(const std::string& title);

  // The retry button of kinds 1 and 8; the text labels of kinds 3 and 1/8.
  std::shared_ptr<ui::Button> noDataButton() const { return noDataButton_.lock(); }
  std::shared_ptr<ui::Label> noClassDetailLabel() const { return noClassDetailLabel_.lock(); }
  std::shared_ptr<ui::Label> noDataDetailLabel() const { return noDataDetailLabel_.lock(); }
  std::shared_ptr<ui::ImageView> iconView() const { return icon_; }
  std::shared_ptr<ui::Label> textLabel() const { return label_; }

  // The target of every retry button.
  void reFreshAction();

 private:
  void initViewWith(const ui::Rect& frame, int32_t type);
  void initMessageView(const ui::Rect& frame,
                       int32_t type,
                       const std::string& msg,
                       const std::string& btnTitle);
  std::shared_ptr<ui::ImageView> addIcon(const std::string& image, double top);
  std::shared_ptr<ui::Label> addLabel(const std::string& text, double top, double height);
  void connect(const std::shared_ptr<ui::Button>& button);
  double defaultIconTop() const;
  double noClassIconTop() const;

  std::string noClassTitle_;
  std::string noDataTitle_;
  std::weak_ptr<ui::Button> noDataButton_;
  std::weak_ptr<ui::Label> noClassDetailLabel_;
  std::weak_ptr<ui::Label> noDataDetailLabel_;
  std::shared_ptr<ui::ImageView> icon_;
  std::shared_ptr<ui::Label> label_;
  std::shared_ptr<ui::Button> retry_;
};
