// The textbook listening for every child the family has, through the runner
// program as a user drives it: a child added in the personal centre, and a
// pupil registered into a third-grade class, open "课本随身听" on their
// grade's textbook, and the registered pupil's class outlives the run.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/tools/parent/RunnerChild.h"
#include "tests/tools/parent/ScreenText.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/Json.h"

namespace runner_textbook_test {

namespace fs = std::filesystem;

// One orvanta-parent session on a home. Once a command printed no screen,
// later commands print none either: the first miss is the failure.
class Session {
 public:
  Session(const std::string& home, const std::string& tmpdir) : child_({"--home", home}, tmpdir) {}

  // Runs `command`, then `show`; the screen show printed.
  std::string screenAfter(const std::string& command) {
    if (lost_)
      return screen_;
    std::string screen;
    if (!child_.tryScreenAfter(command, &screen)) {
      const std::string& out = child_.output();
      ADD_FAILURE() << "no screen after " << command << "; the output ends with\n"
                    << out.substr(out.size() - std::min<size_t>(out.size(), 3000));
      lost_ = true;
      return screen_;
    }
    screen_ = screen;
    return screen_;
  }
  // Lets time pass until the screen shows `text`, within the tests' real
  // time limit for a screen.
  bool waitFor(const std::string& text) {
    return runner_test::untilShown([&] { screenAfter("wait 0.1"); },
                                   [&] { return lost_ || screen_.find(text) != std::string::npos; }) &&
           !lost_;
  }
  // As waitFor, until the element showing `text` takes a tap.
  bool waitForTappable(const std::string& text) {
    return runner_test::untilShown(
               [&] { screenAfter("wait 0.1"); },
               [&] { return lost_ || runner_test::tappable(screen_, text); }) &&
           !lost_;
  }
  // Taps the element that shows `text` on the last screen.
  std::string tap(const std::string& text) {
    const std::string n = runner_test::numberOf(screen_, text);
    EXPECT_FALSE(n.empty()) << "no element shows " << text << " on\n" << screen_;
    return screenAfter("tap " + n);
  }
  std::string type(const std::string& field, const std::string& text) {
    const std::string n = runner_test::numberOf(screen_, field);
    EXPECT_FALSE(n.empty()) << "no field " << field << " on\n" << screen_;
    return screenAfter("type " + n + " " + text);
  }
  // Ends the session with `quit`; its exit code (-1 when it outlives 30 s).
  int quit() {
    child_.send("quit\n");
    child_.closeInput();
    return child_.waitWithin(30);
  }
  const std::string& screen() const { return screen_; }
  const std::string& output() const { return child_.output(); }
  bool started() const { return child_.started(); }

 private:
  runner_test::Child child_;
  bool lost_ = false;  // a command printed no screen
  std::string screen_;
};

class RunnerTextbookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ovtest::makeTempDir("ov-runner-textbook");
    ASSERT_FALSE(dir.empty());
    tmp = dir + "/tmp";
    home = dir + "/home";
    fs::create_directory(tmp);
  }
  void TearDown() override { ovtest::removeTempDir(dir); }

  // Signs in with the code sign-in of `phone`.
  static void signIn(Session& s, const std::string& phone) {
    ASSERT_TRUE(s.waitFor("输入手机号快速登录/注册")) << s.screen();
    s.type("输入手机号快速登录/注册", phone);
    s.type("输入验证码", "1234");
    s.tap("\"登录\"");
  }
  // The child-performance tab's "课本随身听", once its header or its error
  // view shows.
  static std::string openTextbook(Session& s) {
    EXPECT_TRUE(s.waitFor(kTabBar)) << s.screen();
    s.screenAfter("tab 2");
    EXPECT_TRUE(s.waitFor("课本随身听")) << s.screen();
    s.screenAfter("page 课本随身听");
    EXPECT_TRUE(runner_test::untilShown(
        [&] { s.screenAfter("wait 0.1"); },
        [&] {
          return s.screen().find("SelectBookView") != std::string::npos ||
                 s.screen().find("内容没加载出来哦~") != std::string::npos;
        }))
        << s.screen();
    return s.screen();
  }
  // What the last run's app API kept for the pupil `name`, as JSON text.
  std::string keptPupil(const std::string& name) {
    rapidjson::Document kept;
    if (!sandbox::json::parseFile(home + ".app-api.json", kept) || !kept.IsObject() ||
        !kept.HasMember("registered_pupils"))
      return {};
    for (const auto& p : kept["registered_pupils"].GetArray())
      if (sandbox::json::text(p, "real_name") == name)
        return sandbox::json::write(p);
    return {};
  }

  // The tab bar, numbered: on screen with nothing over it.
  static constexpr const char* kTabBar = "tab 2 \"宝贝表现\"";

  std::string dir, tmp, home;
};

// 林小溪 (30003), added in the personal centre and made the current child,
// opens on her grade's (third) textbook with "换课本", which lists that
// grade's books. With three children the strip has no "添加孩子".
TEST_F(RunnerTextbookTest, AThirdChildAddedInThePersonalCentreOpensOnHerGradesTextbook) {
  Session s(home, tmp);
  ASSERT_TRUE(s.started());
  ASSERT_NO_FATAL_FAILURE(signIn(s, "13800000000"));
  ASSERT_TRUE(s.waitFor(kTabBar)) << s.screen();
  s.screenAfter("tab 3");
  ASSERT_TRUE(s.waitFor("添加孩子")) << s.screen();
  s.tap("添加孩子");
  ASSERT_TRUE(s.waitFor("请输入孩子学号")) << s.screen();
  s.type("请输入孩子学号", "30003");
  s.type("请输入密码", "123456");
  s.tap("添加已有学生账号");
  ASSERT_TRUE(s.waitFor("我是林小溪的")) << s.screen();
  s.tap("\"爷爷\"");
  s.tap("完成");
  ASSERT_TRUE(s.waitFor("text=\"林小溪\"")) << s.screen();
  EXPECT_EQ(s.screen().find("添加孩子"), std::string::npos) << s.screen();
  s.tap("text=\"林小溪\"");
  ASSERT_TRUE(s.waitFor("林小溪爷爷")) << s.screen();

  const std::string books = openTextbook(s);
  EXPECT_EQ(books.find("内容没加载出来哦~"), std::string::npos) << books;
  EXPECT_NE(books.find("text=\"英语（三年级上册）\""), std::string::npos) << books;
  s.tap("title=\"换课本\"");
  EXPECT_TRUE(s.waitFor("英语（三年级下册）")) << s.screen();
  EXPECT_EQ(s.quit(), 0) << s.output();
}

// A pupil registered into "三年级2班" through the screens is the current
// child on the tab bar and opens on a third-grade textbook; the kept app API
// file names the class, and the next run on the home opens the same book.
TEST_F(RunnerTextbookTest, APupilRegisteredIntoAThirdGradeClassReadsAThirdGradeTextbook) {
  {
    Session s(home, tmp);
    ASSERT_TRUE(s.started());
    ASSERT_NO_FATAL_FAILURE(signIn(s, sandbox::AppApiServer::kNoChildPhone));
    ASSERT_TRUE(s.waitFor("绑定新学生号")) << s.screen();
    s.tap("绑定新学生号");
    s.type("老师给的号码", "13900000001");
    s.tap("下一步");
    ASSERT_TRUE(s.waitFor("请选择所在班级和年级")) << s.screen();
    s.tap("请选择所在班级和年级");
    s.tap("三年级2班");
    // The class sheet slides away and uncovers the button.
    ASSERT_TRUE(s.waitForTappable("下一步")) << s.screen();
    s.tap("下一步");
    s.tap("确定加入");
    ASSERT_TRUE(s.waitFor("请输入学生真实姓名")) << s.screen();
    s.type("请输入学生真实姓名", "林小河");
    s.tap("下一步");
    ASSERT_TRUE(s.waitFor("请设置登录密码")) << s.screen();
    s.type("输入学生或家长手机号", sandbox::AppApiServer::kNoChildPhone);
    s.type("请设置登录密码", "abc123");
    s.type("请再次输入密码", "abc123");
    s.tap("下一步");
    ASSERT_TRUE(s.waitFor("请输入手机接收到的验证码")) << s.screen();
    s.type("请输入验证码", "1234");
    s.tap("下一步");
    ASSERT_TRUE(s.waitFor("我是林小河的")) << s.screen();
    s.tap("\"妈妈\"");
    s.tap("下一步");
    // The app tells of the class the pupil joined, over the tab bar.
    ASSERT_TRUE(s.waitFor("林小河已成功加入三年级2班")) << s.screen();
    s.tap("image=closeButton.png");

    const std::string books = openTextbook(s);
    EXPECT_EQ(books.find("内容没加载出来哦~"), std::string::npos) << books;
    EXPECT_NE(books.find("text=\"英语（三年级上册）\""), std::string::npos) << books;
    EXPECT_EQ(s.quit(), 0) << s.output();
  }
  const std::string pupil = keptPupil("林小河");
  EXPECT_NE(pupil.find("\"clazz_id\":40301"), std::string::npos) << pupil;
  EXPECT_NE(pupil.find("\"clazz_name\":\"三年级2班\""), std::string::npos) << pupil;

  Session again(home, tmp);
  ASSERT_TRUE(again.started());
  // The launch advert of a kept home goes by itself; the tab bar is then
  // the registered pupil's.
  ASSERT_TRUE(again.waitFor(kTabBar)) << again.screen();
  const std::string books = openTextbook(again);
  EXPECT_EQ(books.find("内容没加载出来哦~"), std::string::npos) << books;
  EXPECT_NE(books.find("text=\"英语（三年级上册）\""), std::string::npos) << books;
  EXPECT_EQ(again.quit(), 0) << again.output();
}

}  // namespace runner_textbook_test
