#pragma once
// The input bar at the bottom of a chat: a text input that grows with its
// content (36 to 150 points by default), a style button on the left that
// switches between typing and hold-to-talk, and a face and a more button on
// the right that open the emoji panel or the more panel below the bar. It
// follows the keyboard (will-change-frame) and hands what is typed, picked or
// recorded to its delegate, the chat screen.
//
// Geometry: the toolbar spans the bar (`toolbarView`) plus whatever shows
// below it (a panel or the keyboard's height); its bottom edge stays put and
// it grows upwards. The bar's items sit at its bottom as it grows.
//
// Modes, from the buttons' selected states (one at a time): typing (none),
// voice (style button: record button shown, input hidden and empty), emoji
// panel (face button) and more panel (more button). Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chat/kit/QuilFaceView.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class ImageView;
}  // namespace ui

class OVTextView;
class QuilRecordView;

// The chat screen's side of the toolbar. Only the height call is required;
// the others have empty bodies. The two send calls answer whether the
// delegate took the text: the toolbar clears its input only then.
class QXChatToolbarDelegate {
 public:
  virtual ~QXChatToolbarDelegate() = default;
  // The toolbar's new total height, after every change of the input height or
  // of what shows below the bar.
  virtual void chatToolbarDidChangeFrameToHeight(double toHeight) = 0;
  virtual void inputTextViewWillBeginEditing(ui::TextView& /*inputTextView*/) {}
  virtual void inputTextViewDidBeginEditing(ui::TextView& /*inputTextView*/) {}
  virtual bool didSendText(const std::string& /*text*/) { return false; }
  // A big emotion: its title with {"qx_emotion": the QuilEmotion}.
  virtual bool didSendTextWithExt(const std::string& /*text*/, const ns::Value& /*ext*/) {
    return false;
  }
  // Hold-to-talk, each with the recording overlay.
  virtual void didStartRecordingVoiceAction(const std::shared_ptr<ui::View>& /*recordView*/,
                                            const std::shared_ptr<ui::Button>& /*recordButton*/) {}
  virtual void didCancelRecordingVoiceAction(const std::shared_ptr<ui::View>& /*recordView*/) {}
  virtual void didFinishRecoingVoiceAction(const std::shared_ptr<ui::View>& /*recordView*/) {}
  virtual void didDragOutsideAction(const std::shared_ptr<ui::View>& /*recordView*/) {}
  virtual void didDragInsideAction(const std::shared_ptr<ui::View>& /*recordView*/) {}
};

// A button of the bar and the view it opens below the bar (none for the
// style button).
struct QuilChatToolbarItem {
  std::shared_ptr<ui::Button> button;
  std::shared_ptr<ui::View> view;
};

class QuilChatToolbar : public ui::View, public ui::TextViewDelegate, public QXFaceDelegate {
 public:
  static constexpr double kDefaultHorizontalPadding = 8;
  static constexpr double kDefaultVerticalPadding = 5;
  static constexpr double kDefaultInputViewMinHeight = 36;
  static constexpr double kDefaultInputViewMaxHeight = 150;
  static constexpr double kFaceViewHeight = 180;
  static constexpr double kMoreViewHeight = 80;
  static constexpr double kButtonAnimationDuration = 0.2;
  static constexpr const char* kEmoEventModule = "communi";
  static constexpr const char* kEmoEventLabel = "class_chat_emo";
  static constexpr const char* kEmotionExtKey = "qx_emotion";

  // Paddings 8 and 5, input heights 36 to 150, type 1 (a group).
  static std::shared_ptr<QuilChatToolbar> initWithFrame(const ui::Rect& frame);
  // `type`: 0 for a one-to-one chat, 1 for a group (chooses the more panel's items).
  static std::shared_ptr<QuilChatToolbar> initWithFrame(const ui::Rect& frame, int type);
  // A frame lower than the input's least height with its paddings is raised to it.
  static std::shared_ptr<QuilChatToolbar> initWithFrame(const ui::Rect& frame,
                                                        double horizontalPadding,
                                                        double verticalPadding,
                                                        double inputViewMinHeight,
                                                        double inputViewMaxHeight,
                                                        int type);
  // The bar height for the default paddings (46).
  static double defaultHeight();

  // Use initWithFrame; the toolbar must be owned by a shared_ptr.
  explicit QuilChatToolbar(const ui::Rect& frame);
  ~QuilChatToolbar() override;

  std::weak_ptr<QXChatToolbarDelegate> delegate() const { return delegate_; }
  // Also makes the delegate the more panel's delegate when it answers that panel.
  void setDelegate(std::weak_ptr<QXChatToolbarDelegate> delegate);

  int chatBarType() const { return chatBarType_; }
  double horizontalPadding() const { return horizontalPadding_; }
  double verticalPadding() const { return verticalPadding_; }
  double inputViewMinHeight() const { return inputViewMinHeight_; }
  double inputViewMaxHeight() const { return inputViewMaxHeight_; }

  std::shared_ptr<ui::View> toolbarView;
  std::shared_ptr<ui::ImageView> backgroundImageView;
  std::shared_ptr<ui::ImageView> toolbarBackgroundImageView;
  std::shared_ptr<OVTextView> inputTextView;
  std::shared_ptr<ui::Button> styleButton;
  std::shared_ptr<ui::Button> recordButton;
  std::shared_ptr<ui::Button> faceButton;
  std::shared_ptr<ui::Button> moreButton;

  // The laid-out items; the right-hand ones from the right edge inwards.
  const std::vector<QuilChatToolbarItem>& inputViewLeftItems() const { return leftItems_; }
  const std::vector<QuilChatToolbarItem>& inputViewRightItems() const { return rightItems_; }
  // Replace the items and lay the bar out again; null buttons are skipped.
  void setInputViewLeftItems(const std::vector<QuilChatToolbarItem>& items);
  void setInputViewRightItems(const std::vector<QuilChatToolbarItem>& items);

  // The panels and the recording overlay, made on first use.
  std::shared_ptr<ui::View> faceView();
  std::shared_ptr<ui::View> moreView();
  std::shared_ptr<ui::View> recordView();
  // A replacement panel goes to the item of the face (more) button.
  void setFaceView(const std::shared_ptr<ui::View>& view);
  void setMoreView(const std::shared_ptr<ui::View>& view);

  // The panel shown below the bar now (null: none).
  std::shared_ptr<ui::View> activityButtomView() const { return activityButtomView_; }
  // Whether the toolbar is taller than the bar (keyboard or panel below it).
  bool isShowButtomView() const { return isShowButtomView_; }
  double previousTextViewContentHeight() const { return previousTextViewContentHeight_; }

  // Ends editing (the input gives up the keyboard), deselects the right-hand
  // buttons and takes the panel away. Voice mode stays.
  bool endEditing(bool force) override;
  // Shows `view` (null: nothing) below the bar.
  void willShowBottomView(const std::shared_ptr<ui::View>& view);
  // Ends the recording overlay's touch and takes it off screen.
  void cancelTouchRecord();

  // Button actions.
  void styleButtonAction(ui::Button& sender);
  void faceButtonAction(ui::Button& sender);
  void moreButtonAction(ui::Button& sender);
  void recordButtonTouchDown();
  void recordButtonTouchUpOutside();
  void recordButtonTouchUpInside();
  void recordDragOutside();
  void recordDragInside();

  // The keyboard's will-change-frame notification.
  void chatKeyboardWillChangeFrame(const ns::Value& userInfo);

  // ui::TextViewDelegate (the input).
  bool textViewShouldBeginEditing(ui::TextView& textView) override;
  void textViewDidBeginEditing(ui::TextView& textView) override;
  void textViewDidEndEditing(ui::TextView& textView) override;
  bool textViewShouldChangeTextInRange(ui::TextView& textView,
                                       ui::Range range,
                                       const std::string& text) override;
  void textViewDidChange(ui::TextView& textView) override;

  // QXFaceDelegate (the emoji panel).
  void selectedFacialView(const std::string& str, bool isDelete) override;
  void sendFace() override;
  void sendFaceWithEmotion(const std::shared_ptr<QuilEmotion>& emotion) override;

  // How many UTF-16 units an emoji-panel delete removes before `caret` in
  // `text`: 0 at the start, 2 for a character of two units (a surrogate pair,
  // or an emoji with its presentation selector), else 1.
  static int64_t deleteLengthBeforeCaret(const std::string& text, int64_t caret);
  // The input's text with every inline emotion replaced by its name.
  std::string plainTextWithEmotionNames() const;

  void setFrame(const ui::Rect& f) override;

 private:
  void setupSubviews();
  // The input's content height for its frame, rounded up.
  double textViewContentHeight() const;
  void applyInputHeight();
  void willShowInputTextViewToHeight(double toHeight);
  void willShowBottomHeight(double bottomHeight);
  void showBottomView(const std::shared_ptr<ui::View>& view);
  void deselectAllExcept(const ui::Button* keep, bool left, bool right);
  void clearInput();
  std::shared_ptr<QXChatToolbarDelegate> liveDelegate() const { return delegate_.lock(); }

  std::weak_ptr<QXChatToolbarDelegate> delegate_;
  int chatBarType_ = 1;
  double horizontalPadding_ = kDefaultHorizontalPadding;
  double verticalPadding_ = kDefaultVerticalPadding;
  double inputViewMinHeight_ = kDefaultInputViewMinHeight;
  double inputViewMaxHeight_ = kDefaultInputViewMaxHeight;
  std::vector<QuilChatToolbarItem> leftItems_;
  std::vector<QuilChatToolbarItem> rightItems_;
  std::shared_ptr<ui::View> faceView_;
  std::shared_ptr<ui::View> moreView_;
  std::shared_ptr<ui::View> recordView_;
  std::shared_ptr<ui::View> activityButtomView_;
  bool isShowButtomView_ = false;
  double previousTextViewContentHeight_ = 0;
};
