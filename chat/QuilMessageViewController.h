#pragma once
// The base chat screen of one conversation of the IM client: a table of the
// conversation's messages with time rows between them, pull-down paging of
// older messages, and the delegate and data-source hooks through which a
// subclass shapes it. It is never shown by itself: the class group chat
// screen (ChatViewController) derives from it.
//
// Rows are a time text or a message model. Page reads, row formatting and
// the making of row models run in order on the screen's own serial queue;
// their results come back to the main queue, where alone the row list,
// messsagesSource and the table change. Blocks on the serial queue hold the
// screen weakly and do nothing once it is gone.
//
// Screens must be owned by a shared_ptr, as every controller is.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chat/QuilChatToolbar.h"
#include "chat/QuilMessageCellDelegate.h"
#include "chat/kit/QuilAudioDeviceManager.h"
#include "chat/kit/QuilChatBarMoreView.h"
#include "chat/kit/QuilLocationViewController.h"
#include "chat/kit/QuilRefreshTableViewController.h"
#include "im/client/QXChatManagerDelegate.h"
#include "im/client/QXChatroomManagerDelegate.h"
#include "kit/Additions/NotificationAdditions.h"
#include "platform/av/ImagePickerController.h"
#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

class QXChatroom;
class QXConversation;
class QXMessage;
class QuilEmotion;
class QuilEmotionManager;
class QuilMessageModel;
class QuilMessageViewController;

namespace av {
enum class AuthorizationStatus;
}  // namespace av
namespace dispatch {
class Queue;
}
namespace ui {
class GestureRecognizer;
class Image;
class ProgressHUD;
class View;
}  // namespace ui

// One row of the message list: a time text or a message model.
using QuilMessageRow = std::variant<std::string, std::shared_ptr<QuilMessageModel>>;

// Presentation hooks. Every one is optional; an empty answer (or false for
// a "handled" flag) means the screen's own behaviour.
class QuilMessageViewControllerDelegate {
 public:
  virtual ~QuilMessageViewControllerDelegate() = default;
  // The cell of a message row; null, or a cell that is not a message cell:
  // the default cell.
  virtual std::shared_ptr<ui::TableViewCell> messageViewControllerCellForMessageModel(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>&) {
    return nullptr;
  }
  // The height of a message row; nullopt or 0: the default height.
  virtual std::optional<double> messageViewControllerHeightForMessageModel(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>&,
      double /*cellWidth*/) {
    return std::nullopt;
  }
  // A shown message got its read receipt; false: the table reloads.
  virtual bool messageViewControllerDidReceiveHasReadAckForModel(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>&) {
    return false;
  }
  // A bubble tapped; true when handled, nullopt: the default handling.
  virtual std::optional<bool> messageViewControllerDidSelectMessageModel(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>&) {
    return std::nullopt;
  }
  virtual void messageViewControllerDidSelectAvatarMessageModel(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>&) {}
  // An item the subclass added to the more panel.
  virtual void messageViewControllerDidSelectMoreViewAtIndex(QuilMessageViewController&,
                                                             const std::shared_ptr<ui::View>&,
                                                             int64_t /*index*/) {}
  // A record gesture (0 press, 1 let go inside, 2 let go outside, 3 drag
  // inside, 4 drag outside); false: the record overlay is driven directly.
  virtual bool messageViewControllerDidSelectRecordViewWithEvenType(
      QuilMessageViewController&,
      const std::shared_ptr<ui::View>&,
      int32_t /*type*/) {
    return false;
  }
};

// Content hooks. Every one is optional; nullopt means "no answer". The
// string-for-date and model hooks may be called on the screen's serial queue.
class QuilMessageViewControllerDataSource {
 public:
  virtual ~QuilMessageViewControllerDataSource() = default;
  // The text of a time row for a date (seconds since 1970).
  virtual std::optional<std::string> messageViewControllerStringForDate(QuilMessageViewController&,
                                                                        double /*date*/) {
    return std::nullopt;
  }
  // The row model of a message; an answer of null drops the message from
  // the rows being formatted.
  virtual std::optional<std::shared_ptr<QuilMessageModel>> messageViewControllerModelForMessage(
      QuilMessageViewController&,
      const std::shared_ptr<QXMessage>&) {
    return std::nullopt;
  }
  virtual std::optional<bool> messageViewControllerCanLongPressRowAtIndexPath(
      QuilMessageViewController&,
      const ui::IndexPath&) {
    return std::nullopt;
  }
  // True when the data source handled the long press itself.
  virtual bool messageViewControllerDidLongPressRowAtIndexPath(QuilMessageViewController&,
                                                               const ui::IndexPath&) {
    return false;
  }
  virtual std::optional<bool> messageViewControllerShouldMarkMessagesAsRead(
      QuilMessageViewController&) {
    return std::nullopt;
  }
  virtual std::optional<bool> messageViewControllerShouldSendHasReadAckForMessage(
      QuilMessageViewController&,
      const std::shared_ptr<QXMessage>&,
      bool /*read*/) {
    return std::nullopt;
  }
  // Whether a message row is a big emotion.
  virtual std::optional<bool> isEmotionMessageFormessageViewController(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>&) {
    return std::nullopt;
  }
  // The big emotion of a big-emotion row: the name and URL of its full-size
  // image; nullopt: the model keeps its own image.
  struct EmotionImage {
    std::string original;     // image name of the full picture
    std::string originalURL;  // where the full picture is fetched from
  };
  virtual std::optional<EmotionImage> emotionURLFormessageViewController(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>&) {
    return std::nullopt;
  }
  // The emotion sets of the emoji panel, asked each time the data source is
  // set; nullopt: one set of every face of the kit.
  virtual std::optional<std::vector<std::shared_ptr<QuilEmotionManager>>>
  emotionFormessageViewController(QuilMessageViewController&) {
    return std::nullopt;
  }
  // --- message traffic ---
  // The ext of a big emotion being sent; nullopt: {"qx_expression_id": its
  // id, "qx_is_big_expression": true}.
  virtual std::optional<ns::Value> emotionExtFormessageViewController(
      QuilMessageViewController&,
      const std::shared_ptr<QuilEmotion>&) {
    return std::nullopt;
  }
  // --- end of message traffic ---
};

class QuilMessageViewController : public QuilRefreshTableViewController,
                                  public QXChatManagerDelegate,
                                  public QXChatroomManagerDelegate,
                                  public QuilMessageCellDelegate,
                                  public QXChatToolbarDelegate,
                                  public QuilChatBarMoreViewDelegate,
                                  public QuilAudioDeviceManagerDelegate,
                                  public QuilLocationViewDelegate,
                                  public av::ImagePickerControllerDelegate,
                                  public ov::NotificationObserver {
 public:
  // The screen behind a weak handle, or nullptr once it is gone.
  static std::shared_ptr<QuilMessageViewController> lockScreen(
      const std::weak_ptr<ui::ViewController>& weak) {
    return std::dynamic_pointer_cast<QuilMessageViewController>(weak.lock());
  }

  static constexpr int64_t kMessageCountOfPage = 10;
  static constexpr double kTimeCellHeight = 30.0;
  // Display name of an image message made from data.
  static constexpr const char* kImageDisplayName = "image.png";
  // Reuse identifier of the empty row of a card kind the app does not know.
  static constexpr const char* kHiddenCellIdentifier = "mesageCell";
  // The failed-image name of the default model.
  static constexpr const char* kFailImageName = "imageDownloadFail";
  // The table's top once the input bar has placed it (room for a top panel).
  static constexpr double kTableTop = 35;
  static constexpr double kToolbarAnimationDuration = 0.3;
  static constexpr double kLongPressDuration = 0.5;

  // A screen for the conversation `conversationChatter` of the type (0 single
  // chat, 1 group, 2 chatroom); nullptr for an empty id. The conversation is
  // taken from the client's chat manager, made when missing, and all its
  // messages are marked read. Without a set-up client the screen has no
  // conversation and shows and sends nothing.
  static std::shared_ptr<QuilMessageViewController> initWithConversationChatter(
      const std::string& conversationChatter,
      int32_t conversationType);

  // Use initWithConversationChatter (subclasses: their own factory, which
  // refuses an empty id the same way).
  QuilMessageViewController(const std::string& conversationChatter, int32_t conversationType);
  ~QuilMessageViewController() override;

  // The conversation shown; fixed at creation.
  std::shared_ptr<QXConversation> conversation;
  // The messages shown, oldest first.
  std::vector<std::shared_ptr<QXMessage>> messsagesSource;
  // The rows: time texts and message models.
  std::vector<QuilMessageRow> dataArray;
  int64_t messageCountOfPage = kMessageCountOfPage;
  double timeCellHeight = kTimeCellHeight;
  // The subclass deletes an empty conversation on leaving when set.
  bool deleteConversationIfNull = true;

  std::weak_ptr<QuilMessageViewControllerDelegate> delegate;
  // Read on the serial queue while rows are built, so kept under a lock.
  std::weak_ptr<QuilMessageViewControllerDataSource> dataSource() const;
  void setDataSource(std::weak_ptr<QuilMessageViewControllerDataSource> dataSource);

  // Server time (ms) of the message that last received a time row; negative:
  // the next formatted message gets one. Read and written by the formatter
  // on the serial queue, reset on the main queue.
  double messageTimeIntervalTag() const { return messageTimeIntervalTag_.load(); }
  void setMessageTimeIntervalTag(double tag) { messageTimeIntervalTag_.store(tag); }

  bool isViewDidAppear() const { return isViewDidAppear_; }
  // Coming on show sends the read receipts still owed for the listed
  // messages and marks the whole conversation read.
  virtual void setIsViewDidAppear(bool appear);

  // The input bar (may be any view); setting it replaces the earlier one
  // and makes the table as high as the view less the bar.
  std::shared_ptr<ui::View> chatToolbar() const { return chatToolbar_; }
  virtual void setChatToolbar(const std::shared_ptr<ui::View>& toolbar);

  // The input bar's more panel, emotion keyboard and record overlay, taken
  // from the bar when it is a QuilChatToolbar.
  std::shared_ptr<ui::View> chatBarMoreView;
  std::shared_ptr<ui::View> faceView;
  std::shared_ptr<ui::View> recordView;
  // The emotion sets the emotion keyboard was given.
  const std::vector<std::shared_ptr<QuilEmotionManager>>& emotionManagers() const {
    return emotionManagers_;
  }

  // The screen's serial queue of page reads and row formatting.
  const std::shared_ptr<dispatch::Queue>& messageQueue() const { return messageQueue_; }

  // Messages to rows: a time row before each message more than 60 s from
  // the tag (then the tag follows it), and the message's model.
  std::vector<QuilMessageRow> formatMessages(
      const std::vector<std::shared_ptr<QXMessage>>& messages);
  // The next older page (also the one refresh of turning the header on).
  void tableViewDidTriggerHeaderRefresh() override;
  void _loadMessagesBefore(const std::string& messageId, int64_t count, bool append);
  // Appends one message (the progress argument of the original is unused).
  void addMessageToDataSource(const std::shared_ptr<QXMessage>& message);
  // Refreshes the row of one message of this conversation.
  void _reloadTableViewDataWithMessage(const std::shared_ptr<QXMessage>& message);
  void _scrollViewToBottom(bool animated);
  // The input bar's new height: the table sits at y 35 above it.
  void chatToolbarDidChangeFrameToHeight(double toHeight) override;
  // Clears the items of the shared long-press menu.
  void inputTextViewWillBeginEditing(ui::TextView& inputTextView) override;
  void didBecomeActive();

  // The row model of a message (the data source's, else the default);
  // null when the data source drops it.
  std::shared_ptr<QuilMessageModel> modelForMessage(const std::shared_ptr<QXMessage>& message);
  // The default model: the kit's model with the default avatar and the
  // failed-image name.
  static std::shared_ptr<QuilMessageModel> defaultModel(const std::shared_ptr<QXMessage>& message);
  // A row of a message whose card kind is present but unknown (empty,
  // height 0, hiding the time row above it).
  static bool isHiddenCardMessage(const QXMessage& message);

  // An image message of the JPEG data (display name "image.png") with the
  // extension, for the conversation, through the normal send path (no
  // analytics). False when nothing could be handed to the client: the screen
  // has no conversation or no signed-in chat user.
  bool sendImageMessageWithData(const ns::Data& data, const ns::Value& ext);

  // The send operations, each through the kit's message builder and
  // _sendMessage (QuilMessageViewControllerSend.cpp). The day's first text
  // send records "class_chat_talk"; picture and voice sends record
  // "class_chat_pic" and "class_chat_voice". Nothing is sent without a
  // conversation.
  void sendTextMessage(const std::string& text);
  void sendTextMessage(const std::string& text, const ns::Value& ext);
  void sendImageMessageWithData(const ns::Data& data);
  void sendImageMessage(const ui::Image& image);
  // `duration` in seconds (whole seconds go out).
  void sendVoiceMessageWithLocalPath(const std::string& localPath, double duration);
  // `url`: a file URL ("file:///...") or a plain path.
  void sendVideoMessageWithURL(const std::string& url);
  void sendLocationMessageLatitude(double latitude, double longitude, const std::string& address);
  // The location view's pick: forwards to sendLocationMessageLatitude.
  void sendLocationLatitude(double latitude, double longitude, const std::string& address);

  // --- message traffic (QuilMessageViewControllerTraffic.cpp) ---
  // The input bar's sends: a non-empty text; a big emotion under
  // "qx_emotion" goes out as its title with its emotion ext. True when
  // something was sent.
  bool didSendText(const std::string& text) override;
  bool didSendTextWithExt(const std::string& text, const ns::Value& ext) override;
  // The status mark: a failed or pending message is sent again.
  void statusButtonSelcted(const std::shared_ptr<QuilMessageModel>& model,
                           QuilMessageCell& cell) override;

  // Chat events of this conversation (others are ignored).
  void didReceiveMessages(const Messages& aMessages) override;
  void didReceiveCmdMessages(const Messages& aCmdMessages) override;
  void didReceiveHasReadAcks(const Messages& aMessages) override;
  void didReceiveHasDeliveredAcks(const Messages& aMessages) override;
  void didMessageStatusChanged(const std::shared_ptr<QXMessage>& aMessage,
                               const std::optional<QXError>& aError) override;
  void didMessageAttachmentsStatusChanged(const std::shared_ptr<QXMessage>& aMessage,
                                          const std::optional<QXError>& aError) override;

  // Replaces the row of the message with a new model and reloads that row
  // alone; a message not in the list changes nothing.
  void _updateMessageStatus(const std::shared_ptr<QXMessage>& message);
  // Fetches a missing thumbnail (image, video) or voice file of a listed
  // message; a share card's picture only when the card shows it.
  void _downloadMessageAttachments(const std::shared_ptr<QXMessage>& message);
  // Whether this screen sends a read receipt for the message: single chats
  // only, not yet acknowledged, from someone else, the app active and the
  // screen on show; pictures, videos and voice once opened (`read`).
  bool _shouldSendHasReadAckForMessage(const std::shared_ptr<QXMessage>& message, bool read);
  // Sends the read receipts the data source (asked with read false) or the
  // rule above chooses.
  void _sendHasReadResponseForMessages(const std::vector<std::shared_ptr<QXMessage>>& messages,
                                       bool isRead);
  // Whether arrivals are marked read: the data source's answer, else the
  // app active and the screen on show.
  bool _shouldMarkMessageAsRead();
  // --- end of message traffic ---

  // --- more-panel hook (group chat screen) ---
  // An item the subclass added to the more panel: the delegate's
  // messageViewControllerDidSelectMoreViewAtIndex with its place.
  void moreView(QuilChatBarMoreView& moreView, int64_t didItemInMoreViewAtIndex) override;
  // --- end of the more-panel hook ---

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void handleNotification(const ns::Notification& notification) override;

  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const ui::IndexPath&) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath&) override;

 protected:
  // The row list was rebuilt from messsagesSource (or emptied with it): an
  // append still on its way for a message that was in the source then
  // already has its row, and is dropped. Main queue.
  void rowsRebuiltFromSource() { ++rowsRebuilds_; }
  // Sends a built message: the chat type follows the conversation's type,
  // the message joins messsagesSource at once and goes to the chat manager;
  // a failed send shows the error text of its code as an error HUD.
  virtual void _sendMessage(const std::shared_ptr<QXMessage>& message);
 private:
  // The emotion keyboard's sets from the data source, else the kit's faces.
  void setupEmotion();
  // Whether the data source calls the row a big emotion.
  bool isBigEmotion(const std::shared_ptr<QuilMessageModel>& model);
  // Whether the row after `row` is a message of an unknown card kind.
  bool nextRowIsHiddenCard(size_t row) const;
  void applyPage(const std::vector<std::shared_ptr<QXMessage>>& messages,
                 std::vector<QuilMessageRow> rows,
                 bool append);

  mutable std::mutex dataSourceMutex_;
  std::weak_ptr<QuilMessageViewControllerDataSource> dataSource_;
  std::atomic<double> messageTimeIntervalTag_{-1};
  // Counts the rebuilds of the row list from the source (main queue).
  uint64_t rowsRebuilds_ = 0;
  bool isViewDidAppear_ = false;
  std::shared_ptr<ui::View> chatToolbar_;
  std::vector<std::shared_ptr<QuilEmotionManager>> emotionManagers_;
  std::shared_ptr<dispatch::Queue> messageQueue_;
  std::shared_ptr<ui::GestureRecognizer> tapRecognizer_;
  std::shared_ptr<ui::GestureRecognizer> longPressRecognizer_;
  // --- message actions and media input (QuilMessageViewControllerActions.cpp) ---
 public:
  static constexpr double kTimeShortHintDuration = 1.0;
  static constexpr int64_t kMaxImageDataLength = 10000000;
  static constexpr int64_t kMaxVideoSeconds = 30;
  static constexpr const char* kPhotoLibraryDeniedText = "请到系统设置页面打开相册访问权限!";
  static constexpr const char* kCameraDeniedText = "请到系统设置页面打开相机访问权限!";
  static constexpr const char* kMicrophoneDeniedText =
      "请在iPhone的【设置】-【隐私】-【麦克风】中，允许Pellucina访问。";
  static constexpr const char* kPreparingText = "准备中";
  static constexpr const char* kVideoTooLongText = "视频时长不能超过30秒，换个小点的";
  static constexpr const char* kImageTooLargeText = "图片太大了，换个小点的";
  static constexpr const char* kFileTappedText = "Custom implementation!";
  static constexpr const char* kVideoThumbnailPendingText =
      "begin downloading thumbnail image, click later";
  static constexpr const char* kCallOutNotification = "callOutWithChatter";
  static constexpr const char* kOnceJoinedChatroomsKey = "OnceJoinedChatrooms_%@";

  // Taps on a message cell.
  void messageCellSelected(const std::shared_ptr<QuilMessageModel>& model) override;
  void avatarViewSelcted(const std::shared_ptr<QuilMessageModel>& model) override;
  void _imageMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model);
  // The conversation's images that load (share cards left out), and the
  // position of the tapped message's image among them.
  struct ImageList {
    std::vector<std::shared_ptr<ui::Image>> images;
    size_t index = 0;
  };
  ImageList getAllImageFromMessage(const std::shared_ptr<QuilMessageModel>& model);
  void _videoMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model);
  void _locationMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model);
  void _audioMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model);
  void proximitySensorChanged(bool isCloseToUser) override;

  // The long-press menu: copy and delete (copy for texts only).
  void handleLongPress(ui::GestureRecognizer& recognizer);
  void _showMenuViewController(const std::shared_ptr<ui::View>& showInView,
                               const ui::IndexPath& indexPath,
                               int32_t messageType);
  void copyMenuAction();
  void deleteMenuAction();
  bool performMenuAction(const std::string& action) override;
  std::optional<ui::IndexPath> menuIndexPath;

  // Voice recording from the input bar's record button.
  void didStartRecordingVoiceAction(const std::shared_ptr<ui::View>& recordView,
                                    const std::shared_ptr<ui::Button>& recordButton) override;
  void didCancelRecordingVoiceAction(const std::shared_ptr<ui::View>& recordView) override;
  void didFinishRecoingVoiceAction(const std::shared_ptr<ui::View>& recordView) override;
  void didDragInsideAction(const std::shared_ptr<ui::View>& recordView) override;
  void didDragOutsideAction(const std::shared_ptr<ui::View>& recordView) override;
  // Whether the microphone may be used, from the last press's question.
  bool isCanRecordAudio() const { return isCanRecordAudio_.load(); }

  // The more panel.
  void moreViewPhotoAction(QuilChatBarMoreView& moreView) override;
  void moreViewTakePicAction(QuilChatBarMoreView& moreView) override;
  void moreViewTakeVideoAction(QuilChatBarMoreView& moreView) override;
  void moreViewLocationAction(QuilChatBarMoreView& moreView) override;
  void moreViewAudioCallAction(QuilChatBarMoreView& moreView) override;
  void moreViewVideoCallAction(QuilChatBarMoreView& moreView) override;

  // The image picker (made on first use) and what it picks.
  std::shared_ptr<av::ImagePickerController> imagePicker();
  void imagePickerControllerDidFinishPickingMediaWithInfo(av::ImagePickerController& picker,
                                                          const ns::Value& info) override;
  void imagePickerControllerDidCancel(av::ImagePickerController& picker) override;
  // An MPEG-4 copy of the movie under a new name beside it; nullopt unless
  // the export completed. Blocks until the export ends.
  static std::optional<std::string> _convert2Mp4(const std::string& movieURL);
  // Whole seconds of a movie file.
  static double getMediaDurationWithMediaUrl(const std::string& mediaURL);

  // Chatrooms.
  void joinChatroom(const std::string& chatroomId);
  void saveChatroom(const std::shared_ptr<QXChatroom>& chatroom);
  void didReceiveUserJoinedChatroom(const Chatroom& chatroom, const std::string& username) override;
  void didReceiveUserLeavedChatroom(const Chatroom& chatroom, const std::string& username) override;
  void didReceiveKickedFromChatroom(const Chatroom& chatroom, int32_t reason) override;

  // The kit's short hint.
  void showHint(const std::string& text);

 private:
  // A more-panel picker action: the input bar ends editing, then the picker
  // with this source and media, or the denied text when the permission is
  // refused.
  void pickMedia(av::AuthorizationStatus permission,
                 const char* deniedText,
                 av::ImagePickerSourceType source,
                 std::vector<std::string> mediaTypes);
  void presentImagePicker();
  void sendReadAckForModel(const std::shared_ptr<QuilMessageModel>& model);
  void playVideo(const std::string& path, const std::shared_ptr<QuilMessageModel>& model);
  // Opens the browser at the picture of `path`; false (nothing shown) when
  // the file is no picture.
  bool showImageAtPath(const std::string& path, const std::shared_ptr<QuilMessageModel>& model);
  // Called from the screen's destructor: stops its voice and its picker.
  void tearDownActions();
  void showHudInView(const std::string& text);
  // A text HUD on the view, hidden after `seconds`.
  void showTextHud(const std::string& text, double seconds);
  void hideHud();
  std::shared_ptr<av::ImagePickerController> imagePicker_;
  std::shared_ptr<ui::ProgressHUD> hud_;
  std::weak_ptr<ui::Button> recordButton_;
  std::atomic<bool> isCanRecordAudio_{false};
  // --- end of message actions ---
};
