/*
 * Shows one line of text in a label that fills the cell; the cell cannot be selected and has a
 * clear background. The label gets its size only through setFrame.
 */
#include "chat/kit/QuilMessageTimeCell.h"

#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"

QuilMessageTimeCell::QuilMessageTimeCell(Style style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)),
      titleLabel(std::make_shared<ui::Label>()) {
  selectionStyle = SelectionStyle::None;
  setBackgroundColor(ui::Color::clearColor());
  titleLabel->setTextAlignment(ui::TextAlignment::Center);
  titleLabel->setFont(ui::Font::systemFontOfSize(kTitleFontSize));
  // fromHex gives an optional, so a colour string it cannot parse falls back to plain grey.
  titleLabel->setTextColor(ui::Color::fromHex(kTitleColor).value_or(ui::Color::grayColor()));
  titleLabel->setBackgroundColor(ui::Color::clearColor());
  contentView()->addSubview(titleLabel);
}

QuilMessageTimeCell::~QuilMessageTimeCell() = default;

void QuilMessageTimeCell::setTitle(const std::string& title) {
  title_ = title;
  titleLabel->setText(title);
}

void QuilMessageTimeCell::setFrame(const ui::Rect& f) {
  ui::TableViewCell::setFrame(f);
  // The origin is 0, 0 because the label lives in the content view, while f is in the coordinates
  // of the cell's parent.
  titleLabel->setFrame(ui::Rect{0, 0, f.width(), f.height()});
}
