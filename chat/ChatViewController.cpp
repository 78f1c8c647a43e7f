/*
 * Runs a group's chat screen on top of QuilMessageViewController: it lays out the bars and the
 * notice panel, supplies the row models and emotions the base class asks for, and reacts to taps
 * on cards. A tapped card is kept in selectedMessage; praise and flower marks, whether they follow
 * a vote reply or a web page's hint, are written to that message, stored through the chat manager
 * and redrawn. Notifications and network replies can arrive after the screen has gone, so the
 * deferred blocks hold it weakly and stop when it no longer exists.
 */
#include "chat/ChatViewController.h"

#include <algorithm>
#include <set>
#include <utility>

#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "app/AppHooks.h"
#include "app/GlobalUtils.h"
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "app/TNetWorkManager.h"
#include "app/TVorClick.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatUserProfileEntity.h"
#include "chat/CustomMessageExt.h"
#include "chat/MemberListViewController.h"
#include "chat/NoClassMemberListViewController.h"
#include "chat/QuilBaseMessageCell.h"
#include "chat/QuilChatToolbar.h"
#include "chat/kit/QuilChatBarMoreView.h"
#include "chat/kit/QuilEmotion.h"
#include "chat/kit/QuilHint.h"
#include "chat/kit/QuilEmotionManager.h"
#include "chat/kit/QuilMessageModel.h"
#include "chat/kit/QuilUIResource.h"
#include "feed/HomeworkDynamicViewController.h"
#include "feed/HomeworkIds.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXMessage.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/DictionaryAdditions.h"
#include "media/TakeMediaViewController.h"
#include "platform/av/ImagePickerController.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"
#include "web/WBExternal.h"

namespace {

using ov::color::hex;

std::shared_ptr<ui::Image> image(const std::string& name) {
  return ui::Image::named(name);
}

// A bubble background stretched at the chat's caps.
std::shared_ptr<ui::Image> bubble(const char* name) {
  // The caps keep the left 22 and the top 35 points unstretched, so the corners keep their shape
  // whatever the size of the bubble. A missing picture gives null.
  auto i = ui::Image::named(name);
  return i ? i->stretchableImageWithLeftCapWidth(22, 35) : nullptr;
}

// Gives five frames: the full picture, then the prefix with 0 to 3 appended.
// "chat_sender_audio_playing_00" thus names "chat_sender_audio_playing_000" to
// "chat_sender_audio_playing_003"; the receiver's prefix has no underscore before its zeros.
std::vector<std::shared_ptr<ui::Image>> frames(const std::string& full,
                                               const std::string& prefix) {
  std::vector<std::shared_ptr<ui::Image>> out{ui::Image::named(full)};
  for (int i = 0; i <= 3; ++i)
    out.push_back(ui::Image::named(prefix + std::to_string(i)));
  return out;
}

// The text of a key, null-safe ("" when missing or null).
std::string field(const ns::Value& dict, const char* key) {
  return ov::dict::objectForNULLKey(dict, key).description();
}

// The image names of the big emotions "qx1001".."qx1016", in order.
constexpr const char* kBigEmotionImages[] = {
    "icon_002", "icon_007", "icon_010", "icon_012", "icon_013", "icon_018",
    "icon_019", "icon_020", "icon_021", "icon_022", "icon_024", "icon_027",
    "icon_029", "icon_030", "icon_035", "icon_040"};

}  // namespace

// An empty chatter gives null instead of a screen, so callers have to test the result before they
// push it.
std::shared_ptr<ChatViewController> ChatViewController::initWithConversationChatter(
    const std::string& conversationChatter,
    int32_t conversationType) {
  if (conversationChatter.empty())
    return nullptr;
  return std::make_shared<ChatViewController>(conversationChatter, conversationType);
}

ChatViewController::~ChatViewController() {
  unobserveAllNotifications();
}

// Null unless a shared_ptr owns the screen, so it is of no use in the constructor or the
// destructor.
std::shared_ptr<ChatViewController> ChatViewController::self() {
  return std::dynamic_pointer_cast<ChatViewController>(weak_from_this().lock());
}

// "" stands for a screen without a conversation; code that compares ids has to rule out an empty
// id first, or two missing ids would match.
std::string ChatViewController::groupId() const {
  return conversation ? conversation->conversationId() : std::string();
}

// --- build ---

void ChatViewController::viewDidLoad() {
  QuilMessageViewController::viewDidLoad();
  // The screen answers for its rows before pull-down loading starts: that
  // builds the first page on the serial queue at once, and rows built
  // without this data source would lack the profiles and big emotions.
  auto me = self();
  delegate = std::static_pointer_cast<QuilMessageViewControllerDelegate>(me);
  setDataSource(std::static_pointer_cast<QuilMessageViewControllerDataSource>(me));
  setShowRefreshHeader(true);
  setBackBtn();
  customUI();
  setupBarButtonItem();
  observeNotification(kRemoveAllMessagesNotification);
  if (!isNoClassQubGroup)
    createNotifyView();
  settingQuillonGroupSendAvailable();
  observeNotification(kChatHintMessageNotification);
  observeNotification(kLoginFromOtherDeviceNotification);
  observeNotification(kRemovedFromServerNotification);
  observeNotification(kRemovedFromGroupNotification);
  observeNotification(kStudentIdInGroupNotification);
  observeNotification(kChatUserProfilesSavedNotification);
  // Room for the notice panel (kept for every group, with or without it).
  const ui::Rect frame = tableView->frame();
  // The top moves down and the height shrinks by the same amount, so the bottom edge stays where
  // it was. With a shift of 40, a table at y 0 and 500 high would become y 40 and 460 high.
  tableView->setFrame(
      ui::Rect{frame.x(), frame.y() + kTableShift, frame.width(), frame.height() - kTableShift});
}

void ChatViewController::viewWillAppear(bool animated) {
  QuilMessageViewController::viewWillAppear(animated);
  auto nav = navigationController();
  if (nav)
    nav->setNavigationBarHidden(false, true);
  if (!isNoClassQubGroup && notifyView)
    notifyView->reloadData();
  // Without the delay, touches that begin in the area of the swipe-back gesture reach the screen's
  // controls at once instead of waiting until the gesture has failed.
  if (nav)
    if (auto pop = nav->interactivePopGestureRecognizer())
      pop->delaysTouchesBegan = false;
}

void ChatViewController::setBackBtn() {
  if (auto nav = navigationController()) {
    auto arrow = image(kBackImage);
    nav->navigationBar()->setBackIndicatorImage(arrow);
    nav->navigationBar()->setBackIndicatorTransitionMaskImage(arrow);
  }
  // UIKit shows this item on the screen pushed on top of this one, where the empty title leaves
  // the arrow alone. This screen's own back button is the left item made in setupBarButtonItem.
  navigationItem().setBackBarButtonItem(
      std::make_shared<ui::BarButtonItem>("", ui::BarButtonItem::Style::Plain));
}

void ChatViewController::createNavigetion() {
  if (auto nav = navigationController()) {
    ui::TextAttributes attributes;
    attributes.font = ui::Font::systemFontOfSize(16);
    attributes.foregroundColor = ui::Color::whiteColor();
    nav->navigationBar()->setTitleTextAttributes(attributes);
  }
  auto root = view();
  // The coloured band is an ordinary subview at the top of the screen. The notice panel is added
  // to the same view later and so lies above the band where the two overlap.
  auto band = std::make_shared<ui::View>(ui::Rect{0, 0, root->bounds().width() + 100, 64});
  band->setBackgroundColor(hex(kNavColor));
  root->addSubview(band);
  auto label = std::make_shared<ui::Label>(
      ui::Rect{0, 0, ui::Screen::main().bounds().width() - 120, 48});
  label->setTextAlignment(ui::TextAlignment::Center);
  label->setTextColor(ui::Color::whiteColor());
  label->setFont(ui::Font::systemFontOfSize(16));
  // The title is copied once while the view loads, so it has to be set before that; a later change
  // of title() does not reach this label by itself.
  label->setText(title());
  navigationItem().setTitleView(label);
}

void ChatViewController::customUI() {
  createNavigetion();
  view()->setBackgroundColor(hex(kBackgroundColor));

  auto look = QuilBaseMessageCell::appearance();
  look.setSendBubbleBackgroundImage(bubble("chat_sender_bg_new"));
  look.setRecvBubbleBackgroundImage(bubble("chat_receiver_bg_new"));
  look.setSendCustomBubbleBackgroundImage(bubble("chat_noti_sender_bg"));
  look.setRecvCustomBubbleBackgroundImage(bubble("chat_noti_receiver_bg"));
  look.setRecvMessageTextColor(ui::Color::blackColor());
  look.setSendMessageTextColor(ui::Color::whiteColor());
  look.setTipMessageTextColor(ui::Color::grayColor());
  look.setSendMessageVoiceAnimationImages(
      frames("chat_sender_audio_playing_full", "chat_sender_audio_playing_00"));
  look.setRecvMessageVoiceAnimationImages(
      frames("chat_receiver_audio_playing_full", "chat_receiver_audio_playing00"));
  look.setAvatarSize(40);
  look.setAvatarCornerRadius(20);

  auto more = std::dynamic_pointer_cast<QuilChatBarMoreView>(chatBarMoreView);
  if (!more)
    return;
  more->setBackgroundColor(ui::Color::rgb255(240, 242, 247));
  // The indexes below depend on the order of the calls. Before the removals the panel reads photo
  // 0, location 1, camera 2, video 3, homework 4. Taking out 1 moves the rest down: camera 1,
  // video 2, homework 3. That is why the video, updated as 3, is removed as 2, and homework
  // sharing, the higher index, goes before it. A class group is left with photo, camera and
  // homework, other groups with photo and camera.
  more->insertItem(image("chatBar_colorMore_homework_new"),
                   image("chatBar_colorMore_homeworkSelected_new"), kShareItem);
  more->updateItem(0, image("chatBar_colorMore_photo_new"),
                   image("chatBar_colorMore_photoSelected_new"), kPhotoItem);
  more->updateItem(2, image("chatBar_colorMore_camera_new"),
                   image("chatBar_colorMore_cameraSelected_new"), kCameraItem);
  more->updateItem(3, image("chatBar_colorMore_video_new"),
                   image("chatBar_colorMore_videoSelected_new"), kVideoItem);
  more->removeItem(1);  // location
  if (isNoClassQubGroup)
    more->removeItem(3);  // homework sharing
  more->removeItem(2);    // video
}

void ChatViewController::setupBarButtonItem() {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto members = std::make_shared<ui::Button>(ui::Rect{0, 0, 44, 44});
  members->setImage(image(kMembersImage), ui::kControlStateNormal);
  members->setImage(image(kMembersPressedImage), ui::kControlStateHighlighted);
  // The button belongs to the navigation item, which belongs to the screen. A strong capture here
  // would close that circle and keep the screen alive after it was popped.
  members->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto s = std::dynamic_pointer_cast<ChatViewController>(weak.lock()))
          s->showGroupDetailAction();
      },
      ui::kControlEventTouchUpInside);
  navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(members));

  auto back = std::make_shared<ui::Button>(ui::Rect{0, 0, 44, 44});
  back->setImage(image(kBackImage), ui::kControlStateNormal);
  back->addTarget(
      this,
      [weak](ui::Control&) {
        if (auto s = std::dynamic_pointer_cast<ChatViewController>(weak.lock()))
          s->backAction();
      },
      ui::kControlEventTouchUpInside);
  // The negative space pulls the 44-point button 8 points towards the left edge, so its arrow is
  // not set in too far.
  navigationItem().setLeftBarButtonItems(
      {ui::BarButtonItem::fixedSpace(-8), std::make_shared<ui::BarButtonItem>(back)});
}

// Needs the toolbar the base class built, since the label that takes its place copies its frame.
// The toolbar is hidden and not removed, so other code can still ask for it; without a toolbar the
// label gets an empty frame.
void ChatViewController::settingQuillonGroupSendAvailable() {
  if (quillonGroupSendAvailable)
    return;
  auto bar = chatToolbar();
  const ui::Rect frame = bar ? bar->frame() : ui::Rect{};
  auto label = std::make_shared<ui::Label>(frame);
  label->setText(kSendUnavailableText);
  label->setTextAlignment(ui::TextAlignment::Center);
  // 90 / 7 is about 12.86 points, the same as chat::scaledFontSize(12), which is 12 x 15 / 14.
  label->setFont(ui::Font::systemFontOfSize(90.0 / 7));
  label->setTextColor(hex("c8c8c8"));
  label->setBackgroundColor(hex("f7f7f7"));
  label->layer().borderWidth = 1;
  label->layer().borderColor = hex("bfbfbf");
  view()->addSubview(label);
  sendUnavailableLabel = label;
  if (bar)
    bar->setHidden(true);
}

void ChatViewController::createNotifyView() {
  notifyView = NotifyView::initWithFrame(
      ui::Rect{0, kNotifyTop, view()->frame().width(), kNotifyHeight}, groupId());
  notifyView->delegate = std::static_pointer_cast<NotifyViewDelegate>(self());
  view()->addSubview(notifyView);
}

// --- notifications ---

void ChatViewController::handleNotification(const ns::Notification& n) {
  if (ov::is(n, kChatHintMessageNotification)) {
    // On the page's script thread: the owner is looked at on the main queue.
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    // The notification is captured as a copy because the reference n need not outlive this call,
    // while the block runs later.
    dispatch::onMain([weak, posted = n] {
      auto s = std::dynamic_pointer_cast<ChatViewController>(weak.lock());
      if (!s || !s->isAboveThisScreen(WBExternal::pageOwner(posted)))
        return;
      s->handleHint(posted.object);
    });
    return;
  }
  // Both events mean that this login is over, so the screen goes back to the root whatever group
  // it shows.
  if (ov::is(n, kLoginFromOtherDeviceNotification) || ov::is(n, kRemovedFromServerNotification)) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    dispatch::onMain([weak] {
      auto s = std::dynamic_pointer_cast<ChatViewController>(weak.lock());
      if (!s)
        return;
      // A video recording still under way is stopped before the screens are popped. The first
      // media type tells whether the picker is set up for movies.
      if (auto picker = s->imagePicker();
          picker && !picker->mediaTypes.empty() && picker->mediaTypes.front() == av::kMediaTypeMovie)
        picker->stopVideoCapture();
      if (auto nav = s->navigationController())
        nav->popToRootViewControllerAnimated(true);
    });
    return;
  }
  if (ov::is(n, kRemovedFromGroupNotification)) {
    // The notification goes to every observing screen, so only the one that shows this group
    // leaves. An object that is not a text becomes "", which the next test rejects; otherwise it
    // would match a screen without a conversation.
    const std::string id = n.object.isString() ? n.object.stringValue() : std::string();
    if (!id.empty() && id == groupId())
      if (auto nav = navigationController())
        nav->popToRootViewControllerAnimated(true);
    return;
  }
  if (ov::is(n, kStudentIdInGroupNotification)) {
    // Kept for later: the homework feed opened from a card and the parameters of a praise vote
    // both use this pupil.
    studentId = ov::dict::objectForNULLKey(n.object, "student_id_dynamic").longLongValue();
    return;
  }
  if (ov::is(n, kRemoveAllMessagesNotification)) {
    deleteAllMessages(n.object);
    return;
  }
  if (ov::is(n, kChatUserProfilesSavedNotification)) {
    showSavedProfiles(n.object);
    return;
  }
  QuilMessageViewController::handleNotification(n);
}

// The base class acts first, because dataArray shows only afterwards whether the deletion took the
// last row. With no rows left the time tag goes back to -1, as in deleteAllMessages.
bool ChatViewController::performMenuAction(const std::string& action) {
  const bool handled = QuilMessageViewController::performMenuAction(action);
  if (handled && action == "deleteMenuAction:" && dataArray.empty())
    setMessageTimeIntervalTag(-1);
  return handled;
}

// True only for a page that lies higher in this navigation stack. With the stack home, chat, page,
// the search starts after chat: page gives true, home and chat itself give false. This keeps a
// chat from acting on hints of pages opened elsewhere.
bool ChatViewController::isAboveThisScreen(const std::shared_ptr<ui::ViewController>& owner) const {
  auto nav = navigationController();
  if (!owner || !nav)
    return false;
  const auto& stack = nav->viewControllers();
  auto mine = std::find_if(stack.begin(), stack.end(),
                           [this](const auto& vc) { return vc.get() == this; });
  if (mine == stack.end())
    return false;
  return std::find(std::next(mine), stack.end(), owner) != stack.end();
}

// Praise hints send their content as a message and mark the tapped card, while a flower hint only
// marks. Other types are ignored.
void ChatViewController::handleHint(const ns::Value& hint) {
  const std::string type = field(hint, "type");
  if (type == kHintPraise || type == kHintVoicePraise) {
    sendPraisMessage(field(hint, "content"));
  } else if (type == kHintSendFlower) {
    sendFlowerUpdateMesssage(field(hint, "homeworkId"));
  }
}

// Names are gathered in a set, so a user listed twice costs nothing extra, and empty names or
// entries that are not texts are dropped. With no name left no work is queued.
void ChatViewController::showSavedProfiles(const ns::Value& usernames) {
  std::set<std::string> senders;
  for (const auto& name : usernames.items())
    if (name.isString() && !name.stringValue().empty())
      senders.insert(name.stringValue());
  if (senders.empty())
    return;
  // Behind the serial queue: a page formatted before the profiles were
  // stored reaches the rows first, and is made again here.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  messageQueue()->async([weak, senders] {
    dispatch::onMain([weak, senders] {
      auto s = std::dynamic_pointer_cast<ChatViewController>(weak.lock());
      if (!s)
        return;
      // The messages are collected first and reloaded afterwards, so the walk over dataArray has
      // ended before a reload touches the rows. Rows that hold no model are passed over, and so
      // are the parent's own messages, whose nickname is not shown.
      std::vector<std::shared_ptr<QXMessage>> named;
      for (const auto& row : s->dataArray)
        if (const auto* m = std::get_if<std::shared_ptr<QuilMessageModel>>(&row);
            m && *m && (*m)->message && !(*m)->isSender && senders.count((*m)->message->from()))
          named.push_back((*m)->message);
      for (const auto& message : named)
        s->_reloadTableViewDataWithMessage(message);
    });
  });
}

void ChatViewController::deleteAllMessages(const ns::Value& object) {
  const std::string hintText = QuilUIResource::localizedString(QuilUIResource::kMessageNoMessage);
  if (dataArray.empty()) {
    QuilHint::showHint(hintText);
    return;
  }
  // The group id in the object must be this screen's, since a request for another group would
  // otherwise wipe the history shown here.
  const std::string id = object.isString() ? object.stringValue() : std::string();
  if (!conversation || id != groupId() || conversation->type() != QXConversationTypeGroupChat)
    return;
  setMessageTimeIntervalTag(-1);
  conversation->deleteAllMessages();
  // The message list and the rows made from it are emptied together, before the table reloads; if
  // one kept its entries, the two would no longer describe the same messages.
  messsagesSource.clear();
  dataArray.clear();
  rowsRebuiltFromSource();
  tableView->reloadData();
  QuilHint::showHint(hintText);
}

// --- navigation ---

void ChatViewController::backAction() {
  auto& client = QXClient::sharedClient();
  // The casts pick the base class part of this object that serves as the delegate. The managers
  // are told before the pop, so they stop calling a screen that is about to go.
  if (auto chat = client.chatManager())
    chat->removeDelegate(static_cast<QXChatManagerDelegate*>(this));
  if (auto rooms = client.roomManager())
    rooms->removeDelegate(static_cast<QXChatroomManagerDelegate*>(this));
  // With the flag set, a conversation without a latest message is deleted, so a chat opened and
  // left without a word leaves no empty entry behind.
  if (deleteConversationIfNull && conversation && !conversation->latestMessage())
    if (auto chat = client.chatManager())
      chat->deleteConversation(conversation->conversationId(), false);
  auto nav = navigationController();
  if (!nav)
    return;
  nav->popViewControllerAnimated(true);
  // Counted after the pop: from root, list, chat two screens remain and the home refresh is
  // posted; from root, chat only one remains and it is not. The local nav is used because the
  // popped screen may no longer have a navigation controller.
  if (isNoClassQubGroup && nav->viewControllers().size() > 1)
    ov::postNotification(kReFreshHomeNotification);
}

void ChatViewController::showGroupDetailAction() {
  // The keyboard is put away first, even when no member list follows.
  if (auto bar = chatToolbar())
    bar->endEditing(true);
  if (!conversation || conversation->type() != QXConversationTypeGroupChat)
    return;
  TVorClick::event(kModule, "class_chat_member");
  auto nav = navigationController();
  if (!nav)
    return;
  if (isNoClassQubGroup)
    nav->pushViewController(NoClassMemberListViewController::initWithGroupId(groupId()), true);
  else
    nav->pushViewController(std::make_shared<MemberListViewController>(groupId()), true);
}

void ChatViewController::openPage(const std::string& url) {
  LocalGlobalUtils::webViewPage(ns::Value::dict({{"url", url}}), navigationController());
}

// The child's id is joined on with "&", so the notice URL has to carry a query of its own:
// "page?a=1" becomes "page?a=1&sid=7" for child 7.
void ChatViewController::listCellDidSelect(int64_t, int64_t, const ns::Value& dict) {
  openPage(field(dict, "top_notice_url") + "&sid=" +
           std::to_string(LocalGlobalUtils::getCurrentChildrenId()));
}

void ChatViewController::showAllHomeworkDynamic(int64_t studentIdDynamic) {
  TVorClick::event(kModule, "class_chat_top_notify_hwstatus");
  auto feed = std::make_shared<HomeworkDynamicViewController>();
  feed->setStudent_id(studentIdDynamic);
  if (auto nav = navigationController())
    nav->pushViewController(feed, true);
}

// --- more panel ---

void ChatViewController::messageViewControllerDidSelectMoreViewAtIndex(
    QuilMessageViewController&,
    const std::shared_ptr<ui::View>&,
    int64_t index) {
  // The index is the position after customUI has rearranged the panel, so changing the items there
  // means checking kShareItemIndex as well.
  if (index != kShareItemIndex)
    return;
  const std::string url = StartupSettings::webBase() + kShareHomeworkPath +
                          "?sid=" + std::to_string(LocalGlobalUtils::getCurrentChildrenId()) +
                          "&quil_lon_group_id=" + groupId();
  TVorClick::event(kModule, "class_chat_share_click");
  auto media = std::make_shared<TakeMediaViewController>();
  media->webLinkUrlStr = url;
  // The media screen is handed this chat along with the page URL and the upload URL, all before it
  // is pushed.
  media->chatViewController = self();
  media->uploadMediaUrlStr = AppConfig::apiUrl(kUploadPath);
  if (auto nav = navigationController())
    nav->pushViewController(media, true);
}

// --- cards ---

void ChatViewController::customMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model) {
  if (!model || !model->message)
    return;
  // Two tests have to agree: the ext must describe a card that opens on a tap, and the body must
  // be text or an image. A message with another kind of body does nothing here.
  if (CustomMessageExt::opensOnTap(model->message->ext(),
                                   model->bodyType == QXMessageBodyTypeImage) &&
      (model->bodyType == QXMessageBodyTypeText || model->bodyType == QXMessageBodyTypeImage))
    webViewMessageCellSelected(model);
}

void ChatViewController::webViewMessageCellSelected(const std::shared_ptr<QuilMessageModel>& model) {
  if (!model || !model->message)
    return;
  // Remembered before the page opens, because a praise or flower hint from that page names no
  // message; the mark goes to the card kept here.
  selectedMessage = model->message;
  const ns::Value ext = model->message->ext();
  const std::string kind = CustomMessageExt::effectiveKind(ext);
  const auto target = CustomMessageExt::cardTarget(
      ext, LocalGlobalUtils::getCurrentChildrenId(), groupId());
  using Ext = CustomMessageExt;
  // The branches choose the event to count; where the tap leads depends on target. The page is
  // therefore opened once at the end for every kind, and a target that is neither page nor feed
  // opens nothing.
  if (kind == Ext::kMessageNotify || kind == Ext::kUiNotify) {
    TVorClick::event(kModule, "class_chat_notify_detail_click");
  } else if (kind == Ext::kMessageShare || kind == Ext::kUiShare) {
    TVorClick::event(kModule, "class_chat_share_detail_click");
  } else if (kind == Ext::kMessageHomework) {
    TVorClick::event(kModule, field(ext, Ext::kHomeworkStatusKey) == Ext::kStatusNew
                                  ? "class_chat_new_click"
                                  : "class_chat_check_click");
    // The feed is a screen of the app and not a web page, so this case returns before the page
    // step. It shows the pupil last reported by a class notice reply.
    if (target.kind == Ext::CardTarget::Kind::HomeworkFeed) {
      showAllHomeworkDynamic(studentId);
      return;
    }
  } else if (kind == Ext::kMessageRecommendRadio) {
    TVorClick::event(kModule, "class_chat_trecom_click");
  } else if (kind == Ext::kMessageCommon) {
    TVorClick::event(kModule, "class_chat_common_click");
  }
  if (target.kind == Ext::CardTarget::Kind::Page)
    openPage(target.url);
}

void ChatViewController::messageUrlSelected(const std::string& url) {
  openPage(url);
}

void ChatViewController::commonButtonSelected(const std::shared_ptr<QuilMessageModel>& model) {
  if (!model || !model->message)
    return;
  selectedMessage = model->message;
  const ns::Value ext = model->message->ext();
  using Ext = CustomMessageExt;
  // Only homework cards with a usable URL go on. selectedMessage has already changed by then, so
  // even a tap that opens nothing moves later marks to this card.
  if (field(ext, Ext::kTypeKey) != Ext::kMessageHomework ||
      !GlobalUtils::isLegalString(ext[Ext::kUrlKey]))
    return;
  TVorClick::event(kModule, field(ext, Ext::kHomeworkStatusKey) == Ext::kStatusNew
                                ? "class_chat_new_flower_click"
                                : "class_chat_check_report_click");
  const auto target =
      Ext::cardTarget(ext, LocalGlobalUtils::getCurrentChildrenId(), groupId());
  if (target.kind == Ext::CardTarget::Kind::Page)
    openPage(target.url);
}

// The card is selected before the vote starts, since the mark made after the reply needs it. The
// click is counted whether or not the vote succeeds; success and failure have events of their own
// in homeworkPraiseAction.
void ChatViewController::praiseButtonSelected(const std::shared_ptr<QuilMessageModel>& model) {
  if (!model || !model->message)
    return;
  selectedMessage = model->message;
  const ns::Value ext = model->message->ext();
  homeworkPraiseAction(ext);
  const std::string type = field(ext, CustomMessageExt::kTypeKey);
  if (type == CustomMessageExt::kMessageShare)
    TVorClick::event(kModule, "class_chat_share_like_click");
  else if (type == CustomMessageExt::kMessageRecommendRadio)
    TVorClick::event(kModule, "class_chat_trecom_like_click");
}

// --- praise and flowers ---

void ChatViewController::homeworkPraiseAction(const ns::Value& ext) {
  // An ext from which no vote can be made gives no parameters, and then there is neither a request
  // nor a toast.
  auto params = CustomMessageExt::praiseVoteParameters(ext, studentId, groupId());
  if (!params)
    return;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  TNetWorkManager::sharedClient()->httpPostRequset(
      AppConfig::apiUrl(kVotePath), *params,
      [weak](const ns::Value& reply) {
        auto s = std::dynamic_pointer_cast<ChatViewController>(weak.lock());
        if (!s)
          return;
        // The text to send comes from the server's answer, so the message and the mark follow only
        // a successful vote. A failed one shows its text and leaves the card as it was.
        const std::string content = field(reply, "vote_result_content");
        GlobalUtils::showMessage(kPraiseDoneText);
        s->sendPraisMessage(content);
        TVorClick::event(kModule, "class_chat_share_like_success");
      },
      [](const std::string& message) {
        TVorClick::event(kModule, "class_chat_share_like_error");
        GlobalUtils::showMessage(message);
      });
}

// Shared by the vote reply and the praise hints. The message is sent even when no card is
// selected; only the mark is then left out.
void ChatViewController::sendPraisMessage(const std::string& text) {
  sendTextMessage(text, CustomMessageExt::hintExt());
  praiseUpdateMessage();
}

void ChatViewController::praiseUpdateMessage() {
  if (!selectedMessage)
    return;
  updateSelectedMessage(CustomMessageExt::withPraiseMark(selectedMessage->ext()));
}

// Unlike praise, a flower sends no message to the group.
void ChatViewController::sendFlowerUpdateMesssage(const std::string& homeworkId) {
  // The flower mark also records the homework id once in "homework_ids".
  if (selectedMessage)
    updateSelectedMessage(CustomMessageExt::withFlowerMark(selectedMessage->ext(), homeworkId));
  else
    saveHomeworkId(homeworkId);  // no card tapped: nothing to mark
}

// An empty id is dropped here, so a hint without "homeworkId" stores nothing when no card is
// selected.
void ChatViewController::saveHomeworkId(const std::string& homeworkId) {
  if (!homeworkId.empty())
    feed::saveHomeworkId(homeworkId);
}

// Callers must have checked selectedMessage, which is used without a test. The new ext is set
// first, then stored, then the row is made again from the message, so the stored message and the
// visible row both carry the mark.
void ChatViewController::updateSelectedMessage(const ns::Value& ext) {
  selectedMessage->setExt(ext);
  if (auto chat = QXClient::sharedClient().chatManager())
    chat->updateMessage(selectedMessage);
  _reloadTableViewDataWithMessage(selectedMessage);
}

// --- rows and emotions ---

std::optional<std::shared_ptr<QuilMessageModel>>
ChatViewController::messageViewControllerModelForMessage(QuilMessageViewController&,
                                                        const std::shared_ptr<QXMessage>& message) {
  // Without a model the answer is a set optional that holds a null pointer, which is not the same
  // as nullopt.
  auto model = QuilMessageModel::initWithMessage(message);
  if (!model)
    return std::shared_ptr<QuilMessageModel>();
  model->avatarImage = ui::Image::named(kAvatarPlaceholder);
  // The cached profile overrides what the model took from the message. A value that was never
  // stored leaves the model's own in place, while a stored "" replaces it.
  auto profile = ChatUserProfileEntity::getUserProfileWithUsername(message->from());
  if (profile) {
    if (profile->imageUrl)
      model->avatarURLPath = *profile->imageUrl;
    if (profile->nickname)
      model->nickname = *profile->nickname;
  }
  // Has to come after the profile step, which would otherwise put a nickname back on the parent's
  // own messages.
  if (model->isSender)
    model->nickname.clear();
  model->failImageName = kFailImageName;
  return model;
}

// The position in kBigEmotionImages fixes the id: i = 1 gives "qx1001" with "icon_002" and
// "icon_002_cover", i = 16 gives "qx1016" with "icon_040". Messages carry only the id, so
// reordering the table would change the pictures of messages already sent, and the loop's limit
// has to match the table's length.
void ChatViewController::buildEmotionDic() {
  emotionDic.clear();
  for (int i = 1; i <= 16; ++i) {
    const std::string name = kBigEmotionImages[i - 1];
    auto emotion = std::make_shared<QuilEmotion>(
        "[示例" + std::to_string(i) + "]", "qx" + std::to_string(1000 + i), name + "_cover", name,
        "", QuilEmotionType::Gif);
    emotionDic[emotion->emotionId] = emotion;
  }
}

// Filling emotionDic is a needed side effect, since emotionURLFormessageViewController looks ids
// up there. Only the default set is returned, so the big emotions are known for drawing rows but
// are not offered as a set here.
std::optional<std::vector<std::shared_ptr<QuilEmotionManager>>>
ChatViewController::emotionFormessageViewController(QuilMessageViewController&) {
  buildEmotionDic();
  return std::vector<std::shared_ptr<QuilEmotionManager>>{
      QuilEmotionManager::defaultEmotionManager()};
}

std::optional<bool> ChatViewController::isEmotionMessageFormessageViewController(
    QuilMessageViewController&,
    const std::shared_ptr<QuilMessageModel>& model) {
  // A row without a message counts as an ordinary one.
  if (!model || !model->message)
    return false;
  return CustomMessageExt::row(model->message->ext()) == CustomMessageExt::Row::BigEmotion;
}

std::optional<QuilMessageViewControllerDataSource::EmotionImage>
ChatViewController::emotionURLFormessageViewController(
    QuilMessageViewController&,
    const std::shared_ptr<QuilMessageModel>& model) {
  // A missing model, message or id all end as "", which is no key of emotionDic, so they take the
  // same way out as an unknown id. "qx1003" finds the third entry, "icon_010".
  const std::string id =
      model && model->message ? field(model->message->ext(), CustomMessageExt::kExpressionIdKey)
                              : std::string();
  const auto it = emotionDic.find(id);
  if (it == emotionDic.end())
    return EmotionImage{};  // a big emotion this app does not know: no picture
  return EmotionImage{it->second->emotionOriginal, it->second->emotionOriginalURL};
}

// Starts from an empty dictionary, so the ext of a big emotion holds only what withBigEmotion
// adds; without an emotion there is no ext.
std::optional<ns::Value> ChatViewController::emotionExtFormessageViewController(
    QuilMessageViewController&,
    const std::shared_ptr<QuilEmotion>& emotion) {
  if (!emotion)
    return std::nullopt;
  return CustomMessageExt::withBigEmotion(ns::Value::dict(), emotion->emotionId);
}
