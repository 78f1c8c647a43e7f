/*
 * Builds one row of the unit list and places its views for the current bounds. The constructor
 * creates the subviews and runs a first layout, and setFrame runs it again. The background is
 * added first, then the highlight image, then the title, so the pressed look lies over the grey
 * but under the text.
 */
#include "listening/GroupListenCell.h"

#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

GroupListenCell::GroupListenCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
  viewBg = std::make_shared<ui::View>();
  viewBg->setBackgroundColor(ui::Color::rgb255(247, 247, 247));
  contentView()->addSubview(viewBg);

  entryBackground = ui::Image::named("list_pressbg.png");
  if (entryBackground) entryBackground = entryBackground->stretchableImageWithLeftCapWidth(31, 31);
  imageViewHighlight = std::make_shared<ui::ImageView>();
  contentView()->addSubview(imageViewHighlight);

  labelTitle = std::make_shared<ui::Label>();
  labelTitle->setBackgroundColor(ui::Color::clearColor());
  labelTitle->setFont(ui::Font::systemFontOfSize(15));
  labelTitle->setTextColor(ui::Color::blackColor());
  labelTitle->setNumberOfLines(0);
  labelTitle->setText("Unit 1");
  contentView()->addSubview(labelTitle);

  imageArrow = std::make_shared<ui::ImageView>();
  imageArrow->setImage(ui::Image::named("list_right.png"));
  contentView()->addSubview(imageArrow);

  imageViewLine = std::make_shared<ui::ImageView>();
  imageViewLine->setBackgroundColor(ui::Color::rgb255(242, 242, 242));
  contentView()->addSubview(imageViewLine);
  layoutSubviews();
}

void GroupListenCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  const double w = bounds().width();
  const double h = bounds().height();
  // At a width of 320 the title ends at 288 and the arrow spans 292.5 to 300, which leaves 20 free
  // on the right.
  labelTitle->setFrame({15, 0, w - 47, h});
  imageArrow->setFrame({w - 20 - 7.5, (h - 17) / 2, 7.5, 17});
  // Reads the title's frame, so the title has to be placed first. On an iPad row 768 wide the
  // inset of 15 leaves 738 for the line.
  const double inset = ui::Screen::main().isPad() ? labelTitle->frame().x() : 0;
  imageViewLine->setFrame({inset, h - 1, w - 2 * inset, 1});
  viewBg->setFrame({inset, 0, w - 2 * inset, h});
  imageViewHighlight->setFrame({inset, (h - 1 - 57) / 2, w - 2 * inset, 57});
}

void GroupListenCell::setFrame(const ui::Rect& frame) {
  ui::TableViewCell::setFrame(frame);
  // imageViewLine is the last view the constructor makes, so once it is set the others exist and
  // layoutSubviews can use them.
  if (imageViewLine) layoutSubviews();
}

void GroupListenCell::setBHaveRead(bool read) {
  bHaveRead_ = read;
  labelTitle->setTextColor(read ? ui::Color::rgb255(0, 199, 214) : ui::Color::blackColor());
}

void GroupListenCell::setHighlighted(bool highlighted, bool animated) {
  imageViewHighlight->setImage(highlighted ? entryBackground : nullptr);
  ui::TableViewCell::setHighlighted(highlighted, animated);
}

std::string GroupListenCell::describeDetails() const {
  return ui::TableViewCell::describeDetails() + (bHaveRead_ ? " read" : "");
}
