#pragma once
// The textbook header of the unit list: the cover in the book's colour with
// the title printed on it, the book name, the grade name and the "换课本"
// button, whose target the screen sets. It shows only what it is given.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
class Label;
}  // namespace ui

class SelectBookView : public ui::View {
 public:
  static constexpr double kCoverX = 29;
  static constexpr double kCoverY = 10;
  static constexpr double kCoverWidth = 98;
  static constexpr double kCoverHeight = 116;
  static constexpr const char* kChangeTitle = "换课本";

  explicit SelectBookView(const ui::Rect& frame);

  std::shared_ptr<ui::Button> btnImageBook;
  std::shared_ptr<ui::Label> labelType;
  std::shared_ptr<ui::Label> labelGrade;
  std::shared_ptr<ui::Button> btnChangeBook;
  std::shared_ptr<ui::ImageView> imageViewLine;
  // The header's full height, used when it slides.
  double cfHeight = 0;

  int64_t iGrade() const { return iGrade_; }
  // Grades 1 to 6 name the grade; any other keeps the grade label's text.
  void setIGrade(int64_t grade);
  const std::string& strColor() const { return strColor_; }
  // The cover of the colour word; blue for any other word.
  void setStrColor(const std::string& color);
  const std::string& strTitle() const { return strTitle_; }
  // The text printed on the cover.
  void setStrTitle(const std::string& title);

  void layoutSubviews() override;
  void setFrame(const ui::Rect& frame) override;

 private:
  int64_t iGrade_ = 0;
  std::string strColor_;
  std::string strTitle_;
};
