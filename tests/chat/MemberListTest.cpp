/*
 * Drives the class group's member list screen from cached replies, with no request to a server in
 * the tests themselves. A test stores a JSON reply through the shared profile manager, then opens
 * the screen, which takes its sections from that store as it loads, so the caching has to come
 * first. The checks then read the table, the delete button with its confirm dialog, and the
 * navigation stack. The fixture holds the current navigation controller, and opening a screen
 * again replaces it together with the window's root.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/Common/TMyPopAskView.h"
#include "chat/ChatNotifications.h"
#include "chat/ChatUserProfileManage.h"
#include "chat/MemberListViewCell.h"
#include "chat/MemberListViewController.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "tests/chat/ChatFixture.h"

namespace {

class MemberListTest : public ChatTest {
 protected:
  // Caches the member-list reply of `group` as a fetch would.
  static void cache(const std::string& group, const std::string& reply) {
    // The manager is a shared instance, so a reply stored here is found by each screen opened
    // later for the same group id.
    ChatUserProfileManage::shareInstance()->saveUserProfilesToLocal(json(reply), group);
  }
  // The screen pushed over a root screen in the app window.
  std::shared_ptr<MemberListViewController> open(const std::string& group) {
    nav = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    window->setRootViewController(nav);
    auto screen = std::make_shared<MemberListViewController>(group);
    nav->pushViewController(screen, true);
    // Called for its effect: the view loads on first access, as in UIKit, and the tests read the
    // table and buttons straight after.
    screen->view();
    return screen;
  }
  static std::string name(MemberListViewController& screen, int64_t section, int64_t row) {
    // A missing cell or one of another class gives null here, so the comparison fails with a
    // readable text instead of a crash.
    auto cell = std::dynamic_pointer_cast<MemberListViewCell>(
        ui::testing::cellForRow(screen.myTableView, ui::IndexPath::forRow(row, section)));
    return cell ? cell->nameLabel->text() : "<no cell>";
  }

  std::shared_ptr<ui::NavigationController> nav;
};

constexpr const char* kTwoTeachersOneParent = R"({"result":"success",
    "teacher_list":[{"name":"王老师","img_url":"http://x/w.png"},{"name":"李老师"}],
    "parent_list":[{"name":"林晓","img_url":""}]})";

TEST_F(MemberListTest, TeachersThenParentsFromTheCachedReply) {
  cache(kClassGroup, kTwoTeachersOneParent);
  auto screen = open(kClassGroup);
  EXPECT_EQ(screen->norTitleLabel->text(), "群成员");
  auto& table = *screen->myTableView;
  // The table ends at 64 + 553 = 617, which leaves 8 points above the delete button at 625.
  EXPECT_EQ(table.frame(), (ui::Rect{0, 64, 375, 667 - 114}));
  EXPECT_EQ(table.style(), ui::TableView::Style::Grouped);
  ASSERT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(table.numberOfRowsInSection(0), 2);
  EXPECT_EQ(table.numberOfRowsInSection(1), 1);
  EXPECT_EQ(name(*screen, 0, 0), "王老师");
  EXPECT_EQ(name(*screen, 0, 1), "李老师");
  EXPECT_EQ(name(*screen, 1, 0), "林晓");
  EXPECT_EQ(table.rectForRowAtIndexPath(ui::IndexPath::forRow(0, 0)).height(), 75);
  EXPECT_EQ(table.rectForFooterInSection(0).height(), 15);
  EXPECT_EQ(table.rectForFooterInSection(1).height(), 0);

  // Members without a picture keep the placeholder avatar.
  for (int64_t section : {0, 1}) {
    auto cell = std::dynamic_pointer_cast<MemberListViewCell>(ui::testing::cellForRow(
        screen->myTableView, ui::IndexPath::forRow(section == 0 ? 1 : 0, section)));
    ASSERT_TRUE(cell);
    // Lets queued image work finish first, so that a late change of the avatar would be seen by
    // the checks below.
    dispatch::RunLoop::main().drain();
    ASSERT_TRUE(cell->avatarImageView->image());
    EXPECT_EQ(cell->avatarImageView->image()->name(), "avatar_parents_other");
    EXPECT_EQ(cell->avatarImageView->frame(), (ui::Rect{15, 15, 45, 45}));
  }

  // A fetch finishing while the screen is open shows next time.
  cache(kClassGroup, R"({"teacher_list":[],"parent_list":[{"name":"新家长"}]})");
  // `table` belongs to the first screen, which `screen` keeps alive even after the next open()
  // replaces the window's root.
  EXPECT_EQ(table.numberOfSections(), 2);
  EXPECT_EQ(open(kClassGroup)->myTableView->numberOfSections(), 1);
}

TEST_F(MemberListTest, SectionsForMissingAndEmptyLists) {
  struct Case {
    const char* what;
    const char* reply;  // nullptr: nothing cached
    std::vector<std::string> firstNames;
  };
  const Case cases[] = {
      {"no teachers: the parents take the footer",
       R"({"teacher_list":[],"parent_list":[{"name":"林晓"}]})",
       {"林晓"}},
      {"no array", R"({"teacher_list":"","parent_list":[{"name":"林晓"}]})", {"林晓"}},
      {"no parents", R"({"teacher_list":[{"name":"王老师"}],"parent_list":null})", {"王老师"}},
      {"no cache", nullptr, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own id, g1 to g4, so the case without a cache can't pick up the reply of
    // an earlier one.
    const std::string group = "g" + std::to_string(++n);
    if (c.reply)
      cache(group, c.reply);
    auto screen = open(group);
    auto& table = *screen->myTableView;
    ASSERT_EQ(table.numberOfSections(), static_cast<int64_t>(c.firstNames.size()));
    for (size_t s = 0; s < c.firstNames.size(); ++s)
      EXPECT_EQ(name(*screen, static_cast<int64_t>(s), 0), c.firstNames[s]);
    if (!c.firstNames.empty()) {
      EXPECT_EQ(table.rectForFooterInSection(0).height(), 15);
    }
    // The delete button is there in every case.
    EXPECT_TRUE(ui::testing::firstByText(screen->view(), "删除聊天记录"));
    // Centred in the 375 point width: (375 - 140) / 2 = 117.5.
    EXPECT_EQ(screen->deleteButton->frame(), (ui::Rect{117.5, 625, 140, 35}));
  }
}

TEST_F(MemberListTest, DeletingTheHistoryAsksFirst) {
  cache(kClassGroup, kTwoTeachersOneParent);
  auto screen = open(kClassGroup);
  NotificationRecorder removed({kRemoveAllMessagesNotification});
  std::vector<std::string> labelsAtPost;
  // Copies the labels at the moment of the post; reading them afterwards could not tell whether
  // the event was recorded before it.
  removed.onNotification = [&] { labelsAtPost = labels(); };

  // Cancel: the dialog goes, nothing is posted or recorded.
  ASSERT_TRUE(ui::testing::tap(screen->deleteButton));
  // The screen keeps only a weak reference to its dialog, so lock() gives null once the dialog is
  // gone.
  auto ask = screen->askView.lock();
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask->titleLable()->text(), "确定删除本班群聊天记录？");
  ASSERT_TRUE(ui::testing::tapButton(window, "取消"));
  EXPECT_TRUE(removed.names.empty());
  EXPECT_TRUE(labels().empty());

  // Confirm: the event, then the group id posted; the screen stays.
  ASSERT_TRUE(ui::testing::tap(screen->deleteButton));
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  ASSERT_EQ(removed.names.size(), 1u);
  EXPECT_EQ(removed.objects[0].stringValue(), kClassGroup);
  EXPECT_EQ(labelsAtPost, (std::vector<std::string>{"class_chat_message_clear_click"}));
  EXPECT_EQ(svc::Analytics::shared().events().back().eventId, "communi");
  EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(MemberListTest, LeavesForTheRootWhenTheChatAccountIsLost) {
  for (const char* name : {kLoginFromOtherDeviceNotification, kRemovedFromServerNotification}) {
    SCOPED_TRACE(name);
    auto screen = open(kClassGroup);
    ov::postNotification(name);
    EXPECT_EQ(nav->topViewController(), screen);  // on the main queue, not inside the post
    dispatch::RunLoop::main().drain();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    // With only two controllers on the stack a plain pop would also leave one, so the recorded
    // operation is what proves the pop to the root.
    EXPECT_EQ(nav->operations().back(), (ui::NavigationController::Operation{"popToRoot", true}));
  }
  // Other names are ignored.
  auto screen = open(kClassGroup);
  // The drain has to come before the check, or a pop wrongly queued for this name would go
  // unnoticed.
  ov::postNotification("reFreshHome");
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(nav->topViewController(), screen);
}

}  // namespace
