// The runner on the group chats' own roads, from a fresh home signed in with
// the demo phone: the messages tab opens the class group (its notice panel
// and member list) and the organisation group (the member list of groups
// without class), the homework share goes from the chat's "+" panel to the
// share card in the chat, and the bridge page's join opens the public group.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "account/register/OVRegisterHandle.h"
#include "chat/ChatUserProfileManage.h"
#include "im/client/QXClient.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/Window.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TempDir.h"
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
  void start(const std::string& script = "", const std::string& home = "") {
    runner::RunnerOptions options;
    options.virtualClock = true;
    options.home = home;
    if (!script.empty())
      options.script = std::string(ovtest::fixturesDir()) + "/runner/" + script;
    runner = std::make_unique<runner::Runner>(options, out);
    runner->setLauncher(runner::defaultAppLauncher());
    std::string error;
    ASSERT_TRUE(runner->start(&error)) << error;
    ASSERT_TRUE(waitForScreenText("暂不登录，先看看")) << lastScreen();
  }
  // Signed in with the demo phone and its code: the messages tab lists the
  // groups once its refresh has logged in to the IM server.
  void signIn(const std::string& home = "") {
    ASSERT_NO_FATAL_FAILURE(start("", home));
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
  // Asks for the screen every 0.1 s, for a minute of real time at most.
  bool waitForScreenText(const std::string& text) {
    return runner_test::untilShown([&] { run("wait 0.1"); },
                                   [&] { return run("show").find(text) != std::string::npos; });
  }
  // Runs the checked-in script tests/fixtures/runner/<name>; answers what it printed.
  std::string runFixtureScript(const std::string& name) {
    std::ifstream script(std::string(ovtest::fixturesDir()) + "/runner/" + name);
    EXPECT_TRUE(script) << name;
    out.str("");
    EXPECT_EQ(runner->run(script), 0);
    return out.str();
  }

  // The number printed on the first line that shows `text` (and, when given,
  // `also`) itself; "" when that line has none.
  std::string ownNumberOf(const std::string& text, const std::string& also = "") {
    static const std::regex mark(" #([0-9]+)$");
    std::istringstream in(lastScreen());
    for (std::string line; std::getline(in, line);) {
      if (line.find(text) == std::string::npos || line.find(also) == std::string::npos)
        continue;
      std::smatch m;
      return std::regex_search(line, m, mark) ? m[1].str() : "";
    }
    ADD_FAILURE() << "no line shows " << text << " in\n" << screen;
    return "";
  }
  // Opens the class group's chat from the messages tab.
  void openClassChat() {
    ASSERT_NO_FATAL_FAILURE(signIn());
    run("tap " + numberOf("text=\"三年级2班\""));
    ASSERT_TRUE(waitForScreenText("查看今日3条动态")) << lastScreen();
  }
  // A view of the key window showing `text` (a button's title, a label's text).
  static std::shared_ptr<ui::View> shown(const std::string& text) {
    return ui::testing::firstByText(ui::Application::shared().keyWindow(), text);
  }

  std::string screen;
  std::ostringstream out;
  std::unique_ptr<runner::Runner> runner;
};

// The chat's list has a tap and a long-press recogniser, which see a touch
// before the views under them: with the keyboard up a tap on a message row
// puts the keyboard away and selects no row; a finger held on a card's
// "给Ta点赞" shows the message menu (the long press takes the touch from the
// button, which does not vote); a tap on it then votes and closes the menu,
// and the menu's item, as printed, deletes its message.
TEST_F(RunnerChatRoadTest, TheListsRecognisersTakeTouchesFromTheRowsAndButtonsUnderThem) {
  ASSERT_NO_FATAL_FAILURE(openClassChat());
  run("tap " + numberOf("\"收起\""));
  ASSERT_TRUE(waitForScreenText("\"展开\"")) << lastScreen();
  run("tap " + numberOf("text=\"输入新消息\""));
  ASSERT_NE(lastScreen().find("[keyboard] up"), std::string::npos) << lastScreen();
  const std::string row = ownNumberOf("QuilBaseMessageCell", "#");
  ASSERT_FALSE(row.empty()) << lastScreen();
  const std::string tapped = run("tap " + row);
  EXPECT_EQ(tapped.find("error:"), std::string::npos) << tapped;
  EXPECT_EQ(lastScreen().find("[keyboard]"), std::string::npos) << lastScreen();
  EXPECT_EQ(lastScreen().find(" selected"), std::string::npos) << lastScreen();

  run("scroll 1 top");
  const std::string vote = ownNumberOf("title=\"给Ta点赞\"");
  ASSERT_FALSE(vote.empty()) << lastScreen();
  const std::string held = run("hold " + vote + " 2");
  EXPECT_EQ(held.find("error:"), std::string::npos) << held;
  EXPECT_EQ(held.find("点赞成功"), std::string::npos) << held;
  EXPECT_EQ(held.find("class_chat_share_like_click"), std::string::npos) << held;
  EXPECT_NE(lastScreen().find(" menu item "), std::string::npos) << lastScreen();
  EXPECT_NE(lastScreen().find("title=\"给Ta点赞\""), std::string::npos) << lastScreen();

  // The tap lands outside the menu: the menu goes, and the tap votes.
  const std::string voted = run("tap " + ownNumberOf("title=\"给Ta点赞\""));
  EXPECT_NE(voted.find("class_chat_share_like_click"), std::string::npos) << voted;
  EXPECT_EQ(lastScreen().find(" menu item "), std::string::npos) << lastScreen();
  run("wait 1");
  EXPECT_NE(out.str().find("detail=\"点赞成功\""), std::string::npos) << out.str();
  for (const char* later : {"show", "wait 2"})
    EXPECT_EQ(run(later).find(" menu item "), std::string::npos) << later << "\n" << out.str();

  // The menu's item, as printed, deletes the message it was shown for (the
  // vote's own message, at the bottom now).
  const std::string sent = "text=\"为这份作业点了赞\"";
  std::string sentRow;
  {
    static const std::regex cellLine("QuilBaseMessageCell .* #([0-9]+)$");
    std::istringstream in(lastScreen());
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, m, cellLine))
        sentRow = m[1].str();
      if (line.find(sent) != std::string::npos)
        break;
    }
  }
  ASSERT_NE(lastScreen().find(sent), std::string::npos) << lastScreen();
  ASSERT_FALSE(sentRow.empty()) << lastScreen();
  run("hold " + sentRow + " 2");
  const std::string deleted = run("tap " + numberOf("menu item \"删除\""));
  EXPECT_EQ(deleted.find("error:"), std::string::npos) << deleted;
  EXPECT_EQ(lastScreen().find(" menu item "), std::string::npos) << lastScreen();
  EXPECT_EQ(lastScreen().find(sent), std::string::npos) << lastScreen();
}

// A card's button scrolled under the notice panel's footer: wholly covered
// it has no number (the footer's link has its own, and a tap on it is the
// link's); partly covered it is numbered where a finger still reaches it, and
// a tap on that number is the card button's.
TEST_F(RunnerChatRoadTest, ACardButtonUnderTheNoticePanelIsNumberedOnlyWhereItShows) {
  ASSERT_NO_FATAL_FAILURE(openClassChat());
  run("scroll 1 top");
  auto flowers = shown("去送花");
  auto footer = shown("查看今日3条动态");
  ASSERT_TRUE(flowers && footer && footer->superview()) << lastScreen();
  const ui::Rect button = flowers->convertRectToView(flowers->bounds(), nullptr);
  const ui::Rect link =
      footer->superview()->convertRectToView(footer->superview()->bounds(), nullptr);
  ASSERT_LT(button.height(), link.height());
  // The button's middle onto the footer's middle.
  const double under = button.midY() - link.midY();
  run("scroll 1 " + ui::TextMeasurer::formatNumber(under));
  EXPECT_EQ(ownNumberOf("title=\"去送花\""), "") << lastScreen();
  const std::string linkNumber = ownNumberOf("Button (155,0,210,40)");
  ASSERT_FALSE(linkNumber.empty()) << lastScreen();

  // Half a button lower: its lower part shows below the footer.
  const double half = (link.height() + button.height()) / 2 - button.height() / 2;
  run("scroll 1 " + ui::TextMeasurer::formatNumber(-half));
  const std::string partly = ownNumberOf("title=\"去送花\"");
  ASSERT_FALSE(partly.empty()) << lastScreen();
  EXPECT_NE(partly, ownNumberOf("Button (155,0,210,40)"));
  const std::string sent = run("tap " + partly);
  EXPECT_NE(sent.find("class_chat_new_flower_click"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("class_chat_top_notify_hwstatus"), std::string::npos) << sent;
}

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
  // A kept home: the next run shows the group as this one leaves it.
  const std::string dir = ovtest::makeTempDir("ov-runner-members");
  ASSERT_FALSE(dir.empty());
  struct Remove {
    std::string dir;
    ~Remove() { ovtest::removeTempDir(dir); }
  } remove{dir};
  ASSERT_NO_FATAL_FAILURE(signIn(dir + "/home"));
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

  // The next run on the same home: signed in, past the launch advert, the
  // group's member list still without him.
  runner.reset();
  runner::Runner::resetStop();
  resetAll();
  runner::RunnerOptions options;
  options.virtualClock = true;
  options.home = dir + "/home";
  runner = std::make_unique<runner::Runner>(options, out);
  runner->setLauncher(runner::defaultAppLauncher());
  std::string error;
  ASSERT_TRUE(runner->start(&error)) << error;
  run("wait 4");
  ASSERT_TRUE(waitForScreenText("HomeGroupListView")) << lastScreen();
  run("scroll " + numberOf("TableView") + " end");
  ASSERT_TRUE(waitForScreenText("text=\"三年级家委会\"")) << lastScreen();
  run("tap " + numberOf("text=\"三年级家委会\""));
  ASSERT_TRUE(waitForScreenText("image=menbers_icon")) << lastScreen();
  run("tap " + numberOf("image=menbers_icon"));
  ASSERT_TRUE(waitForScreenText("\"编辑\"")) << lastScreen();
  EXPECT_EQ(lastScreen().find("张老师"), std::string::npos) << lastScreen();
  EXPECT_NE(lastScreen().find("李老师"), std::string::npos) << lastScreen();
  runner.reset();  // done with the home before it goes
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
  // The member list reads the stored profiles once, as it opens: the
  // profiles the join loads are in store first.
  const auto stored = [] {
    const ns::Value profiles =
        ChatUserProfileManage::shareInstance()->getUserProfilesFromLocal("1200050001");
    return profiles["owner_list"].count() + profiles["member_list"].count() > 0;
  };
  ASSERT_TRUE(runner_test::untilShown([&] { run("wait 0.1"); }, stored));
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
                           "text=\"今天的作业完成啦\""})
    EXPECT_NE(chat.find(text), std::string::npos) << text << "\n" << chat;
  // The card shows the 750 x 1125 photo, or the copy the send re-encoded
  // into the conversation's folder (450 x 675) when the row read it after
  // the send moved it there; never the failure mark.
  const size_t header = chat.find("image=head_bg_share");
  const size_t picture = chat.find("image=", header + 1);
  const std::string shown = picture == std::string::npos
                                ? std::string()
                                : chat.substr(picture, chat.find_first_of(" \n", picture) - picture);
  EXPECT_TRUE(shown == "image=750x1125" || shown == "image=450x675") << shown << "\n" << chat;
  EXPECT_EQ(chat.find("MediaRecordView"), std::string::npos) << chat;
  const auto stored = runner->sandbox()->imModel().storedMessages();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].from, "ovp20001");
}

}  // namespace runner_chat_test
