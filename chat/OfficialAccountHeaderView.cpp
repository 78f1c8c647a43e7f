/*
 * Keeps one centred label the size of the header: setTitle stores and shows the text, and setFrame
 * resizes the label with the header.
 */
#include "chat/OfficialAccountHeaderView.h"

#include "kit/Additions/ColorAdditions.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Label.h"

OfficialAccountHeaderView::OfficialAccountHeaderView(const std::string& reuseIdentifier)
    : ui::TableViewHeaderFooterView(reuseIdentifier) {
  LabelCus = std::make_shared<ui::Label>(bounds());
  LabelCus->setTextAlignment(ui::TextAlignment::Center);
  // Falls back to black if the hex string yields no colour.
  LabelCus->setTextColor(
      ov::color::colorWithHexString(kTextColor).value_or(ui::Color::blackColor()));
  LabelCus->setFont(ui::Font::systemFontOfSize(kFontSize));
  addSubview(LabelCus);
}

void OfficialAccountHeaderView::setTitle(const std::string& text) {
  title = text;
  LabelCus->setText(text);
}

void OfficialAccountHeaderView::setFrame(const ui::Rect& f) {
  ui::TableViewHeaderFooterView::setFrame(f);
  // Bounds are read after the base class has taken the new frame.
  if (LabelCus)
    LabelCus->setFrame(bounds());
}
