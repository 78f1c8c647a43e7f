/*
 * Builds homework cards straight from JSON, without the feed's controller, and checks their
 * layout, subject badge, buttons, flower sending and date line. The tests get their cards from
 * card(), which fills in the delegate and link before the model, and then read the card's public
 * subviews. Effects of a tap are followed through a recording delegate, the analytics labels, the
 * toasts, the opened URLs, user defaults and the sandbox's request log. These logs grow during a
 * test, so checks look at the newest entry or at a running total.
 */
#include <memory>
#include <string>
#include <vector>

#include "app/AppHooks.h"
#include "app/StartupSettings.h"
#include "app/TUserModel.h"
#include "feed/FeedStyle.h"
#include "feed/FinishHomeworkTableViewCell.h"
#include "feed/HomeworkInspectionTableViewCell.h"
#include "feed/NewHomeworkTableViewCell.h"
#include "feed/HomeworkDescriptionView.h"
#include "feed/HomeworkDynamicModel.h"
#include "feed/HomeworkHeaderView.h"
#include "feed/HomeworkIds.h"
#include "feed/HomeworkTableViewCellDelegate.h"
#include "kit/Additions/StringAdditions.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "tests/feed/FeedCardFixture.h"
#include "tools/sandbox/AppApiServer.h"

namespace {

using sandbox::ScriptedReply;

// Stands in for the feed on the other side of a card. Nothing clears its records, so when several
// cards share one delegate the links and height changes add up in call order.
class CardRecordingDelegate : public HomeworkTableViewCellDelegate {
 public:
  void showHomeworkdetail(const std::string& url) override { urls.push_back(url); }
  void homeworkCellHeightDidChange(ui::TableViewCell&) override { ++heightChanges; }
  std::vector<std::string> urls;
  int heightChanges = 0;
};

// Bad JSON fails the test inside json() but does not stop it; the model is then built from an
// empty value.
std::shared_ptr<HomeworkDynamicModel> model(const std::string& info) {
  return HomeworkDynamicModel::withInfo(FeedCardTest::json(info));
}

// The flag, delegate and link are set before setMessageModel(), so they are in place when the card
// takes its content. The tests read frames as soon as this returns, with no layout pass in
// between.
template <class Cell>
std::shared_ptr<Cell> card(const std::string& info, bool sendQuizFlower = false,
                           std::shared_ptr<HomeworkTableViewCellDelegate> delegate = nullptr) {
  auto cell = std::make_shared<Cell>(ui::TableViewCell::Style::Default, "homework");
  cell->sendQuizFlower = sendQuizFlower;
  cell->delegate = delegate;
  cell->buttonUrl = "http://h/detail";
  cell->setMessageModel(model(info));
  return cell;
}

class HomeworkCardsTest : public FeedCardTest {
 protected:
  // The application object and the startup settings outlive a test; without the reset, openable
  // schemes and opened URLs would carry over into the next one.
  void TearDown() override {
    ui::Application::shared().reset();
    StartupSettings::reset();
    FeedCardTest::TearDown();
  }
};

// Checks the card height as a sum of fixed parts, the name line, the message text and the
// description view. A new MATH card with a teacher name must measure 190 + 18 + m + d, a new quiz
// without flowers 175 + n + m.
TEST_F(HomeworkCardsTest, HeightsByPlanQuizNameMessageAndBoard) {
  // A fragment of an object without its braces, because it is spliced into each info text after a
  // comma.
  const std::string board = R"("extInfo": [{"title": "小红花", "context": "老师送了花"},
                                          {"title": "b", "redirectUrl": "http://h/b", "redirectTitle": "去看看"}])";
  struct Case {
    std::string kind;  // "new", "check", "finish"
    std::string plan, type;
    // In order: the card's sendQuizFlower flag, whether the info has a teacherName, and whether it
    // has the extInfo board.
    bool flowers, named, withBoard;
    const char* content;
  };
  const Case cases[] = {
      {"new", "NEW", "MATH", false, true, false, "今天的作业"},
      {"new", "NEW", "MATH", false, false, true, "请认真完成，明天交给老师检查。"},
      {"check", "CHECK_FINISH", "ENGLISH", false, true, true, ""},
      {"new", "NEW", "ENGLISH_QUIZ", false, true, true, "测验"},
      {"new", "NEW", "ENGLISH_QUIZ", true, false, true, "测验"},
      {"new", "TIMEOUT", "ENGLISH_QUIZ", true, true, true, "补做"},
      {"new", "TIMEOUT", "ENGLISH_QUIZ", false, true, true, "补做"},
      {"finish", "FINISH", "MATH", false, true, false, "x"},
      {"finish", "FINISH", "MATH", false, true, true, "x"},
      {"finish", "FINISH", "MATH_QUIZ", false, true, true, "x"},
  };
  for (const auto& c : cases) {
    // The parts are joined without escaping, so content must hold no quotes or backslashes. The
    // first row gives homeworkPlan NEW, homeworkType MATH, had_start true, its content and the
    // teacher name, and no extInfo.
    const std::string info = R"({"homeworkPlan": ")" + c.plan + R"(", "homeworkType": ")" + c.type +
                             R"(", "had_start": true, "content": ")" + c.content + "\"" +
                             (c.named ? R"(, "teacherName": "王老师")" : "") +
                             (c.withBoard ? ", " + board : "") + "}";
    SCOPED_TRACE(c.kind + " " + info + (c.flowers ? " with quiz flowers" : ""));
    // The kind must be one of the three below; any other leaves the pointer null for the reads
    // that follow.
    std::shared_ptr<HomeworkBaseTableViewCell> cell;
    if (c.kind == "new") cell = card<NewHomeworkTableViewCell>(info, c.flowers);
    if (c.kind == "check") cell = card<HomeworkInspectionTableViewCell>(info, c.flowers);
    if (c.kind == "finish") cell = card<FinishHomeworkTableViewCell>(info, c.flowers);
    // The name line takes 18 points, the same 18 by which the message text moves down from 47 to
    // 65 further below.
    const double n = c.named ? 18 : 0;
    // Measured with the same font and width for every row, including the checked card whose
    // content is empty.
    const double m = textHeight(c.content);
    // Taken from the card itself, so the board's own height is not fixed here; what is tested is
    // that the card makes room for it.
    const double d = cell->homeworkDescriptionView->frame().height();
    const bool quiz = c.type.find("QUIZ") != std::string::npos;
    // A quiz without flowers leaves the description view out of the height even when the info has
    // a board.
    const bool collapsed = quiz && !c.flowers;
    double expected = 0;
    if (c.kind == "finish") {
      // A finished card's height does not depend on the name or message. Without a board the
      // description view is 100 high, so a finished MATH card comes to 244 + 100 = 344.
      expected = collapsed ? 154 : 244 + d;
      if (!c.withBoard) {
        EXPECT_EQ(d, 100);
      }
    } else if (c.plan == "TIMEOUT" && quiz) {
      // An overdue quiz is 15 points shorter than the other cards in both forms: 160 against 175
      // collapsed, 175 against 190 in full.
      expected = collapsed ? 160 + n + m : 175 + n + m + d;
    } else {
      expected = collapsed ? 175 + n + m : 190 + n + m + d;
    }
    EXPECT_EQ(cell->frame().height(), expected);
    // The content starts 38 points below the card's top, and the card must end exactly where the
    // content ends, or the table would cut it off or leave a gap.
    EXPECT_EQ(cell->viewContent->frame().minY(), 38);
    EXPECT_EQ(cell->frame().height(), cell->viewContent->frame().maxY());
    // The watermark follows the quiz type alone; the flower flag and the plan make no difference.
    EXPECT_EQ(cell->watermarking->isHidden(), !quiz);
    if (c.kind != "finish") {
      EXPECT_EQ(cell->teacherSayContentLabel->frame().minY(), c.named ? 65 : 47);
    }
    // Skipped for collapsed quizzes, whose height does not count the description view.
    if (c.withBoard && !collapsed) {
      EXPECT_EQ(cell->innerContentView->frame(), cell->homeworkDescriptionView->frame());
    }
  }
}

// The badge depends on the whole type: MATH_CHINESE shows 语 and not 数, and ENGLISH_QUIZ keeps the
// English badge while adding the watermark. An unknown or missing type leaves both character and
// image empty.
TEST_F(HomeworkCardsTest, SubjectBadge) {
  struct Case {
    const char* type;  // nullptr: missing
    const char* character;
    const char* image;  // "": none
    bool watermark;
  };
  const Case cases[] = {
      {"MATH", "数", "math", false},
      {"MATH_CHINESE", "语", "chinese", false},
      {"ENGLISH_QUIZ", "英", "english", true},
      {"READING", "", "", false},
      {nullptr, "", "", false},
  };
  for (const auto& c : cases) {
    const std::string info = c.type ? std::string(R"({"title": "周末作业", "homeworkType": ")") +
                                          c.type + "\"}"
                                    : std::string(R"({"title": "周末作业"})");
    auto cell = card<NewHomeworkTableViewCell>(info);
    SCOPED_TRACE(info);
    EXPECT_EQ(cell->headerView->labelMsgTag->text(), "周末作业");
    EXPECT_EQ(cell->headerView->subjectLabel->text(), c.character);
    auto image = cell->headerView->subjectImageView->image();
    // A missing image is read as an empty name, so the rows without a badge need no branch of
    // their own.
    EXPECT_EQ(image ? image->name() : "", c.image);
    EXPECT_EQ(cell->watermarking->isHidden(), !c.watermark);
  }
  // A missing type also keeps the non-quiz layout.
  auto plain = card<NewHomeworkTableViewCell>(R"({"homeworkPlan": "TIMEOUT", "had_start": true})");
  // The same plan with ENGLISH_QUIZ hides this button, so seeing it shows that a missing type is
  // not taken for a quiz.
  EXPECT_FALSE(plain->homeworkButton->isHidden());
}

TEST_F(HomeworkCardsTest, NewCardButtonsAndTheirEffects) {
  auto delegate = std::make_shared<CardRecordingDelegate>();
  struct Case {
    const char* info;
    const char* title;
    bool rightShown;
  };
  // The plan picks the right button's title. The button is hidden when had_start is false, and
  // also on an overdue quiz that has started; its title is set even then.
  const Case cases[] = {
      {R"({"homeworkPlan": "NEW", "homeworkType": "MATH", "had_start": true})", "立即做作业", true},
      {R"({"homeworkPlan": "NEW", "homeworkType": "MATH", "had_start": false})", "立即做作业", false},
      {R"({"homeworkPlan": "TIMEOUT", "homeworkType": "ENGLISH", "had_start": true})", "立即补做", true},
      {R"({"homeworkPlan": "TIMEOUT", "homeworkType": "ENGLISH_QUIZ", "had_start": true})", "立即补做",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    auto cell = card<NewHomeworkTableViewCell>(c.info, true, delegate);
    EXPECT_EQ(cell->detailButton->titleForState(ui::kControlStateNormal), "查看作业详情");
    EXPECT_EQ(cell->homeworkButton->titleForState(ui::kControlStateNormal), c.title);
    EXPECT_EQ(cell->homeworkButton->isHidden(), !c.rightShown);
    // The left button ends at 15 + 150 = 165, the right one runs from 172.5 to 330, leaving 7.5
    // between them. The frames hold for a hidden right button too.
    EXPECT_EQ(cell->detailButton->frame().minX(), 15);
    EXPECT_EQ(cell->detailButton->frame().width(), 150);
    EXPECT_EQ(cell->homeworkButton->frame().minX(), 172.5);
    EXPECT_EQ(cell->homeworkButton->frame().width(), 157.5);
    EXPECT_EQ(cell->homeworkButton->backgroundColor(), feed::hexColor("5a70d6"));
  }

  auto overdue = card<NewHomeworkTableViewCell>(
      R"({"homeworkPlan": "TIMEOUT", "homeworkType": "ENGLISH", "had_start": true})", false,
      delegate);
  ASSERT_TRUE(ui::testing::tap(overdue->detailButton));
  // The link that card() put in buttonUrl reaches the delegate unchanged.
  EXPECT_EQ(delegate->urls, std::vector<std::string>{"http://h/detail"});
  // Marks the student app's scheme as openable before the homework buttons are tapped, since both
  // lead to a URL of that scheme.
  ui::Application::shared().setCanOpenScheme("orvantastudent", true);
  ASSERT_TRUE(ui::testing::tap(overdue->homeworkButton));
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  // Built without a delegate: the homework button opens its URL through the application, not
  // through the delegate.
  auto fresh = card<NewHomeworkTableViewCell>(
      R"({"homeworkPlan": "NEW", "homeworkType": "MATH", "had_start": true})");
  ASSERT_TRUE(ui::testing::tap(fresh->homeworkButton));
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  // In tap order: the overdue card opens type=learningRecord, the new card type=home.
  EXPECT_EQ(ui::Application::shared().openedURLs(),
            (std::vector<std::string>{
                "orvantastudent://student?from=OrvantaParent&type=learningRecord",
                "orvantastudent://student?from=OrvantaParent&type=home"}));
  const auto l = labels();
  // The detail tap and the make-up tap come first and in this order; the new card's label is
  // merely looked for anywhere in the log.
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 2),
            (std::vector<std::string>{"english_new_detail", "english_new_offset"}));
  EXPECT_NE(std::find(l.begin(), l.end(), "math_new_do"), l.end());
}

TEST_F(HomeworkCardsTest, CheckedCardReportButtonAndEvents) {
  auto delegate = std::make_shared<CardRecordingDelegate>();
  // With a plan other than the two checked ones the button keeps the detail title, and a tap
  // reaches neither the delegate nor analytics although buttonUrl is set.
  auto built = card<HomeworkInspectionTableViewCell>(R"({"homeworkPlan": "OTHER"})", false, delegate);
  EXPECT_EQ(built->homeworkButton->titleForState(ui::kControlStateNormal), "查看作业详情");
  EXPECT_EQ(built->homeworkButton->frame().minX(), 172.5);
  ASSERT_TRUE(ui::testing::tap(built->homeworkButton));
  EXPECT_TRUE(delegate->urls.empty());
  EXPECT_TRUE(labels().empty());

  struct Case {
    const char* info;
    const char* label;
  };
  // Rows one and three share a plan and both have wrong answers, but the fault label goes to the
  // one with lastHomework true; the other is logged as a list entry.
  const Case cases[] = {
      {R"({"homeworkPlan": "CHECK_FINISH", "homeworkType": "MATH", "lastHomework": true, "wrongCount": 3})",
       "math_checked_fault"},
      {R"({"homeworkPlan": "CHECK_UNFINISH", "homeworkType": "MATH", "lastHomework": true, "wrongCount": 0})",
       "math_checked_detail"},
      {R"({"homeworkPlan": "CHECK_FINISH", "homeworkType": "ENGLISH", "lastHomework": false, "wrongCount": 5})",
       "english_list_done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    auto cell = card<HomeworkInspectionTableViewCell>(c.info, false, delegate);
    EXPECT_EQ(cell->homeworkButton->titleForState(ui::kControlStateNormal), "查看作业报告");
    EXPECT_EQ(cell->homeworkButton->backgroundColor(), feed::hexColor("27d0e2"));
    ASSERT_TRUE(ui::testing::tap(cell->homeworkButton));
    EXPECT_EQ(labels().back(), c.label);
  }
  // One link for each of the three checked cards; the card with the other plan added none.
  EXPECT_EQ(delegate->urls.size(), 3u);
}

TEST_F(HomeworkCardsTest, FlowerSending) {
  signIn();
  auto delegate = std::make_shared<CardRecordingDelegate>();
  // Child 31 is not the signed-in parent's current child, 999, so the sid check below proves that
  // the item's own studentId is sent.
  const std::string info =
      R"({"homeworkPlan": "FINISH", "homeworkType": "MATH", "homeworkId": "hw-7", "studentId": 31,
          "teacherId": 88})";
  auto first = card<FinishHomeworkTableViewCell>(info, false, delegate);
  EXPECT_EQ(first->homeworkButton->titleForState(ui::kControlStateNormal), "给老师送花");
  EXPECT_TRUE(first->sendedFlowerLabel->isHidden());
  const double before = first->frame().height();
  ASSERT_TRUE(ui::testing::tap(first->homeworkButton));
  // The reply comes later through the run loop. The height change marks the point where it has
  // been handled, so the checks below must wait for it.
  ASSERT_TRUE(waitFor([&] { return delegate->heightChanges == 1; }));

  auto r = box->appApi().log().last();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->path, "/v1/parent/flower/sendflower.vpage");
  EXPECT_EQ(r->param("sid"), "31");
  EXPECT_EQ(r->param("tid"), "88");
  EXPECT_EQ(r->param("hid"), "hw-7");
  EXPECT_EQ(r->param("htype"), "MATH");
  EXPECT_EQ(toasts().back(), "送花成功");
  EXPECT_EQ(labels().back(), "math_done_flower");
  EXPECT_TRUE(first->homeworkButton->isHidden());
  EXPECT_FALSE(first->sendedFlowerLabel->isHidden());
  EXPECT_TRUE(first->messageModel->sentFlag);
  // The info had no extInfo, so this one entry was added by the successful sending, and the
  // description view shows it.
  ASSERT_EQ(first->messageModel->extInfo.count(), 1u);
  EXPECT_EQ(first->homeworkDescriptionView->entryViews().size(), 1u);
  EXPECT_NE(first->frame().height(), before);

  // The same homework from a second card: stored once.
  auto second = card<FinishHomeworkTableViewCell>(info, false, delegate);
  // The second card has a model of its own with sentFlag still unset, so it does send another
  // request.
  second->homeworkButtonAction();
  ASSERT_TRUE(waitFor([&] { return delegate->heightChanges == 2; }));
  EXPECT_EQ(ns::UserDefaults::standard()->objectForKey(feed::kHomeworkIdsKey),
            ns::Value::array({ns::Value("hw-7")}));
  feed::saveHomeworkId("hw-8");
  EXPECT_EQ(ns::UserDefaults::standard()->objectForKey(feed::kHomeworkIdsKey),
            ns::Value::array({ns::Value("hw-7"), ns::Value("hw-8")}));

  // Another result changes nothing; a failure toasts and logs, the button stays.
  const std::string path = "/v1/parent/flower/sendflower.vpage";
  box->appApi().script(path, ScriptedReply::json(R"({"result": ""})"));
  auto third = card<FinishHomeworkTableViewCell>(info, false, delegate);
  third->homeworkButtonAction();
  // This reply leaves no trace on the card to wait for, so the wait is for the third request in
  // the log, one from each card. Draining the run loop then lets the reply be handled before the
  // unchanged state is checked.
  ASSERT_TRUE(waitFor([&] { return box->appApi().log().count(path) == 3; }));
  dispatch::RunLoop::main().drain();
  EXPECT_FALSE(third->homeworkButton->isHidden());
  EXPECT_FALSE(third->messageModel->sentFlag);

  box->appApi().script(path, ScriptedReply::json(R"({"result": "error", "message": "送花失败了"})"));
  third->homeworkButtonAction();
  // The failure label is the sign that this reply was handled; the height count stays at 2
  // throughout.
  ASSERT_TRUE(waitFor([] { return labels().back() == "math_done_flowerfail"; }));
  EXPECT_EQ(toasts().back(), "送花失败了");
  const ns::Value logs = TVorClick::norLogs();
  EXPECT_EQ(logs.at(logs.count() - 1)["errMsg"], "送花失败了");
  EXPECT_FALSE(third->homeworkButton->isHidden());
  EXPECT_EQ(delegate->heightChanges, 2);
}

TEST_F(HomeworkCardsTest, DateLineIsInShanghaiWhateverTheDeviceZone) {
  // The zone is set back before the texts are read, so they must have been formatted while New
  // York was the default. 1464660000000 ms is 02:00 UTC on 31 May, 10:00 in Shanghai but 22:00 the
  // day before in New York.
  ns::TimeZone::setDefaultTimeZone(*ns::TimeZone::named("America/New_York"));
  auto cell = card<NewHomeworkTableViewCell>(R"({"createTime": 1464660000000})");
  auto missing = card<NewHomeworkTableViewCell>("{}");
  ns::TimeZone::resetDefaultTimeZone();
  EXPECT_EQ(cell->labelCreateTime->text(), "2016-05-31 10:00");
  // A missing createTime counts as 0, the epoch, which is 08:00 in Shanghai.
  EXPECT_EQ(missing->labelCreateTime->text(), "1970-01-01 08:00");
}

}  // namespace
