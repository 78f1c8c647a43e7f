#pragma once
// The runner: the app's main job on Linux. It gives the app a home folder,
// starts the sandbox servers in this process (unless URLs of other servers are
// given), points the app's configuration at them, starts the app through an
// AppLauncher, prints the screen with numbered elements and carries out the
// user's commands:
//
//   show              print the screen again
//   tap N             tap element N (button, field, row, item, tab, alert button,
//                     a view that takes touches, a scroll view's tap)
//   hold N [S] [outside]  a finger on element N for S seconds
//   type N TEXT       type TEXT into field N (appended to what it holds; TEXT
//                     is all after the one blank past N, spaces kept)
//   clear N           empty field N
//   return N          the return key in field or text view N
//   peer TEXT         the sandbox's class teacher says TEXT in the demo class group
//   imserver stop|start   the embedded IM server goes down (connections drop)
//                     and comes back on the same ports
//   back              the back button of the navigation stack in view
//   tab N             select tab N (counted from 0) of the tab bar in view
//   scroll N [DY]     drag scroll view N by DY points (default: its height);
//                     it settles within its content when the finger lifts
//   wait SECONDS      let time pass (real time, or the virtual clock)
//   wait until TEXT, wait while TEXT, wait connected   let time pass until the
//                     screen shows TEXT, no longer shows it, or the app's IM
//                     client is connected
//   push JSON         a remote notification the user taps
//   open URL          the app is asked to open a URL
//   pick FILE         the user chooses FILE in the image picker on screen
//   pick cancel       the user cancels that picker
//   background, foreground   move the app out of and back into view
//   help, quit        (end of input quits too)
//
// After each command the runner lets the app settle: it runs the main queue
// until nothing is due and no transfer the command started is in flight, for
// at most a few seconds ("(still loading…)" when that bound is hit). Then
// every command that may change the screen prints it again. Errors print one
// line starting "error:" and the session goes on; run() and runInteractive()
// answer 1 instead of 0 when a command of theirs printed one, so a script
// can serve as a check. Main thread
// only, except requestStop() and console().
//
// Objects that outlive the runner (the platform's and the app's process-wide
// objects) are never destroyed, so nothing running at exit finds one gone.

#include <atomic>
#include <chrono>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tools/parent/AppLauncher.h"
#include "tools/parent/ScreenPrinter.h"

namespace sandbox {
class Sandbox;
}  // namespace sandbox

namespace runner {

struct RunnerOptions {
  std::string home;                         // empty: a fresh temporary home, removed at the end
  std::string script;                       // commands from this file instead of standard input
  std::string api, web, log, registration;  // server base URLs; empty: the sandbox's
  std::string im;                           // IM sync "host:port"; empty: the sandbox's
  bool virtualClock = false;
  bool help = false;
};

class Runner {
 public:
  // False with a reason for an unknown flag or a flag without its value.
  static bool parseArgs(int argc,
                        const char* const* argv,
                        RunnerOptions* options,
                        std::string* error);
  static const char* usage();
  // The one line a refused argument is followed by: where the usage is.
  static const char* usageHint();

  Runner(RunnerOptions options, std::ostream& out);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The launcher start() calls; defaultAppLauncher() unless set.
  void setLauncher(AppLauncher launcher) { launcher_ = std::move(launcher); }

  // Prepares the home, clock and servers, launches the app and prints the
  // first screen. False with a reason when the home or a server cannot be set
  // up, or when called off the main thread (RunLoop::claimMainThread()).
  bool start(std::string* error = nullptr);
  const LaunchEnvironment& environment() const { return env_; }
  sandbox::Sandbox* sandbox() { return sandbox_.get(); }

  // Carries out one command line; false once the session should end.
  bool execute(const std::string& line);
  // Reads commands until quit or the end of input, echoing each one ("> cmd").
  // Work posted to the main queue runs between commands.
  int run(std::istream& in);
  // The same for an interactive input: a reader thread waits for lines while
  // the main run loop keeps running (server answers and timers arrive). With
  // `prompt`, "> " is shown before each command instead of echoing it.
  int runInteractive(std::istream& in, bool prompt);

  // Prints the screen and renumbers its elements.
  void show();
  // Prints a console text of the app, each line marked "[log] " (any thread).
  void console(const std::string& text);
  // The "error:" lines printed so far.
  size_t errorCount() const { return errors_; }
  void sayGonePopUps();

  // Ends the session as `quit` does, from any thread (a signal watcher):
  // the command in progress stops waiting and no further command runs.
  static void requestStop(int signal);
  static bool stopRequested();
  // Forgets a stop requested earlier (a test starts its next session).
  static void resetStop();
  // The signal given to requestStop (0 when none).
  static int stopSignal();

  // The session's end (the destructor) has one bound for all it waits for:
  // the app's IM client to stop, and the work on the global queues (a photo
  // being saved) to end. It runs to kEndBound after the end began, or
  // kSignalBound after a stop signal, whichever comes first; the process's
  // own end (dispatch::finishGlobalWork) shares it through endDeadline().
  static constexpr std::chrono::seconds kEndBound{10};
  static constexpr std::chrono::seconds kSignalBound{5};
  static std::chrono::steady_clock::time_point endDeadline();
  // For the runner's own tests of that bound: with this environment
  // variable set (to anything), the end puts a task that never ends on the
  // global queues, as if some work the end waits for hung.
  static constexpr const char* kEndlessEndWorkVariable = "ORVANTA_PARENT_TEST_ENDLESS_END_WORK";
  // False when some of that work had not ended by the deadline: the
  // temporary home was then left in place (a worker may still write in it),
  // and the process must end without destroying its statics, through
  // endProcessNow().
  static bool endedInTime();
  // Writes what the embedded servers keep beside a kept home
  // (DIR.im-server.json, DIR.app-api.json) now (any thread: a signal watcher, before the
  // session's end may be cut short). Nothing without a session or a kept home.
  static void saveKeptState();
  // Ends the process at once, without destroying its statics: the temporary
  // home of the session, if still there, is removed once the process has
  // ended, by a child that waits for that, so that no thread of the process
  // can write in it during or after its removal. Any thread.
  [[noreturn]] static void endProcessNow(int status);

 private:
  void say(const std::string& text);
  void error(const std::string& text);
  // What had been started before a command: transfers and other work.
  struct WorkMark {
    uint64_t transfers = 0;
    uint64_t work = 0;
  };
  // The mark a command's print waits from: what is started from now on.
  WorkMark workMark() const;
  // Runs the main loop until the work started since `mark` has ended, within
  // kSettleLimit. `forPrint`: a print follows, which also waits for the work
  // the print before gave up on; without one that work is left to the next.
  void settle(WorkMark mark, bool forPrint = true);
  // settle(), then the main loop turns a while longer for answers hopping
  // through worker queues, and settles again.
  void settleHops(WorkMark mark);
  // Messages the embedded IM server delivers that the app's IM client has
  // not taken in yet (a teacher's text, a `peer` text).
  bool imDeliveriesPending() const;
  // The work a print gave up on (`(still loading…)`): the next print waits
  // for it too, within its own bound, so a slow machine shows what a fast one
  // does, only later; the print after that no longer does, so a stalled
  // server costs the command that met it and one print more.
  struct LeftOver {
    std::vector<uint64_t> transfers;
    std::vector<uint64_t> work;
  };
  LeftOver leftOver_;
  bool tap(const std::string& args);
  bool hold(const std::string& args);
  // The view a finger at a printed element's point lands in (a row's or
  // item's cell as it shows now), or null with an error line when it no
  // longer reaches it (element `number`).
  std::shared_ptr<ui::View> fingerTargetOf(const ScreenElement& e,
                                           const std::shared_ptr<ui::View>& v,
                                           const std::string& number);
  bool type(std::string_view args);
  bool clear(const std::string& args);
  bool pressReturn(const std::string& args);
  bool peer(const std::string& args);
  bool imServer(const std::string& args);
  // A service stand-in's (`kind` "svc") or a page's call (`kind` "page")
  // line; one already printed during the command is counted instead, and so
  // is every new one past kMaxEchoLines of its kind in the command.
  // sayFoldedEchoLines() prints the counts.
  void sayEchoLine(const std::string& kind, const std::string& line);
  void sayFoldedEchoLines();
  bool back();
  bool tab(const std::string& args);
  bool scroll(const std::string& args);
  bool wait(const std::string& args);
  // Lets time pass until `holds` answers true, at most kMaxConditionWait
  // seconds; past that an error line: "after 120 s " + `otherwise`.
  void waitFor(const std::function<bool()>& holds, const std::string& otherwise);
  // Lets `s` seconds pass (the virtual clock, or real time on the main loop).
  void passTime(double s);
  bool push(const std::string& args);
  bool open(const std::string& args);
  bool page(const std::string& args);
  bool pick(const std::string& args);
  bool screen(const std::string& args);
  // The element numbered `number` in the last print, still on screen; else
  // null after an error line (`usage` when no number was given).
  const ScreenElement* lookUp(const std::string& number, std::shared_ptr<ui::View>* view,
                              const std::string& usage);

  RunnerOptions options_;
  std::ostream& out_;
  std::mutex outMu_;
  std::atomic<size_t> errors_{0};
  // The echo lines of one kind printed during the command, and those left out.
  struct EchoFold {
    std::set<std::string> seen;
    size_t repeats = 0;
    size_t beyond = 0;  // new lines past kMaxEchoLines
  };
  std::mutex echoMu_;
  std::map<std::string, EchoFold> echoes_;  // by kind
  AppLauncher launcher_;
  LaunchEnvironment env_;
  LaunchedApp app_;
  ScreenPrinter printer_;
  // HudLog events already looked at by sayGonePopUps().
  size_t hudSeen_ = 0;
  std::unique_ptr<sandbox::Sandbox> sandbox_;
  std::string tempDir_;
  bool started_ = false;
  // Expires with the runner: late app callbacks check it before printing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  bool switchedClock_ = false;
};

}  // namespace runner
