#include "tools/parent/Runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <istream>
#include <ostream>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include <httplib.h>
#include "app/AppConfig.h"
#include "app/FrameLinks.h"
#include "im/client/QXClient.h"
#include "platform/av/ImagePickerController.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/ClockSteps.h"
#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/GlobalWork.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/HTTPCookieStorage.h"
#include "platform/foundation/HttpSession.h"
#include "platform/foundation/JSON.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/Utf16.h"
#include "platform/script/CallEcho.h"
#include "platform/services/CallLog.h"
#include "platform/services/PushClient.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Control.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/HudLog.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/MenuController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/PopoverController.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/SystemEcho.h"
#include "platform/uikit/TabBarController.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Testing.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/TextView.h"
#include "platform/uikit/WebView.h"
#include "platform/uikit/Window.h"
#include "platform/uikit/internal/Quote.h"

#include "tools/parent/OffRoadScreens.h"
#include "tools/sandbox/ImSyncServer.h"
#include "tools/sandbox/Json.h"
#include "tools/sandbox/Sandbox.h"

extern char** environ;

namespace fs = std::filesystem;

namespace runner {

namespace {

constexpr const char* kUsage =
    "usage: orvanta-parent [options]\n"
    "  --home DIR        keep the app's files in DIR (default: a fresh temporary home);\n"
    "                    the embedded servers keep theirs beside it, in DIR.im-server.json,\n"
    "                    DIR.app-api.json and the uploaded avatar's folder DIR.app-api/,\n"
    "                    and the ports they listen on inside it, in\n"
    "                    DIR/Library/orvanta-parent/sandbox-ports.json\n"
    "  --script FILE     read commands from FILE instead of standard input\n"
    "  --api URL         app API base URL       (default: the embedded sandbox)\n"
    "  --web URL         web pages base URL     (default: the embedded sandbox)\n"
    "  --log URL         log server base URL    (default: the embedded sandbox)\n"
    "  --register URL    registration API URL   (default: the embedded sandbox)\n"
    "  --im URL          IM server-list URL     (default: the embedded sandbox's)\n"
    "  --virtual-clock   time moves only with `wait`\n"
    "  --help            this text\n"
    "URLs: https://HOST[:PORT]/..., or http:// on a loopback host (127.0.0.1, ::1, localhost).\n";

constexpr const char* kCommandsBeforeScreens =
    "commands (N: an element's number in the last screen printed):\n"
    "  show                print the screen again\n"
    "  tap N               tap element N (a scroll view: its tap, as on a chat's list)\n"
    "  hold N [S] [outside] hold a finger on element N for S seconds: a control is\n"
    "                      pressed and let go on it (outside: slid off first);\n"
    "                      else its long press (a row: its long-press menu)\n"
    "  type N TEXT         type TEXT into field N, after what it holds (TEXT is all\n"
    "                      after the one blank past N, spaces kept)\n"
    "  clear N             empty field N (select all, delete): then type it anew\n"
    "  return N            press the return key in field N (the chat input sends)\n"
    "  back                go back in the navigation stack in view\n"
    "  tab N               select tab N (counted from 0)\n"
    "  scroll N [D]        drag scroll view N by D points (default: its height;\n"
    "                      a sideways pager: sideways, by its width); it settles\n"
    "                      within its content, as a finger lets go\n"
    "  scroll N top|end    drag it to the top or the end, pulling a refresh control there\n"
    "  wait SECONDS        let time pass (0 to 86400, fractions allowed)\n"
    "  wait until TEXT     let time pass until the screen shows TEXT (at most 120 s)\n"
    "  wait while TEXT     let time pass while the screen shows TEXT (at most 120 s)\n"
    "  wait connected      let time pass until the app's IM client is connected\n"
    "                      (after imserver start; at most 120 s)\n"
    "  push JSON           deliver a remote notification the user taps\n"
    "  open URL            ask the app to open a URL\n"
    "  page TEXT           tap the element of the web page in view showing TEXT (or #id)\n"
    "  peer TEXT           the class teacher says TEXT in the demo class group\n"
    "                      (embedded sandbox only)\n"
    "  imserver stop       stop the embedded IM server: connections drop, sends fail\n"
    "  imserver start      start it again on the same ports\n"
    "  pick FILE           choose FILE (a picture) in the image picker on screen\n"
    "  pick cancel         cancel the image picker on screen\n"
    "  screen NAME [ARGS]  open a screen no road leads to yet:\n";
constexpr const char* kCommandsAfterScreens =
    "  background          send the app to the background\n"
    "  foreground          bring the app back\n"
    "  help                this list\n"
    "  quit                end the session (so do the end of input, Ctrl-C, SIGTERM)\n"
    "exit status: 0 when every command ran; 1 when a command printed an error: line,\n"
    "  or the runner could not start; 2 for bad arguments; 128 + N after signal N\n"
    "  (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP)\n";

// The command list: the screens `screen` opens come from their own list.
const std::string& commands() {
  static const std::string text =
      std::string(kCommandsBeforeScreens) + offRoadScreenHelp() + kCommandsAfterScreens;
  return text;
}

// How long a command may keep the app busy before its screen is printed anyway.
constexpr auto kSettleLimit = std::chrono::seconds(3);
// A transfer counts as pending until its answer has hopped through worker
// queues and run on the main queue (see HttpSession::transfersPendingSince);
// so does work the main thread hands to a worker queue (the IM login, a group
// join, a load of stored profiles) and the IM client's pull of waiting
// messages (dispatch::PendingWork). Answers that hop untracked (a worker's
// own thread) are waited for as quiet: the app counts as settled once it
// stays quiet this long.
constexpr auto kQuietSpell = std::chrono::milliseconds(25);
// How long a held finger gives untracked hops (a recording's start and end).
constexpr auto kHopWait = std::chrono::milliseconds(500);

// A service, system or console line is cut past this many characters.
constexpr size_t kLongLine = 1000;
// A command prints at most this many different lines of one echo kind
// ([svc], [page]); the rest are counted.
constexpr size_t kMaxEchoLines = 1000;
// The longest `wait`: a day.
constexpr double kMaxWaitSeconds = 86400;
// The longest `wait until`, `wait while` and `wait connected` (clock time):
// more than the IM client's three 20 s attempts at a send and its longest
// pause between reconnections.
constexpr double kMaxConditionWait = 120;
// On the virtual clock such a wait moves time in steps this long, and after
// each step the main loop turns for a spell of real time: what a step set
// going on worker threads (a retry, a socket's answer) gets its turn before
// time moves on, however busy the machine.
constexpr double kConditionStep = 0.25;
constexpr auto kConditionSpell = std::chrono::milliseconds(10);
// In real time the condition is looked at this often.
constexpr auto kConditionPoll = std::chrono::milliseconds(50);
// How long `hold N` keeps a finger on a control when no time is given.
constexpr double kDefaultHoldSeconds = 1;
// The farthest one `scroll` drags: some thirty screens of a phone.
constexpr double kMaxScrollDistance = 20000;
// The longest command line read; a longer one is skipped whole.
constexpr size_t kMaxLineBytes = 1 << 20;

// The temporary home of the session in progress ("" when none).
std::mutex gTemporaryMu;
std::string& temporaryHome() {
  static auto* path = new std::string();  // never destroyed: a watcher may read it at exit
  return *path;
}

// Set from any thread (a signal watcher) to end the session as `quit` does.
std::atomic<int> gStopSignal{0};

// The session's end: its deadline and the signal's (steady clock ticks, 0
// when none), and whether what it waited for ended by then.
using SteadyClock = std::chrono::steady_clock;
std::atomic<SteadyClock::rep> gEndDeadline{0};
std::atomic<SteadyClock::rep> gSignalDeadline{0};
std::atomic<bool> gEndedInTime{true};

SteadyClock::time_point fromTicks(SteadyClock::rep ticks) {
  return SteadyClock::time_point(SteadyClock::duration(ticks));
}

std::chrono::milliseconds leftUntil(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

// Lowers `deadline` to `to` (or sets it when unset).
void lowerDeadline(std::atomic<SteadyClock::rep>& deadline, SteadyClock::time_point to) {
  const SteadyClock::rep ticks = to.time_since_epoch().count();
  SteadyClock::rep now = deadline.load();
  while ((now == 0 || ticks < now) && !deadline.compare_exchange_weak(now, ticks)) {
  }
}

// The sandbox of the session in progress, for saveKeptState() from another
// thread; cleared before the sandbox goes.
std::mutex gSandboxMu;
sandbox::Sandbox* gSandbox = nullptr;

// Hands `path` to a child process that removes it once this process has
// ended: the child waits for the end of a pipe whose writing end only this
// process holds. It runs in its own session, so that a signal of the terminal
// does not end it first, and writes nowhere. False when it cannot be started.
bool removeOnceEnded(const std::string& path) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0)
    return false;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, fds[0], 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
    sigaddset(&stops, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  std::string sh = "/bin/sh", c = "-c",
              script = "while read -r _; do :; done; exec rm -rf -- \"$1\"",
              name = "orvanta-parent-cleanup", target = path;
  char* argv[] = {sh.data(), c.data(), script.data(), name.data(), target.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, sh.c_str(), &files, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  ::close(fds[0]);
  if (spawned != 0) {
    ::close(fds[1]);
    return false;
  }
  return true;  // fds[1] stays open until the process ends
}

std::string_view trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos)
    return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// First word and the rest (trimmed), as views into `s`: a long pasted text is
// not copied on its way to the field.
std::pair<std::string_view, std::string_view> splitWord(std::string_view s) {
  const std::string_view t = trim(s);
  const auto sp = t.find_first_of(" \t");
  if (sp == std::string_view::npos)
    return {t, {}};
  return {t.substr(0, sp), trim(t.substr(sp + 1))};
}

bool parseInt(const std::string& s, int64_t* out) {
  if (s.empty())
    return false;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out);
  return ec == std::errc() && p == end;
}

// A decimal number as a person writes it: digits with an optional fraction
// ("2", "0.5", ".5"), a minus sign before it when `negative` is allowed; no
// exponent, hexadecimal, "inf" or "nan".
bool parseDouble(const std::string& s, double* out, bool negative = false) {
  const size_t sign = negative && !s.empty() && s[0] == '-' ? 1 : 0;
  const std::string_view digits = std::string_view(s).substr(sign);
  const size_t dot = digits.find('.');
  const std::string_view whole = digits.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : digits.substr(dot + 1);
  auto allDigits = [](std::string_view t) {
    return t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (whole.empty() && fraction.empty())
    return false;
  if (!allDigits(whole) || !allDigits(fraction))
    return false;
  char* end = nullptr;
  *out = std::strtod(s.c_str(), &end);
  return end == s.c_str() + s.size() && std::isfinite(*out);
}

// Reads one line (without its end) of at most kMaxLineBytes; the rest of a
// longer line is read and dropped, and `tooLong` set. False at the end of
// input with nothing read.
bool readLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  std::streambuf* buf = in.rdbuf();
  if (!buf)
    return false;
  bool any = false;
  for (;;) {
    const int c = buf->sbumpc();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any;
    }
    any = true;
    if (c == '\n') {
      // A line ended by CR LF (a script written on another system) ends at its CR.
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      return true;
    }
    if (line.size() < kMaxLineBytes)
      line += static_cast<char>(c);
    else
      tooLong = true;
  }
}

// The largest file `pick` reads: the biggest picture the image decoder takes
// (8 bytes a pixel, as an uncompressed 16-bit RGBA picture), and a little
// room for its headers.
uintmax_t maxPickedFileBytes() {
  return static_cast<uintmax_t>(ui::Image::maxDecodedPixels()) * 8 + (1u << 20);
}

bool hasOneTapRecognizer(const ui::View& v) {
  for (const auto& g : v.gestureRecognizers())
    if (auto t = std::dynamic_pointer_cast<ui::TapGestureRecognizer>(g);
        t && t->isEnabled() && t->numberOfTapsRequired == 1)
      return true;
  return false;
}

std::string tooLongLine() {
  return "the line is longer than " + std::to_string(kMaxLineBytes) + " bytes; it was skipped";
}

// Waits until the server answers a request: its accept loop is then running,
// so stopping it later cannot miss the loop and hang. The probe is taken out of
// the server's request log. The wait is bounded by real time, not by tries:
// a refused connect fails at once, and on a loaded machine (or under a
// sanitizer) the server's thread may take seconds to serve its first request.
bool awaitServing(sandbox::SandboxServer& server) {
  httplib::Client client(server.host(), server.port());
  client.set_connection_timeout(std::chrono::seconds(2));
  client.set_read_timeout(std::chrono::seconds(2));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool answered = false;
  while (!(answered = static_cast<bool>(client.Get("/"))) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  server.log().clear();
  return answered;
}

// The image picker the user sees: the newest one in a popover, else the
// last one in the chain of screens presented from the key window's root.
std::shared_ptr<av::ImagePickerController> visiblePicker() {
  auto popovers = ui::PopoverController::visiblePopovers();
  for (auto it = popovers.rbegin(); it != popovers.rend(); ++it)
    if (auto p =
            std::dynamic_pointer_cast<av::ImagePickerController>((*it)->contentViewController()))
      return p;
  std::shared_ptr<av::ImagePickerController> found;
  auto w = ui::Application::shared().keyWindow();
  auto vc = w ? w->rootViewController() : nullptr;
  for (int depth = 0; vc && depth < 64; ++depth) {
    if (auto p = std::dynamic_pointer_cast<av::ImagePickerController>(vc))
      found = p;
    vc = vc->presentedViewController();
  }
  return found;
}

// A port text: digits, 1..65535.
bool validPort(const std::string& port) {
  int64_t n = 0;
  return port.find_first_not_of("0123456789") == std::string::npos && parseInt(port, &n) &&
         n >= 1 && n <= 65535;
}

// Checks a server base URL given by flag: scheme, host and port. Empty when
// fine, else what is wrong.
std::string checkBaseUrl(const std::string& url) {
  const auto sep = url.find("://");
  std::string scheme = sep == std::string::npos ? "" : url.substr(0, sep);
  for (auto& c : scheme)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https")
    return "the URL must start with https:// (or http:// for a loopback host)";
  const std::string rest = url.substr(sep + 3);
  const std::string authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string::npos ||
      url.find_first_of(" \t\r\n?#") != std::string::npos)
    return "the URL must be a plain base (no user, spaces, query or fragment)";
  std::string host = authority;
  std::string port;
  bool hasPort = false;
  if (!host.empty() && host[0] == '[') {
    const auto close = host.find(']');
    if (close == std::string::npos)
      return "the URL's IPv6 host lacks its closing ]";
    const std::string after = host.substr(close + 1);
    host = host.substr(1, close - 1);
    if (!after.empty() && after[0] != ':')
      return "the URL's host is followed by something other than :PORT";
    hasPort = !after.empty();
    port = hasPort ? after.substr(1) : "";
  } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    hasPort = true;
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.empty())
    return "the URL has no host";
  if (hasPort && !validPort(port))
    return "the URL's port must be a number from 1 to 65535";
  // The app's own rule: plain http only for a loopback host.
  if (!AppConfig::acceptableBase(url))
    return "plain http is accepted only for a loopback host (127.0.0.1, ::1, localhost); use https";
  return {};
}

// Where a kept home records the ports its embedded servers had, so that the
// next start asks for them again: what the app stored of their addresses
// (the chat's attachments, the pages' links) still leads there, as it would
// to real servers. The runner's own file in the home's Library.
constexpr const char* kKeptPortsFile = "Library/orvanta-parent/sandbox-ports.json";

struct KeptPort {
  const char* key;
  int sandbox::SandboxConfig::*port;
};
constexpr KeptPort kKeptPorts[] = {
    {"app_api", &sandbox::SandboxConfig::appApiPort},
    {"registration_api", &sandbox::SandboxConfig::registrationPort},
    {"log", &sandbox::SandboxConfig::logPort},
    {"web", &sandbox::SandboxConfig::webPort},
    {"im_rest", &sandbox::SandboxConfig::imRestPort},
    {"im_sync", &sandbox::SandboxConfig::imPort},
};

// Puts the ports recorded in `file` into `config`, where it asks for none
// (a port given by the environment stays). A missing file records none; one
// that cannot be read is said in `note` and taken as none.
void askForKeptPorts(const std::string& file, sandbox::SandboxConfig& config, std::string* note) {
  std::error_code ec;
  if (!fs::exists(file, ec))
    return;
  rapidjson::Document doc;
  std::string why;
  if (!sandbox::json::parseFile(file, doc, &why) || !doc.IsObject()) {
    *note = "the embedded servers' ports of the last start could not be read from " + file +
            ": free ports taken\n";
    return;
  }
  for (const KeptPort& kept : kKeptPorts) {
    const auto m = doc.FindMember(kept.key);
    if (m == doc.MemberEnd() || !m->value.IsInt() || m->value.GetInt() < 1 ||
        m->value.GetInt() > 65535 || config.*kept.port != 0)
      continue;
    config.*kept.port = m->value.GetInt();
  }
}

// Records the ports the embedded servers listen on in `file`, whole or not
// at all. False with a reason when it cannot be written.
bool keepPorts(const std::string& file, sandbox::Sandbox& box, std::string* why) {
  sandbox::SandboxConfig now;
  now.appApiPort = box.appApi().port();
  now.registrationPort = box.registrationApi().port();
  now.logPort = box.logServer().port();
  now.webPort = box.web().port();
  now.imRestPort = box.imRest().port();
  now.imPort = box.imSync().port();
  std::string text = "{";
  for (const KeptPort& kept : kKeptPorts)
    text += std::string(text.size() > 1 ? "," : "") + "\"" + kept.key +
            "\":" + std::to_string(now.*kept.port);
  text += "}\n";
  std::error_code ec;
  if (!ns::FileManager::createDirectory(fs::path(file).parent_path().string(), true, 0700, &ec) ||
      !ns::FileManager::writeAtomically(file, text, 0600, &ec)) {
    *why = "cannot record the embedded servers' ports in " + file + ": " + ec.message();
    return false;
  }
  return true;
}

std::string withSlash(std::string url) {
  if (!url.empty() && url.back() != '/')
    url += '/';
  return url;
}

}  // namespace

const char* Runner::usage() {
  static const std::string text = std::string(kUsage) + commands();
  return text.c_str();
}

const char* Runner::usageHint() {
  return "run with --help for the usage\n";
}

bool Runner::parseArgs(int argc, const char* const* argv, RunnerOptions* o, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error)
      *error = why;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasValue = true;
    }
    if (arg == "--help" || arg == "-h") {
      o->help = true;
      continue;
    }
    if (arg == "--virtual-clock") {
      if (hasValue)
        return fail("--virtual-clock takes no value");
      o->virtualClock = true;
      continue;
    }
    std::string* target = nullptr;
    if (arg == "--home")
      target = &o->home;
    else if (arg == "--script")
      target = &o->script;
    else if (arg == "--api")
      target = &o->api;
    else if (arg == "--web")
      target = &o->web;
    else if (arg == "--log")
      target = &o->log;
    else if (arg == "--register")
      target = &o->registration;
    else if (arg == "--im")
      target = &o->im;
    else
      return fail("unknown option " + arg);
    if (!hasValue) {
      if (i + 1 >= argc)
        return fail(arg + " needs a value");
      value = argv[++i];
    }
    if (value.empty())
      return fail(arg + " needs a value");
    std::string wrong;
    if (target != &o->home && target != &o->script)
      wrong = checkBaseUrl(value);
    if (!wrong.empty())
      return fail(arg + " " + value + ": " + wrong);
    *target = value;
  }
  return true;
}

Runner::Runner(RunnerOptions options, std::ostream& out)
    : options_(std::move(options)), out_(out), launcher_(defaultAppLauncher()) {}

Runner::~Runner() {
  if (!started_)
    return;
  // One deadline for all the end waits for; a stop signal shortens it.
  SteadyClock::time_point deadline = SteadyClock::now() + kEndBound;
  if (const SteadyClock::rep signal = gSignalDeadline.load(); signal != 0)
    deadline = std::min(deadline, fromTicks(signal));
  gEndDeadline.store(deadline.time_since_epoch().count());
  if (std::getenv(kEndlessEndWorkVariable) != nullptr) {
    dispatch::Queue::global().async([] {
      for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
    });
  }
  // What the servers keep beside a kept home is written before anything is
  // waited for, and again as they stop.
  saveKeptState();
  // What the app keeps in user defaults is written before the home can go.
  ns::UserDefaults::standard()->synchronize();
  // The session's print ended with "bye": what the app says as it goes (its
  // screens' logs as they are released) is said nowhere, neither after it
  // nor on standard error, which is the runner's own.
  svc::setEcho(false);
  svc::CallLog::setEchoSink({});
  ui::setSystemEcho(nullptr);
  js::setCallEcho(nullptr);
  const auto sayNothing = [](const std::string&) {};
  js::setScriptLog(sayNothing);
  FrameLinks::setConsole(sayNothing);
  app_ = {};
  // The app's screens go with it, so none of them (nor a page's script
  // context) outlives the session: the windows that show them and what lies
  // over them (alerts, pop-overs, HUDs, the keyboard), and the main queue's
  // work, which nothing runs any more (a screen's delayed call keeps its
  // screen alive until it has run).
  ui::testing::reset();
  dispatch::RunLoop::main().discardPending();
  // Downloads end with the app: each one under way is cancelled now, its
  // partial file removed, rather than waited for.
  const bool downloadsEnded = ns::HttpSession::cancelDownloads(leftUntil(deadline));
  // So do the app's other transfers, seen or not: work the end waits for (a
  // task on a global queue in a synchronous request) is not held to their
  // time-outs, nor is the end to an upload no screen shows (a log server
  // that never answers). One that the work still ending starts from here on
  // is cancelled as it starts.
  ns::HttpSession::cancelTransfers();
  // The app's end: its IM client stops with its threads, and the work left
  // on the global queues (a photo being saved) ends, before the servers and
  // the home go.
  const bool clientStopped = QXClient::sharedClient().shutdown(deadline);
  bool workEnded = dispatch::waitForGlobalWork(leftUntil(deadline));
  // What the ending work queued for the main queue will not run either; what
  // the dropped tasks' destructors hand to the global queues ends, as the
  // rest did, before the home can go.
  dispatch::RunLoop::main().discardPending();
  workEnded = dispatch::waitForGlobalWork(leftUntil(deadline)) && workEnded;
  gEndedInTime.store(downloadsEnded && clientStopped && workEnded);
  if (!clientStopped)
    std::fprintf(stderr, "orvanta-parent: the app's IM client did not stop in time\n");
  js::setScriptLog(nullptr);
  FrameLinks::setConsole(nullptr);
  {
    std::lock_guard<std::mutex> lk(gSandboxMu);
    gSandbox = nullptr;
  }
  if (sandbox_)
    sandbox_->stop();
  AppConfig::reset();
  if (switchedClock_)
    dispatch::Clock::useReal();
  // A worker still running may write in the home: it stays until the
  // process has ended (endProcessNow()).
  if (!tempDir_.empty() && gEndedInTime.load()) {
    std::lock_guard<std::mutex> lk(gTemporaryMu);
    std::error_code ec;
    fs::remove_all(tempDir_, ec);
    temporaryHome().clear();
  }
}

std::chrono::steady_clock::time_point Runner::endDeadline() {
  if (const SteadyClock::rep ticks = gEndDeadline.load(); ticks != 0)
    return fromTicks(ticks);
  return SteadyClock::now() + kEndBound;
}

bool Runner::endedInTime() {
  return gEndedInTime.load();
}

void Runner::saveKeptState() {
  std::lock_guard<std::mutex> lk(gSandboxMu);
  std::string why;
  if (gSandbox && !gSandbox->saveState(&why))
    std::fprintf(stderr, "orvanta-parent: %s\n", why.c_str());
}

void Runner::endProcessNow(int status) {
  // Held to the end: the session's own end removes the home no more.
  gTemporaryMu.lock();
  if (!temporaryHome().empty() && !removeOnceEnded(temporaryHome()))
    std::fprintf(stderr, "orvanta-parent: the temporary home %s is left in place\n",
                 temporaryHome().c_str());
  std::fflush(stderr);
  std::_Exit(status);
}

void Runner::say(const std::string& text) {
  const std::string shown = printable(text);
  std::lock_guard<std::mutex> lk(outMu_);
  out_ << shown << std::flush;
}

void Runner::error(const std::string& text) {
  ++errors_;
  say("error: " + text + "\n");
}

bool Runner::start(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error)
      *error = why;
    return false;
  };
  if (started_)
    return true;
  // The app runs on the program's main thread (main() claims it): started
  // elsewhere, its screens and its work would be split across two threads.
  if (!dispatch::RunLoop::main().isMainThread())
    return fail("the runner must start on the main thread");

  // The app home: kept in --home, else a fresh one with its own keychain file
  // so that nothing of an earlier session leaks in. The keychain follows each
  // session's home: a kept home's is where the app keeps it by default
  // ($ORVANTA_KEYCHAIN, else beside the home), not the file of an earlier
  // session of this process, whose temporary folder has gone.
  std::error_code ec;
  if (options_.home.empty()) {
    std::string tmpl = (fs::temp_directory_path(ec) / "orvanta-parent-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
      return fail("cannot create a temporary home under " + fs::temp_directory_path(ec).string());
    tempDir_ = tmpl;
    {
      std::lock_guard<std::mutex> lk(gTemporaryMu);
      temporaryHome() = tempDir_;
    }
    env_.home = tempDir_ + "/home";
    ns::AppHome::setKeychainPath(tempDir_ + "/keychain");
  } else {
    env_.home = fs::absolute(options_.home, ec).lexically_normal().string();
    if (!env_.home.empty() && env_.home.size() > 1 && env_.home.back() == '/')
      env_.home.pop_back();
    // The folder is made, not the folders above it: those hold the home's
    // keychain and the embedded servers' files beside it, and a mistyped
    // path is said rather than made.
    const fs::path above = fs::path(env_.home).parent_path();
    if (!fs::is_directory(above, ec))
      return fail("cannot use " + env_.home + " as the app home: the folder above it, " +
                  above.string() + (fs::exists(above, ec) ? ", is no folder" : ", does not exist"));
    ns::AppHome::setKeychainPath("");
  }
  // The home is private to the app, like every folder it makes.
  ns::FileManager::createDirectory(env_.home, true, 0700);
  if (!fs::is_directory(env_.home, ec))
    return fail("cannot use " + env_.home + " as the app home: " +
                (fs::exists(env_.home, ec) ? "it is not a folder" : "it cannot be made"));
  ns::AppHome::setRoot(env_.home);
  // The process's cookie jar belongs to the app of this home: the app restores
  // its saved session cookies itself when it starts.
  ns::HTTPCookieStorage::shared().deleteAllCookies();
  started_ = true;  // from here on the destructor undoes what was set up
  gEndDeadline.store(0);
  gEndedInTime.store(true);
  // An earlier session's end in this process stopped transfers and
  // downloads for good; this app sends its own again.
  ns::HttpSession::allowDownloads();
  ns::HttpSession::allowTransfers();

  if (options_.virtualClock && !dispatch::Clock::isVirtual()) {
    dispatch::Clock::useVirtual();
    switchedClock_ = true;
  }
  env_.virtualClock = dispatch::Clock::isVirtual();

  // The embedded sandbox serves whatever no URL was given for.
  const bool needSandbox = options_.api.empty() || options_.web.empty() || options_.log.empty() ||
                           options_.registration.empty() || options_.im.empty();
  std::string why;
  std::string portsNote;  // said after the addresses
  if (needSandbox) {
    sandbox::SandboxConfig config = sandbox::SandboxConfig::fromEnvironment();
    // A kept home keeps the servers' side beside it (as its keychain is):
    // the demo messages its client took are not delivered again next time,
    // and the children, call names and avatar the app set stay set.
    // Its servers ask for the ports they had at its last start, and take
    // free ones where those are held by others now.
    const std::string portsFile = env_.home + "/" + kKeptPortsFile;
    if (tempDir_.empty()) {
      config.stateFile = env_.home + ".im-server.json";
      config.appStateFile = env_.home + ".app-api.json";
      askForKeptPorts(portsFile, config, &portsNote);
      config.freePortWhenTaken = true;
    }
    sandbox_ = std::make_unique<sandbox::Sandbox>(config);
    if (!sandbox_->start(&why))
      return fail("cannot start the sandbox: " + why);
    if (!sandbox_->movedPorts().empty()) {
      portsNote += "ports of the last start are held by other programs, free ones taken:";
      for (const auto& moved : sandbox_->movedPorts())
        portsNote += std::string(portsNote.back() == ':' ? " " : ", ") + moved.server + " " +
                     std::to_string(moved.asked) + " -> " + std::to_string(moved.taken);
      portsNote += " (what the app kept of their old addresses may not open)\n";
    }
    if (tempDir_.empty() && !keepPorts(portsFile, *sandbox_, &why))
      portsNote += why + "\n";
    {
      std::lock_guard<std::mutex> lk(gSandboxMu);
      gSandbox = sandbox_.get();
    }
    for (sandbox::SandboxServer* server :
         {static_cast<sandbox::SandboxServer*>(&sandbox_->appApi()),
          static_cast<sandbox::SandboxServer*>(&sandbox_->registrationApi()),
          static_cast<sandbox::SandboxServer*>(&sandbox_->logServer()),
          static_cast<sandbox::SandboxServer*>(&sandbox_->web()),
          static_cast<sandbox::SandboxServer*>(&sandbox_->imRest())}) {
      if (!awaitServing(*server))
        return fail("the sandbox server at " + server->baseUrl() + " does not answer");
    }
  }
  env_.imAddress = options_.im.empty() ? sandbox_->imRest().serverListUrl() : options_.im;
  env_.embeddedSandbox = needSandbox;
  env_.apiBase = withSlash(options_.api.empty() ? sandbox_->appApi().baseUrl() : options_.api);
  env_.webBase = withSlash(options_.web.empty() ? sandbox_->web().baseUrl() : options_.web);
  env_.logBase = withSlash(options_.log.empty() ? sandbox_->logServer().baseUrl() : options_.log);
  env_.registrationBase =
      withSlash(options_.registration.empty() ? sandbox_->registrationApi().baseUrl()
                                              : options_.registration);
  if (!AppConfig::setApiBase(env_.apiBase))
    return fail("app API URL " + env_.apiBase + " is neither https nor loopback http");
  if (!AppConfig::setLogServerRoot(env_.logBase))
    return fail("log server URL " + env_.logBase + " is neither https nor loopback http");
  if (!AppConfig::setRegistrationBases(env_.registrationBase, env_.webBase))
    return fail("registration URL " + env_.registrationBase +
                " is neither https nor loopback http");
  // Requests to the embedded app API are signed with its salt; for other
  // servers the salt comes from the environment as usual.
  if (options_.api.empty())
    AppConfig::setSigningSalt(sandbox_->config().salt);

  // The outside-service stand-ins say what they would have done, and the
  // system what the app asked of it; the app's console lines come apart from
  // the screen. Long texts are cut as on the screen.
  svc::CallLog::setEchoSink([this](const std::string& line) { sayEchoLine("svc", line); });
  svc::setEcho(true);
  js::setCallEcho([this](const std::string& line) { sayEchoLine("page", line); });
  ui::setSystemEcho([this](const std::string& line) {
    say("[system] " + cutLongLine(cutLongTexts(line), kLongLine) + "\n");
  });
  FrameLinks::setConsole([this](const std::string& text) { console(text); });
  // A page's script stopped past its time limit says so among them.
  js::setScriptLog([this](const std::string& line) { console(line); });

  say("orvanta-parent\n  app API:      " + env_.apiBase + "\n  web:          " + env_.webBase +
      "\n  log server:   " + env_.logBase + "\n  registration: " + env_.registrationBase +
      "\n  IM servers:   " + env_.imAddress +
      "\n  home:         " + env_.home + (tempDir_.empty() ? "" : " (temporary)") +
      "\n  clock:        " + (env_.virtualClock ? "virtual" : "real") + "\n" + portsNote);

  const WorkMark mark = workMark();
  app_ = launcher_ ? launcher_(env_) : LaunchedApp{};
  settle(mark);
  sayFoldedEchoLines();
  show();
  return true;
}

Runner::WorkMark Runner::workMark() const {
  return {ns::HttpSession::transferMark(), dispatch::PendingWork::mark()};
}

void Runner::settle(WorkMark mark, bool forPrint) {
  auto& loop = dispatch::RunLoop::main();
  const auto limit = std::chrono::steady_clock::now() + kSettleLimit;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(limit -
                                                                 std::chrono::steady_clock::now());
  };
  // What the previous print gave up on is waited for by this print alone.
  const LeftOver before = forPrint ? std::exchange(leftOver_, {}) : LeftOver{};
  auto leftOpen = [&] {
    return ns::HttpSession::anyTransferOpen(before.transfers) ||
           dispatch::PendingWork::anyOpen(before.work);
  };
  // Transfers and other work (a capture, a clip, a chat message's send) the
  // command started, and messages the embedded IM server is delivering.
  auto busy = [&] {
    return ns::HttpSession::transfersPendingSince(mark.transfers) ||
           dispatch::PendingWork::pendingSince(mark.work) || imDeliveriesPending() || leftOpen();
  };
  for (;;) {
    loop.drain();
    if (stopRequested())
      return;
    // Nothing was started: what is due has run, but for an answer that hops
    // through a worker queue (the microphone permission): one quiet spell
    // lets it arrive. A delivery that sets out meanwhile is waited for.
    if (ns::HttpSession::transferMark() == mark.transfers &&
        dispatch::PendingWork::mark() == mark.work && !imDeliveriesPending() && !leftOpen()) {
      const size_t queued = loop.pendingCount();
      bool messages = false;
      if (loop.runUntil(
              [&] {
                messages = imDeliveriesPending();
                return loop.pendingCount() != queued || messages || stopRequested();
              },
              kQuietSpell))
        loop.drain();
      if (!messages)
        return;
    }
    if (busy()) {
      if (left().count() <= 0) {
        say("(still loading…)\n");
        // The next command's print waits for what this command started and
        // is still open (not for what it took over from the print before);
        // a command without a print hands on what it took over too.
        LeftOver open{ns::HttpSession::transfersOpenSince(mark.transfers),
                      dispatch::PendingWork::openSince(mark.work)};
        if (!forPrint) {
          open.transfers.insert(open.transfers.end(), leftOver_.transfers.begin(),
                                leftOver_.transfers.end());
          open.work.insert(open.work.end(), leftOver_.work.begin(), leftOver_.work.end());
        }
        leftOver_ = std::move(open);
        return;
      }
      loop.runUntil([&] { return !busy() || stopRequested(); },
                    std::min(left(), std::chrono::milliseconds(100)));
      continue;
    }
    // The work is done, but an untracked answer may still be on its way
    // through a worker queue: quiet must last a moment (nothing new posted
    // or scheduled).
    const size_t queued = loop.pendingCount();
    const bool stirred =
        loop.runUntil([&] { return loop.pendingCount() != queued || busy(); }, kQuietSpell);
    // Out of time with work open again: said and left to the next print above.
    if (!stirred || (left().count() <= 0 && !busy()))
      return;
  }
}

void Runner::settleHops(WorkMark mark) {
  settle(mark);
  // Work the main queue hands to a worker queue (a recording's start and
  // end) is tracked by nothing: the main loop keeps turning a while for it.
  dispatch::RunLoop::main().runUntil([] { return stopRequested(); }, kHopWait);
  settle(mark);
}

bool Runner::imDeliveriesPending() const {
  return sandbox_ && options_.im.empty() && sandbox_->imSync().deliveriesPending();
}

void Runner::requestStop(int signal) {
  if (signal != 0) {
    const SteadyClock::time_point by = SteadyClock::now() + kSignalBound;
    lowerDeadline(gSignalDeadline, by);
    if (gEndDeadline.load() != 0)
      lowerDeadline(gEndDeadline, by);
  }
  gStopSignal.store(signal == 0 ? -1 : signal);
  dispatch::RunLoop::main().post([] {});  // wakes the main loop
}

void Runner::resetStop() {
  gStopSignal.store(0);
  gSignalDeadline.store(0);
}

bool Runner::stopRequested() {
  return gStopSignal.load() != 0;
}

int Runner::stopSignal() {
  return std::max(gStopSignal.load(), 0);
}

void Runner::show() {
  sayGonePopUps();
  say("--- screen ---\n" + printer_.print() + "---\n");
}

// A message that came and went since the last print (an error pop-up after a
// time-out inside a long `wait`, a toast) is what the user saw too: one line
// each, before the screen.
void Runner::sayGonePopUps() {
  const std::vector<ui::HudEvent> events = ui::HudLog::events();
  if (hudSeen_ > events.size())
    hudSeen_ = 0;  // the log was cleared
  for (size_t i = hudSeen_; i < events.size(); ++i) {
    const ui::HudEvent& e = events[i];
    // A progress overlay's steps, one line for a run of them: the overlay
    // may be gone before the screen prints (a download that completed).
    if (e.hud == "overlay") {
      std::string steps;
      for (; i < events.size() && events[i].hud == "overlay" && events[i].view == e.view; ++i)
        steps += " " + events[i].detail;
      --i;
      say("[progress] " + ui::internal::quote(e.text) + steps + "\n");
      continue;
    }
    const bool message = e.hud == "status" && (e.action == "success" || e.action == "error" ||
                                               e.action == "info" || e.action == "image");
    const bool toast = e.hud == "progress" && e.action == "show" && e.mode == "text";
    if (!message && !toast)
      continue;
    // Gone: a later event of the same pop-up replaced or hid it.
    bool gone = false;
    for (size_t j = i + 1; j < events.size() && !gone; ++j)
      gone = events[j].hud == e.hud && (toast ? events[j].action == "hide" && events[j].view == e.view
                                              : true);
    if (!gone)
      continue;
    std::string text = e.text;
    if (!e.detail.empty())
      text += text.empty() ? e.detail : " " + e.detail;
    say(std::string(toast ? "[toast] " : "[pop-up] " + e.action + " ") + ui::internal::quote(text) +
        " (shown, gone)\n");
  }
  hudSeen_ = events.size();
}

bool Runner::execute(const std::string& line) {
  const auto [commandView, argsView] = splitWord(line);
  const std::string command(commandView);
  const std::string args(argsView);
  if (command.empty() || command[0] == '#')
    return true;
  // `type` takes its text as written: what follows the command word and the
  // blanks after it, to the end of the line.
  const std::string_view untrimmed = [&] {
    std::string_view rest(line);
    rest.remove_prefix(static_cast<size_t>(commandView.data() - line.data()) + commandView.size());
    const auto start = rest.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view() : rest.substr(start);
  }();
  const WorkMark mark = workMark();
  {
    std::lock_guard<std::mutex> lk(echoMu_);
    echoes_.clear();
  }
  bool changed = false;
  // Commands that take nothing after them refuse what they do not expect.
  static const std::set<std::string> kBare = {"quit",  "exit",       "help",      "show",
                                              "back", "background", "foreground"};
  if (kBare.count(command) && !args.empty()) {
    error(command + " takes nothing after it (\"" + args + "\" was not expected)");
    return !stopRequested();
  }
  if (command == "quit" || command == "exit") {
    return false;
  } else if (command == "help") {
    say(commands());
  } else if (command == "show") {
    // Printed below, once the work the last print gave up on has come (or
    // its bound has passed), so that nothing is waited for after the print.
    changed = true;
  } else if (command == "imserver") {
    changed = imServer(args);
  } else if (command == "tap") {
    changed = tap(args);
  } else if (command == "hold") {
    changed = hold(args);
  } else if (command == "type") {
    changed = type(untrimmed);
  } else if (command == "clear") {
    changed = clear(args);
  } else if (command == "return") {
    changed = pressReturn(args);
  } else if (command == "peer") {
    changed = peer(args);
  } else if (command == "back") {
    changed = back();
  } else if (command == "tab") {
    changed = tab(args);
  } else if (command == "scroll") {
    changed = scroll(args);
  } else if (command == "wait") {
    changed = wait(args);
  } else if (command == "push") {
    changed = push(args);
  } else if (command == "open") {
    changed = open(args);
  } else if (command == "page") {
    changed = page(args);
  } else if (command == "pick") {
    changed = pick(args);
  } else if (command == "screen") {
    changed = screen(args);
  } else if (command == "background" || command == "foreground") {
    auto& app = ui::Application::shared();
    if (command == "background") {
      app.resignActive();
      app.enterBackground();
    } else {
      app.enterForeground();
      app.becomeActive();
    }
    say(command == "background" ? "app is in the background\n" : "app is active\n");
    changed = true;
  } else {
    error("unknown command \"" + command + "\" (help lists the commands)");
  }
  // What the command set going may finish (within a bound) before the screen
  // is printed, so its service lines come first and the screen is current.
  // A command that prints no screen leaves the work the last print gave up
  // on to the next print: the next line is read as soon as it has ended.
  settle(mark, changed);
  sayFoldedEchoLines();
  if (changed)
    show();
  return !stopRequested();
}

void Runner::sayEchoLine(const std::string& kind, const std::string& line) {
  {
    std::lock_guard<std::mutex> lk(echoMu_);
    // A call made again with the same arguments during the same command (a
    // list's cells setting the same pictures on every layout, a page's script
    // calling in a loop) is counted, not printed again; so is every new one
    // once a command has printed kMaxEchoLines of the kind.
    EchoFold& fold = echoes_[kind];
    if (fold.seen.count(line)) {
      ++fold.repeats;
      return;
    }
    if (fold.seen.size() >= kMaxEchoLines) {
      ++fold.beyond;
      return;
    }
    fold.seen.insert(line);
  }
  say("[" + kind + "] " + cutLongLine(cutLongTexts(line), kLongLine) + "\n");
}

void Runner::sayFoldedEchoLines() {
  std::map<std::string, EchoFold> folds;
  {
    std::lock_guard<std::mutex> lk(echoMu_);
    for (auto& [kind, fold] : echoes_) {
      folds[kind].repeats = std::exchange(fold.repeats, 0);
      folds[kind].beyond = std::exchange(fold.beyond, 0);
    }
  }
  for (const auto& [kind, fold] : folds) {
    if (fold.repeats > 0)
      say("[" + kind + "] (" + std::to_string(fold.repeats) +
          (fold.repeats == 1 ? " repeat" : " repeats") + " of the calls above left out)\n");
    if (fold.beyond > 0)
      say("[" + kind + "] (" + std::to_string(fold.beyond) + " more different " +
          (fold.beyond == 1 ? "call" : "calls") + " left out: a command prints at most " +
          std::to_string(kMaxEchoLines) + ")\n");
  }
}

void Runner::console(const std::string& text) {
  // Each line of a console text is marked, so none passes for the screen's.
  std::string shown;
  for (size_t from = 0; from <= text.size();) {
    const size_t nl = std::min(text.find('\n', from), text.size());
    shown += "[log] " + cutLongLine(cutLongTexts(text.substr(from, nl - from)), kLongLine) + "\n";
    from = nl + 1;
  }
  say(shown);
}

bool Runner::imServer(const std::string& args) {
  if (args != "stop" && args != "start") {
    error("usage: imserver stop | imserver start");
    return false;
  }
  if (!sandbox_ || !options_.im.empty()) {
    error("imserver needs the embedded sandbox's IM server (no --im)");
    return false;
  }
  auto& sync = sandbox_->imSync();
  if (args == "stop") {
    if (!sandbox_->imRunning()) {
      error("the IM server is stopped already");
      return false;
    }
    std::string why;
    const bool kept = sandbox_->stopIm(&why);
    say("the IM server is stopped: its connections dropped, nothing reaches it\n");
    if (!kept)
      error(why);
    return true;
  }
  if (sandbox_->imRunning()) {
    error("the IM server is running already");
    return false;
  }
  std::string why;
  if (!sandbox_->startIm(&why)) {
    error("the IM server cannot start again: " + why);
    return false;
  }
  say("the IM server is running again at " + sync.host() + ":" + std::to_string(sync.port()) +
      " (REST " + sandbox_->imRest().baseUrl() + ")\n");
  return true;
}

const ScreenElement* Runner::lookUp(const std::string& number, std::shared_ptr<ui::View>* view,
                                    const std::string& usage) {
  // No number at all: the command was typed bare, and its usage says more
  // than a complaint about an empty number.
  if (number.empty()) {
    error(usage);
    return nullptr;
  }
  int64_t n = 0;
  if (!parseInt(number, &n)) {
    error("\"" + number + "\" is not an element number");
    return nullptr;
  }
  const ScreenElement* e = printer_.element(n);
  if (!e) {
    error("no element #" + number + " on the last screen printed");
    return nullptr;
  }
  *view = e->view.lock();
  // A row or item is its list's place: the cell printed may have been
  // reused or replaced since while the list still shows the row.
  const bool listed = e->kind == ScreenElement::Kind::Row || e->kind == ScreenElement::Kind::Item;
  const std::shared_ptr<ui::View> place = listed ? e->container.lock() : *view;
  if (!*view || !place || !ScreenPrinter::shows(*place)) {
    error("element #" + number + " has gone from the screen (show prints it again)");
    return nullptr;
  }
  return e;
}

bool Runner::tap(const std::string& args) {
  std::shared_ptr<ui::View> v;
  const ScreenElement* e =
      lookUp(args, &v, "usage: tap N (N: an element's number in the last screen printed)");
  if (!e)
    return false;
  using K = ScreenElement::Kind;
  const bool byFinger = e->kind != K::Tab && e->kind != K::AlertButton && e->kind != K::MenuItem;
  // A finger lands where the print numbered the element; the element must
  // still be there (a screen changes between prints).
  std::shared_ptr<ui::View> target = byFinger ? fingerTargetOf(*e, v, args) : v;
  if (!target)
    return false;
  bool ok = false;
  switch (e->kind) {
    case K::Control:
    case K::Gesture:
    case K::Row:
    case K::Item:
      ok = ui::testing::tapAt(target, e->at);
      break;
    case K::TextField:
    case K::TextView:
      // A tap on a text input starts editing, as far as its delegate allows.
      ok = std::dynamic_pointer_cast<ui::TextView>(v) || ui::testing::tapAt(v, e->at);
      if (ok && !v->isFirstResponder())
        v->becomeFirstResponder();
      break;
    case K::Tab:
      ok = ui::testing::tapTab(e->tabs.lock(), e->index);
      break;
    case K::AlertButton: {
      auto alerts = ui::testing::visibleAlerts();
      if (alerts.empty() || alerts.back() != v) {
        error("the alert of element #" + args + " is no longer the newest");
        return false;
      }
      ok = ui::testing::clickAlertButton(e->index);
      break;
    }
    case K::MenuItem:
      ok = ui::MenuController::shared().performMenuItem(static_cast<size_t>(e->index));
      break;
    case K::Touch:
      // The view's own touch handling: a finger down and up where it shows.
      ui::testing::touchAt(v, ui::testing::TouchPhase::Began, e->at);
      ui::testing::touchAt(v, ui::testing::TouchPhase::Ended, e->at);
      ok = true;
      break;
    case K::Scroll: {
      // A tap on a scroll view reaches its tap recognisers (the chat's list
      // puts the keyboard away) or its own touch handling (a list's own
      // selection of rows aside).
      const bool list = std::dynamic_pointer_cast<ui::TableView>(v) ||
                        std::dynamic_pointer_cast<ui::CollectionView>(v);
      if (!hasOneTapRecognizer(*v) && (list || !v->handlesTouches())) {
        error("element #" + args + " is a scroll view that takes no tap (use scroll " + args + ")");
        return false;
      }
      ok = ui::testing::tapAt(v, e->at);
      break;
    }
  }
  if (!ok) {
    error("element #" + args + " did not take the tap (disabled or not interactive)");
    // A refused tap can still have changed something (a delegate said no).
    return true;
  }
  return true;
}

std::shared_ptr<ui::View> Runner::fingerTargetOf(const ScreenElement& e,
                                                 const std::shared_ptr<ui::View>& v,
                                                 const std::string& number) {
  std::shared_ptr<ui::View> target = v;
  // A row or item: the cell that shows it now (cells are reused).
  if (e.kind == ScreenElement::Kind::Row) {
    auto table = std::dynamic_pointer_cast<ui::TableView>(e.container.lock());
    target = table ? table->cellForRowAtIndexPath(e.indexPath) : nullptr;
  } else if (e.kind == ScreenElement::Kind::Item) {
    auto collection = std::dynamic_pointer_cast<ui::CollectionView>(e.container.lock());
    target = collection ? collection->cellForItemAtIndexPath(e.indexPath) : nullptr;
  }
  if (target && ui::testing::reaches(target, e.at))
    return target;
  error("element #" + number + " is no longer where it was printed (show prints it again)");
  return nullptr;
}

// A finger held on an element for a while (hold N [SECONDS] [outside]).
bool Runner::hold(const std::string& args) {
  static const std::string kHoldUsage = "usage: hold N [SECONDS] [outside] (SECONDS from 0 to " +
                                        std::to_string(static_cast<int64_t>(kMaxWaitSeconds)) + ")";
  const auto [numberView, restView] = splitWord(args);
  const std::string number(numberView);
  auto [secondsView, placeView] = splitWord(restView);
  if (secondsView == "outside") {
    placeView = secondsView;
    secondsView = {};
  }
  double seconds = -1;  // the element's own default
  if ((!secondsView.empty() && (!parseDouble(std::string(secondsView), &seconds) ||
                                seconds < 0 || seconds > kMaxWaitSeconds)) ||
      (!placeView.empty() && placeView != "outside")) {
    error(kHoldUsage);
    return false;
  }
  const bool outside = !placeView.empty();
  std::shared_ptr<ui::View> v;
  const ScreenElement* e = lookUp(number, &v, kHoldUsage);
  if (!e)
    return false;
  using K = ScreenElement::Kind;
  if (e->kind == K::Tab || e->kind == K::AlertButton || e->kind == K::MenuItem) {
    error("element #" + number + " takes no long press");
    return false;
  }
  auto control = std::dynamic_pointer_cast<ui::Control>(v);
  const bool press = (control && e->kind == K::Control) || e->kind == K::Touch;
  if (outside && !press) {
    error("element #" + number + " is no control: only a control's press ends outside");
    return false;
  }
  if (control && e->kind == K::Control && !control->isEnabled()) {
    error("element #" + number + " is disabled");
    return true;
  }
  const std::shared_ptr<ui::View> target = fingerTargetOf(*e, v, number);
  if (!target)
    return false;
  const ui::Point at = e->at;
  // The first long press the finger meets: on the view it lands on or above.
  std::shared_ptr<ui::LongPressGestureRecognizer> longPress;
  for (auto view = ui::testing::viewAt(target, at); view && !longPress; view = view->superview())
    for (const auto& g : view->gestureRecognizers())
      if (auto p = std::dynamic_pointer_cast<ui::LongPressGestureRecognizer>(g);
          p && p->isEnabled() && !longPress)
        longPress = p;
  if (!press && !longPress) {
    error("element #" + number + " takes no long press");
    return false;
  }
  // A control is pressed (highlighted, touch down) until the finger lifts on
  // it, or slides off it first and lifts outside; a view that takes raw
  // touches gets the touch as it comes. A long press over the element takes
  // the touch once the finger has been held its time (the element's touch
  // is cancelled then, as on the phone).
  const double needed = longPress ? longPress->minimumPressDuration : 0;
  const double held = seconds >= 0 ? seconds : press ? kDefaultHoldSeconds : needed;
  const WorkMark mark = workMark();
  ui::testing::touchAt(target, ui::testing::TouchPhase::Began, at);
  // What the touch down set going through worker queues (a permission's
  // answer, a recording's start) arrives before the time passes.
  settleHops(mark);
  passTime(held);
  if (stopRequested())
    return true;
  if (longPress && held >= needed && longPress->state() == ui::GestureRecognizer::State::Possible)
    dispatch::RunLoop::main().runUntil(  // the real clock: its due time is now
        [&] { return longPress->state() != ui::GestureRecognizer::State::Possible; },
        std::chrono::milliseconds(200));
  ui::Point lift = at;
  if (outside) {
    // Up and off the element, past the slop a finger is allowed.
    const ui::Rect r = target->convertRectToView(target->bounds(), nullptr);
    const double away = ui::Control::kTouchSlop + 30;
    lift = {r.midX(), r.minY() - away >= 0 ? r.minY() - away : r.maxY() + away};
    ui::testing::touchAt(target, ui::testing::TouchPhase::Moved, lift);
  }
  const WorkMark lifted = workMark();
  ui::testing::touchAt(target, ui::testing::TouchPhase::Ended, lift);
  settleHops(lifted);  // a recording's end comes back through its queue
  if (!press && held < needed)
    error("element #" + number + " was let go before a long press (" +
          ui::TextMeasurer::formatNumber(needed) + " s)");
  return true;
}

bool Runner::type(std::string_view args) {
  // The number, one blank, then the text exactly as written: leading,
  // trailing and inner spaces kept, so a text of spaces alone can be typed.
  const auto blank = args.find_first_of(" \t");
  const std::string number(args.substr(0, blank));
  const std::string_view text =
      blank == std::string_view::npos ? std::string_view() : args.substr(blank + 1);
  if (number.empty() || text.empty()) {
    error("usage: type N TEXT");
    return false;
  }
  if (!ns::isValidUtf8(text)) {
    error("the text is not valid UTF-8; nothing was typed");
    return false;
  }
  std::shared_ptr<ui::View> v;
  const ScreenElement* e = lookUp(number, &v, "usage: type N TEXT");
  if (!e)
    return false;
  bool ok = false;
  if (auto field = std::dynamic_pointer_cast<ui::TextField>(v))
    ok = ui::testing::paste(field, std::string(text));
  else if (auto textView = std::dynamic_pointer_cast<ui::TextView>(v))
    ok = ui::testing::paste(textView, std::string(text));
  else {
    error("element #" + number + " does not take text");
    return false;
  }
  if (!ok)
    error("element #" + number + " refused the text");
  return true;
}

bool Runner::pressReturn(const std::string& args) {
  std::shared_ptr<ui::View> v;
  const ScreenElement* e = lookUp(args, &v, "usage: return N");
  if (!e)
    return false;
  // The key goes to the field being edited: a tap on it first when it is not.
  if (auto field = std::dynamic_pointer_cast<ui::TextField>(v)) {
    if (!field->isEnabled() || !(field->isFirstResponder() || field->becomeFirstResponder())) {
      error("element #" + args + " cannot be edited");
      return false;
    }
    field->pressReturn();
  } else if (auto textView = std::dynamic_pointer_cast<ui::TextView>(v)) {
    if (!(textView->isFirstResponder() || textView->becomeFirstResponder())) {
      error("element #" + args + " cannot be edited");
      return false;
    }
    // A text view gets the key as a typed line break, which its delegate may
    // take as "send" instead.
    textView->insertText("\n");
  } else {
    error("element #" + args + " does not take text");
    return false;
  }
  return true;
}

bool Runner::peer(const std::string& args) {
  const std::string text(trim(args));
  if (text.empty()) {
    error("usage: peer TEXT");
    return false;
  }
  if (!ns::isValidUtf8(text)) {
    error("the text is not valid UTF-8; the teacher said nothing");
    return false;
  }
  if (!sandbox_ || !options_.im.empty()) {
    error("peer needs the embedded sandbox's IM server (no --im)");
    return false;
  }
  if (!sandbox_->teacher().say(text)) {
    error("the class teacher could not send the text");
    return false;
  }
  say("the class teacher says " + ui::internal::quote(text) + "\n");
  return true;
}

bool Runner::clear(const std::string& args) {
  std::shared_ptr<ui::View> v;
  const ScreenElement* e = lookUp(args, &v, "usage: clear N");
  if (!e)
    return false;
  // As a person empties a field: select all of it, then delete, one change
  // through the field's delegate.
  bool ok = false;
  if (auto field = std::dynamic_pointer_cast<ui::TextField>(v)) {
    ok = field->isEnabled() && (field->isFirstResponder() || field->becomeFirstResponder()) &&
         field->replaceCharacters(
             {0, static_cast<int64_t>(ns::utf16Length(field->text()))}, "");
  } else if (auto textView = std::dynamic_pointer_cast<ui::TextView>(v)) {
    ok = (textView->isFirstResponder() || textView->becomeFirstResponder()) &&
         textView->replaceCharacters(
             {0, static_cast<int64_t>(ns::utf16Length(textView->text()))}, "");
  } else {
    error("element #" + args + " does not take text");
    return false;
  }
  if (!ok)
    error("element #" + args + " refused to be emptied");
  return true;
}

bool Runner::back() {
  auto nav = ScreenPrinter::visibleNavigationController();
  if (!nav || nav->viewControllers().size() < 2) {
    error("there is no screen to go back to");
    return false;
  }
  // A screen may handle the back button itself (a pop of its own, a pop-up,
  // a page going back in its history): only a press after which nothing on
  // screen changed is reported, once what it started has settled.
  const WorkMark mark = workMark();
  const std::string before = printer_.dump();
  ui::testing::tapBack(nav);
  settle(mark);
  if (printer_.dump() == before)
    error("the back button changed nothing on screen");
  return true;
}

bool Runner::tab(const std::string& args) {
  int64_t index = 0;
  if (!parseInt(args, &index)) {
    error("usage: tab N (the tab's position, counted from 0)");
    return false;
  }
  auto tabs = ScreenPrinter::visibleTabBarController();
  if (!tabs) {
    error("there is no tab bar on screen");
    return false;
  }
  // A hand taps only the bar it can see and reach.
  switch (ScreenPrinter::tabBarReach(*tabs)) {
    case ScreenPrinter::TabBarReach::Hidden:
      error("the tab bar is hidden on this screen");
      return false;
    case ScreenPrinter::TabBarReach::Covered:
      error("the tab bar is covered (an alert or a view lies over it)");
      return false;
    case ScreenPrinter::TabBarReach::Reachable:
      break;
  }
  const auto count = static_cast<int64_t>(tabs->viewControllers().size());
  if (index < 0 || index >= count) {
    error("there is no tab " + args + " (tabs 0.." + std::to_string(count - 1) + ")");
    return false;
  }
  if (!ui::testing::tapTab(tabs, index))
    error("tab " + args + " was not selected");
  return true;
}

bool Runner::scroll(const std::string& args) {
  const auto [numberView, amountView] = splitWord(args);
  const std::string number(numberView), amount(amountView);
  std::shared_ptr<ui::View> v;
  const ScreenElement* e = lookUp(number, &v, "usage: scroll N [D|top|end]");
  if (!e)
    return false;
  auto sv = std::dynamic_pointer_cast<ui::ScrollView>(v);
  if (!sv || e->kind != ScreenElement::Kind::Scroll) {
    error("element #" + number + " is not a scroll view");
    return false;
  }
  if (amount == "top" || amount == "end") {
    if (!(amount == "top" ? ui::testing::dragToTop(*sv) : ui::testing::dragToEnd(*sv)))
      error("element #" + number + " does not scroll");
    return true;
  }
  // A view whose content runs only sideways (a photo pager) is dragged
  // sideways; a paging one then settles on its page.
  const ui::Size content = sv->contentSize();
  const ui::Rect frame = sv->frame();
  const bool sideways = content.width > frame.width() && content.height <= frame.height();
  double by = sideways ? frame.width() : frame.height();
  if (!amount.empty() && !parseDouble(amount, &by, true)) {
    error("usage: scroll N [D|top|end]");
    return false;
  }
  if (std::abs(by) > kMaxScrollDistance) {
    error("a drag goes at most " + std::to_string(static_cast<int64_t>(kMaxScrollDistance)) +
          " points (scroll N top or end goes all the way)");
    return false;
  }
  if (!sv->drag(sideways ? by : 0, sideways ? 0 : by, sv->pagingEnabled))
    error("element #" + number + " does not scroll");
  return true;
}

bool Runner::wait(const std::string& args) {
  const auto [word, rest] = splitWord(args);
  if ((word == "until" || word == "while") && !rest.empty()) {
    const std::string text(rest);
    const bool until = word == "until";
    waitFor(
        [this, text, until] { return (printer_.dump().find(text) != std::string::npos) == until; },
        std::string(until ? "the screen does not show \"" : "the screen still shows \"") + text +
            "\"");
    return true;
  }
  if (word == "connected" && rest.empty()) {
    waitFor([] { return QXClient::sharedClient().isConnected(); },
            "the app's IM client is not connected");
    return true;
  }
  double s = 0;
  if (!parseDouble(args, &s) || s < 0 || s > kMaxWaitSeconds) {
    error("usage: wait SECONDS (a number from 0 to " +
          std::to_string(static_cast<int64_t>(kMaxWaitSeconds)) +
          "), wait until TEXT, wait while TEXT or wait connected");
    return false;
  }
  passTime(s);
  return true;
}

void Runner::waitFor(const std::function<bool()>& holds, const std::string& otherwise) {
  auto& loop = dispatch::RunLoop::main();
  const auto start = std::chrono::steady_clock::now();
  double waited = 0;  // seconds on the clock in use
  for (;;) {
    loop.drain();
    if (holds() || stopRequested())
      return;
    if (waited >= kMaxConditionWait) {
      error("after " + std::to_string(static_cast<int64_t>(kMaxConditionWait)) + " s " + otherwise);
      return;
    }
    if (dispatch::Clock::isVirtual()) {
      passTime(kConditionStep);
      loop.runUntil([] { return stopRequested(); }, kConditionSpell);
      waited += kConditionStep;
    } else {
      loop.runUntil([] { return stopRequested(); }, kConditionPoll);
      waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
}

void Runner::passTime(double s) {
  if (s <= 0)
    return;
  if (dispatch::Clock::isVirtual()) {
    // Time jumps from one deadline to the next; a signal stops it there.
    dispatch::advanceUnlessStopped(dispatch::seconds(s), [] { return stopRequested(); });
  } else {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(s));
    dispatch::RunLoop::main().runUntil([] { return stopRequested(); }, ms);
  }
}

bool Runner::push(const std::string& args) {
  auto parsed = ns::JSON::parse(args);
  if (!parsed.ok() || !parsed.value().isDictionary()) {
    error("usage: push JSON (a JSON object)" +
          (parsed.ok() ? std::string() : ": " + parsed.error().localizedDescription()));
    return false;
  }
  const ns::Value& payload = parsed.value();
  if (!app_.didReceiveRemoteNotification) {
    svc::PushClient::shared().handleRemoteNotification(payload);
    say("push: no app takes notifications yet; the push service got it\n");
    return true;
  }
  // A tapped notification brings the app to the foreground; the callback
  // runs while the application is inactive, then it becomes active.
  auto& app = ui::Application::shared();
  if (app.applicationState() == ui::ApplicationState::Background)
    app.enterForeground();
  app.setApplicationState(ui::ApplicationState::Inactive);
  app_.didReceiveRemoteNotification(payload);
  app.becomeActive();
  return true;
}

bool Runner::open(const std::string& args) {
  if (args.empty()) {
    error("usage: open URL");
    return false;
  }
  if (!app_.openURL) {
    error("no app takes URLs yet");
    return false;
  }
  const bool handled = app_.openURL(args);
  say(std::string("open: ") + (handled ? "handled" : "not handled") + "\n");
  return true;
}

bool Runner::screen(const std::string& args) {
  const auto [nameView, restView] = splitWord(args);
  if (nameView.empty()) {
    error("usage: screen NAME [ARGS]");
    return false;
  }
  if (!app_.openScreen) {
    error("the app has no screens to open this way");
    return false;
  }
  const std::string wrong = app_.openScreen(
      std::string(nameView), std::string(restView),
      [this, alive = std::weak_ptr<int>(alive_)](const std::string& text) {
        if (alive.lock())
          error(text);
      },
      [this, alive = std::weak_ptr<int>(alive_)](const std::string& text) {
        if (alive.lock())
          say(text + "\n");
      });
  if (!wrong.empty()) {
    error(wrong);
    return false;
  }
  return true;
}

bool Runner::page(const std::string& args) {
  if (args.empty()) {
    error("usage: page TEXT (a button or link of the web page, or #id)");
    return false;
  }
  auto web = ScreenPrinter::visibleWebView();
  if (!web) {
    error("there is no web page on screen");
    return false;
  }
  if (!web->tapElement(args)) {
    error("the web page has no button or link \"" + args + "\"");
    return false;
  }
  return true;
}

bool Runner::pick(const std::string& args) {
  if (args.empty()) {
    error("usage: pick FILE | pick cancel");
    return false;
  }
  auto picker = visiblePicker();
  if (!picker) {
    error("there is no image picker on screen");
    return false;
  }
  if (args == "cancel") {
    say("pick: cancelled\n");
    picker->cancel();
    return true;
  }
  // A relative path is read from the script's folder (else the working one).
  fs::path file(args);
  if (file.is_relative() && !options_.script.empty())
    file = fs::path(options_.script).parent_path() / file;
  // The file is looked at before it is read: only a regular file no larger
  // than the biggest picture the picker decodes can be one.
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (ec || !fs::exists(status)) {
    error("cannot read " + file.string() + ": no such file");
    return false;
  }
  if (!fs::is_regular_file(status)) {
    error(file.string() + " is not a regular file");
    return false;
  }
  const uintmax_t size = fs::file_size(file, ec);
  const uintmax_t cap = maxPickedFileBytes();
  if (ec || size > cap) {
    error(file.string() + " is " + (ec ? std::string("of unknown size") : std::to_string(size) + " bytes") +
          ", more than the " + std::to_string(cap) + " bytes a picture may take");
    return false;
  }
  std::string why;
  if (!picker->pickFile(file.string(), &why)) {
    error(why);
    return false;
  }
  say("pick: " + file.string() + "\n");
  return true;
}

int Runner::run(std::istream& in) {
  const size_t errorsBefore = errors_;
  std::string line;
  bool tooLong = false;
  while (!stopRequested() && readLine(in, line, tooLong)) {
    if (tooLong) {
      say("> " + cutLongLine(line, 60) + "\n");
      error(tooLongLine());
      continue;
    }
    say("> " + line + "\n");
    if (!execute(line))
      break;
  }
  say("bye\n");
  return errors_ > errorsBefore ? 1 : 0;
}

int Runner::runInteractive(std::istream& in, bool prompt) {
  const size_t errorsBefore = errors_;
  // Lines read ahead wait here; the reader stops reading while it is full,
  // so a fast producer cannot grow it without bound.
  constexpr size_t kReadAhead = 64;
  struct Line {
    std::string text;
    bool tooLong = false;
  };
  struct Feed {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Line> lines;
    bool eof = false;
    bool stop = false;  // the runner is done: read no further line
  };
  auto feed = std::make_shared<Feed>();
  std::thread reader([feed, &in] {
    Line line;
    while (readLine(in, line.text, line.tooLong)) {
      {
        std::unique_lock<std::mutex> lk(feed->mu);
        feed->cv.wait(lk, [&] { return feed->stop || feed->lines.size() < kReadAhead; });
        if (feed->stop)
          break;
        feed->lines.push_back(std::move(line));
      }
      line = {};
      dispatch::RunLoop::main().post([] {});  // wakes the main loop
    }
    {
      std::lock_guard<std::mutex> lk(feed->mu);
      feed->eof = true;
    }
    feed->cv.notify_all();
    dispatch::RunLoop::main().post([] {});
  });
  auto ready = [&] {
    std::lock_guard<std::mutex> lk(feed->mu);
    return !feed->lines.empty() || feed->eof || stopRequested();
  };
  for (;;) {
    if (prompt)
      say("> ");
    while (!dispatch::RunLoop::main().runUntil(ready, std::chrono::hours(1))) {
    }
    Line line;
    {
      std::lock_guard<std::mutex> lk(feed->mu);
      if (feed->lines.empty() || stopRequested()) {
        if (prompt)
          say("\n");  // the prompt is still open after end of input
        break;
      }
      line = std::move(feed->lines.front());
      feed->lines.pop_front();
    }
    feed->cv.notify_all();
    if (line.tooLong) {
      if (!prompt)
        say("> " + cutLongLine(line.text, 60) + "\n");
      error(tooLongLine());
      continue;
    }
    if (!prompt)
      say("> " + line.text + "\n");
    if (!execute(line.text))
      break;
  }
  say("bye\n");
  // The reader must not touch `in` once this returns: ask it to stop and give
  // it a moment to finish a stream that is not a terminal. A reader still
  // blocked on a terminal cannot be woken; the process ends around it.
  bool done = false;
  {
    std::unique_lock<std::mutex> lk(feed->mu);
    feed->stop = true;
    feed->cv.notify_all();
    done = feed->cv.wait_for(lk, std::chrono::milliseconds(stopRequested() ? 50 : 500),
                             [&] { return feed->eof; });
  }
  if (done)
    reader.join();
  else
    reader.detach();
  return errors_ > errorsBefore ? 1 : 0;
}

}  // namespace runner
