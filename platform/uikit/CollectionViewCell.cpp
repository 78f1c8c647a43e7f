/*
 * Keeps a content view filling the cell: it is created at the cell's size and resized on every
 * setFrame, origin at 0,0.
 */
#include "platform/uikit/CollectionViewCell.h"

namespace ui {

CollectionViewCell::CollectionViewCell(const Rect& frame) : CollectionReusableView(frame) {
  contentView_ = std::make_shared<View>(Rect({0, 0}, frame.size));
  addSubview(contentView_);
}

void CollectionViewCell::setFrame(const Rect& f) {
  View::setFrame(f);
  if (contentView_)
    contentView_->setFrame(Rect({0, 0}, f.size));
}

}  // namespace ui
