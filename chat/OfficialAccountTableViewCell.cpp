/*
 * Draws feed articles in two layouts that share the same subviews. The factory picks the layout
 * from the row number and sets isTop once, when a cell is created; setArticleModel then chooses
 * the placeholder by it and layoutSubviews the frames. The constructor only builds the view tree,
 * with no frames. Later size changes arrive through setFrame, which lays the cell out again.
 */
#include "chat/OfficialAccountTableViewCell.h"

#include "kit/Additions/ColorAdditions.h"
#include "kit/OfficialAccountArticleModel.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace {

using ov::color::hex;

}  // namespace

OfficialAccountTableViewCell::OfficialAccountTableViewCell(Style style,
                                                           const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {
  contentViewCus = std::make_shared<ui::View>();
  contentViewCus->setBackgroundColor(ui::Color::whiteColor());
  contentView()->addSubview(contentViewCus);
  imageViewCus = std::make_shared<ui::ImageView>();
  contentViewCus->addSubview(imageViewCus);
  mask = std::make_shared<ui::ImageView>(ui::Image::named(kMaskImage));
  contentViewCus->addSubview(mask);
  labelCus = std::make_shared<ui::Label>();
  contentViewCus->addSubview(labelCus);
  separatorLine = std::make_shared<ui::View>();
  separatorLine->setBackgroundColor(hex("dcdcdc"));
  contentViewCus->addSubview(separatorLine);
  setBackgroundColor(ui::Color::clearColor());

  // The selection colour sits in an inner view, so the highlight covers only the inset panel and
  // the side margins stay clear.
  selectedBackgroundView = std::make_shared<ui::View>();
  selectedBackgroundView->setBackgroundColor(ui::Color::clearColor());
  backGroungViewCus = std::make_shared<ui::View>();
  backGroungViewCus->setBackgroundColor(ui::Color::lightGrayColor());
  selectedBackgroundView->addSubview(backGroungViewCus);
}

std::shared_ptr<OfficialAccountTableViewCell>
OfficialAccountTableViewCell::OfficialAccountTableViewCellWithTableView(ui::TableView& table,
                                                                        const ui::IndexPath& ip) {
  const bool top = ip.row == 0;
  // Each layout has its own reuse identifier, so a reused cell already has the right isTop, font
  // and text colour and can be returned as it is.
  const char* identifier = top ? kTopIdentifier : kOtherIdentifier;
  auto cell = std::dynamic_pointer_cast<OfficialAccountTableViewCell>(
      table.dequeueReusableCellWithIdentifier(identifier));
  if (cell)
    return cell;
  cell = std::make_shared<OfficialAccountTableViewCell>(Style::Value1, identifier);
  if (top) {
    cell->isTop = true;
    cell->labelCus->setTextColor(ui::Color::whiteColor());
    cell->labelCus->setFont(ui::Font::systemFontOfSize(20));
  } else {
    cell->labelCus->setTextColor(hex("333333"));
    cell->labelCus->setFont(ui::Font::systemFontOfSize(17));
  }
  // Needed because isTop is set after construction and decides the frames.
  cell->layoutSubviews();
  return cell;
}

void OfficialAccountTableViewCell::setArticleModel(
    std::shared_ptr<OfficialAccountArticleModel> article) {
  articleModel = std::move(article);
  if (!articleModel)
    return;
  // A missing picture address or title is passed on as an empty string.
  svc::ImageDownloader::shared().setImageWithURL(
      imageViewCus, articleModel->imgUrl.value_or(""),
      ui::Image::named(isTop ? kCardPlaceholder : kRowPlaceholder));
  labelCus->setText(articleModel->articleTitle.value_or(""));
}

void OfficialAccountTableViewCell::setFrame(const ui::Rect& f) {
  ui::TableViewCell::setFrame(f);
  // Frames follow the row's size at once: nothing else lays cells out.
  if (contentViewCus)
    layoutSubviews();
}

void OfficialAccountTableViewCell::layoutSubviews() {
  ui::TableViewCell::layoutSubviews();
  const ui::Rect b = bounds();
  // At a width of 375 the panel starts at 15 and is 345 wide; the selection view gets the same
  // frame so that it matches the panel.
  const ui::Rect panel{kPanelInset, 0, b.width() - 2 * kPanelInset, b.height()};
  contentViewCus->setFrame(panel);
  backGroungViewCus->setFrame(panel);
  const double w = panel.width(), h = panel.height();
  if (isTop) {
    imageViewCus->setFrame({0, 0, w, h});
    mask->setFrame({0, 0, w, h});
    // The title sits over the picture's lower edge: in a panel 160 high it spans 130 to 150,
    // leaving 10 points below. The separator gets an empty frame, as a card shows none.
    labelCus->setFrame({10, h - 30, w - 20, 20});
    separatorLine->setFrame({});
  } else {
    imageViewCus->setFrame({10, 7, 45, 45});
    mask->setFrame({});
    // The text starts at 65, 10 points after the picture, and ends 10 points before the panel's
    // edge: 345 wide gives 270 for the title. The mask is emptied because only the card uses it.
    labelCus->setFrame({65, 0, w - 75, h});
    separatorLine->setFrame({10, h - 1, w - 20, 1});
  }
}
