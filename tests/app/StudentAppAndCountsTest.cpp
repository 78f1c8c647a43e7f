/*
 * Exercises two helpers: one turns a message type into a deep link for the companion student app
 * and opens it, the other fetches new items and reduces them to a list. The link tests put up a
 * key window, press the dialog's button by its text, then read the opened URLs and the analytics
 * events. The count tests script a reply, wait for the callback, and inspect both the answer and
 * the logged request. Stored defaults act as "last seen" marks, so they are set before the request
 * they should affect.
 */
#include "app/LocalGlobalUtils.h"
#include "app/StartupSettings.h"
#include "app/TUserModel.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"
#include "tests/app/SandboxFrameFixture.h"

namespace {

using sandbox::ScriptedReply;

// The application object and the startup settings are shared by the whole process, so both are
// reset on the way in and on the way out. The base fixture is set up first and torn down last.
class StudentAppTest : public SandboxFrameTest {
 protected:
  void SetUp() override {
    SandboxFrameTest::SetUp();
    ui::Application::shared().reset();
    StartupSettings::reset();
    window = std::make_shared<ui::Window>();
    window->makeKeyAndVisible();
  }
  void TearDown() override {
    ui::Application::shared().reset();
    window.reset();
    StartupSettings::reset();
    SandboxFrameTest::TearDown();
  }
  // Flattens each event to "eventId/label" so that a whole sequence can be compared at once; an
  // event without a label ends in a bare slash.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    for (auto& e : svc::Analytics::shared().events())
      out.push_back(e.eventId + "/" + e.label.value_or(""));
    return out;
  }
  std::shared_ptr<ui::Window> window;
};

TEST_F(StudentAppTest, LinkByType) {
  EXPECT_EQ(LocalGlobalUtils::studentAppLink("OPEN_STUDENT_APP_MAIN"),
            "orvantastudent://student?from=OrvantaParent&type=home");
  EXPECT_EQ(LocalGlobalUtils::studentAppLink("OPEN_STUDENT_APP_RECORD"),
            "orvantastudent://student?from=OrvantaParent&type=learningRecord");
  EXPECT_FALSE(LocalGlobalUtils::studentAppLink("OPEN_SOMETHING"));
  // Overriding the scheme replaces only the part before "://"; host and query stay the same.
  StartupSettings::setStudentAppScheme("pupil");
  EXPECT_EQ(LocalGlobalUtils::studentAppLink("OPEN_STUDENT_APP_MAIN"),
            "pupil://student?from=OrvantaParent&type=home");
}

TEST_F(StudentAppTest, InstalledAppOpensAfterConfirm) {
  ui::Application::shared().setCanOpenScheme("orvantastudent", true);
  LocalGlobalUtils::openStudentApp("OPEN_STUDENT_APP_RECORD");
  auto title = ui::testing::firstByText(window, "即将打开Orvanta学生端APP完成作业");
  ASSERT_TRUE(title);
  auto label = std::dynamic_pointer_cast<ui::Label>(title);
  EXPECT_DOUBLE_EQ(label->font().pointSize(), 150.0 / 7);
  EXPECT_EQ(label->numberOfLines(), 0);
  // Showing the dialog must not open anything yet: the link is opened by the tap on the button
  // below.
  EXPECT_TRUE(ui::Application::shared().openedURLs().empty());
  ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
  EXPECT_EQ(ui::Application::shared().openedURLs(),
            (std::vector<std::string>{"orvantastudent://student?from=OrvantaParent&type=learningRecord"}));
  EXPECT_EQ(events(), (std::vector<std::string>{"hwstatus/gotostu_success"}));
}

// The two types fail for different reasons, one because no app is registered for its scheme and
// the other because it has no link at all, yet both must end in the same download offer.
TEST_F(StudentAppTest, MissingAppOrUnknownTypeOffersTheDownloadPage) {
  for (const char* type : {"OPEN_STUDENT_APP_MAIN", "OTHER"}) {
    // Cleared on each pass, because the next check compares the complete event list.
    svc::Analytics::shared().reset();
    LocalGlobalUtils::openStudentApp(type);
    EXPECT_EQ(events(), (std::vector<std::string>{"hwstatus/gotostu_fail"})) << type;
    ASSERT_TRUE(ui::testing::firstByText(window, "请先安装Orvanta学生端APP"));
    ASSERT_TRUE(ui::testing::tapButton(window, "确定"));
    EXPECT_EQ(ui::Application::shared().openedURLs().back(),
              "https://www.orvanta.com/download/student");
    EXPECT_EQ(events().back(), "hwstatus_down_stu/download_recommend_appstore");
  }
}

class NewItemCountTest : public SandboxFrameTest {
 protected:
  static constexpr const char* kPath = "/v1/parent/counts.vpage";
  // Runs the request and pumps the main queue until it answers (or times out).
  std::optional<ns::Value> count(const std::string& type) {
    // An empty optional means that no callback ran, while a failed request gives a set optional
    // holding a nil value. Callers depend on that difference.
    std::optional<ns::Value> answer;
    LocalGlobalUtils::requestAllNumMsg(
        ns::Value::dict({{"requestUrl", box->appApi().baseUrl() + "v1/parent/counts.vpage"},
                         {"type", type}}),
        [&](const ns::Value& items) { answer = items; });
    waitFor([&] { return answer.has_value(); });
    return answer;
  }
};

TEST_F(NewItemCountTest, HomeworkSendsChildAndLastTimeAndCountsOnes) {
  TUserModel::sharedUser()->setUserInfo(ns::Value::dict(
      {{"user_id", 1}, {"students", ns::Value::array({ns::Value::dict({{"student_id", 42}})})}}));
  // The key ends in the child's id, 42, and the stored text is sent unchanged as the "time"
  // parameter.
  ns::UserDefaults::standard()->setString("1700000000000", "lastHomeworkCreateTime42");
  box->appApi().script(kPath, ScriptedReply::json(R"({"result":"success","count":3})"));
  auto items = count("HOMEWORK");
  ASSERT_TRUE(items);
  // The count becomes a list with one "1" per new item, so 3 gives three entries.
  EXPECT_EQ(*items, ns::Value::array({"1", "1", "1"}));
  auto req = box->appApi().log().all().back();
  EXPECT_EQ(req.param("sid"), "42");
  EXPECT_EQ(req.param("time"), "1700000000000");

  box->appApi().script(kPath, ScriptedReply::json(R"({"result":"success","count":-2})"));
  // A negative count gives an empty list, not a failure.
  EXPECT_EQ(*count("HOMEWORK"), ns::Value::array());
}

TEST_F(NewItemCountTest, RemindersNewerThanTheLastSeenOnly) {
  // The second createTime is text while the others are numbers, so the comparison has to cope with
  // both.
  const char* reply =
      R"({"result":"success","messages":[{"id":1,"createTime":1700000000300},)"
      R"({"id":2,"createTime":"1700000000200"},{"id":3,"createTime":1700000000100}]})";
  box->appApi().script(kPath, ScriptedReply::json(reply));
  // Nothing seen yet: every notice counts.
  EXPECT_EQ(count("REMINDER")->count(), 3u);
  auto req = box->appApi().log().all().back();
  EXPECT_EQ(req.param("type"), "REMINDER");
  EXPECT_EQ(req.param("size"), "10");
  EXPECT_EQ(req.param("page"), "0");

  // The mark ends in 150, between the notices ending in 100 and 200, so ids 1 and 2 remain, in the
  // order of the reply.
  ns::UserDefaults::standard()->setString("1700000000150", "lastMsgCreateTime");
  box->appApi().script(kPath, ScriptedReply::json(reply));
  auto items = count("REMINDER");
  ASSERT_EQ(items->count(), 2u);
  EXPECT_EQ(items->at(0)["id"].longLongValue(), 1);
  EXPECT_EQ(items->at(1)["id"].longLongValue(), 2);
}

TEST_F(NewItemCountTest, FailureAnswersNilAndAnEmptyResultAnswersNothing) {
  // An empty result passes the envelope but is not "success".
  box->appApi().script(kPath, ScriptedReply::json(R"({"result":"","messages":[{"id":1}]})"));
  bool answered = false;
  LocalGlobalUtils::requestAllNumMsg(
      ns::Value::dict({{"requestUrl", box->appApi().baseUrl() + "v1/parent/counts.vpage"},
                       {"type", "REMINDER"}}),
      [&](const ns::Value&) { answered = true; });
  waitFor([&] { return box->appApi().log().size() >= 1; });
  // The predicate never holds, so this pumps the queue for the full 200 ms. The logged request
  // only proves arrival at the server; a wrong callback needs this extra time to show up.
  dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(answered);

  // Unlike the empty result above, an unreadable body and an error envelope do reach the callback,
  // with nil.
  for (const char* body : {"not json", R"({"result":"E1","message":"no"})"}) {
    box->appApi().script(kPath, ScriptedReply::json(body));
    auto items = count("REMINDER");
    ASSERT_TRUE(items) << body;
    EXPECT_TRUE(items->isNil()) << body;
  }
}

}  // namespace
