/*
 * Runs a chat screen's message list: it loads pages of history, turns messages into table rows,
 * adds new messages at the end, and sends out messages and read receipts. Two lists are kept side
 * by side, the messages themselves and the rows, where a row is either a time text or a message
 * model. Pages and new messages are formatted on one serial queue, in the order they were queued,
 * and the finished rows go onto the table on the main queue. Queued tasks hold the screen weakly
 * and stop early once it is gone. A data source and a delegate may supply models, texts, cells and
 * heights; defaults here fill in the rest.
 */
#include "chat/QuilMessageViewController.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "app/DateCategory.h"
#include "app/GlobalUtils.h"
#include "chat/ChatHelper.h"
#include "chat/CustomMessageExt.h"
#include "chat/QuilBaseMessageCell.h"
#include "chat/QuilChatToolbar.h"
#include "chat/QuilCustomMessageCell.h"
#include "chat/kit/QuilEmotionManager.h"
#include "chat/kit/QuilFaceView.h"
#include "chat/kit/QuilMessageModel.h"
#include "chat/kit/QuilMessageTimeCell.h"
#include "chat/kit/QuilUIResource.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXError.h"
#include "im/client/QXMessage.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Device.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MenuController.h"

namespace {

// Seconds between two messages that still share one time row.
constexpr double kTimeRowSpan = 60;

// Drops a strong reference taken on the serial queue on the main queue, so
// a screen whose owner let go meanwhile is destroyed there.
void releaseOnMain(std::shared_ptr<QuilMessageViewController> screen) {
  if (screen)
    dispatch::onMain([screen = std::move(screen)]() mutable { screen.reset(); });
}

}  // namespace

std::shared_ptr<QuilMessageViewController> QuilMessageViewController::initWithConversationChatter(
    const std::string& conversationChatter,
    int32_t conversationType) {
  // Without a chat id there is no screen at all, so callers must expect null.
  if (conversationChatter.empty())
    return nullptr;
  // The screen has to live in a shared_ptr: gesture handlers, queue tasks and delegate
  // registration all reach it through weak_from_this, which yields nothing for an object held in
  // another way.
  return std::make_shared<QuilMessageViewController>(conversationChatter, conversationType);
}

QuilMessageViewController::QuilMessageViewController(const std::string& conversationChatter,
                                                     int32_t conversationType)
    : QuilRefreshTableViewController(ui::TableView::Style::Plain),
      messageQueue_(dispatch::Queue::serial("QuilMessageViewController")) {
  // The constructor can also be called directly with an empty id. The conversation then stays
  // null, and the methods below check for that before they use it.
  if (conversationChatter.empty())
    return;
  if (auto chat = QXClient::sharedClient().chatManager())
    conversation = chat->getConversation(conversationChatter, conversationType, true);
  if (conversation)
    conversation->markAllMessagesAsRead();
}

// Tasks still waiting on the serial queue do not delay this, since they hold only weak references;
// when they run they find no screen and return.
QuilMessageViewController::~QuilMessageViewController() {
  unobserveAllNotifications();
  tearDownActions();
}

std::weak_ptr<QuilMessageViewControllerDataSource> QuilMessageViewController::dataSource() const {
  // The lock guards only the copying of the weak pointer. It is needed because formatMessages and
  // modelForMessage read the data source on the serial queue while another thread may be setting
  // it.
  std::lock_guard<std::mutex> lock(dataSourceMutex_);
  return dataSource_;
}

void QuilMessageViewController::setDataSource(
    std::weak_ptr<QuilMessageViewControllerDataSource> dataSource) {
  {
    // The inner block releases the mutex before setupEmotion runs. That method calls dataSource(),
    // which takes the same mutex, and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(dataSourceMutex_);
    dataSource_ = std::move(dataSource);
  }
  setupEmotion();
}

// Runs both when the data source is set and when a toolbar arrives, so the two may come in either
// order: whichever is second finds the other in place.
void QuilMessageViewController::setupEmotion() {
  std::optional<std::vector<std::shared_ptr<QuilEmotionManager>>> answer;
  if (auto source = dataSource().lock())
    answer = source->emotionFormessageViewController(*this);
  // Only a missing answer brings in the default set. A data source that answers with an empty list
  // gets exactly that, no sets.
  emotionManagers_ = answer ? std::move(*answer)
                            : std::vector<std::shared_ptr<QuilEmotionManager>>{
                                  QuilEmotionManager::defaultEmotionManager()};
  // The panel's face page always shows the kit's faces; the sets' other
  // emotions (big emotions) go to its second tab.
  if (auto panel = std::dynamic_pointer_cast<QuilFaceView>(faceView)) {
    std::vector<std::shared_ptr<QuilEmotion>> big;
    for (const auto& set : emotionManagers_)
      if (set && set->emotionType != QuilEmotionType::Default)
        big.insert(big.end(), set->emotions.begin(), set->emotions.end());
    panel->setBigEmotions(std::move(big));
  }
}

// --- view ---

void QuilMessageViewController::viewDidLoad() {
  QuilRefreshTableViewController::viewDidLoad();
  tableView->separatorStyle = ui::TableView::SeparatorStyle::None;
  tableView->setBackgroundColor(ui::Color::clearColor());

  const ui::Rect bounds = view()->bounds();
  const double barHeight = QuilChatToolbar::defaultHeight();
  // 0 for a QXConversationTypeChat conversation or when there is none, 1 for every other type,
  // such as a group or a chat room.
  const int barType = conversation && conversation->type() != QXConversationTypeChat ? 1 : 0;
  auto bar = QuilChatToolbar::initWithFrame(
      ui::Rect{0, bounds.height() - barHeight, bounds.width(), barHeight}, barType);
  // The bar is placed against the bottom edge: in a view 800 high, a bar of 50 starts at 750. The
  // flexible top margin keeps it at the bottom when the view's height changes.
  bar->setAutoresizingMask(ui::kAutoresizingFlexibleTopMargin);
  setChatToolbar(bar);

  // The recognizers are kept by the screen and its table, so a strong reference inside their
  // handlers would form a cycle and the screen would never be freed.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  tapRecognizer_ =
      std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& g) {
        auto self = lockScreen(weak);
        if (!self || g.state() != ui::GestureRecognizer::State::Ended)
          return;
        if (self->chatToolbar_)
          self->chatToolbar_->endEditing(true);
      });
  tableView->addGestureRecognizer(tapRecognizer_);
  auto longPress = std::make_shared<ui::LongPressGestureRecognizer>([weak](ui::GestureRecognizer& g) {
    if (auto self = lockScreen(weak))
      self->handleLongPress(g);
  });
  longPress->minimumPressDuration = kLongPressDuration;
  longPressRecognizer_ = longPress;
  tableView->addGestureRecognizer(longPressRecognizer_);

  auto self = lockScreen(weak);
  auto& client = QXClient::sharedClient();
  if (auto chat = client.chatManager())
    chat->addDelegate(std::static_pointer_cast<QXChatManagerDelegate>(self), nullptr);
  if (auto rooms = client.roomManager())
    rooms->addDelegate(std::static_pointer_cast<QXChatroomManagerDelegate>(self), nullptr);

  observeNotification(ui::kApplicationDidBecomeActiveNotification);
  QuilAudioDeviceManager::sharedInstance()->delegate =
      std::static_pointer_cast<QuilAudioDeviceManagerDelegate>(self);
  // Joining comes after the room delegate is registered, so that events caused by the joining can
  // already reach this screen.
  if (conversation && conversation->type() == QXConversationTypeChatRoom)
    joinChatroom(conversation->conversationId());
}

// Swaps the input bar and fits the table above it. Passing null only removes the old bar and
// leaves the table's frame as it is. The table must exist already, as its frame is read without a
// check.
void QuilMessageViewController::setChatToolbar(const std::shared_ptr<ui::View>& toolbar) {
  if (chatToolbar_)
    chatToolbar_->removeFromSuperview();
  chatToolbar_ = toolbar;
  if (!chatToolbar_)
    return;
  auto root = view();
  root->addSubview(chatToolbar_);
  ui::Rect frame = tableView->frame();
  // Only the height changes: with a root view 800 high and a bar of 50, the table becomes 750 high
  // and keeps its position and width.
  tableView->setFrame(
      ui::Rect{frame.x(), frame.y(), frame.width(),
               root->frame().height() - chatToolbar_->frame().height()});
  // Any view can serve as the bar, but only a QuilChatToolbar has panels to hand over.
  // setupEmotion comes last because it fills the face panel stored just before it.
  if (auto toolbar = std::dynamic_pointer_cast<QuilChatToolbar>(chatToolbar_)) {
    auto self = std::dynamic_pointer_cast<QuilMessageViewController>(weak_from_this().lock());
    toolbar->setDelegate(std::static_pointer_cast<QXChatToolbarDelegate>(self));
    chatBarMoreView = toolbar->moreView();
    faceView = toolbar->faceView();
    recordView = toolbar->recordView();
    setupEmotion();
  }
}

void QuilMessageViewController::inputTextViewWillBeginEditing(ui::TextView&) {
  // The menu controller is shared, so items left there by a message's menu would otherwise also
  // appear in the text view's own edit menu.
  ui::MenuController::shared().menuItems.clear();
}

void QuilMessageViewController::chatToolbarDidChangeFrameToHeight(double toHeight) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  ui::View::animateWithDuration(
      kToolbarAnimationDuration,
      [weak, toHeight] {
        auto self = lockScreen(weak);
        if (!self)
          return;
        ui::Rect frame = self->tableView->frame();
        // The table takes what the bar leaves below kTableTop: with a view 800 high and a bar
        // grown to 300, the height is 500 less kTableTop.
        self->tableView->setFrame(ui::Rect{frame.x(), kTableTop, frame.width(),
                                           self->view()->frame().height() - toHeight - kTableTop});
      },
      nullptr);
  _scrollViewToBottom(false);
}

void QuilMessageViewController::_scrollViewToBottom(bool animated) {
  const double content = tableView->contentSize().height;
  const double height = tableView->frame().height();
  // Scrolls only when the content is taller than the table. Content of 1200 in a table of 700
  // gives an offset of 500; a short list stays at the top, where the difference would be negative.
  if (content > height)
    tableView->setContentOffset(ui::Point{0, content - height}, animated);
}

// --- lifecycle ---

void QuilMessageViewController::setIsViewDidAppear(bool appear) {
  isViewDidAppear_ = appear;
  if (!appear)
    return;
  // The receipts owed are chosen without the opened flag (pictures, videos
  // and voice wait for being opened), then sent as read.
  std::vector<std::shared_ptr<QXMessage>> owed;
  for (const auto& message : messsagesSource)
    if (_shouldSendHasReadAckForMessage(message, false))
      owed.push_back(message);
  _sendHasReadResponseForMessages(owed, true);
  if (conversation)
    conversation->markAllMessagesAsRead();
}

void QuilMessageViewController::viewWillAppear(bool animated) {
  QuilRefreshTableViewController::viewWillAppear(animated);
  // The flag is set here, before the view is on screen, despite its name. From this point the
  // receipts owed are sent.
  setIsViewDidAppear(true);
}

void QuilMessageViewController::viewWillDisappear(bool animated) {
  QuilRefreshTableViewController::viewWillDisappear(animated);
  setIsViewDidAppear(false);
  // Covers messages that came in while the screen was open, after the marking done on appearing.
  if (conversation)
    conversation->markAllMessagesAsRead();
  // Proximity monitoring is a setting of the device, not of this screen, so it would stay on after
  // the screen has gone.
  ui::Device::current().setProximityMonitoringEnabled(false);
}

void QuilMessageViewController::handleNotification(const ns::Notification& notification) {
  if (ov::is(notification, ui::kApplicationDidBecomeActiveNotification))
    didBecomeActive();
}

void QuilMessageViewController::didBecomeActive() {
  // The rows are rebuilt as a page load builds them: the tag starts over, so
  // the first message keeps its time row. The rebuild waits for the serial
  // queue's work in hand and its results, then runs on the main queue.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  messageQueue_->async([weak] {
    dispatch::onMain([weak] {
      auto self = lockScreen(weak);
      if (!self)
        return;
      self->setMessageTimeIntervalTag(-1);
      self->dataArray = self->formatMessages(self->messsagesSource);
      self->rowsRebuiltFromSource();
      self->tableView->reloadData();
      // Calling this again while the flag is already true is intended: it sends the receipts owed
      // for messages that came in since the last time.
      if (self->isViewDidAppear_)
        self->setIsViewDidAppear(true);
    });
  });
}

// --- rows ---

std::shared_ptr<QuilMessageModel> QuilMessageViewController::defaultModel(
    const std::shared_ptr<QXMessage>& message) {
  auto model = QuilMessageModel::initWithMessage(message);
  if (!model)
    return nullptr;
  model->avatarImage = ui::Image::named(QuilUIResource::imageName("user"));
  model->failImageName = kFailImageName;
  return model;
}

// No answer from the data source means the default model. An answer that holds null is passed on
// as null, and formatMessages then adds no model row for that message. This is mostly called on
// the serial queue, so a data source must not expect the main thread.
std::shared_ptr<QuilMessageModel> QuilMessageViewController::modelForMessage(
    const std::shared_ptr<QXMessage>& message) {
  if (auto source = dataSource().lock())
    if (auto answer = source->messageViewControllerModelForMessage(*this, message))
      return *answer;
  return defaultModel(message);
}

std::vector<QuilMessageRow> QuilMessageViewController::formatMessages(
    const std::vector<std::shared_ptr<QXMessage>>& messages) {
  std::vector<QuilMessageRow> rows;
  auto source = dataSource().lock();
  for (const auto& message : messages) {
    if (!message)
      continue;
    const double time = static_cast<double>(message->serverTime());
    // The tag is the time, in milliseconds, of the message that got the last time row; a negative
    // value means the next message gets one whatever its time. It carries over from one call to
    // the next.
    const double tag = messageTimeIntervalTag_.load();
    const double seconds = (tag - time) / 1000;
    // The gap is measured from the last time row, not from the previous message. With messages at
    // 100000, 130000 and 170000 ms and a tag of -1, the first gets a time row, the second is 30 s
    // away and gets none, the third is 70 s away and gets one. A gap of exactly 60 s gets none,
    // and the direction of the gap does not matter.
    if (tag < 0 || seconds < -kTimeRowSpan || seconds > kTimeRowSpan) {
      const double date = app::date::dateWithTimeIntervalInMilliSecondSince1970(time);
      std::optional<std::string> text;
      if (source)
        text = source->messageViewControllerStringForDate(*this, date);
      rows.emplace_back(text ? *text : app::date::formattedTime(date));
      messageTimeIntervalTag_.store(time);
    }
    if (auto model = modelForMessage(message))
      rows.emplace_back(std::move(model));
  }
  return rows;
}

void QuilMessageViewController::tableViewDidTriggerHeaderRefresh() {
  // The older page is formatted as a list of its own, so its first message gets a time row.
  // applyPage later sets the tag back to the newest message.
  setMessageTimeIntervalTag(-1);
  const std::string reference = messsagesSource.empty() ? "" : messsagesSource.front()->messageId();
  _loadMessagesBefore(reference, messageCountOfPage, true);
  // Loading has only been queued at this point, so the refresh header ends at once and does not
  // wait for the page.
  tableViewDidFinishTriggerHeader(true, true);
}

void QuilMessageViewController::_loadMessagesBefore(const std::string& messageId,
                                                    int64_t count,
                                                    bool append) {
  if (!conversation)
    return;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  auto conv = conversation;
  // Clamping comes before the narrowing: a count of 5000000000 becomes INT32_MAX instead of
  // wrapping round to an unrelated number.
  const int32_t limit = static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
  // Work in progress for whoever waits on the screen, until the page is on
  // the table (or came to nothing): released with the last task holding it.
  auto work = dispatch::PendingWork::beginShared();
  messageQueue_->async([weak, conv, messageId, limit, append, work] {
    // The conversation is captured by itself, so a slow load does not keep the screen alive; the
    // screen is locked only once there are messages to format.
    auto messages = conv->loadMoreMessagesFromId(messageId, limit, QXMessageSearchDirectionUp);
    if (messages.empty())
      return;
    auto self = lockScreen(weak);
    if (!self)
      return;
    auto rows = self->formatMessages(messages);
    // The strong reference is given up before the page is handed over. The next task locks the
    // screen afresh, because it may close in between.
    releaseOnMain(std::move(self));
    dispatch::onMain([weak, messages = std::move(messages), rows = std::move(rows), append,
                      work]() mutable {
      if (auto screen = lockScreen(weak))
        screen->applyPage(messages, std::move(rows), append);
    });
  });
}

// Puts a loaded page on the table and must run on the main queue. Despite its name, append puts
// the page in front of what is there, as the page is older; without it the page replaces both
// lists.
void QuilMessageViewController::applyPage(const std::vector<std::shared_ptr<QXMessage>>& messages,
                                          std::vector<QuilMessageRow> rows,
                                          bool append) {
  size_t kept = 0;
  if (append) {
    messsagesSource.insert(messsagesSource.begin(), messages.begin(), messages.end());
    // If the old list starts with a time text that the new page also shows, the old time row is
    // dropped. A page with a "10:05" row placed before a list starting with "10:05" then shows
    // that time once.
    if (!dataArray.empty())
      if (const auto* first = std::get_if<std::string>(&dataArray.front()))
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
          if (const auto* time = std::get_if<std::string>(&*it); time && *time == *first) {
            dataArray.erase(dataArray.begin());
            // Stopping here is required as well as quicker: first points into the row just erased
            // and must not be compared again.
            break;
          }
    // Counted after the erase, or the scroll target below would be off by one.
    kept = dataArray.size();
    dataArray.insert(dataArray.begin(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
  } else {
    messsagesSource = messages;
    dataArray = std::move(rows);
  }
  // Formatting an older page left the tag at an older time. It is set to the newest message so
  // that the next one added is measured against its real neighbour.
  if (!messsagesSource.empty())
    setMessageTimeIntervalTag(static_cast<double>(messsagesSource.back()->serverTime()));
  tableView->reloadData();
  // The last row of the new page, so the reader stays near the place they scrolled from. With 21
  // new rows before 29 kept ones, 50 - 29 - 1 gives row 20. It is -1 when there are no rows to
  // show, and nothing scrolls.
  const int64_t bottom = static_cast<int64_t>(dataArray.size()) - static_cast<int64_t>(kept) - 1;
  if (bottom >= 0)
    tableView->scrollToRowAtIndexPath(ui::IndexPath{0, bottom}, ui::TableViewScrollPosition::Bottom,
                                      false);
  for (const auto& message : messages)
    _downloadMessageAttachments(message);
  _sendHasReadResponseForMessages(messages, false);
}

void QuilMessageViewController::addMessageToDataSource(const std::shared_ptr<QXMessage>& message) {
  if (!message)
    return;
  // The message joins the source at once but its row comes later, after a pass through the serial
  // queue, so the two lists differ for a while.
  messsagesSource.push_back(message);
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // The row is open work until it is on the table (or the screen is gone):
  // whoever prints the screen once a send or an arrival has settled waits
  // for it, however late the serial queue runs.
  struct Open {
    // The work ends in the destructor, when the last task sharing this object lets go. That covers
    // the early returns too, with no call needed on each path.
    uint64_t id = dispatch::PendingWork::begin();
    ~Open() { dispatch::PendingWork::end(id); }
  };
  auto open = std::make_shared<Open>();
  // A rebuild of the rows from the source before this append lands (the
  // app becoming active) shows the message already: one message, one row;
  // the list still scrolls to it.
  const uint64_t rebuilds = rowsRebuilds_;
  messageQueue_->async([weak, message, open, rebuilds] {
    auto self = lockScreen(weak);
    if (!self)
      return;
    auto rows = self->formatMessages({message});
    releaseOnMain(std::move(self));
    dispatch::onMain([weak, rows = std::move(rows), open, rebuilds]() mutable {
      auto screen = lockScreen(weak);
      if (!screen)
        return;
      // If the count was 4 when the message was queued and is 5 now, the rows were rebuilt in
      // between and already hold it. The reload and the scroll are done either way.
      if (screen->rowsRebuilds_ == rebuilds)
        screen->dataArray.insert(screen->dataArray.end(), std::make_move_iterator(rows.begin()),
                                 std::make_move_iterator(rows.end()));
      screen->tableView->reloadData();
      if (!screen->dataArray.empty())
        screen->tableView->scrollToRowAtIndexPath(
            ui::IndexPath{0, static_cast<int64_t>(screen->dataArray.size()) - 1},
            ui::TableViewScrollPosition::Bottom, true);
    });
  });
}

// Replaces the model of one message's row and leaves the other rows alone. Messages of other
// conversations, and those without a row, are ignored before any work is queued.
void QuilMessageViewController::_reloadTableViewDataWithMessage(
    const std::shared_ptr<QXMessage>& message) {
  if (!message || !conversation || message->conversationId() != conversation->conversationId())
    return;
  const std::string id = message->messageId();
  bool found = false;
  for (const auto& row : dataArray)
    if (const auto* model = std::get_if<std::shared_ptr<QuilMessageModel>>(&row);
        model && *model && (*model)->messageId == id) {
      found = true;
      break;
    }
  if (!found)
    return;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  messageQueue_->async([weak, message, id] {
    auto self = lockScreen(weak);
    if (!self)
      return;
    auto model = self->modelForMessage(message);
    releaseOnMain(std::move(self));
    if (!model)
      return;
    dispatch::onMain([weak, model, id] {
      auto screen = lockScreen(weak);
      if (!screen)
        return;
      // The row is looked up again by id, not by the position found earlier, because a page put in
      // front or a rebuild may have moved it meanwhile.
      for (size_t i = 0; i < screen->dataArray.size(); ++i) {
        auto* row = std::get_if<std::shared_ptr<QuilMessageModel>>(&screen->dataArray[i]);
        if (row && *row && (*row)->messageId == id) {
          *row = model;
          screen->tableView->beginUpdates();
          screen->tableView->reloadRowsAtIndexPaths({ui::IndexPath{0, static_cast<int64_t>(i)}},
                                                    ui::TableViewRowAnimation::None);
          screen->tableView->endUpdates();
          return;
        }
      }
    });
  });
}

// --- table ---

bool QuilMessageViewController::isHiddenCardMessage(const QXMessage& message) {
  // True only for a card that names a kind this app does not know. Messages with no kind at all
  // are ordinary ones and stay visible.
  const std::string kind = CustomMessageExt::uiKind(message.ext());
  return CustomMessageExt::isPresentUiKind(kind) && !CustomMessageExt::isKnownUiKind(kind);
}

// Lets a time row vanish along with the hidden card it introduces, so no time is left standing
// without a message. The last row has no successor and is never hidden this way.
bool QuilMessageViewController::nextRowIsHiddenCard(size_t row) const {
  if (row + 1 >= dataArray.size())
    return false;
  const auto* model = std::get_if<std::shared_ptr<QuilMessageModel>>(&dataArray[row + 1]);
  return model && *model && (*model)->message && isHiddenCardMessage(*(*model)->message);
}

int64_t QuilMessageViewController::tableViewNumberOfRowsInSection(ui::TableView&, int64_t) {
  return static_cast<int64_t>(dataArray.size());
}

// Tries the cases in a fixed order: time row, the delegate's own cell, big emotion, hidden card,
// standard cell. tableViewHeightForRowAtIndexPath goes through the same order, and the two must be
// changed together, or a cell gets the height of another kind.
std::shared_ptr<ui::TableViewCell> QuilMessageViewController::tableViewCellForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  // An empty cell for rows that must exist, since the table counts them, but show nothing; the
  // height method gives such rows 0.
  auto hiddenCell = [] {
    return std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default,
                                               kHiddenCellIdentifier);
  };
  if (row >= dataArray.size())
    return hiddenCell();
  if (const auto* time = std::get_if<std::string>(&dataArray[row])) {
    if (nextRowIsHiddenCard(row))
      return hiddenCell();
    auto cell = std::dynamic_pointer_cast<QuilMessageTimeCell>(
        table.dequeueReusableCellWithIdentifier(QuilMessageTimeCell::cellIdentifier()));
    if (!cell)
      cell = std::make_shared<QuilMessageTimeCell>();
    cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
    cell->setTitle(*time);
    return cell;
  }
  const auto& model = std::get<std::shared_ptr<QuilMessageModel>>(dataArray[row]);
  auto self = std::dynamic_pointer_cast<QuilMessageViewController>(weak_from_this().lock());
  auto cellDelegate = std::static_pointer_cast<QuilMessageCellDelegate>(self);
  if (auto d = delegate.lock()) {
    auto answer = std::dynamic_pointer_cast<QuilMessageCell>(
        d->messageViewControllerCellForMessageModel(*this, model));
    if (answer) {
      // A cell that arrives with its own delegate keeps it; otherwise its taps come to this
      // screen.
      if (!answer->delegate.lock())
        answer->delegate = cellDelegate;
      return answer;
    }
  }
  if (!model)
    return hiddenCell();
  if (isBigEmotion(model)) {
    if (auto source = dataSource().lock())
      if (auto emotion = source->emotionURLFormessageViewController(*this, model)) {
        // The picture and its URL are written into the row's model, so they stay there after this
        // cell is gone.
        model->image = ui::Image::named(emotion->original);
        model->fileURLPath = emotion->originalURL;
      }
    auto cell = QuilCustomMessageCell::cellWithModel(model);
    cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
    cell->setModel(model);
    cell->delegate = cellDelegate;
    return cell;
  }
  // Checked after big emotions, so a message the data source counts as an emotion is shown even if
  // its kind is unknown.
  if (model->message && isHiddenCardMessage(*model->message))
    return hiddenCell();
  auto cell = QuilBaseMessageCell::initWithStyle(ui::TableViewCell::Style::Default,
                                                 QuilMessageCell::cellIdentifierWithModel(*model),
                                                 model);
  cell->selectionStyle = ui::TableViewCell::SelectionStyle::None;
  cell->delegate = cellDelegate;
  cell->setModel(model);
  return cell;
}

std::optional<double> QuilMessageViewController::tableViewHeightForRowAtIndexPath(
    ui::TableView& table,
    const ui::IndexPath& indexPath) {
  const auto row = static_cast<size_t>(indexPath.row);
  if (row >= dataArray.size())
    return 0.0;
  if (std::holds_alternative<std::string>(dataArray[row]))
    return nextRowIsHiddenCard(row) ? 0.0 : timeCellHeight;
  const auto& model = std::get<std::shared_ptr<QuilMessageModel>>(dataArray[row]);
  // No answer and an answer of 0 both fall through to the heights worked out below, so a delegate
  // cannot hide a row by returning 0.
  if (auto d = delegate.lock())
    if (auto height = d->messageViewControllerHeightForMessageModel(*this, model,
                                                                     table.frame().width());
        height && *height != 0)
      return *height;
  if (!model)
    return 0.0;
  if (isBigEmotion(model))
    return QuilCustomMessageCell::cellHeightWithModel(*model);
  if (model->message && isHiddenCardMessage(*model->message))
    return 0.0;
  return QuilBaseMessageCell::cellHeightWithModel(*model);
}

bool QuilMessageViewController::isBigEmotion(const std::shared_ptr<QuilMessageModel>& model) {
  auto source = dataSource().lock();
  // Without a data source, or without an answer from it, a message counts as ordinary.
  return source && source->isEmotionMessageFormessageViewController(*this, model).value_or(false);
}

// --- sending ---

void QuilMessageViewController::_sendMessage(const std::shared_ptr<QXMessage>& message) {
  auto chat = QXClient::sharedClient().chatManager();
  // Leaves before a row is added, so a message that cannot be sent from here does not show up as
  // pending.
  if (!conversation || !chat)
    return;
  switch (conversation->type()) {
    case QXConversationTypeGroupChat:
      message->setChatType(QXChatTypeGroupChat);
      break;
    case QXConversationTypeChatRoom:
      message->setChatType(QXChatTypeChatRoom);
      break;
    // For other conversation types the message keeps the chat type it came with.
    default:
      break;
  }
  // The row shows at once, pending; the reload shows the final status (a
  // failed row with its mark for resending).
  addMessageToDataSource(message);
  // The sending may outlast the screen. The callback then finds nothing to lock and shows no
  // error.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  chat->asyncSendMessage(
      message, nullptr,
      [weak](const std::shared_ptr<QXMessage>&, const std::optional<QXError>& error) {
        auto self = lockScreen(weak);
        if (!self)
          return;
        if (error) {
          if (self->chatToolbar_)
            self->chatToolbar_->endEditing(true);
          GlobalUtils::showErrorWithStatus(
              ChatHelper::shareInstance()->formatErrorDescription(*error).value_or(""));
        }
        // Runs after success and failure alike, as both change the status the row shows.
        if (self->tableView)
          self->tableView->reloadData();
      });
}

// --- more-panel hook (group chat screen) ---

void QuilMessageViewController::moreView(QuilChatBarMoreView& moreView, int64_t index) {
  // Like every more-panel action, the input bar ends editing first.
  if (auto bar = chatToolbar())
    bar->endEditing(true);
  // The panel is passed on as a shared pointer, so it must itself be owned by one;
  // shared_from_this throws otherwise.
  if (auto d = delegate.lock())
    d->messageViewControllerDidSelectMoreViewAtIndex(*this, moreView.shared_from_this(), index);
}
