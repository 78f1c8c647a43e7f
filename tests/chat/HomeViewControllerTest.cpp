// The messages tab against the sandbox (app API, IM server) with the real IM
// client: routing of tapped rows, the extra tabs' counters, the error bar
// following the IM login and the client's events, appearance, touches
// during a push, and the operation pop-up.

#include "chat/HomeViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Common/MSPopUp.h"
#include "app/Common/MSPopView.h"
#include "app/FrameLinks.h"
#include "app/GlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TUserModel.h"
#include "app/TVorClick.h"
#include "chat/ChatLoginManage.h"
#include "chat/ChatStyle.h"
#include "chat/ChatViewController.h"
#include "chat/MessageViewController.h"
#include "chat/OfficialAccountViewController.h"
#include "feed/HomeworkDynamicViewController.h"
#include "feed/OVPopUp.h"
#include "im/client/QXChatManager.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXOptions.h"
#include "kit/OVDiskCache.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ProgressHUD.h"
#include "platform/uikit/Testing.h"
#include "tests/chat/ChatFixture.h"
#include "web/MyOrderWebController.h"
#include "web/MywebViewController.h"
#include "web/NotiWebviewController.h"
#include "web/TCustomerServiceCenterController.h"

namespace {

using sandbox::ScriptedReply;

constexpr const char* kImUser = "ovp20001";
// The demo messages of the class group, all unread at first.
constexpr int64_t kDemoUnread = 16;
const std::string kPopUpPath = std::string("/v1/") + OVPopUp::kPath;

class HomeTabTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    QXClient::sharedClient().resetForTesting();
    ASSERT_TRUE(StartupSettings::setWebBase(box->web().baseUrl()));
  }
  void TearDown() override {
    if (nav)
      nav->setViewControllers({});
    nav.reset();
    tab.reset();
    window->setRootViewController(nullptr);
    MSPopUp::shareMSPopUp()->showViewController.reset();
    ChatLoginManage::shareInstance()->waitForAccountSteps();
    ChatLoginManage::shareInstance()->setDelegate({});
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    StartupSettings::reset();
    FrameLinks::reset();
    ChatTest::TearDown();
  }

  // The IM client set up against the sandbox and logged in as the parent.
  void loginIm() {
    auto options = QXOptions::optionsWithAppkey(StartupSettings::kIMAppKeyProduction);
    options->setServerListUrl(box->imRest().serverListUrl());
    auto& client = QXClient::sharedClient();
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    ASSERT_FALSE(client.loginWithUsername(kImUser, "ov20001im"));
  }
  // The tab as the root of a navigation stack in the window, its list's
  // first refresh and login run ended.
  void openTab() {
    tab = std::make_shared<HomeViewController>();
    nav = std::make_shared<ui::NavigationController>(tab);
    window->setRootViewController(nav);
    ASSERT_TRUE(tab->groupListView);
    ASSERT_TRUE(waitFor([&] { return !tab->groupListView->refreshHeader->isRefreshing(); }));
    ChatLoginManage::shareInstance()->waitForAccountSteps();
    dispatch::RunLoop::main().drain();
  }
  bool barShown() const { return !tab->groupListView->groupErrorView->isHidden(); }
  void backToTab() {
    nav->popToRootViewControllerAnimated(false);
    dispatch::RunLoop::main().drain();
  }
  // The last stored analytics record of the operation (nil when none).
  static ns::Value lastRecord(const std::string& op) {
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = logs.count(); i-- > 0;)
      if (logs.at(i)["op"].stringValue() == op)
        return logs.at(i);
    return {};
  }
  static size_t imRestCount(const std::string& suffix) {
    size_t n = 0;
    for (const auto& r : box->imRest().log().all())
      if (r.path.size() >= suffix.size() &&
          r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0)
        ++n;
    return n;
  }

  std::shared_ptr<HomeViewController> tab;
  std::shared_ptr<ui::NavigationController> nav;
};

TEST_F(HomeTabTest, TheTabLoadsWithItsTitleBackgroundAndDelegates) {
  ASSERT_NO_FATAL_FAILURE(openTab());
  ASSERT_TRUE(tab->norTitleLabel);
  EXPECT_EQ(tab->norTitleLabel->text(), "Pellucina");
  EXPECT_EQ(tab->view()->backgroundColor(), chat::hexColor("eeeeee"));
  EXPECT_EQ(ChatLoginManage::shareInstance()->delegate(), tab);
  EXPECT_EQ(MSPopUp::shareMSPopUp()->showViewController.lock(), tab);
  EXPECT_EQ(QXClient::sharedClient().delegateCount(), 1u);
}

// --- routing ---

TEST_F(HomeTabTest, GroupRowsOpenTheirChatByTheOpenRule) {
  ASSERT_NO_FATAL_FAILURE(openTab());
  const ns::Value classRow = ns::Value::dict({{"quil_lon_group_id", kClassGroup},
                                              {"quil_lon_group_name", "三年级2班"},
                                              {"quil_lon_group_open_available", true},
                                              {"quil_lon_group_send_available", false},
                                              {"quil_lon_group_ext_info", "最新消息"}});

  // Section 0, and any row while the IM client is logged out: nothing opens.
  ui::testing::clearHudHistory();
  svc::Analytics::shared().reset();
  tab->groupListCellDidSelect(0, 0, classRow);
  EXPECT_TRUE(toasts().empty());
  tab->groupListCellDidSelect(1, 0, classRow);
  EXPECT_EQ(toasts(), std::vector<std::string>{"群聊连接中，请稍后再试"});
  EXPECT_TRUE(labels().empty());
  EXPECT_EQ(nav->viewControllers().size(), 1u);

  ASSERT_NO_FATAL_FAILURE(loginIm());
  struct Case {
    const char* name;
    std::function<void(ns::Value&)> change;
    bool opens;
    bool noClass;
    bool send;
    const char* profilePath;  // the member profiles asked for
  };
  const std::vector<Case> cases{
      {"class group", [](ns::Value&) {}, true, false, false, "/v1/user/qsv/quillon_user_list.vpage"},
      {"class group, parents send",
       [](ns::Value& r) { r.set("quil_lon_group_send_available", true); },
       true, false, true, "/v1/user/qsv/quillon_user_list.vpage"},
      {"organisation group not open",
       [](ns::Value& r) {
         r.set("quil_lon_group_id", kOrgGroup);
         r.set("quil_lon_group_open_available", false);
         r.set("organizationGroup", true);
         r.set("quil_lon_group_send_available", true);
       },
       true, true, true, "/v1/parent/qsv/chatgroup/memberlist.vpage"},
      {"class group not open",
       [](ns::Value& r) { r.set("quil_lon_group_open_available", false); }, false, false, false,
       nullptr},
      {"open, id not legal", [](ns::Value& r) { r.set("quil_lon_group_id", "(null)"); }, false,
       false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ns::Value row = classRow;
    c.change(row);
    ui::testing::clearHudHistory();
    svc::Analytics::shared().reset();
    box->appApi().log().clear();
    tab->groupListCellDidSelect(1, 3, row);
    // The event comes first, whatever follows.
    EXPECT_EQ(labels(), std::vector<std::string>{"class_chat_click"});
    const ns::Value record = lastRecord("class_chat_click");
    EXPECT_EQ(record["groupid"].description(), row["quil_lon_group_id"].description());
    EXPECT_EQ(record["class_name"].description(), "三年级2班");
    if (!c.opens) {
      EXPECT_EQ(toasts(), std::vector<std::string>{"最新消息"});
      EXPECT_EQ(nav->viewControllers().size(), 1u);
      continue;
    }
    EXPECT_TRUE(toasts().empty());
    auto chat = std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
    ASSERT_TRUE(chat);
    ASSERT_TRUE(chat->conversation);
    EXPECT_EQ(chat->conversation->conversationId(), row["quil_lon_group_id"].description());
    EXPECT_EQ(chat->title(), "三年级2班");
    EXPECT_EQ(chat->isNoClassQubGroup, c.noClass);
    EXPECT_EQ(chat->quillonGroupSendAvailable, c.send);
    EXPECT_TRUE(chat->hidesBottomBarWhenPushed());
    EXPECT_TRUE(box->appApi().log().waitForCount(1, c.profilePath)) << c.profilePath;
    backToTab();
  }
}

TEST_F(HomeTabTest, ExtraTabsResetTheirCounterAndOpenTheirScreen) {
  ASSERT_NO_FATAL_FAILURE(openTab());
  auto defaults = ns::UserDefaults::standard();
  using Check = std::function<bool(const std::shared_ptr<ui::ViewController>&)>;
  auto is = [](auto* typeTag) -> Check {
    using T = std::remove_pointer_t<decltype(typeTag)>;
    return [](const std::shared_ptr<ui::ViewController>& s) {
      return std::dynamic_pointer_cast<T>(s) != nullptr;
    };
  };
  struct Case {
    int kind;
    const char* label;  // the analytics operation ("" for none)
    Check opened;       // null: nothing opens
  };
  const std::vector<Case> cases{
      {0, "o_KcetIMkK", is(static_cast<NotiWebviewController*>(nullptr))},
      {1, "", is(static_cast<HomeworkDynamicViewController*>(nullptr))},
      {2, "system_message_click", is(static_cast<MessageViewController*>(nullptr))},
      {3, "", is(static_cast<MyOrderWebController*>(nullptr))},
      {4, "",
       [](const std::shared_ptr<ui::ViewController>& s) {
         auto page = std::dynamic_pointer_cast<MywebViewController>(s);
         return page && page->atitle == std::optional<std::string>("意见反馈") &&
                page->url == StartupSettings::webBase() + "parentMobile/ucenter/feedback.vpage";
       }},
      {5, "", is(static_cast<TCustomerServiceCenterController*>(nullptr))},
      {6, "",
       [](const std::shared_ptr<ui::ViewController>& s) {
         auto account = std::dynamic_pointer_cast<OfficialAccountViewController>(s);
         return account && account->extTabMessageCount == 3 &&
                account->extDicInfo["ext_tab_name"] == ns::Value("Orvanta");
       }},
      {9, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const int64_t messageType = 100 + c.kind;
    const std::string key = "extTabMessageCount_" + std::to_string(messageType);
    defaults->setInteger(3, key);
    const ns::Value row =
        ns::Value::dict({{"ext_tab_type", c.kind},
                         {"ext_tab_name", "Orvanta"},
                         {"ext_tab_message_type", messageType},
                         {"ext_tab_url", box->web().baseUrl() + "pages/notice.html"}});
    EXPECT_EQ(tab->getUnreadMsgNum(row), 3);
    svc::Analytics::shared().reset();
    tab->groupListCellDidSelect(1, 4, row);
    EXPECT_EQ(defaults->integerForKey(key), 0);
    // The routing's own event comes before the screen's.
    const auto recorded = labels();
    if (c.label[0]) {
      ASSERT_FALSE(recorded.empty());
      EXPECT_EQ(recorded.front(), c.label);
    }
    for (const char* routing : {"o_KcetIMkK", "system_message_click"}) {
      if (routing != std::string(c.label)) {
        EXPECT_EQ(std::count(recorded.begin(), recorded.end(), routing), 0) << routing;
      }
    }
    if (c.kind == 0) {
      EXPECT_EQ(lastRecord("o_KcetIMkK")["etc"].stringValue(), R"({"s0":"Orvanta"})");
    }
    if (!c.opened) {
      EXPECT_EQ(nav->viewControllers().size(), 1u);
      continue;
    }
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(c.opened(nav->topViewController()));
    EXPECT_TRUE(nav->topViewController()->hidesBottomBarWhenPushed());
    backToTab();
    defaults->removeObjectForKey(key);
  }
  // A row that is neither kind does nothing.
  tab->groupListCellDidSelect(1, 0, ns::Value::dict({{"title", "未加入班级"}}));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// --- the IM login and the client's events ---

TEST_F(HomeTabTest, TheErrorBarFollowsTheLoginAndTheClientsEvents) {
  ASSERT_NO_FATAL_FAILURE(loginIm());
  ASSERT_NO_FATAL_FAILURE(openTab());
  auto list = tab->groupListView;
  EXPECT_FALSE(barShown());

  tab->loginQuillonFailed();
  EXPECT_TRUE(barShown());

  // Success: the bar and the list's HUDs go, and the server's group list is
  // fetched in the background.
  GlobalUtils::showMessageToView("加载中", list);
  const size_t joined = imRestCount("/users/ovp20001/joined_chatgroups");
  tab->loginQuillonSuccess();
  EXPECT_FALSE(barShown());
  EXPECT_TRUE(ui::testing::findAll<ui::ProgressHUD>(list).empty());
  EXPECT_TRUE(waitFor([&] { return imRestCount("/users/ovp20001/joined_chatgroups") > joined; }));

  // Signed in elsewhere (2) and removed (1): the client tells its delegates.
  for (int operation : {2, 1}) {
    SCOPED_TRACE(operation);
    if (!QXClient::sharedClient().isLoggedIn()) {
      ASSERT_FALSE(QXClient::sharedClient().loginWithUsername(kImUser, "ov20001im"));
    }
    ASSERT_TRUE(box->imSync().waitFor([] { return box->imSync().isConnected(kImUser); }));
    tab->loginQuillonSuccess();
    ASSERT_FALSE(barShown());
    box->imSync().deliverStatistic(kImUser, operation);
    EXPECT_TRUE(waitFor([&] { return barShown(); }));
  }
}

// --- appearance ---

TEST_F(HomeTabTest, AppearanceWalksTheConversationsOnlyWithUserInfo) {
  ASSERT_NO_FATAL_FAILURE(loginIm());
  // The demo messages are stored before the tab opens.
  ASSERT_TRUE(waitFor([] {
    auto c = QXClient::sharedClient().chatManager()->getConversation(kClassGroup, 1, false);
    return c && c->unreadMessagesCount() == kDemoUnread;
  }));
  ASSERT_NO_FATAL_FAILURE(openTab());
  auto list = tab->groupListView;
  auto unreadOfClassGroup = [&] {
    for (const auto& e : list->dataArray.items())
      if (e["quil_lon_group_id"].description() == kClassGroup)
        return e["quil_lon_group_unread"];
    return ns::Value();
  };
  ASSERT_TRUE(waitFor([&] { return unreadOfClassGroup() == ns::Value(kDemoUnread); }))
      << unreadOfClassGroup().description();
  auto mark = [&] {
    ns::Value rows = ns::Value::array();
    for (ns::Value e : list->dataArray.items()) {
      if (e["quil_lon_group_id"].description() == kClassGroup)
        e.set("quil_lon_group_unread", 77);
      rows.push(e);
    }
    list->dataArray = rows;
  };

  mark();
  tab->viewWillAppear(false);
  EXPECT_EQ(tab->loginStatus, 0u);
  EXPECT_EQ(unreadOfClassGroup(), ns::Value(kDemoUnread));

  // Signed in without a child: the rows still come from the conversations.
  signInDemoParent(ns::Value::array());
  mark();
  tab->viewWillAppear(false);
  EXPECT_EQ(tab->loginStatus, 1u);
  EXPECT_EQ(unreadOfClassGroup(), ns::Value(kDemoUnread));

  TUserModel::sharedUser()->logout();
  mark();
  tab->viewWillAppear(false);
  EXPECT_EQ(tab->loginStatus, 2u);
  EXPECT_EQ(unreadOfClassGroup(), ns::Value(77));
}

// A screen that notes whether the tab takes touches while it comes and goes.
class Probe : public ui::ViewController {
 public:
  explicit Probe(std::shared_ptr<ui::View> tabView) : tabView_(std::move(tabView)) {}
  void viewWillAppear(bool) override { seen.push_back(tabView_->isUserInteractionEnabled()); }
  void viewWillDisappear(bool) override { seen.push_back(tabView_->isUserInteractionEnabled()); }
  std::vector<bool> seen;

 private:
  std::shared_ptr<ui::View> tabView_;
};

TEST_F(HomeTabTest, TouchesAreOffWhileTheTabIsNotFullyOnScreen) {
  ASSERT_NO_FATAL_FAILURE(openTab());
  EXPECT_TRUE(tab->view()->isUserInteractionEnabled());
  auto probe = std::make_shared<Probe>(tab->view());
  nav->pushViewController(probe, true);
  nav->popViewControllerAnimated(true);
  EXPECT_EQ(probe->seen, (std::vector<bool>{false, false}));
  EXPECT_TRUE(tab->view()->isUserInteractionEnabled());
}

// --- the operation pop-up ---

class HomeTabPopUpTest : public HomeTabTest {
 protected:
  static constexpr int64_t kNow = 1800000000000;  // ms

  void SetUp() override {
    HomeTabTest::SetUp();
    dispatch::Clock::setWallTime(dispatch::Clock::WallTime(std::chrono::milliseconds(kNow)));
    OVDiskCache::sharedCache().setRootPath(ns::AppHome::caches() + "/OVDiskCache");
    svc::ImageCache::shared().clearDisk();
    svc::ImageCache::shared().clearMemory();
    OVPopUp::installFrameLink();
    const std::string url = box->web().baseUrl() + "images/popup_9.png";
    ns::Value message = ns::Value::dict({{"id", 9},
                                         {"start", kNow - 1},
                                         {"end", kNow + 9},
                                         {"imgUrl", url},
                                         {"title", "暑期活动"},
                                         {"content", "内容"},
                                         {"btnContent", "去看看"},
                                         {"linkUrl", ""}});
    auto text = ns::JSON::write(ns::Value::dict(
        {{"result", "success"}, {"messageList", ns::Value::array({message})}}));
    box->appApi().script(kPopUpPath, ScriptedReply::json(text.value()));
  }
  void TearDown() override {
    for (const auto& pop : ui::testing::findAll<MSPopView>(window))
      pop->removeFromSuperview();
    OVDiskCache::sharedCache().removeObjectForKey(ns::Value(OVPopUp::kStoreKey));
    // The pop-up keeper lives for the process: its message would show again
    // (without its picture, the cache cleared) when the next test opens a tab.
    MSPopUp::shareMSPopUp()->showDic = ns::Value();
    HomeTabTest::TearDown();
  }
  size_t popUps() const { return ui::testing::findAll<MSPopView>(window).size(); }
};

TEST_F(HomeTabPopUpTest, AScriptedPopUpShowsOnTheTabWithItsPicture) {
  ASSERT_NO_FATAL_FAILURE(openTab());
  ASSERT_TRUE(waitFor([&] { return popUps() == 1; }));
  auto pop = ui::testing::findAll<MSPopView>(window).at(0);
  EXPECT_EQ(pop->titleLabel()->text(), "暑期活动");
  ASSERT_TRUE(pop->imageView());
  EXPECT_TRUE(pop->imageView()->image());
  EXPECT_EQ(box->appApi().log().count(kPopUpPath), 1u);
}

TEST_F(HomeTabPopUpTest, NotWhileTheSplashIsUpButAtTheNextAppearance) {
  auto splash = std::make_shared<ui::View>(window->bounds());
  splash->setTag(MSPopUp::kSplashTag);
  window->addSubview(splash);
  ASSERT_NO_FATAL_FAILURE(openTab());
  ASSERT_TRUE(box->appApi().log().waitForCount(1, kPopUpPath));
  ASSERT_TRUE(box->web().log().waitForCount(1, "/images/popup_9.png"));
  for (int i = 0; i < 20; ++i)
    dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(10));
  EXPECT_EQ(popUps(), 0u);
  splash->removeFromSuperview();
  tab->viewWillAppear(false);
  EXPECT_TRUE(waitFor([&] { return popUps() == 1; }));
}

}  // namespace
