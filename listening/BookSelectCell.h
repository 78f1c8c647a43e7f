#pragma once
// A row of the textbook list: the cover in the book's colour with its short
// name, the title (wrapping, pushing the lines below it down), the grade and
// the volume. Every value of the book is read as its "%@" text, so numbers
// and numeric text read alike and a missing value reads "(null)".

#include <memory>
#include <string>

#include "platform/foundation/Value.h"
#include "platform/uikit/TableViewCell.h"

namespace ui {
class Button;
class Image;
class ImageView;
class Label;
}  // namespace ui

class BookSelectCell : public ui::TableViewCell {
 public:
  static constexpr double kCoverX = 20;
  static constexpr double kCoverWidth = 98;
  static constexpr double kCoverHeight = 116;
  static constexpr double kLineHeight = 25;
  static constexpr double kTitleFontSize = 18;

  BookSelectCell(Style style, std::string reuseIdentifier);

  const ns::Value& dicInfo() const { return dicInfo_; }
  // Shows the book. A grade outside 1 to 6 or a term outside 0 to 2 leaves
  // its line empty, so a reused row never keeps the previous book's text.
  void setDicInfo(const ns::Value& book);
  void setHighlighted(bool highlighted, bool animated) override;
  void layoutSubviews() override;
  // Lays the row out again for its new size.
  void setFrame(const ui::Rect& frame) override;

  std::shared_ptr<ui::Button> btnBook;
  std::shared_ptr<ui::Label> label1;  // title
  std::shared_ptr<ui::Label> label2;  // grade name
  std::shared_ptr<ui::Label> label3;  // volume
  std::shared_ptr<ui::ImageView> imageViewLine;
  std::shared_ptr<ui::ImageView> imageViewHighlight;
  std::shared_ptr<ui::Image> entryBackground;

 private:
  // The title's frame by its text height (25 points at least) and the two
  // lines under it.
  void layoutLabels();

  ns::Value dicInfo_;
};
