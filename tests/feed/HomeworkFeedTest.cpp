#include <memory>
#include <string>
#include <vector>

#include "app/Common/TErrorView.h"
#include "app/LocalGlobalUtils.h"
#include "app/TUserModel.h"
#include "feed/FinishHomeworkTableViewCell.h"
#include "feed/HomeworkCommonViewCell.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkDynamicViewController.h"
#include "feed/HomeworkInspectionTableViewCell.h"
#include "feed/NewHomeworkTableViewCell.h"
#include "feed/RecommendTableViewCell.h"
#include "feed/StarAwardsTableViewCell.h"
#include "feed/TeacherInformedTableViewCell.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Label.h"
#include "tests/feed/FeedCardFixture.h"
#include "tools/sandbox/AppApiServer.h"

namespace {

using sandbox::ScriptedReply;
constexpr const char* kPath = "/v1/parent/homework/homeworksDynamicState.vpage";

class HomeworkFeedTest : public FeedCardTest {
 protected:
  void SetUp() override {
    FeedCardTest::SetUp();
    signIn();
    signInDemoParent(ns::Value::array({ns::Value::dict({{"student_id", 42}, {"real_name", "小明"}}),
                                       ns::Value::dict({{"student_id", 30001}, {"real_name", "旧名"}}),
                                       ns::Value::dict({{"student_id", 30001}, {"real_name", "林小雨"}})}));
    LocalGlobalUtils::saveCurrentChildren(ns::Value::dict({{"student_id", 42}, {"real_name", "小明"}}));
  }
  std::shared_ptr<HomeworkDynamicViewController> open(int64_t sid) {
    auto feed = std::make_shared<HomeworkDynamicViewController>();
    feed->setStudent_id(sid);
    feed->view();
    return feed;
  }
  size_t requests() const { return box->appApi().log().count(kPath); }
  bool settled(size_t n, const HomeworkDynamicViewController& feed) {
    const bool ok = waitFor([&] { return requests() == n && !feed.loading; });
    dispatch::RunLoop::main().drain();
    return ok;
  }
  static std::shared_ptr<TErrorView> errorView(HomeworkDynamicViewController& feed) {
    for (const auto& v : feed.view()->subviews())
      if (auto e = std::dynamic_pointer_cast<TErrorView>(v)) return e;
    return nullptr;
  }
  static std::string stored(int64_t sid) {
    return ns::UserDefaults::standard()
        ->objectForKey(std::string("lastHomeworkCreateTime") + std::to_string(sid))
        .stringValue();
  }
};

TEST_F(HomeworkFeedTest, PagesCardsCacheAndLastSeenTime) {
  auto feed = open(30001);
  EXPECT_EQ(feed->norTitleLabel->text(), "林小雨的作业动态");
  ASSERT_TRUE(settled(1, *feed));
  auto r = box->appApi().log().last();
  EXPECT_EQ(r->param("sid"), "30001");
  EXPECT_EQ(r->param("time"), "");
  ASSERT_EQ(feed->msgListArray.count(), 10u);
  EXPECT_EQ(stored(30001), "1717390800000");
  EXPECT_EQ(stored(42), "");

  // The card table by kind and plan; each card is built once and served again.
  auto& table = *feed->msgTableView;
  EXPECT_EQ(feed->numberOfSectionsInTableView(table), 10);
  struct Row {
    int64_t section;
    const char* identifier;
  };
  const Row rows[] = {{0, "messageCell_New"},       {1, "messageCell_teacher"},
                      {2, "messageCell_FINISH"},    {3, "messageCell_star"},
                      {4, "messageCell_recommend"}, {5, "messageCell_CHECK"},
                      {6, "messageCell_NewRecommendRadio"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.identifier);
    const auto ip = ui::IndexPath::forRow(0, row.section);
    auto cell = feed->tableViewCellForRowAtIndexPath(table, ip);
    EXPECT_EQ(cell->reuseIdentifier(), row.identifier);
    EXPECT_EQ(feed->tableViewCellForRowAtIndexPath(table, ip), cell);
    EXPECT_EQ(*feed->tableViewHeightForRowAtIndexPath(table, ip), cell->frame().height());
  }
  auto teacher = std::dynamic_pointer_cast<TeacherInformedTableViewCell>(
      feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 1)));
  ASSERT_TRUE(teacher);
  EXPECT_EQ(teacher->messageModel->studentId, 30001);
  auto recommend = std::dynamic_pointer_cast<RecommendTableViewCell>(
      feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 4)));
  ASSERT_TRUE(recommend);

  // Next page after the last item's 13-digit createTime, then an empty page.
  feed->footAction();
  ASSERT_TRUE(settled(2, *feed));
  EXPECT_EQ(box->appApi().log().last()->param("time"), "1716782400000");
  EXPECT_EQ(feed->msgListArray.count(), 12u);
  feed->footAction();
  ASSERT_TRUE(settled(3, *feed));
  EXPECT_EQ(feed->msgListArray.count(), 12u);
  EXPECT_EQ(toasts().back(), HomeworkDynamicViewController::kNoMoreText);
  EXPECT_FALSE(feed->footerAttached);
  EXPECT_EQ(stored(30001), "1717390800000");

  // A pull-down attaches the pull-up again and builds fresh cards.
  auto before = feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0));
  feed->headAction();
  EXPECT_TRUE(feed->footerAttached);
  ASSERT_TRUE(settled(4, *feed));
  EXPECT_EQ(feed->msgListArray.count(), 10u);
  EXPECT_NE(feed->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(0, 0)), before);
}

TEST_F(HomeworkFeedTest, CurrentChildEmptyOddAndFailedReplies) {
  struct Case {
    const char* name;
    ScriptedReply reply;
    const char* toast;  // "" none
    int errorType;      // -1: no error view
  };
  const Case cases[] = {
      {"empty", ScriptedReply::json(R"({"result": "success", "list": []})"), "", 1},
      {"list not a list", ScriptedReply::json(R"({"result": "success", "list": {"a": 1}})"), "", 1},
      // The API client turns another result into a failure with its own text.
      {"other result", ScriptedReply::json(R"({"result": "fail"})"), nullptr, 8},
      {"server error", ScriptedReply::json("oops", 500), nullptr, 8},
  };
  size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    box->appApi().script(kPath, c.reply);
    auto feed = open(0);
    EXPECT_EQ(feed->norTitleLabel->text(), "小明的作业动态");
    ASSERT_TRUE(settled(++n, *feed));
    EXPECT_EQ(box->appApi().log().last()->param("sid"), "42");
    if (c.toast && *c.toast) {
      EXPECT_EQ(toasts().back(), c.toast);
    }
    auto error = errorView(*feed);
    EXPECT_EQ(error != nullptr, c.errorType >= 0);
    if (c.errorType == 1) {
      EXPECT_FALSE(feed->headerAttached);
      EXPECT_FALSE(feed->footerAttached);
      EXPECT_EQ(labels().back(), "hwstatus_null");
      // Its retry loads the first page again (the sandbox's own feed now).
      error->refreshBlock();
      ASSERT_TRUE(settled(++n, *feed));
      EXPECT_EQ(box->appApi().log().last()->param("time"), "");
    }
    if (c.errorType == 8) {
      EXPECT_EQ(labels().back(), "hwstatus_fail");
    }
    EXPECT_EQ(stored(42), c.errorType == 1 ? stored(42) : "");
  }
}

}  // namespace
