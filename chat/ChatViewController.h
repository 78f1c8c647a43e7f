#pragma once
// The group chat screen: the base chat screen (QuilMessageViewController)
// shaped for the platform's groups, as its own delegate and data source. A
// class group gets the top notice panel, whose replies give the group's
// pupil (studentId), and the homework-share item of the more panel; a group
// without class gets neither. Either kind can show the sending banner in
// place of the input bar.
//
// The platform's cards (homework, notice, share, voice recommendation and
// common cards) open their pages or the homework feed on a tap; the card
// tapped last (selectedMessage) is the one a praise vote or a page's later
// hint marks. Hints ("chatHintMessage") are acted on only when the posting
// page lies above this screen on its own navigation stack.
//
// The keyboard manager's settings name this class ("ChatViewController").

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "chat/NotifyView.h"
#include "chat/QuilMessageViewController.h"

class QuilEmotion;
class QuilChatBarMoreView;
namespace ui {
class Label;
}

class ChatViewController : public QuilMessageViewController,
                           public QuilMessageViewControllerDelegate,
                           public QuilMessageViewControllerDataSource,
                           public NotifyViewDelegate {
 public:
  static constexpr const char* kModule = "communi";
  static constexpr const char* kSendUnavailableText = "暂不支持发送群聊消息";
  static constexpr const char* kPraiseDoneText = "点赞成功";
  static constexpr const char* kVotePath = "parent/qsv/vote.vpage";
  static constexpr const char* kShareHomeworkPath = "view/mobile/parent/share_hm";
  static constexpr const char* kUploadPath = "user/file/upload.vpage";
  static constexpr const char* kAvatarPlaceholder = "chatUser";
  static constexpr const char* kBackImage = "titlebar_back.png";
  static constexpr const char* kMembersImage = "menbers_icon";
  static constexpr const char* kMembersPressedImage = "menbers_icon_press";
  static constexpr const char* kNavColor = "5a70d6";
  static constexpr const char* kBackgroundColor = "e9f0f5";
  // The notice panel's place and the table's shift below the bar.
  static constexpr double kNotifyTop = 64;
  static constexpr double kNotifyHeight = 30;
  static constexpr double kTableShift = 35;
  // More panel items and the place of the homework-share item.
  static constexpr const char* kPhotoItem = "照片";
  static constexpr const char* kCameraItem = "拍照";
  static constexpr const char* kVideoItem = "小视频";
  static constexpr const char* kShareItem = "作业共享";
  static constexpr int64_t kShareItemIndex = 2;
  // Hint kinds of the pages.
  static constexpr const char* kHintPraise = "PRAISE";
  static constexpr const char* kHintVoicePraise = "VOICE_RECOMMEND_PRAISE";
  static constexpr const char* kHintSendFlower = "SEND_FLOWER";

  // A screen for the group `conversationChatter` (type 1); nullptr for an
  // empty id. The opener sets title, isNoClassQubGroup and
  // quillonGroupSendAvailable before the view loads.
  static std::shared_ptr<ChatViewController> initWithConversationChatter(
      const std::string& conversationChatter,
      int32_t conversationType);

  // Use initWithConversationChatter.
  using QuilMessageViewController::QuilMessageViewController;
  ~ChatViewController() override;

  // --- set by the opener ---
  bool isNoClassQubGroup = false;
  bool quillonGroupSendAvailable = false;

  // --- state ---
  // The group's pupil as the notice panel reports it; 0 until it answers.
  int64_t studentId = 0;
  // The card tapped last; praise and flower marks go to it.
  std::shared_ptr<QXMessage> selectedMessage;
  std::shared_ptr<NotifyView> notifyView;
  // The sending banner while parents may not send.
  std::shared_ptr<ui::Label> sendUnavailableLabel;
  // Big emotions by id ("qx1001".."qx1016").
  std::map<std::string, std::shared_ptr<QuilEmotion>> emotionDic;

  // --- build ---
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void setBackBtn();
  void createNavigetion();
  void customUI();
  void setupBarButtonItem();
  void settingQuillonGroupSendAvailable();
  void createNotifyView();
  // The big-emotion table, rebuilt.
  void buildEmotionDic();

  // --- actions ---
  void backAction();
  void showGroupDetailAction();
  // "RemoveAllMessages" with a group id.
  void deleteAllMessages(const ns::Value& groupId);
  void webViewMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model);
  void homeworkPraiseAction(const ns::Value& ext);
  void sendPraisMessage(const std::string& text);
  void praiseUpdateMessage();
  // Marks the card with the flower, which also records the homework id.
  void sendFlowerUpdateMesssage(const std::string& homeworkId);
  // Records the homework id once in "homework_ids" (a hint without a card).
  void saveHomeworkId(const std::string& homeworkId);
  void handleNotification(const ns::Notification& notification) override;
  // The base's menu actions; a deletion that empties the list lets the
  // next message have a time row again.
  bool performMenuAction(const std::string& action) override;

  // --- message cells ---
  void customMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model) override;
  void messageUrlSelected(const std::string& url) override;
  void commonButtonSelected(const std::shared_ptr<QuilMessageModel>& model) override;
  void praiseButtonSelected(const std::shared_ptr<QuilMessageModel>& model) override;

  // --- notice panel ---
  void listCellDidSelect(int64_t section, int64_t row, const ns::Value& dict) override;
  void showAllHomeworkDynamic(int64_t studentIdDynamic) override;

  // --- base delegate and data source ---
  void messageViewControllerDidSelectMoreViewAtIndex(QuilMessageViewController&,
                                                     const std::shared_ptr<ui::View>&,
                                                     int64_t index) override;
  std::optional<std::shared_ptr<QuilMessageModel>> messageViewControllerModelForMessage(
      QuilMessageViewController&,
      const std::shared_ptr<QXMessage>& message) override;
  std::optional<bool> messageViewControllerCanLongPressRowAtIndexPath(
      QuilMessageViewController&,
      const ui::IndexPath&) override {
    return true;
  }
  std::optional<std::vector<std::shared_ptr<QuilEmotionManager>>> emotionFormessageViewController(
      QuilMessageViewController&) override;
  std::optional<bool> isEmotionMessageFormessageViewController(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>& model) override;
  std::optional<EmotionImage> emotionURLFormessageViewController(
      QuilMessageViewController&,
      const std::shared_ptr<QuilMessageModel>& model) override;
  // The ext of a sent big emotion: its id and the big-emotion mark.
  std::optional<ns::Value> emotionExtFormessageViewController(
      QuilMessageViewController&,
      const std::shared_ptr<QuilEmotion>& emotion) override;

 private:
  // Marks selectedMessage with `ext` (stored again, the table reloaded).
  void updateSelectedMessage(const ns::Value& ext);
  // Opens a page address as a web page on this screen's stack.
  void openPage(const std::string& url);
  // The hint of a page: acted on only for a page above this screen.
  void handleHint(const ns::Value& hint);
  // Whether `owner` lies above this screen on its navigation stack.
  bool isAboveThisScreen(const std::shared_ptr<ui::ViewController>& owner) const;
  // Rows of the named senders made before their profiles arrived are made
  // again (after any rows still being built), so they show name and avatar.
  void showSavedProfiles(const ns::Value& usernames);
  std::string groupId() const;
  std::shared_ptr<ChatViewController> self();
};
