#pragma once
// The table cell of one chat message. It is built for one message: its body
// kind (text, image, video, location, voice, file), its side (sent or
// received) and its card kind decide which subviews it makes, once; a later
// model only refills them. It holds a bubble (QuilBubbleView), an avatar,
// the send-failed button, an activity indicator and a read label, and for
// text messages the homework button and for received praise cards the
// praise button. Taps go to the delegate.
//
// The look values (sizes, margins, fonts, colours, bubble images) are
// class-wide: each class keeps them in the appearance store (appearance()),
// and a cell receives them through its setters once it joins a table, after
// it was built. Built cells therefore start with empty values, and the
// size and margin setters replace the constraints made at set-up.
//
// Build cells through initWithStyle() (or create<T>() for a subclass), which
// runs the virtual set-up after construction. QuilBaseMessageCell adds the
// name label and the side layouts; the chat screen uses that class.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/LinkDetector.h"
#include "platform/uikit/TableViewCell.h"

class QuilBubbleView;
class QuilMessageModel;
class QuilMessageCell;
class QuilMessageCellDelegate;

namespace ns {
class Value;
}

namespace ui {
class ActivityIndicatorView;
class Button;
class Image;
class ImageView;
class Label;
class LayoutConstraint;
class GestureRecognizer;
}  // namespace ui

// A cell that shows a message model. Subclasses that draw their own bubble
// answer isCustomBubbleView() with true for the models they draw; the cell
// then leaves the bubble's set-up, content and margin to the other hooks.
class IModelChatCell {
 public:
  virtual ~IModelChatCell() = default;
  virtual void setModel(const std::shared_ptr<QuilMessageModel>& model) = 0;

  virtual bool isCustomBubbleView(const QuilMessageModel& /*model*/) const { return false; }
  virtual void setCustomBubbleView(const std::shared_ptr<QuilMessageModel>& /*model*/) {}
  virtual void setCustomModel(const std::shared_ptr<QuilMessageModel>& /*model*/) {}
  virtual void updateCustomBubbleViewMargin(const ui::EdgeInsets& /*margin*/,
                                            const std::shared_ptr<QuilMessageModel>& /*model*/) {}
};

class QuilMessageCell : public ui::TableViewCell, public IModelChatCell {
 public:
  static constexpr const char* kAppearanceClass = "QuilMessageCell";
  // The index of no character (and of no link).
  static constexpr int64_t kNoIndex = std::numeric_limits<int64_t>::max();

  // The class-wide look values of a cell class (its appearance proxy).
  // Setting one records it for every cell of the class built afterwards;
  // reading answers the class's value, else its superclass's.
  class Appearance {
   public:
    explicit Appearance(std::string cls) : cls_(std::move(cls)) {}
    const std::string& className() const { return cls_; }

    void setStatusSize(double v);
    double statusSize() const;
    void setActivitySize(double v);
    double activitySize() const;
    void setBubbleMaxWidth(double v);
    double bubbleMaxWidth() const;
    void setLeftBubbleMargin(const ui::EdgeInsets& v);
    ui::EdgeInsets leftBubbleMargin() const;
    void setRightBubbleMargin(const ui::EdgeInsets& v);
    ui::EdgeInsets rightBubbleMargin() const;
    void setBubbleMargin(const ui::EdgeInsets& v);
    ui::EdgeInsets bubbleMargin() const;
    void setSendBubbleBackgroundImage(std::shared_ptr<ui::Image> v);
    std::shared_ptr<ui::Image> sendBubbleBackgroundImage() const;
    void setRecvBubbleBackgroundImage(std::shared_ptr<ui::Image> v);
    std::shared_ptr<ui::Image> recvBubbleBackgroundImage() const;
    void setSendCustomBubbleBackgroundImage(std::shared_ptr<ui::Image> v);
    std::shared_ptr<ui::Image> sendCustomBubbleBackgroundImage() const;
    void setRecvCustomBubbleBackgroundImage(std::shared_ptr<ui::Image> v);
    std::shared_ptr<ui::Image> recvCustomBubbleBackgroundImage() const;
    void setMessageTextFont(const ui::Font& v);
    std::optional<ui::Font> messageTextFont() const;
    void setMessageTextColor(const ui::Color& v);
    std::optional<ui::Color> messageTextColor() const;
    void setSendMessageTextColor(const ui::Color& v);
    std::optional<ui::Color> sendMessageTextColor() const;
    void setRecvMessageTextColor(const ui::Color& v);
    std::optional<ui::Color> recvMessageTextColor() const;
    void setMessageLocationFont(const ui::Font& v);
    std::optional<ui::Font> messageLocationFont() const;
    void setMessageLocationColor(const ui::Color& v);
    std::optional<ui::Color> messageLocationColor() const;
    void setSendMessageVoiceAnimationImages(std::vector<std::shared_ptr<ui::Image>> v);
    std::vector<std::shared_ptr<ui::Image>> sendMessageVoiceAnimationImages() const;
    void setRecvMessageVoiceAnimationImages(std::vector<std::shared_ptr<ui::Image>> v);
    std::vector<std::shared_ptr<ui::Image>> recvMessageVoiceAnimationImages() const;
    void setMessageVoiceDurationColor(const ui::Color& v);
    std::optional<ui::Color> messageVoiceDurationColor() const;
    void setMessageVoiceDurationFont(const ui::Font& v);
    std::optional<ui::Font> messageVoiceDurationFont() const;
    void setMessageFileNameFont(const ui::Font& v);
    std::optional<ui::Font> messageFileNameFont() const;
    void setMessageFileNameColor(const ui::Color& v);
    std::optional<ui::Color> messageFileNameColor() const;
    void setMessageFileSizeFont(const ui::Font& v);
    std::optional<ui::Font> messageFileSizeFont() const;
    void setMessageFileSizeColor(const ui::Color& v);
    std::optional<ui::Color> messageFileSizeColor() const;
    void setTipMessageTextColor(const ui::Color& v);
    std::optional<ui::Color> tipMessageTextColor() const;

   protected:
    std::string cls_;
  };
  // The appearance of QuilMessageCell (its defaults set on first use).
  static Appearance appearance();

  QuilMessageCell(Style style, const std::string& reuseIdentifier);
  ~QuilMessageCell() override;

  // A cell built for the model's body kind, side and card kind.
  static std::shared_ptr<QuilMessageCell> initWithStyle(
      Style style,
      const std::string& reuseIdentifier,
      const std::shared_ptr<QuilMessageModel>& model);
  template <class T>
  static std::shared_ptr<T> create(Style style,
                                   const std::string& reuseIdentifier,
                                   const std::shared_ptr<QuilMessageModel>& model) {
    auto cell = std::make_shared<T>(style, reuseIdentifier);
    static_cast<QuilMessageCell&>(*cell).initWithModel(model);
    return cell;
  }

  // The reuse identifier of a model's row ("QuilMessageCellSendText"...);
  // empty for a body kind other than the six.
  static std::string cellIdentifierWithModel(const QuilMessageModel& model);
  // The row height without the name row, cached in the model.
  static double cellHeightWithModel(QuilMessageModel& model);

  // Fills the subviews from the model.
  void setModel(const std::shared_ptr<QuilMessageModel>& model) override;
  const std::shared_ptr<QuilMessageModel>& model() const { return model_; }
  int32_t messageType() const { return messageType_; }

  std::weak_ptr<QuilMessageCellDelegate> delegate;

  // --- subviews ---
  const std::shared_ptr<ui::Button>& statusButton() const { return statusButton_; }
  const std::shared_ptr<QuilBubbleView>& bubbleView() const { return bubbleView_; }
  const std::shared_ptr<ui::Label>& hasRead() const { return hasRead_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& activity() const { return activity_; }
  const std::shared_ptr<ui::ImageView>& avatarView() const { return avatarView_; }
  const std::shared_ptr<ui::Label>& nameLabel() const { return nameLabel_; }
  // Made for received praise cards only.
  const std::shared_ptr<ui::Button>& praiseButton() const { return praiseButton_; }
  // Made for text messages only.
  const std::shared_ptr<ui::Button>& commonButton() const { return commonButton_; }
  const ui::LinkDetector& detector() const { return detector_; }
  // The link matches of the current text (plain text messages).
  const std::vector<ui::LinkMatch>& urlMatches() const { return urlMatches_; }

  // --- look values (from the appearance; see setters' notes) ---
  double statusSize() const { return statusSize_; }
  // Stores the size and replaces the status button's width record.
  void setStatusSize(double v);
  double activitySize() const { return activitySize_; }
  void setActivitySize(double v);
  double bubbleMaxWidth() const { return bubbleMaxWidth_; }
  // Stores the width and replaces the bubble's "width at most" record.
  virtual void setBubbleMaxWidth(double v);
  const ui::EdgeInsets& bubbleMargin() const { return bubbleMargin_; }
  // Takes the side's margin (right for sent, left for received) and passes
  // it to the bubble's layout.
  void setBubbleMargin(const ui::EdgeInsets& v);
  const ui::EdgeInsets& leftBubbleMargin() const { return leftBubbleMargin_; }
  void setLeftBubbleMargin(const ui::EdgeInsets& v) { leftBubbleMargin_ = v; }
  const ui::EdgeInsets& rightBubbleMargin() const { return rightBubbleMargin_; }
  void setRightBubbleMargin(const ui::EdgeInsets& v) { rightBubbleMargin_ = v; }
  const std::shared_ptr<ui::Image>& sendBubbleBackgroundImage() const { return sendBubbleBg_; }
  void setSendBubbleBackgroundImage(std::shared_ptr<ui::Image> v) { sendBubbleBg_ = std::move(v); }
  const std::shared_ptr<ui::Image>& recvBubbleBackgroundImage() const { return recvBubbleBg_; }
  void setRecvBubbleBackgroundImage(std::shared_ptr<ui::Image> v) { recvBubbleBg_ = std::move(v); }
  const std::shared_ptr<ui::Image>& sendCustomBubbleBackgroundImage() const {
    return sendCustomBubbleBg_;
  }
  void setSendCustomBubbleBackgroundImage(std::shared_ptr<ui::Image> v) {
    sendCustomBubbleBg_ = std::move(v);
  }
  const std::shared_ptr<ui::Image>& recvCustomBubbleBackgroundImage() const {
    return recvCustomBubbleBg_;
  }
  void setRecvCustomBubbleBackgroundImage(std::shared_ptr<ui::Image> v) {
    recvCustomBubbleBg_ = std::move(v);
  }
  const std::optional<ui::Font>& messageTextFont() const { return messageTextFont_; }
  void setMessageTextFont(const ui::Font& v) { messageTextFont_ = v; }
  const std::optional<ui::Color>& messageTextColor() const { return messageTextColor_; }
  void setMessageTextColor(const ui::Color& v) { messageTextColor_ = v; }
  const std::optional<ui::Color>& sendMessageTextColor() const { return sendMessageTextColor_; }
  void setSendMessageTextColor(const ui::Color& v) { sendMessageTextColor_ = v; }
  const std::optional<ui::Color>& recvMessageTextColor() const { return recvMessageTextColor_; }
  void setRecvMessageTextColor(const ui::Color& v) { recvMessageTextColor_ = v; }
  const std::optional<ui::Font>& messageLocationFont() const { return messageLocationFont_; }
  // The label setters below store the value and apply it to the bubble's
  // matching label when the bubble has one.
  void setMessageLocationFont(const ui::Font& v);
  const std::optional<ui::Color>& messageLocationColor() const { return messageLocationColor_; }
  void setMessageLocationColor(const ui::Color& v);
  const std::vector<std::shared_ptr<ui::Image>>& sendMessageVoiceAnimationImages() const {
    return sendVoiceImages_;
  }
  void setSendMessageVoiceAnimationImages(std::vector<std::shared_ptr<ui::Image>> v) {
    sendVoiceImages_ = std::move(v);
  }
  const std::vector<std::shared_ptr<ui::Image>>& recvMessageVoiceAnimationImages() const {
    return recvVoiceImages_;
  }
  void setRecvMessageVoiceAnimationImages(std::vector<std::shared_ptr<ui::Image>> v) {
    recvVoiceImages_ = std::move(v);
  }
  const std::optional<ui::Color>& messageVoiceDurationColor() const { return voiceDurationColor_; }
  void setMessageVoiceDurationColor(const ui::Color& v) { voiceDurationColor_ = v; }
  const std::optional<ui::Font>& messageVoiceDurationFont() const { return voiceDurationFont_; }
  void setMessageVoiceDurationFont(const ui::Font& v);
  const std::optional<ui::Font>& messageFileNameFont() const { return fileNameFont_; }
  void setMessageFileNameFont(const ui::Font& v);
  const std::optional<ui::Color>& messageFileNameColor() const { return fileNameColor_; }
  void setMessageFileNameColor(const ui::Color& v);
  const std::optional<ui::Font>& messageFileSizeFont() const { return fileSizeFont_; }
  void setMessageFileSizeFont(const ui::Font& v);
  const std::optional<ui::Color>& messageFileSizeColor() const { return fileSizeColor_; }
  void setMessageFileSizeColor(const ui::Color& v);
  const std::optional<ui::Color>& tipMessageTextColor() const { return tipMessageTextColor_; }
  void setTipMessageTextColor(const ui::Color& v);

  // The replaceable records.
  const std::shared_ptr<ui::LayoutConstraint>& statusWidthConstraint() const {
    return statusWidthConstraint_;
  }
  const std::shared_ptr<ui::LayoutConstraint>& activtiyWidthConstraint() const {
    return activityWidthConstraint_;
  }
  const std::shared_ptr<ui::LayoutConstraint>& hasReadWidthConstraint() const {
    return hasReadWidthConstraint_;
  }
  const std::shared_ptr<ui::LayoutConstraint>& bubbleMaxWidthConstraint() const {
    return bubbleMaxWidthConstraint_;
  }
  const std::shared_ptr<ui::LayoutConstraint>& bubbleViewConstraint() const {
    return bubbleViewConstraint_;
  }

  // The praise button's done state: disabled, grey, "已点赞".
  void setPraiseButtonDisenable();

  // --- taps and link hit testing ---
  // The bubble's tap (at a point in the bubble's text label), the avatar's
  // and the status button's; the recognisers and the button call these.
  void bubbleViewTapAction(ui::Point pointInTextLabel);
  void avatarViewTapAction();
  void statusAction();
  // The character index under a point of the text label (its own
  // coordinates), or kNoIndex.
  int64_t characterIndexAtPoint(ui::Point point) const;
  // Strictly inside: location < index < location + length.
  static bool isIndexInRange(int64_t index, ui::Range range);
  const std::shared_ptr<ui::GestureRecognizer>& bubbleTap() const { return bubbleTap_; }
  const std::shared_ptr<ui::GestureRecognizer>& avatarTap() const { return avatarTap_; }

  bool canBecomeFirstResponder() const override { return true; }

  // Receives the class's look values the first time it joins a view.
  void willMoveToSuperview(ui::View* newSuperview) override;
  // Runs the layout records of the content view.
  void layoutSubviews() override;

 protected:
  // The set-up after construction: the subviews for the model.
  virtual void initWithModel(const std::shared_ptr<QuilMessageModel>& model);
  // The class whose look values the cell receives.
  virtual std::string appearanceClassName() const { return kAppearanceClass; }
  // The height of `model` with the look values of `cls` (cached in the model).
  static double cellHeightWithModel(QuilMessageModel& model, const char* cls);
  // The same, with what a subclass's name row needs: the class's name
  // height and whether the row is a hint.
  struct RowHeight {
    double message = 0;
    double messageNameHeight = 0;
    bool hint = false;
  };
  static RowHeight rowHeight(QuilMessageModel& model, const char* cls);

  // Whether the subclass draws this model's bubble.
  bool isCustom(const QuilMessageModel& model) const;
  // The UI kind the cell was built for.
  const std::string& builtUiKind() const { return uiKind_; }
  bool builtForSender() const { return isSender_; }

  // Starts decoding the row's picture for its view's size, once the layout
  // has sized the view (layoutSubviews calls it last).
  void requestPicture();

  // Replaces the bubble's bottom pin (general: 10 above the content's bottom).
  void setBubbleBottomConstraint(std::shared_ptr<ui::LayoutConstraint> c);

  std::shared_ptr<ui::Label> nameLabel_;
  std::vector<ui::LinkMatch> urlMatches_;

 public:
  struct HeightStyle;

 private:
  struct HeightExt;
  static double messageHeight(QuilMessageModel& model,
                              const HeightStyle& style,
                              const HeightExt& ext);
  void setupSubviewsWithType(int32_t type,
                             bool isSender,
                             const std::shared_ptr<QuilMessageModel>& model);
  void setupConstraints();
  void initPraiseButton();
  void initCommonButton();
  void setButtonConstraint(const std::shared_ptr<ui::Button>& button,
                           double extraWidth,
                           std::vector<std::shared_ptr<ui::LayoutConstraint>>& records);
  void setPraiseButtonConstraint();
  void setCommonButtonConstraint();
  void fillText(const QuilMessageModel& model);
  void fillImage(const QuilMessageModel& model);
  void fillPicture(const std::shared_ptr<ui::ImageView>& view,
                   const std::shared_ptr<ui::Image>& first,
                   const std::shared_ptr<ui::Image>& second,
                   const QuilMessageModel& model);
  // Shows a picture: one of pixels at once, an encoded one decoded off the
  // main thread at the view's size (requestPicture), the placeholder meanwhile.
  void showPicture(const std::shared_ptr<ui::ImageView>& view,
                   const std::shared_ptr<ui::Image>& picture,
                   const std::string& failImageName);
  // The row's picture gave no pixels: the failure mark for a refused one; a
  // picture whose file is gone is looked for where the message has it now.
  void pictureUnavailable(const std::shared_ptr<ui::ImageView>& view, const ns::Error& error);
  void replaceRecord(std::shared_ptr<ui::LayoutConstraint>& slot,
                     std::shared_ptr<ui::LayoutConstraint> with);

  // The picture the row shows, decoded off the main thread at its view's
  // size; the view shows the placeholder until the first answer. Each model,
  // picture or decode gets a new generation, so a late answer for a row the
  // cell no longer shows, or for an earlier size, is dropped.
  struct PendingPicture {
    std::weak_ptr<ui::ImageView> view;
    std::shared_ptr<ui::Image> image;
    std::string failImageName;
    ui::Size requested;  // the size asked for, in points; zero before asking
    bool fellBack = false;  // the row looked for its picture elsewhere once
    bool inFlight = false;  // a decode is under way
    int shownWidth = 0;     // the pixels shown, once a decode answered
    int shownHeight = 0;
  };
  PendingPicture picture_;
  uint64_t pictureGeneration_ = 0;

  int32_t messageType_ = 0;
  bool isSender_ = false;
  std::string uiKind_;
  bool appearanceApplied_ = false;
  std::shared_ptr<QuilMessageModel> model_;

  std::shared_ptr<ui::Button> statusButton_;
  std::shared_ptr<QuilBubbleView> bubbleView_;
  std::shared_ptr<ui::Label> hasRead_;
  std::shared_ptr<ui::ActivityIndicatorView> activity_;
  std::shared_ptr<ui::ImageView> avatarView_;
  std::shared_ptr<ui::Button> praiseButton_;
  std::shared_ptr<ui::Button> commonButton_;
  ui::LinkDetector detector_;
  std::shared_ptr<ui::GestureRecognizer> bubbleTap_;
  std::shared_ptr<ui::GestureRecognizer> avatarTap_;

  double statusSize_ = 0;
  double activitySize_ = 0;
  double bubbleMaxWidth_ = 0;
  ui::EdgeInsets bubbleMargin_;
  ui::EdgeInsets leftBubbleMargin_;
  ui::EdgeInsets rightBubbleMargin_;
  std::shared_ptr<ui::Image> sendBubbleBg_;
  std::shared_ptr<ui::Image> recvBubbleBg_;
  std::shared_ptr<ui::Image> sendCustomBubbleBg_;
  std::shared_ptr<ui::Image> recvCustomBubbleBg_;
  std::optional<ui::Font> messageTextFont_;
  std::optional<ui::Color> messageTextColor_;
  std::optional<ui::Color> sendMessageTextColor_;
  std::optional<ui::Color> recvMessageTextColor_;
  std::optional<ui::Font> messageLocationFont_;
  std::optional<ui::Color> messageLocationColor_;
  std::vector<std::shared_ptr<ui::Image>> sendVoiceImages_;
  std::vector<std::shared_ptr<ui::Image>> recvVoiceImages_;
  std::optional<ui::Color> voiceDurationColor_;
  std::optional<ui::Font> voiceDurationFont_;
  std::optional<ui::Font> fileNameFont_;
  std::optional<ui::Color> fileNameColor_;
  std::optional<ui::Font> fileSizeFont_;
  std::optional<ui::Color> fileSizeColor_;
  std::optional<ui::Color> tipMessageTextColor_;

  std::shared_ptr<ui::LayoutConstraint> statusWidthConstraint_;
  std::shared_ptr<ui::LayoutConstraint> activityWidthConstraint_;
  std::shared_ptr<ui::LayoutConstraint> hasReadWidthConstraint_;
  std::shared_ptr<ui::LayoutConstraint> bubbleMaxWidthConstraint_;
  std::shared_ptr<ui::LayoutConstraint> bubbleViewConstraint_;
  std::vector<std::shared_ptr<ui::LayoutConstraint>> praiseButtonRecords_;
  std::vector<std::shared_ptr<ui::LayoutConstraint>> commonButtonRecords_;
};
