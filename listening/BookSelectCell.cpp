/*
 * Builds one textbook row and fills it from a book value. The constructor creates the subviews
 * once with placeholder content, and setDicInfo then swaps in the content of each book the row is
 * reused for. The title wraps, so its measured height decides where the grade and volume lines go;
 * a new title and a new row size therefore both run layoutLabels.
 */
#include "listening/BookSelectCell.h"

#include <algorithm>

#include "kit/Additions/StringAdditions.h"
#include "listening/ListeningCommon.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

std::shared_ptr<ui::Label> makeLabel(double fontSize, const ui::Color& color) {
  auto label = std::make_shared<ui::Label>();
  label->setFont(ui::Font::systemFontOfSize(fontSize));
  label->setTextColor(color);
  label->setBackgroundColor(ui::Color::clearColor());
  return label;
}

}  // namespace

BookSelectCell::BookSelectCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  entryBackground = ui::Image::named("list_pressbg");
  // The 17-point caps keep the picture's edges unstretched at any row size. If the image is
  // missing, the pointer stays null and a pressed row shows no picture.
  if (entryBackground) entryBackground = entryBackground->stretchableImageWithLeftCapWidth(17, 17);
  imageViewHighlight = std::make_shared<ui::ImageView>();
  contentView()->addSubview(imageViewHighlight);

  btnBook = std::make_shared<ui::Button>();
  // The button only draws a title over a background image; with interaction off, a tap on the
  // cover selects the row.
  btnBook->setUserInteractionEnabled(false);
  btnBook->adjustsImageWhenHighlighted = false;
  // The bottom inset leaves 116 - 75 = 41 points at the top of the cover for the short name.
  btnBook->contentEdgeInsets = {0, 0, 75, 0};
  btnBook->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
  btnBook->setBackgroundImage(ui::Image::named("book3.png"), ui::kControlStateNormal);
  contentView()->addSubview(btnBook);

  label1 = makeLabel(kTitleFontSize, ui::Color::blackColor());
  label1->setNumberOfLines(0);
  label2 = makeLabel(18, ui::Color::blackColor());
  label2->setText(listening::gradeName(3));
  label3 = makeLabel(16, ui::Color::grayColor());
  label3->setText(listening::termName(1));
  contentView()->addSubview(label1);
  contentView()->addSubview(label2);
  contentView()->addSubview(label3);

  imageViewLine = std::make_shared<ui::ImageView>();
  imageViewLine->setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  contentView()->addSubview(imageViewLine);
}

void BookSelectCell::layoutLabels() {
  const double left = kCoverX + kCoverWidth + 10;
  const double width = bounds().width() - left;
  // The height limit of 10000 leaves the text room to wrap to its full height. In a row 320 wide
  // the labels start at 128 and are 192 wide; a title 44 points high puts the grade at y 54 and
  // the volume at y 79.
  const double textHeight =
      ov::str::qdSizeWithFont(label1->text(), ui::Font::systemFontOfSize(kTitleFontSize),
                              {width, 10000})
          .height;
  label1->setFrame({left, 10, width, std::max(kLineHeight, textHeight)});
  label2->setFrame({left, label1->frame().maxY(), width, kLineHeight});
  label3->setFrame({left, label2->frame().maxY(), width, kLineHeight});
}

void BookSelectCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  const double w = bounds().width();
  const double h = bounds().height();
  // The cover is centred vertically: a row 140 high puts it at y 12.
  btnBook->setFrame({kCoverX, (h - kCoverHeight) / 2, kCoverWidth, kCoverHeight});
  layoutLabels();
  const double line = ui::Screen::main().isPad() ? 4 : 1;
  imageViewLine->setFrame({0, h - line, w, line});
  imageViewHighlight->setFrame({0, 5, w, h - 10});
}

void BookSelectCell::setFrame(const ui::Rect& frame) {
  ui::TableViewCell::setFrame(frame);
  // Runs the layout at once, so the subviews fit the new size when this returns.
  layoutSubviews();
}

void BookSelectCell::setDicInfo(const ns::Value& book) {
  dicInfo_ = book;
  auto text = [&book](const char* key) { return book[key].description(); };
  btnBook->setTitle(text("view_content"), ui::kControlStateNormal);
  label1->setText(text("cname"));
  // Has to follow the new title, whose height it measures. The other two lines have a fixed
  // height, so their texts can be set afterwards.
  layoutLabels();
  label2->setText(listening::gradeName(ns::Value(text("clazz_level")).integerValue()));
  label3->setText(listening::termName(ns::Value(text("term")).integerValue()));

  const auto cover = listening::coverForColor(text("color"));
  // A colour without a known cover falls back to book6.png with a blue title.
  btnBook->setBackgroundImage(ui::Image::named(cover ? cover->image : "book6.png"),
                              ui::kControlStateNormal);
  btnBook->setTitleColor(cover ? cover->titleColor : ui::Color::systemBlueColor(),
                         ui::kControlStateNormal);
}

void BookSelectCell::setHighlighted(bool highlighted, bool animated) {
  // A null image clears the picture when the press ends.
  imageViewHighlight->setImage(highlighted ? entryBackground : nullptr);
  ui::TableViewCell::setHighlighted(highlighted, animated);
}
