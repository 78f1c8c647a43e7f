/*
 * Drives a NotifyView panel against the sandbox API server and checks its frames, rows, texts,
 * notifications and delegate calls. The fixture's open() puts a panel into the window and waits
 * for the first reply, and the tests then tap it or script another reply and call reloadData().
 * Replies are awaited through settled(), whose count runs over the whole test, so each further
 * reload has to wait for a number one higher. A scripted reply must be set before the reload that
 * is to receive it. Delegate calls land in a recording object that the fixture shares with its
 * panels.
 */
#include <chrono>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "chat/ChatNotifications.h"
#include "chat/NotifyView.h"
#include "kit/Debug/OVSystemLog.h"
#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "tests/chat/ChatFixture.h"
#include "tools/sandbox/AppApiServer.h"

namespace {

using namespace std::chrono_literals;
using sandbox::ScriptedReply;

constexpr const char* kPath = "/v1/parent/qsv/top_notice.vpage";

// The chat screen's side of the panel: what reached it.
class Delegate : public NotifyViewDelegate {
 public:
  void listCellDidSelect(int64_t section, int64_t row, const ns::Value& dict) override {
    selected.emplace_back(section, row, dict);
  }
  void showAllHomeworkDynamic(int64_t studentIdDynamic) override {
    activities.push_back(studentIdDynamic);
  }
  std::vector<std::tuple<int64_t, int64_t, ns::Value>> selected;
  std::vector<int64_t> activities;
};

class NotifyViewTest : public ChatTest {
 protected:
  // The panel as the chat screen places it, after its first reply.
  std::shared_ptr<NotifyView> open(const std::string& group = kClassGroup) {
    // The height of 30 lasts only until the first reply, after which the panel sizes itself to its
    // rows and footer.
    auto panel = NotifyView::initWithFrame({0, 64, 375, 30}, group);
    panel->delegate = delegate;
    window->addSubview(panel);
    EXPECT_TRUE(settled(1));
    return panel;
  }
  // Waits until `n` replies (successful or not) reached panels in all.
  bool settled(size_t n) {
    // The count starts at the beginning of the test, not at the call: after open() has used up
    // reply 1, settled(1) would return at once, so a reload has to wait for 2. Each matching label
    // adds 1, and since error labels count too, a failed load also ends the wait.
    return waitFor([&] {
      size_t done = 0;
      for (const auto& l : labels())
        done += l == "class_chat_top_notify_success" || l == "class_chat_top_notify_error";
      return done >= n;
    });
  }
  // Searches from the window because the overlay covers that, not just the panel.
  bool loadingOverlayShown() const { return !ui::testing::findByTag(window, 9898).empty(); }
  static bool foldControlShown(const NotifyView& panel) { return !panel.showButton->isHidden(); }

  std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
};

TEST_F(NotifyViewTest, FourNoticesForTheGroupAndTheCurrentChild) {
  // Set up before the panel exists so that the post caused by the first reply is recorded.
  NotificationRecorder posted({kStudentIdInGroupNotification});
  // Built by hand instead of through open(), which returns only after the reply, when the overlay
  // and the given frame could no longer be observed.
  auto panel = NotifyView::initWithFrame({0, 64, 375, 30}, kClassGroup);
  panel->delegate = delegate;
  window->addSubview(panel);
  // The loading overlay covers the window until the reply; the panel keeps
  // the given frame till then.
  EXPECT_TRUE(loadingOverlayShown());
  EXPECT_EQ(panel->frame(), (ui::Rect{0, 64, 375, 30}));
  ASSERT_TRUE(settled(1));
  EXPECT_FALSE(loadingOverlayShown());
  const auto request = box->appApi().log().last(kPath);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->param("quil_lon_group_id"), kClassGroup);
  EXPECT_EQ(request->param("sid"), "30001");

  // Four rows of 50 make a table of 200, and the footer of 40 below it brings the panel to 240.
  // Origin and width stay as given.
  EXPECT_EQ(panel->frame(), (ui::Rect{0, 64, 375, 240}));
  EXPECT_EQ(panel->myTableView->frame(), (ui::Rect{0, 0, 375, 200}));
  EXPECT_EQ(panel->footerView->frame(), (ui::Rect{0, 200, 375, 40}));
  ASSERT_EQ(panel->myTableView->numberOfRowsInSection(0), 4);
  EXPECT_TRUE(foldControlShown(*panel));
  EXPECT_EQ(panel->showText->text(), "收起");
  // The 3 is the day's activity count from the reply, independent of the four notices listed
  // above.
  EXPECT_EQ(panel->notifyNumText->text(), "查看今日3条动态");
  EXPECT_EQ(panel->studentIdDynamic, 30001);
  ASSERT_EQ(posted.names.size(), 1u);
  EXPECT_EQ(posted.objects[0]["student_id_dynamic"].longLongValue(), 30001);
  EXPECT_EQ(posted.objects[0]["top_notice_list"].count(), 4u);

  // The rows: the notice's HTML at 15 px in #565c6f, its icon's placeholder.
  auto cell = ui::testing::cellForRow(panel->myTableView, ui::IndexPath::forRow(0, 0));
  ASSERT_TRUE(cell);
  auto labelsOfCell = ui::testing::findAll<ui::Label>(cell->contentView());
  ASSERT_EQ(labelsOfCell.size(), 1u);
  ASSERT_TRUE(labelsOfCell[0]->attributedText());
  EXPECT_NE(labelsOfCell[0]->attributedText()->html().find(
                "font-size:15.000000px;color:#565c6f;font-weight:normal;"),
            std::string::npos);
  EXPECT_NE(labelsOfCell[0]->text().find("英语朗读"), std::string::npos);
  // The label starts at x 50 and is 303 wide, so it ends at 353 and leaves 22 points at the right
  // edge.
  EXPECT_EQ(labelsOfCell[0]->frame(), (ui::Rect{50, 0, 375 - 72, 50}));
  auto images = ui::testing::findAll<ui::ImageView>(cell->contentView());
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1]->image()->name(), "uc_next_gray.png");

  // A tap on a notice: the event, then the delegate with the notice.
  ASSERT_TRUE(ui::testing::selectRow(panel->myTableView, ui::IndexPath::forRow(2, 0)));
  EXPECT_EQ(labels().back(), "class_chat_top_notify_click");
  ASSERT_EQ(delegate->selected.size(), 1u);
  EXPECT_EQ(std::get<0>(delegate->selected[0]), 0);
  EXPECT_EQ(std::get<1>(delegate->selected[0]), 2);
  // Row 2 is the third notice, so the dictionary handed over must be that of T103.
  EXPECT_EQ(std::get<2>(delegate->selected[0])["top_notice_url"].stringValue(),
            box->web().baseUrl() + "pages/notice.html?id=T103");

  // The activity link hands over the group's pupil.
  ASSERT_TRUE(ui::testing::tap(panel->notifyNumButton));
  EXPECT_EQ(delegate->activities, (std::vector<int64_t>{30001}));
}

TEST_F(NotifyViewTest, FoldingSwitchesBetweenTheListAndTheBar) {
  // The log is shared, so messages left from before would break the exact comparison further down.
  OVSystemLog::shared().clear();
  auto panel = open();
  ASSERT_TRUE(ui::testing::tap(panel->showButton));
  // The frames change at once, the fold control when the 0.2 s transition ends.
  EXPECT_EQ(panel->frame().height(), 40);
  // Folded, the table has no height and the footer moves up to y 0, which leaves just its 40
  // points as the panel's height.
  EXPECT_EQ(panel->myTableView->frame().height(), 0);
  EXPECT_EQ(panel->footerView->frame().y(), 0);
  EXPECT_TRUE(panel->isShowNotifyView);
  // Moves the clock by the full 0.2 s and drains the main loop so that the end of the transition
  // is handled. Until then isShowNotifyView still holds the old state, as checked just above.
  dispatch::Clock::advance(200ms);
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(panel->isShowNotifyView);
  EXPECT_EQ(panel->showText->text(), "展开");
  EXPECT_EQ(panel->showImageView->image()->name(), "notify_expland");

  ASSERT_TRUE(ui::testing::tap(panel->showButton));
  EXPECT_EQ(panel->frame(), (ui::Rect{0, 64, 375, 240}));
  dispatch::Clock::advance(200ms);
  dispatch::RunLoop::main().drain();
  EXPECT_TRUE(panel->isShowNotifyView);
  EXPECT_EQ(panel->showText->text(), "收起");
  EXPECT_EQ(panel->showImageView->image()->name(), "notify_fold");
  std::vector<std::string> log;
  for (const auto& m : OVSystemLog::shared().messages())
    if (m.sender == "NotifyView")
      log.push_back(m.messageText);
  // Each switch logs one message before the transition and one after it, so folding and unfolding
  // give four. The messages are collected before the next tap, which would add more.
  EXPECT_EQ(log, (std::vector<std::string>{"动画开始执行前的位置", "动画执行完毕",
                                           "动画开始执行前的位置", "动画执行完毕"}));

  // reloadData goes back to unfolded at once; the frames follow the reply.
  ASSERT_TRUE(ui::testing::tap(panel->showButton));
  // The fold has to be completed first, otherwise the flag would still be true and the check after
  // reloadData() would prove nothing.
  dispatch::Clock::advance(200ms);
  dispatch::RunLoop::main().drain();
  ASSERT_FALSE(panel->isShowNotifyView);
  panel->reloadData();
  EXPECT_TRUE(panel->isShowNotifyView);
  EXPECT_EQ(panel->showText->text(), "收起");
  EXPECT_EQ(panel->frame().height(), 40);
  // Reply 1 was used up by open(), so the reload's reply is the second.
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(panel->frame().height(), 240);
}

TEST_F(NotifyViewTest, WithoutNoticesOnlyTheLinkAndTheFoldControlComesBack) {
  NotificationRecorder posted({kStudentIdInGroupNotification});
  struct Case {
    const char* what;
    const char* list;
  };
  // Each value yields no usable notice: an empty array, null, values of the wrong type, and an
  // array whose entries are not notices. All must lead to the same empty panel.
  const Case cases[] = {
      {"empty", "[]"},
      {"missing", "null"},
      {"a text", R"("none")"},
      {"an object", R"({"a":1})"},
      {"no notice entries", R"(["x", 3])"},
  };
  // Starts with four notices shown, so the first case also proves that old rows are removed.
  auto panel = open();
  size_t replies = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The list text is pasted in as raw JSON, so "[]" gives "top_notice_list":[] and the text case
    // keeps its own quotes.
    box->appApi().script(kPath, ScriptedReply::json(std::string(R"({"result":"success",)") +
                                                    R"("top_notice_list":)" + c.list +
                                                    R"(,"student_id_dynamic":30001})"));
    panel->reloadData();
    ASSERT_TRUE(settled(++replies));
    // No rows leave a table height of 0, so the footer's 40 is the whole panel.
    EXPECT_EQ(panel->frame(), (ui::Rect{0, 64, 375, 40}));
    EXPECT_EQ(panel->myTableView->numberOfRowsInSection(0), 0);
    EXPECT_FALSE(foldControlShown(*panel));
    EXPECT_FALSE(panel->notifyNumButton->isHidden());
    // One post came from open() and one from each case so far, so the total equals the number of
    // replies.
    EXPECT_EQ(posted.names.size(), replies);  // posted for an empty reply too
  }
  // A later reply with notices shows the fold control again.
  panel->reloadData();
  // Nothing is scripted for this reload, so the server's regular reply with four notices comes
  // back and the height is 200 + 40 again.
  ASSERT_TRUE(settled(++replies));
  EXPECT_TRUE(foldControlShown(*panel));
  EXPECT_EQ(panel->frame().height(), 240);
}

TEST_F(NotifyViewTest, LinkTextFollowsTodaysCount) {
  struct Case {
    const char* count;
    const char* text;
  };
  // A count above zero appears in the text, while zero, negative and null counts give the general
  // wording. A count sent as a string is read as a number, so "12" shows 12.
  const Case cases[] = {{"3", "查看今日3条动态"},
                        {"0", "查看所有动态"},
                        {"-1", "查看所有动态"},
                        {"null", "查看所有动态"},
                        {R"("12")", "查看今日12条动态"}};
  auto panel = open();
  size_t replies = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    box->appApi().script(
        kPath,
        ScriptedReply::json(std::string(R"({"result":"success",)") +
                            R"("top_notice_list":[],"today_dynamic_count":)" + c.count + "}"));
    panel->reloadData();
    ASSERT_TRUE(settled(++replies));
    EXPECT_EQ(panel->notifyNumText->text(), c.text);
  }
  // The first reply had set 30001; a reply without the field resets it to 0 instead of keeping the
  // old pupil.
  EXPECT_EQ(panel->studentIdDynamic, 0);  // missing in these replies
}

TEST_F(NotifyViewTest, AFailedReloadKeepsTheNotices) {
  NotificationRecorder posted({kStudentIdInGroupNotification});
  auto panel = open();
  // Scripted after open(), so that the first load succeeds and there are notices to keep. The
  // failure is reported by the result field in the body.
  box->appApi().script(kPath,
                       ScriptedReply::json(R"({"result":"error","message":"通知加载失败"})"));
  panel->reloadData();
  // The second reply is the failed one, which settled() counts through its error label.
  ASSERT_TRUE(settled(2));
  EXPECT_EQ(labels().back(), "class_chat_top_notify_error");
  EXPECT_EQ(toasts().back(), "通知加载失败");
  EXPECT_EQ(panel->myTableView->numberOfRowsInSection(0), 4);
  EXPECT_EQ(panel->frame().height(), 240);
  EXPECT_EQ(panel->studentIdDynamic, 30001);
  // The single post dates from open(); the failed reply must not announce a pupil or a list.
  EXPECT_EQ(posted.names.size(), 1u);  // only the successful reply
}

}  // namespace
