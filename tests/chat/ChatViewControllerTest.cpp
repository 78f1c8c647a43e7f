// The group chat screen against the sandbox: the IM server's demo groups
// (a class group holding every card kind, an organisation group), the app
// API's notices and votes, and the sandbox's homework page sending hints
// through the script bridge.

#include "chat/ChatViewController.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/SuperTabBarController.h"
#include "chat/ChatHelper.h"
#include "chat/QuilBaseMessageCell.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatUserProfileEntity.h"
#include "chat/CustomMessageExt.h"
#include "chat/MemberListViewController.h"
#include "chat/NoClassMemberListViewController.h"
#include "chat/QuilChatToolbar.h"
#include "chat/QuilCustomMessageCell.h"
#include "chat/QuilMessageCell.h"
#include "chat/kit/QuilChatBarMoreView.h"
#include "chat/kit/QuilFaceView.h"
#include "chat/QuilBubbleView.h"
#include "chat/kit/QuilMessageModel.h"
#include "feed/HomeworkDynamicViewController.h"
#include "feed/HomeworkIds.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXEnumerations.h"
#include "im/client/QXMessage.h"
#include "im/client/QXOptions.h"
#include "im/protocol/generated/messagebody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "media/TakeMediaViewController.h"
#include "platform/av/ImagePickerController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/AppearanceStore.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/BarButtonItem.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationBar.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/NavigationItem.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/WebView.h"
#include "tests/chat/DemoAccounts.h"
#include "tests/chat/ChatFixture.h"
#include "tools/sandbox/ImSyncServer.h"
#include "web/NotiWebviewController.h"
#include "web/PLNWebView.h"

namespace {

namespace pb = quillon::pb;
using Model = std::shared_ptr<QuilMessageModel>;
using sandbox::ScriptedReply;

// The vote endpoint in the sandbox's app API. The tests use it both to script a reply and to pick
// the vote requests out of the API's log.
constexpr const char* kVotePath = "/v1/parent/qsv/vote.vpage";
// How many messages the class group's demo history holds. SetUp waits for exactly this number, so
// a message added to or dropped from the demo data makes the suite's set-up fail until this
// follows. Tests that deliver extra messages wait for this plus their own.
constexpr int64_t kClassMessages = 16;
// Expected in the "sid" of a vote and as the pupil of a feed opened from a card, while page links
// are expected to carry kChild. Keep the two ids different, or a mix-up between them would go
// unnoticed.
constexpr int64_t kPupil = 30001;  // the notice panel's "student_id_dynamic"
// The current child: the other child of the family, so that a page or a
// vote made for the wrong child shows.
constexpr int64_t kChild = 30002;

// A chat message the sync server read from the parent: its first text and ext.
struct Upload {
  // Text of the body's first content. Further contents of the same message are not looked at.
  std::string text;
  // The values are held as text whatever their type on the wire, so tests compare strings. A key
  // sent twice keeps its last value.
  std::map<std::string, std::string> ext;
};

// Goes through the sync payloads the server has recorded and keeps those that are the parent's
// chat messages. The result is cumulative, so a test that cares about new uploads notes the size
// first and compares with it later, as in uploads + 2.
std::vector<Upload> chatUploads(const sandbox::ImSyncServer& sync) {
  std::vector<Upload> out;
  for (const auto& f : sync.received(sandbox::ImSyncServer::kCommandSync)) {
    pb::CommSyncUL ul;
    // The order of the tests matters: ParseFromString fills ul, and has_meta and meta read it
    // afterwards. A sync request without a meta carries no message, and metas of other namespaces
    // are not chat, so both are passed over.
    if (f.user != kParent || !ul.ParseFromString(f.payload) || !ul.has_meta() ||
        ul.meta().ns() != pb::Meta_NameSpace_CHAT)
      continue;
    // The payload is a second protobuf message packed inside the first. contents(0) is read below,
    // which needs at least one entry, hence the check on contents_size.
    pb::MessageBody body;
    if (!body.ParseFromString(ul.meta().payload()) || body.contents_size() == 0)
      continue;
    Upload u{body.contents(0).text(), {}};
    // A value that is not a string is read as an integer and written in decimal, so a flag sent as
    // the varint 1 comes out as "1".
    for (const auto& kv : body.exts())
      u.ext[kv.key()] = kv.has_string_value() ? kv.string_value()
                                              : std::to_string(kv.varint_value());
    out.push_back(u);
  }
  return out;
}

}  // namespace

// Fixture that signs the parent in, puts the chat on a navigation stack and gives the tests ways
// to see what it did. Tests mostly call the controller's handlers directly, then look at the top
// of the stack, the analytics labels, the message store and the sandbox's logs. The sandbox box
// and the window come from ChatTest. Much of the state lives in process-wide singletons, so
// TearDown has to put those back.
class ChatScreenTest : public ChatTest {
 protected:
  // The base set-up comes first because box is used here. The current child and the web base are
  // in place before the login and before a screen exists, since the links checked later are built
  // from both.
  void SetUp() override {
    ChatTest::SetUp();
    LocalGlobalUtils::saveCurrentChildren(ns::Value::dict({{"student_id", kChild}}));
    ASSERT_TRUE(StartupSettings::setWebBase(box->web().baseUrl()));
    QXClient::sharedClient().resetForTesting();
    // A fatal assertion inside a helper returns only from the helper. This wrapper stops SetUp as
    // well when the login fails.
    ASSERT_NO_FATAL_FAILURE(logInToIm());
    // The history arrives after the login, so the wait is for both groups to be stored. On failure
    // the class group's count is printed; -1 there means that the conversation does not exist, not
    // that it is empty.
    ASSERT_TRUE(waitFor([] { return count(kClassGroup) == kClassMessages && count(kOrgGroup) == 2; }))
        << count(kClassGroup);
  }
  // The screen and its stack go first, and the drain then runs work they left queued while the
  // client is still there. The singletons are reset after that, and the base class, which was set
  // up first, is torn down last.
  void TearDown() override {
    screen.reset();
    nav.reset();
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    StartupSettings::reset();
    ui::AppearanceStore::reset();
    ui::NavigationBar::resetAppearance();
    ui::Application::shared().reset();
    ChatTest::TearDown();
  }

  // Looks a group up with the conversation type that open() passes to the screen. The last
  // argument has to keep the lookup from creating the conversation, because the test of leaving an
  // empty chat expects null here after the deletion. Null also comes back when there is no chat
  // manager.
  static std::shared_ptr<QXConversation> conversation(const std::string& id) {
    auto chat = QXClient::sharedClient().chatManager();
    return chat ? chat->getConversation(id, 1, false) : nullptr;
  }
  // Counts by loading messages from the store, at most 100, so a longer history would read as 100.
  // A missing conversation gives -1 and an emptied one 0, and the test of clearing the history
  // relies on that difference.
  static int64_t count(const std::string& id) {
    auto c = conversation(id);
    return c ? static_cast<int64_t>(c->loadMoreMessagesFromId("", 100, QXMessageSearchDirectionUp).size())
             : -1;
  }

  // The chat of `group` pushed over a plain root (`below` more screens under
  // it), as the messages tab opens it, its rows loaded.
  void open(const std::string& group,
            bool noClass = false,
            bool sendAvailable = true,
            int below = 0,
            size_t rows = 1) {
    // A fresh stack for every call: the plain root, then the extra screens, then the chat. With
    // below = 1 the chat is the third controller, which is the 3 the sign-out test expects when
    // nothing pops.
    nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    for (int i = 0; i < below; ++i)
      nav->pushViewController(std::make_shared<ui::ViewController>(), false);
    screen = ChatViewController::initWithConversationChatter(group, 1);
    ASSERT_TRUE(screen);
    screen->setTitle("三年级2班");
    // The group kind and the send flag decide how the view is built, as to notice panel, toolbar
    // items and banner. They are therefore set before the push and before view() loads the view;
    // set later, they would miss the build.
    screen->isNoClassQubGroup = noClass;
    screen->quillonGroupSendAvailable = sendAvailable;
    screen->messageCountOfPage = 30;
    screen->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(screen, false);
    screen->view();
    if (rows) {
      // dataArray holds time rows as well as messages, so rows is a lower limit on list entries
      // and not a message count.
      ASSERT_TRUE(waitFor([&] { return screen->dataArray.size() >= rows; }));
    }
    // The panel's first load and the appearance's reload both answer.
    if (!noClass) {
      // Groups without a class have no panel, so there would be nothing to wait for. Elsewhere
      // both answers are awaited, since a late one could log an event or set studentId in the
      // middle of a test.
      ASSERT_TRUE(waitFor([&] {
        size_t loads = 0;
        for (const auto& e : svc::Analytics::shared().events())
          loads += e.label == "class_chat_top_notify_success";
        return loads == 2 && screen->studentId == kPupil;
      }));
    }
    // Drops what opening the screen logged, so that events() afterwards lists only what the test
    // itself causes.
    svc::Analytics::shared().reset();
  }

  // The chat's analytics labels ("communi"), in order.
  static std::vector<std::string> events() {
    // Events of other modules are left out, and an event without a label appears as an empty
    // string, so it still counts in the comparisons.
    std::vector<std::string> out;
    for (const auto& e : svc::Analytics::shared().events())
      if (e.eventId == ChatViewController::kModule)
        out.push_back(e.label.value_or(""));
    return out;
  }
  // The row model whose text (or share content) is `text`.
  Model row(const std::string& text) const {
    // Cards keep their wording in the ext and plain messages in the text, so both are compared.
    // The first match in list order wins, which means texts used for lookup must be unique in the
    // group.
    for (const auto& r : screen->dataArray)
      if (const auto* m = std::get_if<Model>(&r); m && *m)
        if ((*m)->text == text ||
            (*m)->ext()[CustomMessageExt::kContentKey].description() == text)
          return *m;
    // A fatal assertion cannot be used in a function that returns a value, so this records the
    // failure and returns null. Callers that go on to dereference the result should assert on it
    // first.
    ADD_FAILURE() << "no row " << text;
    return nullptr;
  }
  // The stored ext of a row's message.
  static ns::Value storedExt(const Model& m) {
    // Reads the message again through its conversation instead of using the row's object, so a
    // mark is seen only once the store has it. The conversation must still exist. A message that
    // is gone gives a nil value.
    auto again = conversation(m->message->conversationId())->loadMessageWithId(m->messageId);
    return again ? again->ext() : ns::Value();
  }
  std::shared_ptr<ui::ViewController> top() const { return nav->topViewController(); }
  // The pop is not animated, and the drain runs what the popped page left queued before the events
  // are cleared. The next step thus starts with the chat on top and an empty event list.
  void backToChat() {
    nav->popToViewController(screen.get(), false);
    dispatch::RunLoop::main().drain();
    svc::Analytics::shared().reset();
  }
  // Runs the main loop while checking the condition, so callbacks queued on it get their turn.
  // False means that the condition did not come true, so callers must look at the result.
  static bool waitFor(const std::function<bool()>& f) {
    return dispatch::RunLoop::main().runUntil(f);
  }
  // This member hides the free function of the same name, and the leading :: is what reaches that
  // one. Without it the call would resolve to this member, which takes no argument, and would not
  // compile.
  static std::vector<Upload> chatUploads() { return ::chatUploads(box->imSync()); }
  // Texts of the brief hints on the window.
  static std::vector<std::string> hints() {
    // The history also records other kinds of progress display and the status messages. Only the
    // showing of a text-mode one counts as a hint, so a spinner or a hide does not disturb the
    // comparison.
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.hud == "progress" && e.action == "show" && e.mode == ui::ProgressHUD::modeName(ui::ProgressHUD::Mode::Text))
        out.push_back(e.text);
    return out;
  }

  // Owns the stack, and through it the screen while that is pushed. Both members must be let go
  // before a test can check that the screen is freed.
  std::shared_ptr<ui::NavigationController> nav;
  std::shared_ptr<ChatViewController> screen;
};

// --- the build by group kind ---

TEST_F(ChatScreenTest, BuildFollowsTheGroupKind) {
  // The class group is opened with sending switched off and the other with it on. The third
  // toolbar item is still expected for the class group, which shows that the items follow the
  // group kind and not the send flag.
  struct Case {
    std::string group;
    bool noClass;
    bool sendAvailable;
    std::vector<std::string> items;
  };
  const std::vector<Case> cases{
      {kClassGroup, false, false, {"照片", "拍照", "作业共享"}},
      {kOrgGroup, true, true, {"照片", "拍照"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    open(c.group, c.noClass, c.sendAvailable);
    const auto bounds = screen->view()->bounds();
    auto bar = screen->chatToolbar();
    ASSERT_TRUE(bar);
    // The table sits 35 points lower and is as much shorter, panel or not.
    EXPECT_EQ(screen->tableView->frame().y(), ChatViewController::kTableShift);
    EXPECT_EQ(screen->tableView->frame().height(),
              bounds.height() - bar->frame().height() - ChatViewController::kTableShift);
    if (c.noClass) {
      EXPECT_FALSE(screen->notifyView);
    } else {
      ASSERT_TRUE(screen->notifyView);
      EXPECT_EQ(screen->notifyView->frame().y(), 64);
      EXPECT_EQ(screen->notifyView->superview(), screen->view());
    }
    auto more = std::dynamic_pointer_cast<QuilChatBarMoreView>(screen->chatBarMoreView);
    ASSERT_TRUE(more);
    std::vector<std::string> titles;
    for (const auto& item : more->items())
      titles.push_back(item.button->titleForState(ui::kControlStateNormal).value_or(""));
    EXPECT_EQ(titles, c.items);
    // The banner replaces the input bar; cards and rows stay.
    if (c.sendAvailable) {
      EXPECT_FALSE(screen->sendUnavailableLabel);
      EXPECT_FALSE(bar->isHidden());
    } else {
      ASSERT_TRUE(screen->sendUnavailableLabel);
      EXPECT_EQ(screen->sendUnavailableLabel->text(), "暂不支持发送群聊消息");
      // The banner takes the very frame of the hidden bar, so the table height checked above fits
      // both cases.
      EXPECT_EQ(screen->sendUnavailableLabel->frame(), bar->frame());
      EXPECT_TRUE(bar->isHidden());
      EXPECT_TRUE(screen->tableView->numberOfRowsInSection(0) > 0);
    }
    // The members button opens the member list of the group's kind.
    auto right = screen->navigationItem().rightBarButtonItem();
    ASSERT_TRUE(right);
    ASSERT_TRUE(ui::testing::tapBarButton(right));
    // The cast to MemberListViewController is required to succeed for both kinds, so the list for
    // groups without a class has to derive from it. Only the first cast tells the two apart.
    auto noClassList = std::dynamic_pointer_cast<NoClassMemberListViewController>(top());
    auto classList = std::dynamic_pointer_cast<MemberListViewController>(top());
    EXPECT_EQ(bool(noClassList), c.noClass);
    ASSERT_TRUE(classList);
    EXPECT_EQ(classList->groupId, c.group);
    EXPECT_EQ(events(), std::vector<std::string>{"class_chat_member"});
    backToChat();
    screen.reset();
    nav.reset();
    // Appearance settings belong to the process, not to the screen, so the second case would
    // otherwise be built on top of whatever the first one set.
    ui::AppearanceStore::reset();
  }
}

// Switching off sending affects the input bar alone. The test goes through what must go on working
// with the banner shown: a message arriving, a card tap, the common button and a praise vote.
TEST_F(ChatScreenTest, ABannerLeavesCardsButtonsAndArrivalsWorking) {
  open(kClassGroup, false, false, 0, kClassMessages);
  // The number returned is how many messages were taken in. The group id in the JSON is that of
  // kClassGroup written out, because a raw string cannot refer to the constant; change both
  // together.
  ASSERT_EQ(box->deliverIm(R"([{"group":"1200040301","from":"ovt60001","type":"text","text":"明天春游"}])"),
            1);
  ASSERT_TRUE(waitFor([&] {
    for (const auto& r : screen->dataArray)
      if (const auto* m = std::get_if<Model>(&r); m && *m && (*m)->text == "明天春游")
        return true;
    return false;
  }));
  screen->customMessageCellSelected(row("家长会通知"));
  EXPECT_TRUE(std::dynamic_pointer_cast<NotiWebviewController>(top()));
  // Without going back, the check after the common button would find the page the card has just
  // opened and pass whatever the button did.
  backToChat();
  screen->commonButtonSelected(row("英语朗读作业已布置"));
  EXPECT_TRUE(std::dynamic_pointer_cast<NotiWebviewController>(top()));
  backToChat();
  screen->praiseButtonSelected(row("林小雨的朗读作业"));
  EXPECT_TRUE(box->appApi().log().waitForCount(1, kVotePath));
}

TEST_F(ChatScreenTest, NoticePanelGivesThePupilAndOpensItsPages) {
  open(kClassGroup);
  EXPECT_EQ(screen->studentId, kPupil);
  // The link gains only the current child and stays relative. Since it already has a query, the id
  // is joined with "&": "?id=T1" becomes "?id=T1&sid=30002", although the panel's pupil is 30001.
  screen->listCellDidSelect(0, 0, ns::Value::dict({{"top_notice_url", "pages/notice.html?id=T1"}}));
  auto page = std::dynamic_pointer_cast<NotiWebviewController>(top());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->linkUrl, "pages/notice.html?id=T1&sid=30002");
  backToChat();
  // 4242 is neither the panel's pupil nor the current child, so the feed can have it only from the
  // argument.
  screen->showAllHomeworkDynamic(4242);
  auto feed = std::dynamic_pointer_cast<HomeworkDynamicViewController>(top());
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->student_id, 4242);
  EXPECT_EQ(events(), std::vector<std::string>{"class_chat_top_notify_hwstatus"});
  // Every appearance asks for the notices again.
  backToChat();
  // Opening the chat has already asked for the notices. With the log cleared, the one request
  // awaited must come from this appearance.
  box->appApi().log().clear();
  screen->viewWillAppear(false);
  EXPECT_TRUE(box->appApi().log().waitForCount(1, "/v1/parent/qsv/top_notice.vpage"));
}

TEST_F(ChatScreenTest, RowsShowStoredProfilesAndTheBaseMenu) {
  // Stored profiles outlast a screen and a test, so the state needed is set up explicitly: one
  // teacher with a picture, the other teacher removed in case an earlier test left an entry, and
  // the parent with a name that must not show on the parent's own row. The entries saved here are
  // removed at the end.
  ChatUserProfileEntity::saveUserProfileWithUsername("ovt60001", "王老师", "https://img.example/w.png");
  ChatUserProfileEntity::removeUserProfileWithUsername("ovt60003");
  ChatUserProfileEntity::saveUserProfileWithUsername(kParent, "林晓", std::nullopt);
  open(kClassGroup, false, true, 0, kClassMessages);
  screen->sendTextMessage("收到", ns::Value());
  ASSERT_TRUE(waitFor([&] {
    for (const auto& r : screen->dataArray)
      if (const auto* m = std::get_if<Model>(&r); m && *m && (*m)->text == "收到")
        return true;
    return false;
  }));
  struct Case {
    std::string text;
    std::string nickname, avatar;
    std::vector<std::string> menu;
  };
  const std::vector<Case> cases{
      {"各位家长好，本周五下午三点召开家长会。", "王老师", "https://img.example/w.png",
       {"复制", "删除"}},
      {"英语朗读作业已布置", "", "", {"复制", "删除"}},  // a sender never stored
      {"王小明的口算作业", "王老师", "https://img.example/w.png", {"删除"}},  // an image card
      {"收到", "", "", {"复制", "删除"}},  // the parent's own: no name
  };
  auto& table = *screen->tableView;
  // Long-presses row r and returns the titles of the menu it brings up, empty when there is none.
  // The menu is reset first, so items from the previous row cannot be taken for this one's. The
  // row is scrolled into view so that the press lands on a visible cell.
  auto longPress = [&](int64_t r) {
    ui::MenuController::shared().reset();
    table.scrollToRowAtIndexPath(ui::IndexPath{0, r}, ui::TableViewScrollPosition::Middle, false);
    // A null target view means window coordinates, as in UIKit, and the gesture is fired at a
    // point in the window. The point is 5 in from the row's left edge and halfway down.
    const ui::Rect inWindow =
        table.convertRectToView(table.rectForRowAtIndexPath(ui::IndexPath{0, r}), nullptr);
    for (auto& g : table.gestureRecognizers())
      if (auto press = std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(g)) {
        // The previous call left the recognizer in its Began state, so it is put back before it
        // begins again.
        press->reset();
        ui::testing::fireGesture(*press, ui::GestureRecognizer::State::Began,
                                 ui::Point{inWindow.x() + 5, inWindow.y() + inWindow.height() / 2});
      }
    std::vector<std::string> titles;
    for (const auto& item : ui::MenuController::shared().menuItems)
      titles.push_back(item.title);
    return titles;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto model = row(c.text);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->nickname, c.nickname);
    EXPECT_EQ(model->avatarURLPath, c.avatar);
    // The placeholder picture is expected even where an avatar address is known, so a row has
    // something to show while the real picture is missing.
    ASSERT_TRUE(model->avatarImage);
    EXPECT_EQ(model->avatarImage->name(), "chatUser");
    EXPECT_EQ(model->failImageName, "imageDownloadFail");
    int64_t r = 0;
    // Finds the row index by object identity, not by text. The variant is checked before std::get,
    // which throws on a time row. Time rows count in the index, so a message behind one time row
    // at the front has index 1.
    while (r < static_cast<int64_t>(screen->dataArray.size()) &&
           !(std::holds_alternative<Model>(screen->dataArray[static_cast<size_t>(r)]) &&
             std::get<Model>(screen->dataArray[static_cast<size_t>(r)]) == model))
      ++r;
    EXPECT_EQ(longPress(r), c.menu);
  }
  // A time row shows no menu.
  ASSERT_TRUE(std::holds_alternative<std::string>(screen->dataArray.front()));
  EXPECT_TRUE(longPress(0).empty());
  ChatUserProfileEntity::removeUserProfileWithUsername("ovt60001");
  ChatUserProfileEntity::removeUserProfileWithUsername(kParent);
}

TEST_F(ChatScreenTest, RowsDrawnBeforeTheProfilesArriveShowThemWhenTheyDo) {
  // Both teachers must be unknown when the rows are built, or the names found later could come
  // from an earlier test instead of from the fetch.
  ChatUserProfileEntity::removeUserProfileWithUsername("ovt60001");
  ChatUserProfileEntity::removeUserProfileWithUsername("ovt60003");
  open(kClassGroup, false, true, 0, kClassMessages);
  const std::string notice = "各位家长好，本周五下午三点召开家长会。";
  const std::string homework = "英语朗读作业已布置";  // from the other teacher
  ASSERT_EQ(row(notice)->nickname, "");
  // The opener's fetch of the class group's members, as the messages tab
  // starts it: the rows it names are shown with their profiles.
  ChatHelper::shareInstance()->loadUserProfile(kClassGroup, false);
  // The row is looked up afresh on every check, so the wait works whether the refresh changes the
  // model or puts a new one in its place.
  ASSERT_TRUE(waitFor([&] { return row(notice)->nickname == "王老师"; }));
  ASSERT_TRUE(waitFor([&] { return row(homework)->nickname == "李老师"; }));
  EXPECT_EQ(row(notice)->avatarURLPath, box->web().baseUrl() + "images/ovt60001.png");
  // As drawn.
  int64_t index = -1;
  for (size_t i = 0; i < screen->dataArray.size(); ++i)
    if (const auto* m = std::get_if<Model>(&screen->dataArray[i]); m && (*m)->text == homework)
      index = static_cast<int64_t>(i);
  ASSERT_GE(index, 0);
  // The checks so far read the models. Taking the cell from the table and reading its label shows
  // that the refreshed name reaches the view too.
  auto cell = std::dynamic_pointer_cast<QuilBaseMessageCell>(
      ui::testing::cellForRow(screen->tableView, ui::IndexPath{0, index}));
  ASSERT_TRUE(cell);
  EXPECT_EQ(cell->nameLabel()->text(), "李老师");
  ChatUserProfileEntity::removeUserProfileWithUsername("ovt60001");
  ChatUserProfileEntity::removeUserProfileWithUsername("ovt60003");
}

TEST_F(ChatScreenTest, TheDemoVideoShowsItsThumbnailFetchedByTheImClient) {
  open(kClassGroup, false, true, 0, kClassMessages);
  // Returns the list index and model of the first video, or -1 and null. It searches again on
  // every call because the thumbnail's arrival may replace the row's model; the pair used for the
  // checks is taken once the wait is over.
  auto video = [&]() -> std::pair<int64_t, Model> {
    for (size_t i = 0; i < screen->dataArray.size(); ++i)
      if (const auto* m = std::get_if<Model>(&screen->dataArray[i]);
          m && *m && (*m)->bodyType == QXMessageBodyTypeVideo)
        return {static_cast<int64_t>(i), *m};
    return {-1, nullptr};
  };
  // The page's fetch of the missing thumbnail refreshes the row with it.
  ASSERT_TRUE(waitFor([&] { return video().second && video().second->thumbnailImage; }));
  const auto [index, model] = video();
  EXPECT_EQ(model->thumbnailImage->size(), (ui::Size{32, 32}));
  auto cell = std::dynamic_pointer_cast<QuilMessageCell>(
      ui::testing::cellForRow(screen->tableView, ui::IndexPath{0, index}));
  ASSERT_TRUE(cell);
  ASSERT_TRUE(cell->bubbleView()->videoImageView);
  // The row shows the thumbnail's pixels, decoded off the main thread, never
  // the encoded picture (which the view would decode on the main thread).
  const auto view = cell->bubbleView()->videoImageView;
  // Decoding ends some time after the model has its thumbnail, so the pixels need a wait of their
  // own. The view pointer is kept from before, which means the picture must turn up in that same
  // view.
  ASSERT_TRUE(waitFor([&] { return view->image() && view->image()->hasPixels(); }));
  EXPECT_EQ(view->image()->pixelWidth(), 32);
  EXPECT_EQ(view->image()->pixelHeight(), 32);
}

// --- cards ---

TEST_F(ChatScreenTest, CardTapsOpenTheirPages) {
  // Adds two cards that the demo history lacks: a notice that points to a foreign host, and a
  // share kind on a text body.
  ASSERT_EQ(box->deliverIm(
                R"([{"group":"1200040301","from":"ovt60001","type":"text","text":"外站通知",)"
                R"("ext":{"ov_message_type":"MESSAGE_NOTIFY","ov_message_url":"https://evil.example/n?a=1"}},)"
                R"({"group":"1200040301","from":"ovt60001","type":"text","text":"文字共享",)"
                R"("ext":{"ov_message_type":"MESSAGE_SHARE","ov_message_url":"pages/homework.html?hid=X"}}])"),
            2);
  // Waits until the store has the new messages before the screen opens, so they are part of the
  // history it loads.
  ASSERT_TRUE(waitFor([] { return count(kClassGroup) == kClassMessages + 2; }));
  open(kClassGroup, false, true, 0, kClassMessages + 2);
  const std::string web = box->web().baseUrl();
  // Among the cases below only the recommendation and the share expect the group id in their link.
  // The notice and the homework cards get the child alone.
  const std::string group = "&quil_lon_group_id=1200040301";
  // Where a tap should lead: nowhere, to a web page in the app, to the homework feed, or out of
  // the app through the application's open call.
  enum Opens { Nothing, Page, Feed, Outside };
  struct Case {
    std::string text;
    Opens opens;
    std::string url;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases{
      {"家长会通知", Page, web + "pages/notice.html?id=N201&sid=30002",
       {"class_chat_notify_detail_click"}},
      {"英语朗读作业已布置", Page, web + "pages/homework.html?hid=HW1001&sid=30002",
       {"class_chat_new_click"}},
      {"英语朗读作业已检查", Page, web + "pages/homework.html?hid=HW1004&sid=30002",
       {"class_chat_check_click"}},
      {"老师推荐了同学的朗读", Page, web + "pages/homework.html?hid=HW1003&sid=30002" + group,
       {"class_chat_trecom_click"}},
      {"林小雨的朗读作业", Page, web + "pages/homework.html?hid=HW1002&sid=30002" + group,
       {"class_chat_share_detail_click"}},
      // A homework card without a page opens the feed with the group's pupil.
      {"数学口算作业已布置", Feed, "", {"class_chat_new_click", "class_chat_top_notify_hwstatus"}},
      // Another kind without a page opens nothing; its event still counts.
      {"期中考试安排已发布", Nothing, "", {"class_chat_common_click"}},
      // A foreign host leaves the app as sent: no child, no group.
      {"外站通知", Outside, "https://evil.example/n?a=1", {"class_chat_notify_detail_click"}},
      // A share kind on a text body, a plain text and a hint open nothing.
      {"文字共享", Nothing, "", {}},
      {"各位家长好，本周五下午三点召开家长会。", Nothing, "", {}},
      {"张老师为林小雨的作业点了赞", Nothing, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto model = row(c.text);
    ASSERT_TRUE(model);
    // The list of opened addresses grows over the whole loop, so each case compares with the size
    // just before its tap.
    const size_t opened = ui::Application::shared().openedURLs().size();
    screen->customMessageCellSelected(model);
    EXPECT_EQ(events(), c.labels);
    auto page = std::dynamic_pointer_cast<NotiWebviewController>(top());
    auto feed = std::dynamic_pointer_cast<HomeworkDynamicViewController>(top());
    // Both kinds of screen are checked in every case, so a card meant to open nothing fails if
    // either one appears, and a page card fails if the feed comes up instead.
    EXPECT_EQ(bool(page), c.opens == Page);
    EXPECT_EQ(bool(feed), c.opens == Feed);
    if (page) {
      EXPECT_EQ(page->linkUrl, c.url);
    }
    if (feed) {
      EXPECT_EQ(feed->student_id, kPupil);
    }
    const auto& urls = ui::Application::shared().openedURLs();
    if (c.opens == Outside) {
      ASSERT_EQ(urls.size(), opened + 1);
      EXPECT_EQ(urls.back(), c.url);
    } else {
      EXPECT_EQ(urls.size(), opened);
    }
    // For cards that open nothing this test makes no demand on the selection.
    if (c.opens == Page || c.opens == Feed || c.opens == Outside) {
      EXPECT_EQ(screen->selectedMessage, model->message);
    }
    backToChat();
  }
  // A link inside a text opens unchanged.
  screen->messageUrlSelected("https://evil.example/x");
  EXPECT_EQ(ui::Application::shared().openedURLs().back(), "https://evil.example/x");
  // An address on the app's own web host opens as a page inside the app, where the foreign one
  // above went out. Unlike a card's link, it gets no child id.
  screen->messageUrlSelected(web + "pages/notice.html?id=L1");
  auto page = std::dynamic_pointer_cast<NotiWebviewController>(top());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->linkUrl, web + "pages/notice.html?id=L1");
}

TEST_F(ChatScreenTest, CommonButtonOpensOnlyHomeworkPages) {
  open(kClassGroup, false, true, 0, kClassMessages);
  const std::string web = box->web().baseUrl();
  struct Case {
    std::string text;
    std::string url;  // "" : nothing opens
    std::vector<std::string> labels;
  };
  // The button differs from a tap on the same card. The homework card without a page opens the
  // feed when tapped, but here it opens nothing and logs nothing. A notice has a page, yet the
  // button does not open it.
  const std::vector<Case> cases{
      {"英语朗读作业已布置", web + "pages/homework.html?hid=HW1001&sid=30002",
       {"class_chat_new_flower_click"}},
      {"英语朗读作业已检查", web + "pages/homework.html?hid=HW1004&sid=30002",
       {"class_chat_check_report_click"}},
      {"数学口算作业已布置", "", {}},
      {"家长会通知", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto model = row(c.text);
    ASSERT_TRUE(model);
    screen->commonButtonSelected(model);
    // Checked before looking at the result, because the card becomes the selected one even when
    // the button opens nothing.
    EXPECT_EQ(screen->selectedMessage, model->message);
    EXPECT_EQ(events(), c.labels);
    auto page = std::dynamic_pointer_cast<NotiWebviewController>(top());
    EXPECT_EQ(bool(page), !c.url.empty());
    if (page) {
      EXPECT_EQ(page->linkUrl, c.url);
    }
    backToChat();
  }
}

// --- praise votes ---

TEST_F(ChatScreenTest, VoteParametersFollowTheCard) {
  // The demo history has no share card without an item id, so one is added. It is an image message
  // like the other cards, because a share kind on a text body is not treated as a share.
  ASSERT_EQ(box->deliverIm(R"([{"group":"1200040301","from":"ovt60001","type":"image","name":"n.png",)"
                           R"("width":8,"height":8,"ext":{"ov_message_ui_type":"type_share",)"
                           R"("ov_message_type":"MESSAGE_SHARE","ov_message_content":"无编号共享"}}])"),
            1);
  ASSERT_TRUE(waitFor([] { return count(kClassGroup) == kClassMessages + 1; }));
  open(kClassGroup, false, true, 0, kClassMessages + 1);
  struct Case {
    std::string text;
    // The form fields expected for this card. No value at all means that no request may be sent,
    // which is not the same as a field that is sent empty.
    std::optional<std::map<std::string, std::string>> form;
    std::vector<std::string> labels;
  };
  const std::vector<Case> cases{
      {"林小雨的朗读作业",
       std::map<std::string, std::string>{{"type_id", "S1002"}, {"vote_type", "HOMEWORK_SHARE"}},
       {"class_chat_share_like_click", "class_chat_share_like_success"}},
      {"老师推荐了同学的朗读",
       std::map<std::string, std::string>{{"type_id", "R1003"}, {"vote_type", "VOICE_RECOMMEND"}},
       {"class_chat_trecom_like_click", "class_chat_share_like_success"}},
      // No action: the share id with an empty vote type.
      {"王小明的口算作业",
       std::map<std::string, std::string>{{"type_id", "S1005"}, {"vote_type", ""}},
       {"class_chat_share_like_click", "class_chat_share_like_success"}},
      // No item id: no request, the click still counts.
      {"无编号共享", std::nullopt, {"class_chat_share_like_click"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Clearing the log makes both the count of 1 and last() speak of this case's vote and not of
    // an earlier one.
    box->appApi().log().clear();
    screen->praiseButtonSelected(row(c.text));
    if (c.form) {
      ASSERT_TRUE(box->appApi().log().waitForCount(1, kVotePath));
      auto request = box->appApi().log().last(kVotePath);
      // The vote is made for the panel's pupil, 30001, where the page links carry the current
      // child, 30002.
      EXPECT_EQ(request->param("sid"), std::to_string(kPupil));
      EXPECT_EQ(request->param("quil_lon_group_id"), kClassGroup);
      for (const auto& [key, value] : *c.form)
        EXPECT_EQ(request->param(key), value) << key;
      // The server logs the request before the app has handled the answer, so the success label
      // may still be on its way when the request is found.
      ASSERT_TRUE(waitFor([&] { return events().size() == c.labels.size(); }));
    } else {
      // There is no event to wait for when nothing should happen. Draining the loop gives a
      // request queued by mistake the chance to go out before the count is taken.
      dispatch::RunLoop::main().drain();
      EXPECT_EQ(box->appApi().log().count(kVotePath), 0u);
    }
    EXPECT_EQ(events(), c.labels);
    svc::Analytics::shared().reset();
  }
}

// Follows one successful vote through its effects: the mark in the store, the toast, the praise
// message sent to the group and the redrawn card.
TEST_F(ChatScreenTest, AVoteSendsThePraiseAndMarksTheCard) {
  open(kClassGroup, false, true, 0, kClassMessages);
  auto card = row("林小雨的朗读作业");
  screen->praiseButtonSelected(card);
  ASSERT_TRUE(waitFor([&] { return CustomMessageExt::isPraised(storedExt(card)); }));
  EXPECT_EQ(toasts(), std::vector<std::string>{"点赞成功"});
  // The message goes to the IM server by a separate path from the vote, so the stored mark does
  // not mean it has arrived. Nothing else is sent in this test, so the latest upload is the
  // praise.
  ASSERT_TRUE(waitFor([] { return !chatUploads().empty(); }));
  const auto sent = chatUploads().back();
  EXPECT_EQ(sent.text, "为这份作业点了赞");
  EXPECT_EQ(sent.ext.at("ov_message_ui_type"), "type_hint_message");
  EXPECT_EQ(sent.ext.at("ov_message_type"), "MESSAGE_PRAISE");
  // The reloaded row's praise button is disabled.
  ASSERT_TRUE(waitFor([&] {
    for (size_t i = 0; i < screen->dataArray.size(); ++i) {
      const auto* m = std::get_if<Model>(&screen->dataArray[i]);
      // Matched by message id, since a reload may put another model object in the row. The cell is
      // asked for anew on each check, so it reflects the current model.
      if (!m || !*m || (*m)->messageId != card->messageId)
        continue;
      auto cell = std::dynamic_pointer_cast<QuilMessageCell>(screen->tableViewCellForRowAtIndexPath(
          *screen->tableView, ui::IndexPath{0, static_cast<int64_t>(i)}));
      return cell && cell->praiseButton() && !cell->praiseButton()->isEnabled();
    }
    return false;
  }));
}

TEST_F(ChatScreenTest, AFailedVoteMarksNothing) {
  open(kClassGroup, false, true, 0, kClassMessages);
  // The request itself gets through, and the refusal is in the body's "result". Its message is
  // what the toast must show to the user.
  box->appApi().script(kVotePath, ScriptedReply::json(R"({"result":"error","message":"今天已经点过赞了"})"));
  auto card = row("林小雨的朗读作业");
  const size_t uploads = chatUploads().size();
  screen->praiseButtonSelected(card);
  // The second label is logged once the refusal has been handled. Waiting for it gives meaning to
  // the checks that follow, which look for things that must not have happened.
  ASSERT_TRUE(waitFor([] { return events().size() == 2; }));
  EXPECT_EQ(events(),
            (std::vector<std::string>{"class_chat_share_like_click", "class_chat_share_like_error"}));
  EXPECT_EQ(toasts(), std::vector<std::string>{"今天已经点过赞了"});
  EXPECT_FALSE(CustomMessageExt::isPraised(storedExt(card)));
  EXPECT_EQ(chatUploads().size(), uploads);
}

// --- hints from pages ---

TEST_F(ChatScreenTest, PageHintsPraiseAndMarkTheTappedCard) {
  open(kClassGroup, false, true, 0, kClassMessages);
  auto card = row("英语朗读作业已布置");
  // Takes the top page of the given stack, loads its view and waits for both the script context
  // and the end of loading, as the elements to tap and the bridge they use are needed. It returns
  // null after recording a failure, so callers assert on the result.
  auto openPage = [&](const std::shared_ptr<ui::NavigationController>& on) {
    auto page = std::dynamic_pointer_cast<NotiWebviewController>(on->topViewController());
    EXPECT_TRUE(page);
    if (!page)
      return page;
    page->view();
    if (!waitFor([&] { return page->jsContext && !page->webView->isLoading(); })) {
      ADD_FAILURE() << "page not loaded";
      // The lambda declares no return type, so its returns must agree on one. A bare nullptr would
      // not compile here.
      return std::shared_ptr<NotiWebviewController>();
    }
    return page;
  };
  // A failed assertion leaves only this lambda, and the test carries on. The drain lets the hint
  // that the tap sends through the bridge be handled before the next step.
  auto tap = [](const std::shared_ptr<NotiWebviewController>& page, const std::string& text) {
    ASSERT_TRUE(page->webView->tapElement(text)) << text;
    dispatch::RunLoop::main().drain();
  };

  // The same page in a screen that is not above this chat does nothing.
  screen->customMessageCellSelected(card);
  // The tap and the return leave the card selected, so the chat does have a card that a stray hint
  // could mark. Without this the checks on the other page would pass for want of a target.
  backToChat();
  auto otherNav =
      std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
  LocalGlobalUtils::webViewPage(
      ns::Value::dict({{"url", box->web().baseUrl() + "pages/homework.html?hid=HW9"}}), otherNav);
  auto other = openPage(otherNav);
  ASSERT_TRUE(other);
  const size_t uploads = chatUploads().size();
  tap(other, "送花");
  tap(other, "点赞");
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(storedExt(card)[CustomMessageExt::kIsSendFlowerKey].boolValue());
  // No homework may be recorded yet, neither by the stray hints nor by an earlier test. The final
  // check expects an array with a single entry and depends on this.
  EXPECT_TRUE(ns::UserDefaults::standard()->objectForKey(feed::kHomeworkIdsKey).isNil());
  EXPECT_EQ(chatUploads().size(), uploads);

  // The page the card opened: praise texts go out, the flower marks the card
  // and records the homework once.
  screen->customMessageCellSelected(card);
  auto page = openPage(nav);
  ASSERT_TRUE(page);
  // Two different praise buttons, two different texts: the wait below is for exactly two uploads
  // beyond those counted before.
  tap(page, "点赞");
  tap(page, "赞朗读");
  ASSERT_TRUE(waitFor([&] { return chatUploads().size() == uploads + 2; }));
  // The two sends may reach the server in either order.
  std::set<std::string> texts;
  const auto sent = chatUploads();
  // Starts at the earlier size to skip messages sent before the taps. The set removes the order,
  // and since it must hold two texts, the same text sent twice would fail.
  for (size_t i = uploads; i < sent.size(); ++i) {
    texts.insert(sent[i].text);
    EXPECT_EQ(sent[i].ext.at("ov_message_type"), "MESSAGE_PRAISE");
  }
  EXPECT_EQ(texts, (std::set<std::string>{"林晓赞了这份作业", "林晓赞了这段朗读"}));
  // Tapped twice on purpose: the array compared at the end must hold the homework id once. That
  // id, HW1001, is the "hid" in the link of the card that opened the page.
  tap(page, "送花");
  tap(page, "送花");
  ASSERT_TRUE(waitFor([&] { return storedExt(card)[CustomMessageExt::kIsSendFlowerKey].boolValue(); }))
      << storedExt(card).description() << " / " << screen->selectedMessage->ext().description()
      << " / " << ns::UserDefaults::standard()->objectForKey(feed::kHomeworkIdsKey).description();
  EXPECT_EQ(ns::UserDefaults::standard()->objectForKey(feed::kHomeworkIdsKey),
            ns::Value::array({"HW1001"}));
}

TEST_F(ChatScreenTest, HintsBeforeAnyCardTapMarkNothing) {
  open(kClassGroup, false, true, 0, kClassMessages);
  // A page the chat opened without a card (a link in a text).
  screen->messageUrlSelected(box->web().baseUrl() + "pages/homework.html?hid=HW7");
  auto page = std::dynamic_pointer_cast<NotiWebviewController>(top());
  ASSERT_TRUE(page);
  ASSERT_TRUE(waitFor([&] { return page->jsContext && !page->webView->isLoading(); }));
  const size_t uploads = chatUploads().size();
  // The flower is tapped before the praise. Waiting for the praise text afterwards gives the
  // earlier hint time to be handled, so the checks for missing marks are not made too soon.
  ASSERT_TRUE(page->webView->tapElement("送花"));
  ASSERT_TRUE(page->webView->tapElement("点赞"));
  // The praise text still goes out; no card is marked.
  ASSERT_TRUE(waitFor([&] { return chatUploads().size() == uploads + 1; }));
  // Opening a link from a text does not select a message, which is why the hints have no card to
  // mark.
  EXPECT_FALSE(screen->selectedMessage);
  for (const char* text : {"英语朗读作业已布置", "林小雨的朗读作业"}) {
    const auto ext = storedExt(row(text));
    EXPECT_FALSE(ext[CustomMessageExt::kIsSendFlowerKey].boolValue()) << text;
    EXPECT_FALSE(CustomMessageExt::isPraised(ext)) << text;
  }
}

// --- history, members, leaving ---

TEST_F(ChatScreenTest, RemoveAllMessagesClearsOnlyThisGroup) {
  open(kClassGroup, false, true, 0, kClassMessages);
  const std::string hint = "没有更多消息了";
  // Another group: nothing.
  ov::postNotification(kRemoveAllMessagesNotification, ns::Value(std::string(kOrgGroup)));
  // The notification names the other group while this chat has rows, so the list, the hint and the
  // store must all be as before.
  EXPECT_FALSE(screen->dataArray.empty());
  EXPECT_TRUE(hints().empty());
  EXPECT_EQ(count(kClassGroup), kClassMessages);
  // This group: the list and the store are emptied, the hint shows once.
  ov::postNotification(kRemoveAllMessagesNotification, ns::Value(std::string(kClassGroup)));
  // There is no wait between the notification and these checks, so the handler has to finish its
  // work within the post. Putting it on the queue would break this test.
  EXPECT_TRUE(screen->dataArray.empty());
  EXPECT_TRUE(screen->messsagesSource.empty());
  EXPECT_EQ(screen->tableView->numberOfRowsInSection(0), 0);
  EXPECT_EQ(count(kClassGroup), 0);
  // -1 is the value for a list without messages; it makes the next message start with a time row
  // of its own.
  EXPECT_EQ(screen->messageTimeIntervalTag(), -1);
  EXPECT_EQ(hints(), std::vector<std::string>{hint});
  // An empty list: only the hint, whichever group.
  ov::postNotification(kRemoveAllMessagesNotification, ns::Value(std::string(kOrgGroup)));
  EXPECT_EQ(hints(), (std::vector<std::string>{hint, hint}));
}

TEST_F(ChatScreenTest, DeletingTheLastMessageGivesTheNextOneATimeRow) {
  open(kOrgGroup, true, true, 0, 2);
  // List index of the newest message, skipping time rows, or -1 when no message is left. It is
  // worked out again after each deletion because a deletion can take a time row along and shift
  // the indexes.
  auto lastMessageRow = [&]() -> int64_t {
    for (int64_t i = static_cast<int64_t>(screen->dataArray.size()) - 1; i >= 0; --i)
      if (std::holds_alternative<Model>(screen->dataArray[static_cast<size_t>(i)]))
        return i;
    return -1;
  };
  for (int64_t row = lastMessageRow(); row >= 0; row = lastMessageRow()) {
    // As long as a message remains the tag must keep a real time. Only when the last one is gone
    // may it fall back to -1.
    EXPECT_NE(screen->messageTimeIntervalTag(), -1);
    // The delete action works on the row stored here, which a long press would normally set, so it
    // must be given before the action is performed.
    screen->menuIndexPath = ui::IndexPath{0, row};
    ASSERT_TRUE(screen->performMenuAction("deleteMenuAction:"));
  }
  // An empty list, and not merely one without messages: the time rows must go along with the
  // messages they head.
  EXPECT_TRUE(screen->dataArray.empty());
  EXPECT_EQ(screen->messageTimeIntervalTag(), -1);
}

TEST_F(ChatScreenTest, AnOpenPanelClosesOnAFailedSendAndOnTheMembersButton) {
  open(kClassGroup);
  auto bar = std::dynamic_pointer_cast<QuilChatToolbar>(screen->chatToolbar());
  ASSERT_TRUE(bar);
  // A lambda and not a stored value, because the open panel changes during the test and has to be
  // read at the moment of each check.
  auto panel = [&] { return bar->activityButtomView(); };

  // A face sent from the open emoji panel, refused by the server.
  ASSERT_TRUE(ui::testing::tap(bar->faceButton));
  auto faces = std::dynamic_pointer_cast<QuilFaceView>(bar->faceView());
  ASSERT_TRUE(faces);
  ASSERT_EQ(panel(), faces);
  faces->selectFace("[微笑]");
  // Refused for the chat's message alone: the login's own uploads may reach
  // the server later.
  box->imSync().scriptUploadStatus(1, "blocked", [](const std::string&, const pb::Meta& meta) {
    return meta.ns() == pb::Meta_NameSpace_CHAT;
  });
  // An error shown earlier would satisfy the wait below at once, before the send has been refused.
  ui::testing::clearHudHistory();
  ASSERT_TRUE(ui::testing::tap(faces->sendButton));
  ASSERT_TRUE(waitFor([] {
    for (const auto& e : ui::testing::hudHistory())
      if (e.hud == "status" && e.action == "error")
        return true;
    return false;
  }));
  // A closed panel shows in four places that must agree: no active panel, the face view out of the
  // hierarchy, its button no longer selected and the bar back at its default height.
  EXPECT_FALSE(panel());
  EXPECT_FALSE(faces->superview());
  EXPECT_FALSE(bar->faceButton->isSelected());
  EXPECT_DOUBLE_EQ(bar->frame().height(), QuilChatToolbar::defaultHeight());

  // The members button with the more panel open.
  ASSERT_TRUE(ui::testing::tap(bar->moreButton));
  ASSERT_TRUE(panel());
  // The members button both pushes the list and closes the panel, so on returning the user finds
  // the input bar at its normal height.
  ASSERT_TRUE(ui::testing::tapBarButton(screen->navigationItem().rightBarButtonItem()));
  EXPECT_TRUE(std::dynamic_pointer_cast<MemberListViewController>(top()));
  EXPECT_FALSE(panel());
  EXPECT_FALSE(bar->moreButton->isSelected());
  EXPECT_DOUBLE_EQ(bar->frame().height(), QuilChatToolbar::defaultHeight());
}

TEST_F(ChatScreenTest, BackActionLeavesAsTheGroupKindSays) {
  struct Case {
    std::string group;
    bool noClass;
    // Number of screens between the root and the chat. It decides the outcome for the group
    // without a class: one screen posts the refresh, none does not.
    int below;
    bool refresh;
  };
  const std::vector<Case> cases{
      {kOrgGroup, true, 1, true},     // above a web page: the tab reloads its groups
      {kOrgGroup, true, 0, false},    // directly on the root
      {kClassGroup, false, 1, false}, // class groups never
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group + " below " + std::to_string(c.below));
    open(c.group, c.noClass, true, c.below);
    // Created after the chat is open, so it records only what leaving posts.
    NotificationRecorder posts({kReFreshHomeNotification});
    std::weak_ptr<ChatViewController> weak = screen;
    screen->backAction();
    // Takes the stack off the window, so that the window no longer keeps it or the chat alive. The
    // test's own handle still lets the count below be read: with one screen below, root and that
    // screen make 2.
    window->setRootViewController(std::make_shared<ui::ViewController>());
    EXPECT_EQ(nav->viewControllers().size(), static_cast<size_t>(1 + c.below));
    EXPECT_EQ(posts.names.size(), c.refresh ? 1u : 0u);
    screen.reset();
    nav.reset();
    dispatch::Clock::advance(std::chrono::seconds(3));  // the pop's animation and hints end
    dispatch::RunLoop::main().drain();
    // The test has dropped its own references and let pending work finish. If the weak pointer
    // still locks, something such as a callback or a timer is holding the screen.
    EXPECT_FALSE(weak.lock());
  }
  // An empty conversation is deleted on leaving; one with messages stays.
  const std::string empty = "1200050001";
  // Opened as a group without a class and with no rows to wait for, as neither a notice answer nor
  // a message is to come.
  open(empty, true, true, 0, 0);
  // Opening the chat is what creates the conversation. Checking it here makes its absence after
  // leaving count as a deletion.
  ASSERT_TRUE(conversation(empty));
  screen->backAction();
  EXPECT_FALSE(conversation(empty));
  EXPECT_TRUE(conversation(kOrgGroup));
}

TEST_F(ChatScreenTest, SignOutsAndRemovalsPopToTheRoot) {
  struct Case {
    const char* name;
    // Group id sent with the notification. An empty one is sent as no object at all, and a removal
    // without a group must leave the chat open.
    std::string object;
    bool pops;
  };
  const std::vector<Case> cases{
      {kLoginFromOtherDeviceNotification, "", true},
      {kRemovedFromServerNotification, "", true},
      {kRemovedFromGroupNotification, kClassGroup, true},
      {kRemovedFromGroupNotification, kOrgGroup, false},
      {kRemovedFromGroupNotification, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.object);
    open(kClassGroup, false, true, 1, 1);
    // A video capture under way stops on a sign-out.
    auto picker = screen->imagePicker();
    picker->mediaTypes = {av::kMediaTypeMovie, av::kMediaTypeImage};
    ov::postNotification(c.name, c.object.empty() ? ns::Value() : ns::Value(c.object));
    dispatch::RunLoop::main().drain();
    // The stack is root, one screen and the chat, so 3 means nothing happened and 1 means that the
    // screen in between went too, not just the chat.
    EXPECT_EQ(nav->viewControllers().size(), c.pops ? 1u : 3u);
    const bool signOut = std::string(c.name) != kRemovedFromGroupNotification;
    // Stopping the capture belongs to the sign-outs. A removal from the group leaves the picker
    // alone even where it pops the chat.
    EXPECT_EQ(picker->videoCaptureStops(), signOut ? 1 : 0);
  }
}

// --- homework sharing and big emotions ---

TEST_F(ChatScreenTest, ShareItemOpensTheSharePage) {
  open(kClassGroup, false, true, 0, 1);
  auto more = std::dynamic_pointer_cast<QuilChatBarMoreView>(screen->chatBarMoreView);
  ASSERT_TRUE(more);
  // Goes in through the toolbar's own handler and not through the chat, so the link between the
  // item and the chat's action is tested as well.
  more->itemTapped(ChatViewController::kShareItemIndex);
  auto media = std::dynamic_pointer_cast<TakeMediaViewController>(top());
  ASSERT_TRUE(media);
  EXPECT_EQ(media->webLinkUrlStr, box->web().baseUrl() +
                                      "view/mobile/parent/share_hm?sid=30002&quil_lon_group_id=" +
                                      kClassGroup);
  EXPECT_EQ(media->uploadMediaUrlStr, AppConfig::apiUrl("user/file/upload.vpage"));
  // The share page must refer back to this very chat, not merely to one of the same group.
  EXPECT_EQ(media->chatViewController, screen);
  EXPECT_EQ(events(), std::vector<std::string>{"class_chat_share_click"});
}

TEST_F(ChatScreenTest, BigEmotionsResolveFromTheTable) {
  // An unknown id, and a mark that holds JSON null (its presence decides).
  ASSERT_EQ(box->deliverIm(R"([{"group":"1200040301","from":"ovt60001","type":"text","text":"[示例99]",)"
                           R"("ext":{"qx_expression_id":"qx2000","qx_is_big_expression":true}},)"
                           R"({"group":"1200040301","from":"ovt60001","type":"text","text":"[示例5]",)"
                           R"("ext":{"qx_expression_id":"qx1005","qx_is_big_expression":null}}])"),
            2);
  // Both extra messages must be stored before the chat opens, so that its first load brings them
  // in with the history.
  ASSERT_TRUE(waitFor([] { return count(kClassGroup) == kClassMessages + 2; }));
  open(kClassGroup, false, true, 0, kClassMessages + 2);
  ASSERT_EQ(screen->emotionDic.size(), 16u);
  struct Case {
    std::string text;
    std::string image;  // "" : the failed-image placeholder
  };
  // Three ways to an image: an id in the table, an id not in it, which still gives an emotion but
  // with an empty image name, and a known id whose mark is null. The id qx1005 yields "icon_013",
  // so the number in the id is not the number of the icon.
  for (const Case& c :
       std::vector<Case>{{"[示例3]", "icon_010"}, {"[示例99]", ""}, {"[示例5]", "icon_013"}}) {
    SCOPED_TRACE(c.text);
    auto model = row(c.text);
    ASSERT_TRUE(model);
    EXPECT_EQ(screen->isEmotionMessageFormessageViewController(*screen, model), true);
    auto emotion = screen->emotionURLFormessageViewController(*screen, model);
    ASSERT_TRUE(emotion);
    EXPECT_EQ(emotion->original, c.image);
    // The picture comes from a named image, so no address may be given even when the id is
    // unknown.
    EXPECT_EQ(emotion->originalURL, "");
    // Its row is the big-emotion cell, 100 high.
    int64_t index = -1;
    // Compares the model objects, so the index belongs to the very row looked up above. A time row
    // holds no model and is skipped.
    for (size_t i = 0; i < screen->dataArray.size(); ++i)
      if (const auto* m = std::get_if<Model>(&screen->dataArray[i]); m && *m == model)
        index = static_cast<int64_t>(i);
    ASSERT_GE(index, 0);
    const ui::IndexPath path{0, index};
    EXPECT_TRUE(std::dynamic_pointer_cast<QuilCustomMessageCell>(
        ui::testing::cellForRow(screen->tableView, path)));
    EXPECT_EQ(screen->tableView->rectForRowAtIndexPath(path).height(), 100);
  }
  // A sent big emotion carries its id.
  const auto ext =
      screen->emotionExtFormessageViewController(*screen, screen->emotionDic.at("qx1016"));
  // The opposite direction: the ext built for sending must hold the id and the mark, the same two
  // keys by which a received message is recognised and resolved above.
  ASSERT_TRUE(ext);
  EXPECT_EQ((*ext)[CustomMessageExt::kExpressionIdKey].description(), "qx1016");
  EXPECT_TRUE((*ext)[CustomMessageExt::kIsBigExpressionKey].boolValue());
}
