#pragma once
// The more panel below the chat toolbar: a grid of items (a button with an
// image and a title), four to a row, 80 points per row. Built for a chat
// type: a group (1) starts with photo, location, camera and video; a
// one-to-one chat (0) adds audio and video calls. The chat screen can add,
// rename and remove items; a tap on a built-in item calls its own delegate
// operation, a tap on an added one reports the item's place in the panel.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class Image;
}  // namespace ui

class QuilChatBarMoreView;

class QuilChatBarMoreViewDelegate {
 public:
  virtual ~QuilChatBarMoreViewDelegate() = default;
  virtual void moreViewPhotoAction(QuilChatBarMoreView& /*moreView*/) {}
  virtual void moreViewTakePicAction(QuilChatBarMoreView& /*moreView*/) {}
  virtual void moreViewTakeVideoAction(QuilChatBarMoreView& /*moreView*/) {}
  virtual void moreViewLocationAction(QuilChatBarMoreView& /*moreView*/) {}
  virtual void moreViewAudioCallAction(QuilChatBarMoreView& /*moreView*/) {}
  virtual void moreViewVideoCallAction(QuilChatBarMoreView& /*moreView*/) {}
  // An added item, by its place in the panel.
  virtual void moreView(QuilChatBarMoreView& /*moreView*/, int64_t /*didItemInMoreViewAtIndex*/) {}
};

class QuilChatBarMoreView : public ui::View {
 public:
  enum class ItemKind { Photo, Location, TakePic, TakeVideo, AudioCall, VideoCall, Added };

  static constexpr int kColumns = 4;
  static constexpr double kRowHeight = 80;
  static constexpr double kItemSide = 70;

  struct Item {
    ItemKind kind = ItemKind::Added;
    std::shared_ptr<ui::Button> button;
  };

  // `type`: 0 for a one-to-one chat, 1 for a group.
  static std::shared_ptr<QuilChatBarMoreView> initWithFrame(const ui::Rect& frame, int type);
  // Use initWithFrame; the panel must be owned by a shared_ptr.
  explicit QuilChatBarMoreView(const ui::Rect& frame);

  std::weak_ptr<QuilChatBarMoreViewDelegate> delegate;
  int type() const { return type_; }
  const std::vector<Item>& items() const { return items_; }

  // Appends an item that reports its place when tapped.
  void insertItem(std::shared_ptr<ui::Image> image,
                  std::shared_ptr<ui::Image> highlightedImage,
                  const std::string& title);
  // New images and title for the item at `index` (ignored out of range).
  void updateItem(int64_t index,
                  std::shared_ptr<ui::Image> image,
                  std::shared_ptr<ui::Image> highlightedImage,
                  const std::string& title);
  // Removes the item at `index` (ignored out of range); the rest close up.
  void removeItem(int64_t index);

  // A tap on the item at `index`.
  void itemTapped(int64_t index);

 private:
  void addItem(ItemKind kind, const std::string& image, const std::string& title);
  void appendItem(ItemKind kind,
                  std::shared_ptr<ui::Image> image,
                  std::shared_ptr<ui::Image> highlightedImage,
                  const std::string& title);
  void layoutItems();

  int type_ = 1;
  std::vector<Item> items_;
};
