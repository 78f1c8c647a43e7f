#pragma once
// The grade drop-down of the textbook selection: six grade rows under an
// empty 48-point top (the owner's grade bar lies over it), one row marked as
// the current grade, each tap reported through blockIGrade, even a tap on the
// row already marked.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui

class BookSelectDropView : public ui::View {
 public:
  // The height the owner gives the drop-down; the rows take 48 + 6 x 49 of it.
  static constexpr double kHeight = 343;
  static constexpr double kRowTop = 48;
  static constexpr double kRowHeight = 48;
  static constexpr double kCheckSide = 20;

  explicit BookSelectDropView(const ui::Rect& frame);

  int64_t iCurrentGrade() const { return iCurrentGrade_; }
  // Marks the row of that grade (selected, opaque check, white title) and
  // unmarks the others; a value outside 1 to 6 marks none.
  void setICurrentGrade(int64_t grade);
  // Told the tapped grade.
  std::function<void(int64_t grade)> blockIGrade;
  // The action of the grade rows: marks the row's grade (its tag) and reports it.
  void actionGrade(const ui::View& sender);

  void layoutSubviews() override;
  // Lays the rows out again for the new width.
  void setFrame(const ui::Rect& frame) override;

  std::shared_ptr<ui::ImageView> imageViewBg;
  // Grade rows 1 to 6 (tag = grade), their check marks and the lines under them.
  std::shared_ptr<ui::Button> btn1, btn2, btn3, btn4, btn5, btn6;
  std::shared_ptr<ui::ImageView> imageRight1, imageRight2, imageRight3, imageRight4, imageRight5,
      imageRight6;
  std::shared_ptr<ui::View> viewLine1, viewLine2, viewLine3, viewLine4, viewLine5, viewLine6;

  // The rows, checks and lines in grade order.
  std::array<ui::Button*, 6> rows() const;
  std::array<ui::ImageView*, 6> checks() const;
  std::array<ui::View*, 6> lines() const;

 private:
  int64_t iCurrentGrade_ = 0;
};
