#include "platform/uikit/TableViewCell.h"

#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"

namespace ui {

TableViewCell::TableViewCell(Style style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44)), style_(style), reuseIdentifier_(std::move(reuseIdentifier)) {
  contentView_ = std::make_shared<View>(bounds());
  addSubview(contentView_);
}

std::shared_ptr<Label> TableViewCell::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>(Rect(15, 0, frame().width() - 30, frame().height()));
    contentView_->addSubview(textLabel_);
  }
  return textLabel_;
}

std::shared_ptr<Label> TableViewCell::detailTextLabel() {
  if (style_ == Style::Default)
    return nullptr;
  if (!detailTextLabel_) {
    detailTextLabel_ = std::make_shared<Label>(Rect(15, 0, frame().width() - 30, frame().height()));
    detailTextLabel_->setFont(Font::systemFontOfSize(style_ == Style::Subtitle ? 12 : 17));
    contentView_->addSubview(detailTextLabel_);
  }
  return detailTextLabel_;
}

std::shared_ptr<ImageView> TableViewCell::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ImageView>();
    contentView_->addSubview(imageView_);
  }
  return imageView_;
}

void TableViewCell::setSelected(bool selected, bool) {
  selected_ = selected;
}

void TableViewCell::setHighlighted(bool highlighted, bool) {
  highlighted_ = highlighted;
}

void TableViewCell::setFrame(const Rect& f) {
  View::setFrame(f);
  if (contentView_)
    contentView_->setFrame(Rect(0, 0, f.width(), f.height()));
}

std::string TableViewCell::describeDetails() const {
  std::string s;
  if (selected_)
    s += " selected";
  return s;
}

TableViewHeaderFooterView::TableViewHeaderFooterView(std::string reuseIdentifier)
    : reuseIdentifier_(std::move(reuseIdentifier)) {
  contentView_ = std::make_shared<View>();
  addSubview(contentView_);
}

std::shared_ptr<Label> TableViewHeaderFooterView::textLabel() {
  if (!textLabel_) {
    textLabel_ = std::make_shared<Label>(Rect(15, 0, frame().width() - 30, frame().height()));
    contentView_->addSubview(textLabel_);
  }
  return textLabel_;
}

void TableViewHeaderFooterView::setFrame(const Rect& f) {
  View::setFrame(f);
  if (contentView_)
    contentView_->setFrame(Rect(0, 0, f.width(), f.height()));
}

}  // namespace ui
