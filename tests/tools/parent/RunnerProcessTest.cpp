// The runner program as a user runs it: its own process, commands on its
// standard input, the screens on its standard output. Each session ends by
// `quit`, the end of input or a signal, from the screens the app reaches.

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/SilentServer.h"
#include "tests/support/TempDir.h"
#include "tests/tools/parent/RunnerChild.h"
#include "tests/tools/parent/ScreenText.h"
#include "app/StartupSettings.h"
#include "tools/parent/Runner.h"
#include "tools/sandbox/AppApiServer.h"
#include "tools/sandbox/DemoImage.h"
#include "tools/sandbox/Json.h"
#include "tools/sandbox/Sandbox.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using runner_test::Child;
using ovtest::SilentServer;

class RunnerProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = ovtest::makeTempDir("ov-runner-process");
    ASSERT_FALSE(dir.empty());
    tmp = dir + "/tmp";
    home = dir + "/home";
    fs::create_directory(tmp);
  }
  void TearDown() override { ovtest::removeTempDir(dir); }

  // What the run left in its home: anything but the app's own folders, and
  // any folder that is not private to the user.
  std::vector<std::string> strayFiles() const {
    std::vector<std::string> stray;
    for (const auto& e : fs::directory_iterator(home)) {
      const std::string name = e.path().filename();
      if (name != "Documents" && name != "Library" && name != "tmp")
        stray.push_back(name);
    }
    for (const auto& e : fs::recursive_directory_iterator(home)) {
      struct stat st {};
      if (e.is_directory() && ::stat(e.path().c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        stray.push_back(e.path().string() + " is readable by others");
    }
    struct stat st {};
    if (::stat(home.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
      stray.push_back("the home folder is readable by others");
    return stray;
  }
  bool tmpIsEmpty() const { return fs::is_empty(tmp); }
  // Whether the folder for temporary homes is empty within `seconds`.
  bool tmpEmptiesWithin(int seconds) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!tmpIsEmpty() && std::chrono::steady_clock::now() < end)
      ::usleep(20000);
    return tmpIsEmpty();
  }

  std::string dir, tmp, home;
};

std::string number(const std::string& screen, const std::string& text) {
  const std::string n = runner_test::numberOf(screen, text);
  EXPECT_FALSE(n.empty()) << "no element shows " << text << " in\n" << screen;
  return n;
}

TEST_F(RunnerProcessTest, WaitThenQuitOnTheFirstScreenExitsCleanlyAndRemovesTheTemporaryHome) {
  Child child({}, tmp);
  ASSERT_TRUE(child.started());
  child.send("wait 3\nquit\n");
  EXPECT_EQ(child.wait(), 0) << child.output();
  // The print ends there: the app's end (its screens' logs as they go) says
  // nothing after it.
  const std::string text = child.output();
  EXPECT_TRUE(text.size() >= 4 && text.substr(text.size() - 4) == "bye\n") << text;
  EXPECT_TRUE(tmpIsEmpty());
}

// The embedded servers answer the app's launch requests at once, so their
// completions reach the transfer threads before the main thread has asked
// anything. None of those threads is taken for the main thread (work it
// handed on would then stay open for good): the start's print and the next
// command's come settled, the start's on the sign-in screen.
TEST_F(RunnerProcessTest, LaunchRepliesArrivingAtOnceLeaveTheFirstPrintsSettled) {
  Child child({}, tmp);
  ASSERT_TRUE(child.started());
  child.send("show\nquit\n");
  EXPECT_EQ(child.wait(), 0) << child.output();
  const std::string& out = child.output();
  const size_t show = out.find("> show\n");
  ASSERT_NE(show, std::string::npos) << out;
  const std::string start = out.substr(0, show), next = out.substr(show);
  EXPECT_EQ(start.find("(still loading…)"), std::string::npos) << start;
  EXPECT_NE(runner_test::lastScreen(start).find("placeholder=\"输入手机号快速登录/注册\""),
            std::string::npos)
      << start;
  EXPECT_EQ(next.find("(still loading…)"), std::string::npos) << next;
}

// Quits from every screen the sign-in and registration roads reach, with the
// timers and observers each one holds.
// Signs in with `phone` from the sign-in screen; the screen after.
std::string login(Child& c, const std::string& phone) {
  std::string s = c.screenAfter("show");
  s = c.screenAfter("type " + number(s, "输入手机号快速登录/注册") + " " + phone);
  s = c.screenAfter("tap " + number(s, "获取验证码"));  // starts the countdown
  s = c.screenAfter("type " + number(s, "输入验证码") + " 1234");
  return c.screenAfter("tap " + number(s, "\"登录\""));
}

TEST_F(RunnerProcessTest, QuittingFromEachScreenExitsCleanlyAndLeavesOnlyTheHomesFolders) {
  using Steps = std::function<void(Child&)>;
  struct Case {
    const char* where;
    Steps steps;
    const char* expected;  // on the last screen before quitting
    const char* end;       // how the session ends
  };
  const Case cases[] = {
      {"the sign-in screen with the countdown running",
       [](Child& c) {
         std::string s = c.screenAfter("show");
         s = c.screenAfter("type " + number(s, "输入手机号快速登录/注册") + " 13800000000");
         c.screenAfter("tap " + number(s, "获取验证码"));
       },
       "输入验证码", "quit\n"},
      {"the tab bar after signing in", [](Child& c) { login(c, "13800000000"); }, "个人中心", ""},
      {"the bind-child screen", [](Child& c) { login(c, sandbox::AppApiServer::kNoChildPhone); },
       "绑定新学生号", "quit\n"},
      {"the registration's class list",
       [](Child& c) {
         std::string s = login(c, sandbox::AppApiServer::kNoChildPhone);
         s = c.screenAfter("tap " + number(s, "绑定新学生号"));
         s = c.screenAfter("type " + number(s, "TextField") + " 13900000001");
         c.screenAfter("tap " + number(s, "下一步"));
       },
       "老师：", "quit\n"},
  };
  for (const auto& c : cases) {
    fs::remove_all(home);
    Child child({"--home", home, "--virtual-clock"}, tmp);
    ASSERT_TRUE(child.started());
    c.steps(child);
    EXPECT_NE(runner_test::lastScreen(child.output()).find(c.expected), std::string::npos)
        << c.where << "\n"
        << child.output();
    if (*c.end)
      child.send(c.end);
    child.closeInput();  // the end of input quits too
    EXPECT_EQ(child.wait(), 0) << c.where << "\n" << child.output();
    EXPECT_EQ(strayFiles(), std::vector<std::string>{}) << c.where;
    EXPECT_TRUE(tmpIsEmpty()) << c.where;
  }
}

// A picture the camera took is saved to the album on a global queue: a quit
// right after the shutter lets that save end, whole, before the process ends
// (and under the sanitizers, ends cleanly).
TEST_F(RunnerProcessTest, APhotoBeingSavedAtQuitIsSavedWhole) {
  // A few sessions: the save and the end of the process race, and a process
  // that did not wait lost the picture only now and then.
  for (int run = 0; run < 3; ++run) {
    fs::remove_all(home);
    Child child({"--home", home, "--virtual-clock"}, tmp);
    ASSERT_TRUE(child.started());
    std::string s = child.screenAfter("screen photos 2");
    s = child.screenAfter("tap " + number(s, "拍照"));
    // The camera's first-use cover (a numbered button over the whole screen)
    // comes up once it has loaded; a tap takes it away.
    const std::string cover = "\n    Button (0,0,375,667) #1\n";
    runner_test::untilShown([&] { s = child.screenAfter("wait 1"); },
                            [&] { return child.ended() || s.find(cover) != std::string::npos; });
    ASSERT_NE(s.find(cover), std::string::npos) << child.output();
    s = child.screenAfter("tap 1");
    // A slow machine (the thread sanitizer) may take longer over the capture
    // than a print waits: the screen is read again until the picture shows.
    s = child.screenAfter("tap " + number(s, "btn_camera_ver.png"));
    runner_test::untilShown(
        [&] { s = child.screenAfter("wait 1"); },
        [&] { return child.ended() || s.find("确认上传") != std::string::npos; });
    ASSERT_NE(s.find("确认上传"), std::string::npos) << child.output();
    child.send("quit\n");
    EXPECT_EQ(child.wait(), 0) << child.output();
    EXPECT_EQ(child.output().find("Sanitizer"), std::string::npos) << child.output();
    EXPECT_EQ(child.output().find("runtime error"), std::string::npos) << child.output();

    std::vector<fs::path> saved;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(home + "/Media/Photos", ec))
      saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u) << "run " << run << ": one picture and no partial file";
    EXPECT_EQ(saved[0].filename(), "1.JPG");
    std::ifstream in(saved[0], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)),
                            std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xD8");               // a JPEG from its start...
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9");  // ...to its end
  }
}

TEST_F(RunnerProcessTest, SignalsEndTheSessionAndRemoveTheTemporaryHome) {
  for (int signal : {SIGTERM, SIGINT}) {
    Child child({}, tmp);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readUntil("--- screen ---")) << child.output();
    child.send("wait 60\n");
    ASSERT_TRUE(child.readUntil("> wait 60\n"));
    child.kill(signal);
    EXPECT_EQ(child.wait(), 128 + signal) << child.output();
    EXPECT_NE(child.output().find("bye\n"), std::string::npos) << child.output();
    EXPECT_TRUE(tmpIsEmpty()) << signal;
  }
}

// A signal ends the session at once, whatever the runner is doing: waiting
// for the next line of a pipe that stays open, or in a long virtual wait.
// SIGHUP (a closed terminal) does too.
TEST_F(RunnerProcessTest, SignalsEndTheSessionAtOnceWhileTheInputStaysOpen) {
  struct Case {
    std::vector<std::string> args;
    const char* command;  // sent before the signal; "" for none
    int signal;
  };
  const Case cases[] = {
      {{}, "", SIGTERM},
      {{}, "", SIGHUP},
      {{"--virtual-clock"}, "wait 86400", SIGINT},
  };
  for (const auto& c : cases) {
    Child child(c.args, tmp);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.readUntil("--- screen ---")) << child.output();
    ASSERT_TRUE(child.readUntil("\n---\n")) << child.output();
    if (*c.command) {
      child.send(std::string(c.command) + "\n");
      ASSERT_TRUE(child.readUntil(std::string("> ") + c.command + "\n"));
    }
    child.kill(c.signal);
    // The input pipe stays open: no further line ever comes.
    EXPECT_EQ(child.waitWithin(10), 128 + c.signal) << c.signal << "\n" << child.output();
    EXPECT_TRUE(tmpIsEmpty()) << c.signal;
  }
}

// The screen once `text` shows on it, waiting a second at a time; the last
// screen when it never does.
std::string screenShowing(Child& c, const std::string& text) {
  std::string s = c.screenAfter("show");
  runner_test::untilShown([&] { s = c.screenAfter("wait 1"); },
                          [&] { return c.ended() || s.find(text) != std::string::npos; });
  EXPECT_NE(s.find(text), std::string::npos) << "no " << text << " in\n" << s;
  return s;
}

// The screen once the launch advert of a later start has gone by itself (a
// few seconds, on either clock). A tap on its "跳过" races with that end on
// the real clock: on a slow machine the advert went between the print and
// the tap, which the runner answers with an error line.
std::string pastTheAdvert(Child& c) {
  return c.screenAfter("wait while OVSplashView");
}

// The class group "三年级2班" opened from the messages tab (past the splash
// screen of a later start).
std::string openClassGroup(Child& c) {
  pastTheAdvert(c);
  std::string s = screenShowing(c, "text=\"三年级2班\"");
  c.screenAfter("tap " + number(s, "text=\"三年级2班\""));
  return screenShowing(c, "QuilChatToolbar");
}

// The chat's message rows, top to bottom, each as the lines it prints (its
// element numbers left out): the list is pulled to its top until no older
// page comes, then walked down a screen at a time.
std::vector<std::string> chatHistory(Child& c, const std::string& chat) {
  const std::string table = number(chat, "TableView (0,35,");
  static const std::regex rowsOf("TableView \\(0,35,[^)]*\\) sections=1 rows=([0-9]+)");
  const auto rows = [&](const std::string& s) {
    std::smatch m;
    return std::regex_search(s, m, rowsOf) ? std::stoi(m[1]) : -1;
  };
  std::string s = c.screenAfter("scroll " + table + " top");
  for (int last = -1, i = 0; i < 10 && rows(s) != last; ++i) {
    last = rows(s);
    s = c.screenAfter("scroll " + table + " top");
  }
  // Rows by their place in the table; a cell's lines are those indented
  // below its own.
  static const std::regex cellLine(
      "^( *)(QuilBaseMessageCell|QuilCustomMessageCell) \\(0,([0-9.]+),");
  static const std::regex mark(" #[0-9]+");
  std::map<double, std::string> byPlace;
  std::string before;
  for (int i = 0; i < 40 && s != before; ++i) {
    std::istringstream in(s);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(std::regex_replace(line, mark, ""));
    for (size_t j = 0; j < lines.size(); ++j) {
      std::smatch m;
      if (!std::regex_search(lines[j], m, cellLine))
        continue;
      const size_t depth = m[1].length();
      std::string text = m[2].str() + "\n";
      for (size_t k = j + 1; k < lines.size() && lines[k].find_first_not_of(' ') > depth; ++k)
        text += lines[k] + "\n";
      byPlace[std::stod(m[3])] = text;
    }
    before = s;
    s = c.screenAfter("scroll " + table + " 400");
  }
  std::vector<std::string> out;
  for (const auto& [place, text] : byPlace)
    out.push_back(text);
  return out;
}

// Started twice on one home: the class group's chat, scrolled to its top,
// holds its whole history, the sandbox's 16 demo messages once each
// (several of them share a time) and the text sent in the first run.
TEST_F(RunnerProcessTest, TheClassGroupsWholeHistoryShowsAfterAStartOnTheSameHome) {
  const std::string sent = "两次启动之间的留言";
  {
    Child first({"--home", home, "--virtual-clock"}, tmp);
    ASSERT_TRUE(first.started());
    std::string s = first.screenAfter("show");
    s = first.screenAfter("type " + number(s, "输入手机号快速登录/注册") + " 13800000000");
    s = first.screenAfter("type " + number(s, "输入验证码") + " 1234");
    first.screenAfter("tap " + number(s, "\"登录\""));
    s = openClassGroup(first);
    s = first.screenAfter("type " + number(s, "OVTextView") + " " + sent);
    // The keyboard is up: the elements are numbered anew.
    first.screenAfter("return " + number(s, "OVTextView"));
    s = screenShowing(first, "image=chat_sender_bg_new");
    EXPECT_NE(s.find("text=\"" + sent + "\""), std::string::npos) << s;
    first.send("quit\n");
    EXPECT_EQ(first.wait(), 0) << first.output();
  }
  Child second({"--home", home, "--virtual-clock"}, tmp);
  ASSERT_TRUE(second.started());
  const std::vector<std::string> history = chatHistory(second, openClassGroup(second));
  second.send("quit\n");
  EXPECT_EQ(second.wait(), 0) << second.output();
  std::string all;
  for (const auto& row : history)
    all += row + "--\n";
  // Every demo message differs from the others in what its row shows: 17
  // different rows are the 16 once each and the one sent.
  EXPECT_EQ(history.size(), 17u) << all;
  EXPECT_EQ(std::set<std::string>(history.begin(), history.end()).size(), history.size()) << all;
  EXPECT_NE(history.back().find(sent), std::string::npos) << all;
  for (const char* shown : {"各位家长好，本周五下午三点召开家长会。", "1''", "messageVideo",
                            "北京市海淀区海淀实验小学", "schedule.txt"})
    EXPECT_NE(all.find(shown), std::string::npos) << shown << "\n" << all;
}

// Started twice on one home: 林小溪 (30003), added in the first run with
// her password and named "爷爷", is in the personal centre's strip of the
// second, beside the current child the header names.
TEST_F(RunnerProcessTest, AChildAddedInOneRunIsInTheStripOfTheNextOnTheSameHome) {
  {
    Child first({"--home", home, "--virtual-clock"}, tmp);
    ASSERT_TRUE(first.started());
    login(first, "13800000000");
    first.screenAfter("tab 3");
    std::string s = screenShowing(first, "AddButtonCollectionViewCell");
    first.screenAfter("tap " + number(s, "AddButtonCollectionViewCell"));
    s = screenShowing(first, "请输入孩子学号");
    s = first.screenAfter("type " + number(s, "请输入孩子学号") + " 30003");
    s = first.screenAfter("type " + number(s, "请输入密码") + " 123456");
    first.screenAfter("tap " + number(s, "添加已有学生账号"));
    s = screenShowing(first, "我是林小溪的");
    s = first.screenAfter("tap " + number(s, "text=\"爷爷\""));
    first.screenAfter("tap " + number(s, "title=\"完成\""));
    s = screenShowing(first, "text=\"林小溪\"");
    first.send("quit\n");
    EXPECT_EQ(first.wait(), 0) << first.output();
  }
  Child second({"--home", home, "--virtual-clock"}, tmp);
  ASSERT_TRUE(second.started());
  pastTheAdvert(second);
  second.screenAfter("tab 3");
  std::string s = screenShowing(second, "text=\"林小雨\"");
  EXPECT_NE(s.find("text=\"林小溪\""), std::string::npos) << s;
  EXPECT_NE(s.find("text=\"林小雨妈妈\""), std::string::npos) << s;
  second.send("quit\n");
  EXPECT_EQ(second.wait(), 0) << second.output();
}

// Work that does not end (a task on the global queues that hangs, put there
// by the runner's test hook as the end begins) costs the session's end its
// one bound, 10 s from `quit`, not a bound for each thing the end waits for.
// The process then ends without destroying its statics, and its temporary
// home, which that work might still write in, goes once the process has
// ended. Transfers do not count as such work: an upload no screen shows (the
// launch's log upload to a log server that never answers) is dropped at the
// end, and the IM client's login asking an IM server list that never answers
// for its servers is cut; neither holds the end at all.
TEST_F(RunnerProcessTest, WorkThatDoesNotEndCostsTheEndOneBoundAndTheHomeGoesAfterTheProcess) {
  struct Case {
    const char* what;
    bool imAnswers;
    bool endlessWork;
    const char* said;  // on stderr when the end gave up on its work
  };
  const Case cases[] = {
      {"a task that never ends", true, true,
       "1 task(s) on the global queues did not end in time at exit"},
      {"an IM server list that never answers", false, false, nullptr},
      {"a log server that never answers", true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SilentServer logs;
    SilentServer im;
    std::vector<std::string> args = {"--log", logs.url()};
    if (!c.imAnswers)
      args.insert(args.end(), {"--im", im.url() + "quillon/server.json"});
    std::vector<std::string> env;
    if (c.endlessWork)
      env.push_back(std::string(runner::Runner::kEndlessEndWorkVariable) + "=1");
    Child child(args, tmp, env);
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(logs.takeOne()) << child.output();
    ASSERT_TRUE(child.readUntil("--- screen ---")) << child.output();
    if (!c.imAnswers) {
      login(child, "13800000000");
      ASSERT_TRUE(im.takeOne()) << child.output();
      // The sign-in's print gave up on the IM login; the next print waits for
      // it once more, and after that no print does.
      child.screenAfter("show");
    }
    ASSERT_FALSE(tmpIsEmpty());
    const auto quitAt = std::chrono::steady_clock::now();
    child.send("quit\n");
    // The home is looked at before the process: gone then, it went while the
    // process still ran, that is while a thread of it still held its files.
    // (A process that has ended so far that its files are released, which
    // is what the removal waits for, may still be waited for a moment
    // before its parent can see it ended: that is no work still running.)
    bool goneWhileRunning = false;
    for (bool gone = tmpIsEmpty(); child.running(); gone = tmpIsEmpty()) {
      goneWhileRunning |= gone && child.holdsFiles();
      if (std::chrono::steady_clock::now() - quitAt > std::chrono::seconds(30))
        break;
      ::usleep(10000);
    }
    EXPECT_EQ(child.waitWithin(1), 0) << child.output();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - quitAt;
    if (c.said) {
      EXPECT_FALSE(goneWhileRunning);
      EXPECT_GT(took.count(), 9.0) << "the end did not wait for the work";
      EXPECT_LT(took.count(), 13.0) << child.output();
      EXPECT_NE(child.output().find(c.said), std::string::npos) << child.output();
      EXPECT_TRUE(tmpEmptiesWithin(10));
    } else {
      EXPECT_LT(took.count(), 8.0) << child.output();
      EXPECT_EQ(child.output().find("did not"), std::string::npos) << child.output();
      EXPECT_TRUE(tmpIsEmpty());
    }
  }
}

// A signal while the session is held, so that its end can never begin: the
// runner waits to write a screen nobody reads (and the launch's log upload
// does not end). The process ends a moment after the signal's bound, with
// neither the end's saves nor the servers' stop; what the embedded servers
// keep beside the home (the IM side: the demo messages the app took, the
// groups' members, the next id; the app API's side: the family) is written
// all the same, by the save at the signal.
TEST_F(RunnerProcessTest, ASignalWhileTheSessionIsHeldStillWritesTheServersKeptState) {
  SilentServer logs;
  Child child({"--home", home, "--virtual-clock", "--log", logs.url()}, tmp);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(logs.takeOne()) << child.output();
  login(child, "13800000000");
  // The class group's chat shows its messages once the app has taken them.
  std::string s = openClassGroup(child);
  static const std::regex rowsOf("TableView \\(0,35,[^)]*\\) sections=1 rows=([1-9][0-9]*)");
  runner_test::untilShown([&] { s = child.screenAfter("wait 1"); },
                          [&] { return child.ended() || std::regex_search(s, rowsOf); });
  ASSERT_TRUE(std::regex_search(s, rowsOf)) << s;
  const std::string state = home + ".im-server.json";
  const std::string appState = home + ".app-api.json";
  ASSERT_FALSE(fs::exists(state));
  ASSERT_FALSE(fs::exists(appState));
  // Far more screens than the pipe holds, and none of them read.
  std::string shows;
  for (int i = 0; i < 400; ++i)
    shows += "show\n";
  child.send(shows);
  ASSERT_TRUE(child.mainThreadWaitsToWrite());
  const auto signalAt = std::chrono::steady_clock::now();
  child.kill(SIGTERM);
  EXPECT_EQ(child.waitUnread(30), 128 + SIGTERM);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - signalAt;
  EXPECT_LT(took.count(), 8.0);

  rapidjson::Document kept;
  std::string why;
  ASSERT_TRUE(sandbox::json::parseFile(state, kept, &why)) << why;
  ASSERT_TRUE(kept.IsObject());
  EXPECT_TRUE(kept.HasMember("next_server_id"));
  EXPECT_TRUE(kept.HasMember("group_members"));
  size_t taken = 0;
  if (kept.HasMember("demo_messages_taken") && kept["demo_messages_taken"].IsObject())
    for (const auto& user : kept["demo_messages_taken"].GetObject())
      taken += user.value.Size();
  EXPECT_GT(taken, 0u) << sandbox::json::write(kept);
  rapidjson::Document app;
  ASSERT_TRUE(sandbox::json::parseFile(appState, app, &why)) << why;
  ASSERT_TRUE(app.IsObject() && app.HasMember("linked_children")) << sandbox::json::write(app);
  EXPECT_EQ(sandbox::json::write(app["linked_children"]), "[30001,30002]");
}

// `--home DIR` makes DIR, not the folders above it: a missing one is most
// likely a mistyped path, and the files kept beside the home (its keychain,
// the embedded servers' sides) would go where the user never meant. A DIR
// that is a file cannot be the home either. The start stops, says why, and
// makes nothing.
TEST_F(RunnerProcessTest, AHomeWhoseFolderAboveIsMissingStopsTheStartAndMakesNothing) {
  std::ofstream(dir + "/file") << "x";
  struct Case {
    std::string home;
    std::string why;
  };
  const Case cases[] = {
      {dir + "/no/such/home", "the folder above it, " + dir + "/no/such, does not exist"},
      {dir + "/file/home", "the folder above it, " + dir + "/file, is no folder"},
      {dir + "/file", "it is not a folder"},
  };
  for (const Case& c : cases) {
    Child child({"--home", c.home}, tmp);
    ASSERT_TRUE(child.started());
    child.closeInput();  // a session that did start ends at once
    EXPECT_EQ(child.wait(), 1) << child.output();
    EXPECT_EQ(child.output(),
              "orvanta-parent: cannot use " + c.home + " as the app home: " + c.why + "\n");
    EXPECT_TRUE(tmpIsEmpty());
  }
  EXPECT_FALSE(fs::exists(dir + "/no"));
  for (const char* beside :
       {"/home.keychain", "/file.keychain", "/file.im-server.json", "/file.app-api.json"})
    EXPECT_FALSE(fs::exists(dir + beside)) << beside;
}

TEST_F(RunnerProcessTest, HelpListsEveryCommandAndScreenAndBadArgumentsAreRefused) {
  Child help({"--help"}, tmp);
  EXPECT_EQ(help.wait(), 0);
  // `help` in a session, and the error for a screen that does not exist.
  const std::string script = dir + "/help.txt";
  std::ofstream(script) << "help\nscreen nope\n";
  Child session({"--script", script}, tmp);
  EXPECT_EQ(session.wait(), 1);
  const std::string listed = session.output().substr(session.output().find("> help\n"));
  const std::string refused = session.output().substr(session.output().find("> screen nope\n"));
  const char* const commands[] = {"tap N",
                                  "type N TEXT",
                                  "clear N",
                                  "back",
                                  "tab N",
                                  "scroll N [D]",
                                  "scroll N top|end",
                                  "wait SECONDS",
                                  "push JSON",
                                  "open URL",
                                  "page TEXT",
                                  "pick FILE",
                                  "pick cancel",
                                  "screen NAME [ARGS]",
                                  "screen unit [UNIT_ID]",
                                  "screen books",
                                  "screen notices",
                                  "screen photos [MAX]",
                                  "screen record [MIN MAX]",
                                  "screen scan [CODE]",
                                  "background",
                                  "foreground",
                                  "help",
                                  "show",
                                  "quit"};
  for (const std::string& text : {help.output(), listed}) {
    for (const char* command : commands)
      EXPECT_NE(text.find("  " + std::string(command) + " "), std::string::npos) << command;
  }
  // Every file a kept home keeps, beside it and inside it.
  for (const char* kept :
       {"DIR.im-server.json", "DIR.app-api.json", "DIR.app-api/",
        "DIR/Library/orvanta-parent/sandbox-ports.json"})
    EXPECT_NE(help.output().find(kept), std::string::npos) << kept << "\n" << help.output();
  EXPECT_NE(refused.find("error: no screen \"nope\" (screens: unit [UNIT_ID], books, notices, "
                         "photos [MAX], record [MIN MAX], scan [CODE])"),
            std::string::npos)
      << refused;

  // A script that is a folder runs nothing and says so.
  Child folder({"--script", dir}, tmp);
  EXPECT_EQ(folder.wait(), 1);
  EXPECT_NE(folder.output().find("the script " + dir + " is not a file"), std::string::npos)
      << folder.output();

  // Every exit status the runner gives, in --help and in `help`.
  for (const std::string& text : {help.output(), listed}) {
    for (const char* status : {"exit status: 0 when every command ran", "1 when a command printed",
                               "2 for bad arguments", "128 + N after signal N"})
      EXPECT_NE(text.find(status), std::string::npos) << status << "\n" << text;
  }

  // A refused argument is said with one line on where the usage is, not the
  // whole usage.
  struct Bad {
    std::vector<std::string> args;
    const char* said;
  };
  const Bad bads[] = {
      {{"--web", "javascript:alert(1)"},
       "orvanta-parent: --web javascript:alert(1): the URL must start with https:// (or http:// "
       "for a loopback host)\n"},
      {{"--nope"}, "orvanta-parent: unknown option --nope\n"},
      {{"--home"}, "orvanta-parent: --home needs a value\n"},
  };
  for (const Bad& b : bads) {
    Child bad(b.args, tmp);
    EXPECT_EQ(bad.wait(), 2) << b.said;
    EXPECT_EQ(bad.output(), std::string(b.said) + "run with --help for the usage\n");
  }
}

// IM servers of their own (--im) whose server list holds a number with a
// ten-digit negative exponent, the kind that once ended the process as soon
// as the list was read: the list reads (the number is no time, so it is good
// for three days), the parent signs in, and the messages tab logs in to the
// IM servers it names and takes its queue.
TEST_F(RunnerProcessTest, SignsInAgainstAServerListHoldingANumberWithATenDigitExponent) {
  sandbox::Sandbox im;
  std::string why;
  ASSERT_TRUE(im.start(&why)) << why;
  const std::string here = R"({"hosts":[{"protocol":"http","ip":"127.0.0.1:)" +
                           std::to_string(im.imRest().port()) + R"("}]})";
  const std::string list = R"({"resolver":)" + here + R"(,"rest":)" + here +
                           R"(,"msync-im":{"hosts":[{"ip":"127.0.0.1","port":)" +
                           std::to_string(im.imSync().port()) +
                           R"(}]},"valid_before":0.00000000001e-2147483639})";
  im.imRest().script("/quillon/server.json", sandbox::ScriptedReply::json(list), true);
  ASSERT_GT(im.imSync().queueSize("ovp20001"), 0u);

  Child child({"--home", home, "--virtual-clock", "--im", im.imRest().serverListUrl()}, tmp);
  ASSERT_TRUE(child.started());
  std::string s = child.screenAfter("show");
  s = child.screenAfter("type " + number(s, "输入手机号快速登录/注册") + " 13800000000");
  s = child.screenAfter("tap " + number(s, "获取验证码"));
  s = child.screenAfter("type " + number(s, "输入验证码") + " 1234");
  s = child.screenAfter("tap " + number(s, "\"登录\""));
  EXPECT_NE(s.find("个人中心"), std::string::npos) << child.output();
  runner_test::untilShown([&] { child.screenAfter("wait 1"); },
                          [&] { return child.ended() || im.imSync().queueSize("ovp20001") == 0; });
  child.send("quit\n");
  EXPECT_EQ(child.wait(), 0) << child.output();
  EXPECT_GE(im.imRest().log().count("/quillon/server.json"), 1u);
  EXPECT_EQ(im.imSync().queueSize("ovp20001"), 0u);
}

namespace slow_audio {

// The unit screen's first download, a clip the test's sandbox sends 128 bytes
// a second (its whole takes half a minute).
constexpr const char* kUnit = "U30101";
constexpr const char* kFirstClip = "/audio/U30101_1_1.mp3";

void trickleFirstClip(sandbox::Sandbox& box) {
  box.web().setFault(kFirstClip,
                     sandbox::Fault{.chunkBytes = 128, .chunkDelay = std::chrono::seconds(1)});
}

// The runner on `home`, every server from the test's own sandbox.
std::vector<std::string> runnerArgs(sandbox::Sandbox& box, const std::string& home) {
  return {"--home",     home,
          "--api",      box.appApi().baseUrl(),
          "--web",      box.web().baseUrl(),
          "--log",      box.logServer().baseUrl(),
          "--register", box.registrationApi().baseUrl(),
          "--im",       box.imRest().serverListUrl()};
}

// The downloads' temporary files: those in the home's temporary-downloads
// folder, and any named as a download's beside its destination.
std::vector<fs::path> partialFiles(const std::string& home) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().parent_path() == fs::path(home) / "tmp" / "partial-downloads" ||
        it->path().filename().string().find(".download-") != std::string::npos)
      found.push_back(it->path());
  return found;
}

// Whether `done` holds within the far bound, looked at every 20 ms.
template <class Done>
bool within(Done done) {
  const auto end = std::chrono::steady_clock::now() + ovtest::kFarLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    ::usleep(20000);
  }
  return true;
}

// Signs in on a fresh home and opens the unit, whose first clip then comes
// down, part of it on disk.
void openUnitUntilItsFirstClipIsPartlyIn(Child& child, const std::string& home) {
  login(child, "13800000000");
  child.screenAfter(std::string("screen unit ") + kUnit);
  EXPECT_TRUE(within([&] { return !partialFiles(home).empty(); })) << child.output();
}

// Ends the session by `quit` (signal 0) or the signal, and checks its exit;
// nothing the end waits for may have run out its bound.
void endBy(Child& child, int signal) {
  if (signal)
    child.kill(signal);
  else
    child.send("quit\n");
  EXPECT_EQ(child.wait(), signal ? 128 + signal : 0) << child.output();
  EXPECT_EQ(child.output().find("did not"), std::string::npos) << child.output();
}

// The audio folder's files, contents sorted.
std::vector<std::string> audioFiles(const std::string& home) {
  std::vector<std::string> contents;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(home + "/Documents/audio", ec)) {
    std::ifstream in(e.path(), std::ios::binary);
    contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::sort(contents.begin(), contents.end());
  return contents;
}

}  // namespace slow_audio

// The end during a slow download of a unit's audio, by `quit` or a signal:
// the session ends as it does with nothing under way, and nothing of the
// clip coming down is left in the home. The next start over the same home
// downloads the unit whole.
TEST_F(RunnerProcessTest, TheEndDuringASlowUnitDownloadLeavesNoPartialFileAndTheNextLoadsItWhole) {
  using namespace slow_audio;
  sandbox::Sandbox box;
  std::string why;
  ASSERT_TRUE(box.start(&why)) << why;
  struct Case {
    const char* how;
    int signal;  // 0: `quit`
  };
  for (const Case& c : {Case{"quit", 0}, Case{"SIGTERM", SIGTERM}}) {
    SCOPED_TRACE(c.how);
    fs::remove_all(home);
    fs::remove(home + ".keychain");
    trickleFirstClip(box);
    {
      Child child(runnerArgs(box, home), tmp);
      ASSERT_TRUE(child.started());
      openUnitUntilItsFirstClipIsPartlyIn(child, home);
      endBy(child, c.signal);
    }
    EXPECT_EQ(partialFiles(home), std::vector<fs::path>{});
    EXPECT_EQ(audioFiles(home), std::vector<std::string>{}) << "a clip came down whole";

    box.web().clearFaults();
    {
      Child child(runnerArgs(box, home), tmp);
      ASSERT_TRUE(child.started());
      pastTheAdvert(child);
      child.screenAfter(std::string("screen unit ") + kUnit);
      const std::string s = screenShowing(child, "title=\"开始播放\"");
      EXPECT_EQ(s.find("DownLoadView"), std::string::npos) << s;
      child.send("quit\n");
      EXPECT_EQ(child.wait(), 0) << child.output();
    }
    std::set<std::string> names;  // the unit's clips asked for
    for (const auto& r : box.web().log().all())
      if (r.path.starts_with(std::string("/audio/") + kUnit + "_"))
        names.insert(r.path.substr(7, r.path.size() - 7 - 4));
    EXPECT_EQ(names.size(), 10u);
    std::vector<std::string> clips;
    for (const auto& name : names)
      clips.push_back(box.web().audio().clip(name));
    std::sort(clips.begin(), clips.end());
    EXPECT_TRUE(audioFiles(home) == clips) << "the unit's clips did not land whole";
    EXPECT_EQ(partialFiles(home), std::vector<fs::path>{});
    box.web().log().clear();
  }
}

// A run killed while a unit's clip comes down (SIGKILL: no end of its own)
// leaves the clip's temporary file in the home; the next start removes it,
// and what an earlier version left beside a clip in the audio folder. Files
// so named elsewhere are not the downloads': a class-chat file received as
// notes.download-Ab12Cd (the IM core keeps the sender's extension) and a
// user's file under Documents stay.
TEST_F(RunnerProcessTest, APartialFileAKilledRunLeftIsGoneAfterTheNextStart) {
  using namespace slow_audio;
  sandbox::Sandbox box;
  std::string why;
  ASSERT_TRUE(box.start(&why)) << why;
  trickleFirstClip(box);
  {
    Child child(runnerArgs(box, home), tmp);
    ASSERT_TRUE(child.started());
    openUnitUntilItsFirstClipIsPartlyIn(child, home);
    child.kill(SIGKILL);
    EXPECT_EQ(child.wait(), 128 + SIGKILL);
  }
  auto left = partialFiles(home);
  ASSERT_EQ(left.size(), 1u);
  left.push_back(fs::path(home) / "Documents" / "audio" /
                 "0cc175b9c0f1b6a831c399e269772661.mp3.download-Ab12Cd");
  const std::vector<fs::path> others = {fs::path(home) / "Documents" / "TamariskoSDK" / "appdata" /
                                            "ovp20001" / "1001" / "5f1c0e7a.download-Ab12Cd",
                                        fs::path(home) / "Documents" / "notes.download-Ab12Cd"};
  for (const auto& p : {left[1], others[0], others[1]}) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "part";
  }

  box.web().clearFaults();
  Child child(runnerArgs(box, home), tmp);
  ASSERT_TRUE(child.started());
  ASSERT_TRUE(child.readUntil("--- screen ---")) << child.output();
  for (const auto& p : left)
    EXPECT_TRUE(within([&] { return !fs::exists(p); })) << p;
  child.send("quit\n");
  EXPECT_EQ(child.wait(), 0) << child.output();
  for (const auto& p : others)
    EXPECT_TRUE(fs::is_regular_file(p)) << p;
}

namespace cut_attachments {

// The class chat's attachments the IM client fetches by itself at sign-in
// (the pictures' thumbnails, the video's thumbnail and the voice): each
// answer sends at most half of its body, then stalls for longer than the
// test runs. Every chat file of the sandbox is shaped so, under both of the
// app's IM keys.
void stallHalfWay(sandbox::Sandbox& box) {
  for (const sandbox::ImFile& file : box.imModel().files()) {
    size_t body = file.bytes.size();
    if (!file.thumbnail.empty())
      body = std::min(body, file.thumbnail.size());
    for (std::string key : {StartupSettings::kIMAppKeyProduction, StartupSettings::kIMAppKeyTest}) {
      key[key.find('#')] = '/';
      box.imRest().setFault("/" + key + "/chatfiles/" + file.uuid,
                            sandbox::Fault{.chunkBytes = std::max<size_t>(1, body / 2),
                                           .chunkDelay = std::chrono::seconds(60)});
    }
  }
}

// The files of the IM client's data below the home, by path.
std::vector<fs::path> imFiles(const std::string& home) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(home + "/Documents/TamariskoSDK/appdata", ec), end;
       !ec && it != end; it.increment(ec))
    if (it->is_regular_file())
      found.push_back(it->path());
  return found;
}

// The downloads' temporary files among them.
std::vector<fs::path> temporaryFiles(const std::string& home) {
  std::vector<fs::path> found;
  for (const fs::path& p : imFiles(home))
    if (p.filename().string().starts_with("tmp_"))
      found.push_back(p);
  return found;
}

// What the class chat shows of its attachments, as the sandbox serves them:
// the blackboard picture's thumbnail, the voice, and the video's thumbnail
// (a picture file of its own).
std::multiset<std::string> shownAttachments(sandbox::Sandbox& box) {
  std::multiset<std::string> wanted;
  const std::string blackboard = sandbox::DemoImage::png("blackboard.png", 64, 64);
  const std::string videoThumbnail = sandbox::DemoImage::png("thumb_class.mp4", 32, 32);
  for (const sandbox::ImFile& file : box.imModel().files()) {
    if (file.bytes == blackboard)
      wanted.insert(file.thumbnail);
    else if (file.contentType == "audio/amr" || file.bytes == videoThumbnail)
      wanted.insert(file.bytes);
  }
  return wanted;
}

// Which of `wanted` the IM client's data holds whole.
std::multiset<std::string> heldWhole(const std::string& home,
                                     const std::multiset<std::string>& wanted) {
  std::multiset<std::string> held;
  for (const fs::path& p : imFiles(home)) {
    std::ifstream in(p, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (wanted.contains(bytes))
      held.insert(bytes);
  }
  return held;
}

}  // namespace cut_attachments

namespace kept_ports {

// The ports the runner recorded in a kept home for its embedded servers.
std::map<std::string, int> keptPorts(const std::string& home) {
  rapidjson::Document doc;
  std::map<std::string, int> ports;
  if (!sandbox::json::parseFile(home + "/Library/orvanta-parent/sandbox-ports.json", doc) ||
      !doc.IsObject())
    return ports;
  for (const auto& m : doc.GetObject())
    if (m.value.IsInt())
      ports[m.name.GetString()] = m.value.GetInt();
  return ports;
}

// The class chat's received files the chat shows as its rows do: the
// pictures' thumbnails (thumb_*), the video's thumbnail (a file without an
// extension) and the voice (*.amr), by path with their bytes.
std::map<fs::path, std::string> shownFiles(const std::string& home) {
  std::map<fs::path, std::string> found;
  for (const fs::path& p : cut_attachments::imFiles(home)) {
    const std::string name = p.filename().string();
    if (p.parent_path().filename() != "1200040301" || name.starts_with("tmp_"))
      continue;
    if (name.starts_with("thumb_") || !p.has_extension() || p.extension() == ".amr") {
      std::ifstream in(p, std::ios::binary);
      found[p] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  return found;
}

// The number of the class chat's picture row in `screen`: the bubble holding
// a thumbnail (image=32x32) without the video's mark over it.
std::string pictureNumber(const std::string& screen) {
  std::istringstream in(screen);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].find(" image=32x32") != std::string::npos &&
        lines[i + 1].find("messageVideo") == std::string::npos)
      return number(screen, lines[i].substr(lines[i].find_first_not_of(' ')));
  ADD_FAILURE() << "no picture in\n" << screen;
  return "0";
}

// Another program's listener on a loopback port.
class Listener {
 public:
  explicit Listener(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;  // beside the last start's connections waiting in TIME_WAIT
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    listening_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(fd_, 4) == 0;
  }
  ~Listener() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
};

}  // namespace kept_ports

// A kept home's embedded servers listen where its last start left them, as
// real servers stay where they are: what the app stored of their addresses
// leads there still. A picture received in an earlier start opens after a
// restart; the chat's thumbnails and voice removed from the home come again
// as the chat shows their rows, and no row shows a failed download. A port
// another program holds meanwhile is said in one line, and its server takes
// a free one; the app works on.
TEST_F(RunnerProcessTest, AKeptHomesServersStayOnTheirPortsSoWhatTheChatKeptStillOpens) {
  using namespace kept_ports;
  std::map<fs::path, std::string> shown;
  {
    Child first({"--home", home, "--virtual-clock"}, tmp);
    ASSERT_TRUE(first.started());
    login(first, "13800000000");
    openClassGroup(first);
    // Three pictures' thumbnails, the video's and the voice.
    EXPECT_TRUE(slow_audio::within([&] { return (shown = shownFiles(home)).size() == 5; }))
        << first.output();
    first.send("quit\n");
    EXPECT_EQ(first.wait(), 0) << first.output();
  }
  const std::map<std::string, int> ports = keptPorts(home);
  ASSERT_EQ(ports.size(), 6u);
  const std::string imRest = "http://127.0.0.1:" + std::to_string(ports.at("im_rest"));
  ASSERT_EQ(shown.size(), 5u);

  // The next start: the same ports, and the picture opens.
  std::vector<std::string> rows;
  {
    Child second({"--home", home, "--virtual-clock"}, tmp);
    ASSERT_TRUE(second.started());
    std::string s = openClassGroup(second);
    EXPECT_NE(second.output().find("IM servers:   " + imRest + "/quillon/server.json"),
              std::string::npos)
        << second.output();
    EXPECT_EQ(keptPorts(home), ports);
    rows = chatHistory(second, s);
    s = second.screenAfter("wait 1");
    // The notice panel folded, the picture's row takes a finger.
    if (s.find("text=\"收起\"") != std::string::npos)
      s = second.screenAfter("tap " + number(s, "text=\"收起\""));
    s = second.screenAfter("tap " + pictureNumber(s));
    s = screenShowing(second, "OVPhotoBrowserView");
    second.send("quit\n");
    EXPECT_EQ(second.wait(), 0) << second.output();
    EXPECT_EQ(second.output().find("图片下载失败"), std::string::npos) << second.output();
    EXPECT_NE(s.find("image=64x64"), std::string::npos) << s;
  }
  std::string all;
  for (const auto& row : rows)
    all += row + "--\n";
  EXPECT_EQ(rows.size(), 16u) << all;
  EXPECT_EQ(all.find("imageDownloadFail"), std::string::npos) << all;

  // Thumbnails and voice removed: the chat fetches again what its rows
  // show (the share card's picture is the page's, not its thumbnail), each
  // whole, and every row prints as before.
  for (const auto& [path, bytes] : shown)
    fs::remove(path);
  {
    Child third({"--home", home, "--virtual-clock"}, tmp);
    ASSERT_TRUE(third.started());
    std::string s = openClassGroup(third);
    std::vector<std::string> again;
    runner_test::untilShown([&] { s = third.screenAfter("wait 1"); },
                            [&] { return third.ended() || (again = chatHistory(third, s)) == rows; });
    EXPECT_EQ(again, rows);
    const auto back = shownFiles(home);
    EXPECT_EQ(back.size(), 4u);
    for (const auto& [path, bytes] : back)
      EXPECT_TRUE(shown.count(path) && shown.at(path) == bytes) << path;
    third.send("quit\n");
    EXPECT_EQ(third.wait(), 0) << third.output();
  }

  // The IM REST port held by another program: one line says so, and the
  // chat opens on the free port its server took.
  Listener holder(ports.at("im_rest"));
  ASSERT_TRUE(holder.listening());
  Child fourth({"--home", home, "--virtual-clock"}, tmp);
  ASSERT_TRUE(fourth.started());
  const std::string s = openClassGroup(fourth);
  EXPECT_NE(s.find("text=\"schedule.txt\""), std::string::npos) << s;
  fourth.send("quit\n");
  EXPECT_EQ(fourth.wait(), 0) << fourth.output();
  static const std::regex said(
      "\nports of the last start are held by other programs, free ones taken: IM REST " +
      std::to_string(ports.at("im_rest")) +
      " -> ([0-9]+) \\(what the app kept of their old addresses may not open\\)\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(fourth.output(), m, said)) << fourth.output();
  EXPECT_NE(fourth.output().find("IM servers:   http://127.0.0.1:" + m[1].str() + "/"),
            std::string::npos);
  EXPECT_EQ(keptPorts(home).at("im_rest"), std::stoi(m[1]));
}

// `quit` typed once a `show` has printed, while a tapped picture's download
// stalls, ends as soon as the same steps with nothing stalled: the print
// waited for the stalled work before it printed, and the runner read the
// next line as soon as it had printed.
TEST_F(RunnerProcessTest, QuitTypedAfterAShowDuringAStalledDownloadEndsAsWithNoneStalled) {
  // Seconds from `quit` to the exit, with the picture's download stalled or not.
  auto quitAfterShow = [&](bool stalled) {
    fs::remove_all(home);
    fs::remove(home + ".keychain");
    sandbox::Sandbox box;
    std::string why;
    EXPECT_TRUE(box.start(&why)) << why;
    const std::string blackboard = sandbox::DemoImage::png("blackboard.png", 64, 64);
    std::string picture;
    for (const sandbox::ImFile& file : box.imModel().files())
      if (file.bytes == blackboard)
        picture = file.uuid;
    EXPECT_FALSE(picture.empty());
    Child child(slow_audio::runnerArgs(box, home), tmp);
    EXPECT_TRUE(child.started());
    login(child, "13800000000");
    std::string s = openClassGroup(child);
    runner_test::untilShown([&] { s = child.screenAfter("wait 1"); },
                            [&] { return child.ended() || s.find("image=32x32") != std::string::npos; });
    if (s.find("text=\"收起\"") != std::string::npos)
      s = child.screenAfter("tap " + number(s, "text=\"收起\""));
    if (stalled) {
      for (std::string key :
           {StartupSettings::kIMAppKeyProduction, StartupSettings::kIMAppKeyTest}) {
        key[key.find('#')] = '/';
        box.imRest().setFault("/" + key + "/chatfiles/" + picture,
                              sandbox::Fault{.delay = std::chrono::seconds(60)});
      }
    }
    // The tap's print and the show after it.
    child.screenAfter("tap " + kept_ports::pictureNumber(s));
    if (stalled) {
      EXPECT_NE(child.output().find("(still loading…)"), std::string::npos) << child.output();
    }
    const auto quitAt = std::chrono::steady_clock::now();
    child.send("quit\n");
    EXPECT_EQ(child.wait(), 0) << child.output();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - quitAt;
    EXPECT_EQ(child.output().find("did not"), std::string::npos) << child.output();
    return took.count();
  };
  const double plain = quitAfterShow(false);
  const double stalled = quitAfterShow(true);
  EXPECT_LE(stalled, std::max(3.0, 2 * plain)) << "with nothing stalled: " << plain << " s";
}

// The class chat's attachments come down half way at sign-in and stall
// there when the session ends: by `quit` or SIGTERM the IM client's
// transfers are cut (its end is not held up to their time limit) and
// nothing of them is left; SIGKILL leaves their temporary files, which the
// next start removes. The next start that opens the class chat fetches what
// it shows of them again, whole.
TEST_F(RunnerProcessTest, TheEndCutsTheClassChatsStalledAttachmentsAndTheNextStartFetchesThem) {
  using namespace cut_attachments;
  struct Case {
    const char* how;
    int signal;  // 0: `quit`
  };
  for (const Case& c : {Case{"quit", 0}, Case{"SIGTERM", SIGTERM}, Case{"SIGKILL", SIGKILL}}) {
    SCOPED_TRACE(c.how);
    fs::remove_all(home);
    fs::remove(home + ".keychain");
    sandbox::Sandbox box;
    std::string why;
    ASSERT_TRUE(box.start(&why)) << why;
    stallHalfWay(box);
    const auto wanted = shownAttachments(box);
    ASSERT_EQ(wanted.size(), 3u);
    {
      Child child(slow_audio::runnerArgs(box, home), tmp);
      ASSERT_TRUE(child.started());
      login(child, "13800000000");
      // Two transfers at a time: both under way, half of each sent.
      EXPECT_TRUE(slow_audio::within([&] {
        return box.imRest().pausedAnswers() == 2 && temporaryFiles(home).size() == 2;
      })) << child.output();
      slow_audio::endBy(child, c.signal);
    }
    EXPECT_EQ(temporaryFiles(home).size(), c.signal == SIGKILL ? 2u : 0u);
    EXPECT_EQ(heldWhole(home, wanted).size(), 0u);

    box.imRest().clearFaults();
    Child child(slow_audio::runnerArgs(box, home), tmp);
    ASSERT_TRUE(child.started());
    openClassGroup(child);
    EXPECT_TRUE(slow_audio::within([&] { return heldWhole(home, wanted) == wanted; }));
    EXPECT_EQ(temporaryFiles(home), std::vector<fs::path>{});
    child.send("quit\n");
    EXPECT_EQ(child.wait(), 0) << child.output();
  }
}

}  // namespace
