// The runner on the group chats' own roads, from a fresh home signed in with
// the demo phone: the messages tab opens the class group (its notice panel
// and member list) and the organisation group (the member list of groups
// without class), the homework share goes from the chat's "+" panel to the
// share card in the chat, and the bridge page's join opens the public group.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "account/register/OVRegisterHandle.h"
#include "im/client/QXClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Testing.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/parent/AppLauncher.h"
#include "tools/parent/Runner.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/ImModel.h"
#include "tools/sandbox/Sandbox.h"

namespace runner_chat_test {

class RunnerChatRoadTest : public ::testing::Test {
 protected:
  void SetUp() override { resetAll(); }
  void TearDown() override {
    runner.reset();
    runner::Runner::resetStop();
    resetAll();
    dispatch::Clock::useReal();
  }
  static void resetAll() {
    OVRegisterHandle::sharedRegisterHandle()->clearController();
    ui::testing::reset();
    svc::resetStandInsForTesting();
    QXClient::sharedClient().resetForTesting();
    dispatch::RunLoop::main().resetForTesting();
  }

  // The app on the virtual clock, as the checked-in scripts run it (files a
  // script names are read beside `script`).
  void start(const std::string& script = "") {
    runner::RunnerOptions options;
    options.virtualClock = true;
    if (!script.empty())
      options.script = std::string(OV_FIXTURES_DIR) + "/runner/" + script;
    runner = std::make_unique<runner::Runner>(options, out);
    runner->setLauncher(runner::defaultAppLauncher());
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
    ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  }
  // Signed in with the demo phone and its code: the messages tab lists the
  // groups once its refresh has logged in to the IM server.
  void signIn() {
    ASSERT_NO_FATAL_FAILURE(start());
    run("type 2 13800000000");
    run("type 3 1234");
    run("tap 5");
    run("wait 2");
    ASSERT_TRUE(waitForScreenText("HomeGroupListView")) << lastScreen();
  }
  std::string run(const std::string& command) {
    out.str("");
    runner->execute(command);
    return out.str();
  }
  std::string lastScreen() {
    if (auto printed = runner_test::lastScreen(out.str()); !printed.empty())
      screen = printed;
    return screen;
  }
  std::string numberOf(const std::string& text) {
    const std::string n = runner_test::numberOf(lastScreen(), text);
    if (n.empty()) {
      ADD_FAILURE() << "no element shows " << text << " in\n" << screen;
      return "0";
    }
    return n;
  }
  bool waitForScreenText(const std::string& text) {
    for (int i = 0; i < 50; ++i) {
      if (run("show").find(text) != std::string::npos)
        return true;
      run("wait 0.1");
    }
    return false;
  }
  // Runs the checked-in script tests/fixtures/runner/<name>; answers what it printed.
  std::string runFixtureScript(const std::string& name) {
    std::ifstream script(std::string(OV_FIXTURES_DIR) + "/runner/" + name);
    EXPECT_TRUE(script) << name;
    out.str("");
    EXPECT_EQ(runner->run(script), 0);
    return out.str();
  }

  std::string screen;
  std::ostringstream out;
  std::unique_ptr<runner::Runner> runner;
};

// The class group's chat from its row: the notice panel folds and unfolds,
// and the members button opens the class member list, whose "删除聊天记录"
// empties the chat.
TEST_F(RunnerChatRoadTest, TheClassGroupsNoticePanelFoldsAndItsMemberListDeletesHistory) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  run("tap " + numberOf("text=\"三年级2班\""));
  ASSERT_TRUE(waitForScreenText("查看今日3条动态")) << lastScreen();
  EXPECT_NE(lastScreen().find("QuilChatToolbar"), std::string::npos) << lastScreen();
  EXPECT_NE(lastScreen().find("期中考试安排"), std::string::npos) << lastScreen();
  run("tap " + numberOf("\"收起\""));
  ASSERT_TRUE(waitForScreenText("\"展开\"")) << lastScreen();
  EXPECT_EQ(lastScreen().find("期中考试安排"), std::string::npos) << lastScreen();
  run("tap " + numberOf("\"展开\""));
  ASSERT_TRUE(waitForScreenText("期中考试安排")) << lastScreen();

  run("tap " + numberOf("image=menbers_icon"));
  ASSERT_TRUE(waitForScreenText("删除聊天记录")) << lastScreen();
  EXPECT_NE(lastScreen().find("text=\"群成员\""), std::string::npos) << lastScreen();
  for (const char* name : {"王老师", "李老师", "林晓"})
    EXPECT_NE(lastScreen().find(name), std::string::npos) << name << "\n" << lastScreen();
  run("tap " + numberOf("删除聊天记录"));
  ASSERT_TRUE(waitForScreenText("确定删除本班群聊天记录？")) << lastScreen();
  run("tap " + numberOf("\"确定\""));
  EXPECT_EQ(run("show").find("确定删除本班群聊天记录？"), std::string::npos) << lastScreen();
  EXPECT_NE(lastScreen().find("删除聊天记录"), std::string::npos) << "the list stays";
  // Back in the chat: no message left.
  const std::string chat = run("back");
  EXPECT_NE(chat.find("text=\"三年级2班\""), std::string::npos) << chat;
  EXPECT_EQ(chat.find("QuilBaseMessageCell"), std::string::npos) << chat;
}

// The organisation group "三年级家委会", which the demo parent owns, from its
// row at the end of the list: its members button opens the member list of
// groups without class, where the owner marks a member and removes it; the
// list opened again from the chat no longer shows him.
TEST_F(RunnerChatRoadTest, TheOwnerOfTheOrganisationGroupMarksAndRemovesAMember) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  run("scroll 1 end");
  run("tap " + numberOf("text=\"三年级家委会\""));
  ASSERT_TRUE(waitForScreenText("image=menbers_icon")) << lastScreen();
  EXPECT_NE(lastScreen().find("text=\"三年级家委会\""), std::string::npos) << lastScreen();
  EXPECT_EQ(lastScreen().find("NotifyView"), std::string::npos) << lastScreen();
  run("tap " + numberOf("image=menbers_icon"));
  ASSERT_TRUE(waitForScreenText("\"编辑\"")) << lastScreen();
  for (const char* name : {"张老师", "李老师", "删除聊天记录"})
    EXPECT_NE(lastScreen().find(name), std::string::npos) << name << "\n" << lastScreen();
  EXPECT_EQ(lastScreen().find("退出聊天组"), std::string::npos) << "an owner does not leave";
  run("tap " + numberOf("\"编辑\""));
  ASSERT_TRUE(waitForScreenText("\"完成\"")) << lastScreen();
  run("tap " + numberOf("deleteMember"));
  ASSERT_TRUE(waitForScreenText("您确定要移除此用户吗？")) << lastScreen();
  run("tap " + numberOf("\"确定\""));
  run("tap " + numberOf("\"完成\""));
  ASSERT_TRUE(waitForScreenText("\"编辑\"")) << lastScreen();
  EXPECT_EQ(lastScreen().find("deleteMember"), std::string::npos) << lastScreen();
  EXPECT_EQ(lastScreen().find("张老师"), std::string::npos) << lastScreen();
  EXPECT_NE(lastScreen().find("李老师"), std::string::npos) << lastScreen();
  const auto group = runner->sandbox()->imModel().group("1200060001");
  ASSERT_TRUE(group);
  EXPECT_EQ(std::count(group->members.begin(), group->members.end(), "ovt60002"), 0);
  // Back in the chat, the members again: he stays away, also a while later.
  run("back");
  ASSERT_TRUE(waitForScreenText("image=menbers_icon")) << lastScreen();
  run("tap " + numberOf("image=menbers_icon"));
  ASSERT_TRUE(waitForScreenText("\"编辑\"")) << lastScreen();
  run("wait 10");
  EXPECT_EQ(lastScreen().find("张老师"), std::string::npos) << lastScreen();
  EXPECT_NE(lastScreen().find("李老师"), std::string::npos) << lastScreen();
}

// The bridge page's "chatGroupMethod" asks to join the sandbox's public
// group: tapped on the page, the join runs against the sandbox and its chat
// opens, whose member list then holds the parent.
TEST_F(RunnerChatRoadTest, TheBridgePagesGroupJoinLandsInThePublicGroupsChat) {
  ASSERT_NO_FATAL_FAILURE(signIn());
  // Whether the IM service holds the parent among the group's members.
  const auto isMember = [&] {
    const auto group = runner->sandbox()->imModel().group("1200050001");
    return group && std::count(group->members.begin(), group->members.end(), "ovp20001") > 0;
  };
  ASSERT_FALSE(isMember());
  run("push {\"url\":\"pages/bridge.html\"}");
  ASSERT_TRUE(waitForScreenText("page button \"chatGroupMethod\"")) << lastScreen();
  const std::string joined = run("page chatGroupMethod") + run("wait 2");
  EXPECT_EQ(joined.find("error:"), std::string::npos) << joined;
  ASSERT_TRUE(waitForScreenText("text=\"海淀实验小学家长交流\"")) << lastScreen();
  EXPECT_NE(lastScreen().find("QuilChatToolbar"), std::string::npos) << lastScreen();
  EXPECT_EQ(lastScreen().find("page title"), std::string::npos) << lastScreen();
  EXPECT_TRUE(isMember());
  run("tap " + numberOf("image=menbers_icon"));
  ASSERT_TRUE(waitForScreenText("林晓")) << lastScreen();
}

// tests/fixtures/runner/homework_share.txt: the "+" panel's "作业共享" opens
// the share page; a photo and a recording go up, and the share arrives in
// the chat as the share card.
TEST_F(RunnerChatRoadTest, HomeworkShareScriptSendsTheShareCardIntoTheChat) {
  ASSERT_NO_FATAL_FAILURE(start("homework_share.txt"));
  const std::string all = runFixtureScript("homework_share.txt");
  EXPECT_EQ(all.find("error:"), std::string::npos) << all;
  auto between = [&](const std::string& from, const std::string& to) {
    const auto a = all.find(from);
    const auto b = all.find(to, a == std::string::npos ? 0 : a + from.size());
    EXPECT_NE(a, std::string::npos) << from;
    EXPECT_NE(b, std::string::npos) << to;
    return a == std::string::npos || b == std::string::npos ? std::string() : all.substr(a, b - a);
  };
  // The "+" panel of the class group, and its homework-share item's page.
  const std::string panel = between("> tap 14", "> tap 15");
  for (const char* text : {"title=\"照片\"", "title=\"拍照\"", "title=\"作业共享\""})
    EXPECT_NE(panel.find(text), std::string::npos) << text << "\n" << panel;
  const std::string page = between("> tap 15", "> page 拍照");
  EXPECT_NE(page.find("view/mobile/parent/share_hm?sid=30001&quil_lon_group_id=1200040301"),
            std::string::npos)
      << page;
  EXPECT_NE(between("> page 拍照", "> tap 4").find("MediaTakePicView"), std::string::npos);
  EXPECT_NE(between("> page 录音", "> tap 3").find("MediaRecordView"), std::string::npos);
  // One photo, then one recording, went up.
  const auto uploads = runner->sandbox()->appApi().uploads();
  ASSERT_EQ(uploads.size(), 2u) << all;
  EXPECT_EQ(uploads[0].filename, "img.jpg");
  EXPECT_EQ(uploads[1].filename, "record.mp3");
  // The share: told, the page left, and the card in the chat with the photo.
  const std::string shared = all.substr(std::min(all.find("> page 分享到班群"), all.size()));
  EXPECT_NE(shared.find("[toast] \"发布成功\""), std::string::npos) << shared;
  const std::string chat = runner_test::lastScreen(shared);
  for (const char* text : {"text=\"三年级2班\"", "image=head_bg_share", "text=\"我的作业\"",
                           "text=\"今天的作业完成啦\"", "image=750x1125"})
    EXPECT_NE(chat.find(text), std::string::npos) << text << "\n" << chat;
  EXPECT_EQ(chat.find("MediaRecordView"), std::string::npos) << chat;
  const auto stored = runner->sandbox()->imModel().storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].from, "ovp20001");
}

}  // namespace runner_chat_test
