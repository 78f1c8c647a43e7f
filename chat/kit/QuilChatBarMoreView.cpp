/*
 * Builds a panel of tappable buttons for the chat toolbar and turns taps into delegate calls.
 * Built-in and added items both go through appendItem, which creates the button, stores it in
 * items_ and calls layoutItems. A tap looks up its button's current place in items_ and passes it
 * to itemTapped, which picks the delegate operation by the item's kind. The order of items_ is
 * therefore the order on screen as well as the index that callers and the delegate use, so a
 * change to the vector must be followed by a new layout.
 */
#include "chat/kit/QuilChatBarMoreView.h"

#include <algorithm>

#include "chat/kit/QuilUIResource.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Label.h"

std::shared_ptr<QuilChatBarMoreView> QuilChatBarMoreView::initWithFrame(const ui::Rect& frame,
                                                                        int type) {
  auto view = std::make_shared<QuilChatBarMoreView>(frame);
  view->type_ = type;
  view->addItem(ItemKind::Photo, "chatBar_colorMore_photo", "图片");
  view->addItem(ItemKind::Location, "chatBar_colorMore_location", "位置");
  view->addItem(ItemKind::TakePic, "chatBar_colorMore_camera", "相机");
  view->addItem(ItemKind::TakeVideo, "chatBar_colorMore_video", "视频");
  // Type 0 ends up with six items in two rows, another value with four items in one row.
  if (type == 0) {
    view->addItem(ItemKind::AudioCall, "chatBar_colorMore_audioCall", "语音通话");
    view->addItem(ItemKind::VideoCall, "chatBar_colorMore_videoCall", "视频通话");
  }
  return view;
}

QuilChatBarMoreView::QuilChatBarMoreView(const ui::Rect& frame) : ui::View(frame) {}

void QuilChatBarMoreView::addItem(ItemKind kind,
                                  const std::string& image,
                                  const std::string& title) {
  // One base name yields two images: "chatBar_colorMore_photo" for the normal state and
  // "chatBar_colorMore_photoSelected" while pressed.
  appendItem(kind, ui::Image::named(QuilUIResource::imageName(image)),
             ui::Image::named(QuilUIResource::imageName(image + "Selected")), title);
}

void QuilChatBarMoreView::appendItem(ItemKind kind,
                                     std::shared_ptr<ui::Image> image,
                                     std::shared_ptr<ui::Image> highlightedImage,
                                     const std::string& title) {
  Item item;
  item.kind = kind;
  item.button = std::make_shared<ui::Button>();
  item.button->setImage(std::move(image), ui::kControlStateNormal);
  item.button->setImage(std::move(highlightedImage), ui::kControlStateHighlighted);
  item.button->setTitle(title, ui::kControlStateNormal);
  // The panel owns its buttons, so a button's action never outlives it.
  ui::Button* key = item.button.get();
  // The action captures the button's address instead of an index, because removeItem shifts the
  // items behind the removed one. The pointer serves only for comparison; a shared_ptr captured
  // here would make the button own itself.
  item.button->addTarget(
      this,
      [this, key](ui::Control&) {
        // Holds the panel until the action ends, since the delegate may drop its last owner during
        // the call.
        auto keep = weak_from_this().lock();
        for (size_t i = 0; i < items_.size(); ++i)
          if (items_[i].button.get() == key) {
            // The delegate may add or remove items inside this call, so the loop must return
            // without touching items_ again.
            itemTapped(static_cast<int64_t>(i));
            return;
          }
      },
      ui::kControlEventTouchUpInside);
  item.button->setTitleColor(ui::Color::darkGrayColor(), ui::kControlStateNormal);
  item.button->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
  // Must come before the move below, which leaves item.button empty.
  addSubview(item.button);
  items_.push_back(std::move(item));
  layoutItems();
}

void QuilChatBarMoreView::insertItem(std::shared_ptr<ui::Image> image,
                                     std::shared_ptr<ui::Image> highlightedImage,
                                     const std::string& title) {
  appendItem(ItemKind::Added, std::move(image), std::move(highlightedImage), title);
}

void QuilChatBarMoreView::updateItem(int64_t index,
                                     std::shared_ptr<ui::Image> image,
                                     std::shared_ptr<ui::Image> highlightedImage,
                                     const std::string& title) {
  if (index < 0 || index >= static_cast<int64_t>(items_.size()))
    return;
  // The kind stays as it was, so a built-in item with a new image and title still calls its own
  // delegate operation. Positions don't change, so no layout is needed.
  auto& item = items_[static_cast<size_t>(index)];
  item.button->setImage(std::move(image), ui::kControlStateNormal);
  item.button->setImage(std::move(highlightedImage), ui::kControlStateHighlighted);
  item.button->setTitle(title, ui::kControlStateNormal);
}

void QuilChatBarMoreView::removeItem(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(items_.size()))
    return;
  auto& item = items_[static_cast<size_t>(index)];
  // The button has to leave the view tree before erase drops the panel's pointer to it.
  item.button->removeFromSuperview();
  items_.erase(items_.begin() + index);
  layoutItems();
}

// Centres a 70-point button across its cell, 5 points below the top of its row. With a width of
// 320 a cell is 80 wide, so item 5 is in column 1 of row 1, at x = 80 + 5 = 85 and y = 80 + 5 =
// 85. The panel's own height is then set from the row count, replacing the height it was created
// with.
void QuilChatBarMoreView::layoutItems() {
  const double cell = frame().width() / kColumns;
  for (size_t i = 0; i < items_.size(); ++i) {
    const double x = (i % kColumns) * cell;
    const double y = (i / kColumns) * kRowHeight;
    items_[i].button->setFrame(ui::Rect(x + (cell - kItemSide) / 2, y + 5, kItemSide, kItemSide));
  }
  // Room for every row.
  const size_t rows = std::max<size_t>(1, (items_.size() + kColumns - 1) / kColumns);
  ui::Rect f = frame();
  f.size.height = rows * kRowHeight;
  setFrame(f);
}

void QuilChatBarMoreView::itemTapped(int64_t index) {
  if (index < 0 || index >= static_cast<int64_t>(items_.size()))
    return;
  auto d = delegate.lock();
  if (!d)
    return;
  // Choosing by kind keeps built-in items right after removals have moved them; only added items
  // need the index.
  switch (items_[static_cast<size_t>(index)].kind) {
    case ItemKind::Photo:
      d->moreViewPhotoAction(*this);
      break;
    case ItemKind::Location:
      d->moreViewLocationAction(*this);
      break;
    case ItemKind::TakePic:
      d->moreViewTakePicAction(*this);
      break;
    case ItemKind::TakeVideo:
      d->moreViewTakeVideoAction(*this);
      break;
    case ItemKind::AudioCall:
      d->moreViewAudioCallAction(*this);
      break;
    case ItemKind::VideoCall:
      d->moreViewVideoCallAction(*this);
      break;
    case ItemKind::Added:
      d->moreView(*this, index);
      break;
  }
}
