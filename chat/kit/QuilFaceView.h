#pragma once
// The emoji panel below the chat toolbar. Its face page shows the kit's faces
// (QuilEmoji) in pages of three rows by seven, the last place of each page
// being the delete key; a second tab, when big emotions are given, shows
// their thumbnails four by two. The bottom row holds the tabs and the send
// button. Every tap goes to the delegate (the toolbar).

#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace ui {
class Button;
class ScrollView;
}  // namespace ui

class QuilEmotion;

// Called by the emoji panel.
class QXFaceDelegate {
 public:
  virtual ~QXFaceDelegate() = default;
  // A face picked (its code), or the delete key (empty text, isDelete true).
  virtual void selectedFacialView(const std::string& str, bool isDelete) = 0;
  // The panel's send button.
  virtual void sendFace() = 0;
  // A big emotion picked.
  virtual void sendFaceWithEmotion(const std::shared_ptr<QuilEmotion>& emotion) = 0;
};

class QuilFaceView : public ui::View {
 public:
  static constexpr int kFaceRows = 3;
  static constexpr int kFaceColumns = 7;
  static constexpr int kEmotionRows = 2;
  static constexpr int kEmotionColumns = 4;
  static constexpr double kBottomBarHeight = 40;
  static constexpr double kSendButtonWidth = 60;
  static constexpr const char* kSendTitle = "发送";
  static constexpr const char* kDeleteImage = "faceDelete";
  static constexpr const char* kBigEmotionTabTitle = "大表情";

  explicit QuilFaceView(const ui::Rect& frame);

  std::weak_ptr<QXFaceDelegate> delegate;

  // The big emotions of the second tab (none: no second tab).
  void setBigEmotions(std::vector<std::shared_ptr<QuilEmotion>> emotions);
  const std::vector<std::shared_ptr<QuilEmotion>>& bigEmotions() const { return bigEmotions_; }
  // 0: the faces, 1: the big emotions.
  int selectedTab() const { return selectedTab_; }
  void selectTab(int tab);

  // What the panel's buttons do.
  void selectFace(const std::string& code);
  void deleteFace();
  void sendFace();
  void selectEmotion(const std::shared_ptr<QuilEmotion>& emotion);

  std::shared_ptr<ui::ScrollView> pageView;
  std::shared_ptr<ui::Button> sendButton;
  // The tab buttons, faces first.
  std::vector<std::shared_ptr<ui::Button>> tabButtons;

 private:
  void layoutPages();
  void layoutTabs();
  std::shared_ptr<ui::Button> button(const ui::Rect& frame,
                                     void (*action)(QuilFaceView&, int),
                                     int index);

  std::vector<std::shared_ptr<QuilEmotion>> bigEmotions_;
  int selectedTab_ = 0;
};
