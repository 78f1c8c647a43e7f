// Joining a public group a page asks for, against the sandbox's app API and
// IM server through the real IM client: the blocked check and its replies,
// the member check, the IM join and its errors, the join notice, and the
// chat screen it opens.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/StartupSettings.h"
#include "app/TVorClick.h"
#include "chat/ChatHelper.h"
#include "chat/ChatViewController.h"
#include "im/client/QXClient.h"
#include "im/client/QXConversation.h"
#include "im/client/QXOptions.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Testing.h"
#include "tests/chat/ChatFixture.h"
#include "im/protocol/generated/mucbody.pb.h"
#include "im/protocol/generated/msync.pb.h"
#include "platform/uikit/ProgressHUD.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/ImSyncServer.h"

namespace {

using sandbox::Fault;
using sandbox::ScriptedReply;

constexpr const char* kImUser = "ovp20001";
constexpr const char* kPublicGroup = "1200050001";
constexpr const char* kPublicName = "海淀实验小学家长交流";
constexpr const char* kBlockedPath = "/v1/parent/qsv/chatgroup/check/blocked.vpage";
constexpr const char* kJoinPath = "/v1/parent/qsv/chatgroup/notify/join.vpage";
constexpr int kMucJoin = quillon::pb::MUCBody_Operation_JOIN;

class PublicGroupJoinTest : public ChatTest {
 protected:
  void SetUp() override {
    ChatTest::SetUp();
    QXClient::sharedClient().resetForTesting();
    page = std::make_shared<ui::ViewController>();
    nav = std::make_shared<ui::NavigationController>(page);
    window->setRootViewController(nav);
  }
  void TearDown() override {
    nav->setViewControllers({});
    window->setRootViewController(nullptr);
    dispatch::RunLoop::main().drain();
    QXClient::sharedClient().resetForTesting();
    ChatTest::TearDown();
  }

  static void loginIm() {
    auto options = QXOptions::optionsWithAppkey(StartupSettings::kIMAppKeyProduction);
    options->setServerListUrl(box->imRest().serverListUrl());
    auto& client = QXClient::sharedClient();
    ASSERT_FALSE(client.initializeSDKWithOptions(options));
    ASSERT_FALSE(client.loginWithUsername(kImUser, "ov20001im"));
  }
  static std::string request(const std::string& groupId, const std::string& name = kPublicName) {
    return ns::JSON::write(ns::Value::dict({{"type", "GROUP_ADD"},
                                            {"groupId", groupId},
                                            {"groupName", name}}))
        .value();
  }
  // The join of the public group, run until the chat opens or, when none
  // is expected, until the join notice (or, when none is sent, the IM side)
  // is done with.
  void join(const std::string& json) {
    ChatHelper::shareInstance()->joinPublicGroup(json, page);
  }
  std::shared_ptr<ChatViewController> openedChat() const {
    return std::dynamic_pointer_cast<ChatViewController>(nav->topViewController());
  }
  static bool member(const std::string& group) {
    const auto g = box->imModel().group(group);
    return g && g->hasMember(kImUser);
  }
  // MUC joins the IM server received.
  static size_t mucJoins() {
    size_t n = 0;
    for (const auto& f : box->imSync().received(sandbox::ImSyncServer::kCommandSync)) {
      quillon::pb::CommSyncUL request;
      quillon::pb::MUCBody body;
      if (request.ParseFromString(f.payload) && request.has_meta() &&
          request.meta().ns() == quillon::pb::Meta_NameSpace_MUC &&
          body.ParseFromString(request.meta().payload()) &&
          body.operation() == quillon::pb::MUCBody_Operation_JOIN)
        ++n;
    }
    return n;
  }
  static std::string record(const std::string& op) {
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = logs.count(); i-- > 0;)
      if (logs.at(i)["op"].stringValue() == op)
        return logs.at(i)["etc"].stringValue();
    return "<none>";
  }
  // "请稍候..." is still over the window.
  bool waiting() const {
    for (const auto& hud : ui::testing::findAll<ui::ProgressHUD>(window))
      if (hud->detailsLabelText == "请稍候..." && hud->isShowing())
        return true;
    return false;
  }
  // The hint texts shown over the page (text HUDs on its view).
  std::vector<std::string> hints() const {
    std::vector<std::string> out;
    for (const auto& e : ui::testing::hudHistory())
      if (e.action == "show" && e.mode == "text" && e.view == page->view().get())
        out.push_back(e.text);
    return out;
  }

  std::shared_ptr<ui::ViewController> page;
  std::shared_ptr<ui::NavigationController> nav;
};

// Every way the join stops before the IM side: what the parent sees, and
// that neither the IM join nor the join notice happens.
TEST_F(PublicGroupJoinTest, TheJoinStopsBeforeTheImSideWhenItMustNot) {
  // Without an IM user.
  join(request(kPublicGroup));
  EXPECT_EQ(toasts(), std::vector<std::string>{"没有登录聊天系统"});
  EXPECT_EQ(box->appApi().log().count(kBlockedPath), 0u);

  ASSERT_NO_FATAL_FAILURE(loginIm());
  struct Case {
    const char* name;
    std::string json;
    std::function<void()> arrange;
    std::vector<std::string> shown;
    bool checked;  // the blocked check was asked
  };
  const std::vector<Case> cases{
      {"no group id", R"({"type":"GROUP_ADD","groupName":"x"})", [] {},
       {"没有群id，无法加入群"}, false},
      {"a text that is no JSON", "{groupId:", [] {}, {"没有群id，无法加入群"}, false},
      {"blocked", request(kPublicGroup),
       [] {
         box->appApi().script(kBlockedPath,
                              ScriptedReply::json(R"({"result":"success","blocked":true})"));
       },
       {"您已被该群移除不能加入"}, true},
      {"400 for an unknown group", request("1299999999"), [] {}, {"群组不存在"}, true},
      {"another result", request(kPublicGroup),
       [] {
         box->appApi().script(kBlockedPath,
                              ScriptedReply::json(R"({"result":"error","message":"不告诉你"})"));
       },
       {}, true},
      {"a reply that is no JSON", request(kPublicGroup),
       [] {
         Fault f;
         f.nonJsonBody = true;
         box->appApi().setFault(kBlockedPath, f, 1);
       },
       {}, true},
      {"no answer", request(kPublicGroup),
       [] {
         Fault f;
         f.dropConnection = true;
         box->appApi().setFault(kBlockedPath, f);
       },
       {"请求失败请稍后重试."}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::testing::clearHudHistory();
    box->appApi().log().clear();
    c.arrange();
    const size_t frames = mucJoins();
    join(c.json);
    EXPECT_EQ(toasts(), c.shown);
    EXPECT_EQ(box->appApi().log().count(kBlockedPath) > 0, c.checked);
    if (c.checked) {
      // "请稍候..." over the window while the check ran, and gone after it.
      bool waited = false;
      for (const auto& e : ui::testing::hudHistory())
        waited = waited || (e.action == "show" && e.detail == "请稍候...");
      EXPECT_TRUE(waited);
      EXPECT_FALSE(waiting());
    }
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(mucJoins(), frames);
    EXPECT_EQ(box->appApi().log().count(kJoinPath), 0u);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(member(kPublicGroup));
    box->appApi().clearFaults();
    box->appApi().clearScripts();
  }
}

TEST_F(PublicGroupJoinTest, AMemberGetsTheChatAtOnceWithoutJoiningAgain) {
  ASSERT_NO_FATAL_FAILURE(loginIm());
  // A blocked check with no "blocked" lets the join go on.
  box->appApi().script(kBlockedPath, ScriptedReply::json(R"({"result":"success"})"));
  const size_t frames = mucJoins();
  join(request(kClassGroup, "三年级2班"));
  auto chat = openedChat();
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->title(), "三年级2班");
  EXPECT_TRUE(chat->isNoClassQubGroup);
  EXPECT_TRUE(box->appApi().log().waitForCount(1, "/v1/parent/qsv/chatgroup/memberlist.vpage"));
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(mucJoins(), frames);
  EXPECT_EQ(box->appApi().log().count(kJoinPath), 0u);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(PublicGroupJoinTest, AJoinedGroupIsToldToThePlatformAndItsChatOpens) {
  ASSERT_NO_FATAL_FAILURE(loginIm());
  join(request(kPublicGroup));
  ASSERT_TRUE(waitFor([&] { return openedChat() != nullptr; }));
  auto chat = openedChat();
  EXPECT_EQ(chat->conversation->conversationId(), kPublicGroup);
  EXPECT_EQ(chat->title(), kPublicName);
  EXPECT_TRUE(chat->isNoClassQubGroup);
  EXPECT_TRUE(chat->quillonGroupSendAvailable);
  EXPECT_TRUE(chat->hidesBottomBarWhenPushed());
  EXPECT_TRUE(member(kPublicGroup));
  auto notice = box->appApi().log().last(kJoinPath);
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->param("quil_lon_user_id"), kImUser);
  EXPECT_EQ(notice->param("quil_lon_group_id"), kPublicGroup);
  EXPECT_EQ(record("o_buiYjpXH"), R"({"s0":"1200050001"})");
  EXPECT_TRUE(box->appApi().log().waitForCount(1, "/v1/parent/qsv/chatgroup/memberlist.vpage"));
  EXPECT_FALSE(waiting());
}

// The client's record lists the group as joined while the member fetch
// fails: the IM join answers "already joined", which counts as joined.
TEST_F(PublicGroupJoinTest, AlreadyJoinedOnTheImSideStillSendsTheNoticeAndOpens) {
  ASSERT_NO_FATAL_FAILURE(loginIm());
  join(request(kPublicGroup));
  ASSERT_TRUE(waitFor([&] { return openedChat() != nullptr; }));
  nav->popToRootViewControllerAnimated(false);
  std::string details;
  for (const auto& r : box->imRest().log().all())
    if (r.path.ends_with(std::string("/chatgroups/") + kPublicGroup))
      details = r.path;
  ASSERT_FALSE(details.empty());
  Fault f;
  f.status = 500;
  box->imRest().setFault(details, f);
  box->appApi().log().clear();
  const size_t frames = mucJoins();
  join(request(kPublicGroup));
  ASSERT_TRUE(waitFor([&] { return openedChat() != nullptr; }));
  EXPECT_EQ(box->appApi().log().count(kJoinPath), 1u);
  EXPECT_EQ(mucJoins(), frames);  // the client answered from its record
  box->imRest().clearFaults();
}

TEST_F(PublicGroupJoinTest, FailuresAfterTheBlockedCheck) {
  ASSERT_NO_FATAL_FAILURE(loginIm());
  // An IM refusal with a text ("没有权限进行该操作") and one without (204).
  struct Case {
    int status;
    std::string hint;
  };
  for (const Case& c : std::vector<Case>{{1, "没有权限进行该操作"}, {4, ""}}) {
    SCOPED_TRACE(c.status);
    ui::testing::clearHudHistory();
    box->imSync().scriptMucStatus(c.status, kMucJoin);
    join(request(kPublicGroup));
    ASSERT_TRUE(waitFor([&] { return !hints().empty(); }));
    EXPECT_EQ(hints(), std::vector<std::string>{c.hint});
    EXPECT_EQ(box->appApi().log().count(kJoinPath), 0u);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(member(kPublicGroup));
  }

  // A failed notice: its text shows, the IM side stays joined, no chat.
  box->appApi().script(kJoinPath, ScriptedReply::json(R"({"result":"error","message":"加入失败"})"));
  ui::testing::clearHudHistory();
  join(request(kPublicGroup));
  ASSERT_TRUE(waitFor([&] { return !toasts().empty(); }));
  EXPECT_EQ(toasts(), std::vector<std::string>{"加入失败"});
  EXPECT_EQ(record("o_ZdqO0g1p"), R"({"s1":"加入失败"})");
  EXPECT_TRUE(member(kPublicGroup));
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_FALSE(waiting());
}

// A group id with "&" and "=" reaches the blocked check as one value.
TEST_F(PublicGroupJoinTest, AGroupIdCannotAddOrReplaceParameters) {
  ASSERT_NO_FATAL_FAILURE(loginIm());
  const std::string id = "1200050001&quil_lon_user_id=ovp99999&x=1";
  join(request(id));
  auto check = box->appApi().log().last(kBlockedPath);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->param("quil_lon_group_id"), id);
  EXPECT_EQ(check->param("quil_lon_user_id"), kImUser);
  EXPECT_FALSE(check->param("x"));
  EXPECT_EQ(toasts(), std::vector<std::string>{"群组不存在"});
}

}  // namespace
