// Work for the system JavaScript engine and glib, whose own races and leaks
// the sanitizers report: the source of the libraries' reports kept in
// tests/fixtures/tsan/libraries and tests/fixtures/asan/libraries
// (tests/sanitizers/make-library-logs.sh builds it as the sanitizer builds
// are and writes them). As in the suite, the libraries' code runs on threads
// and stacks of ours: glib's main context is woken from threads of ours, and
// the engine runs scripts for a function of ours, so most of the libraries'
// reports carry frames of ours below the library's own, and none of them is
// ours. Every block this program allocates is released; the engine's own
// leak is kept for the address sorter: names its number formatting makes
// once and keeps for the process's life where the leak checker does not
// look, allocated while a script of ours runs. A stand-in library (standin_library.c) gives that sorter
// a library's own error on a stack of ours, and the thread sorter a report
// of another kind than a race with no frame of ours, which glib and the
// engine do not make on demand.
#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/script/EngineTimeLimit.h"

extern "C" size_t standin_name_length(size_t size);

namespace {

// Out of line, and each touching memory of its own (a per-thread count the
// thread sanitizer watches), so the sanitizers print these frames.
#define OURS __attribute__((noinline, optimize("no-optimize-sibling-calls")))

OURS void addIdle(GMainContext* context, int* count) {
  GSource* idle = g_idle_source_new();
  g_source_set_callback(idle, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
  g_source_attach(idle, context);
  g_source_unref(idle);
  g_main_context_wakeup(context);
  ++*count;
}

OURS void wakeMany(GMainContext* context, int* count) {
  for (int j = 0; j < 200; j++)
    addIdle(context, count);
}

// A main context that threads of ours add sources to and wake.
OURS void wakeFromThreads() {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread runner([&] { g_main_loop_run(loop); });
  std::vector<std::thread> wakers;
  static int counts[4];
  for (int i = 0; i < 4; i++)
    wakers.emplace_back([context, i] { wakeMany(context, &counts[i]); });
  for (auto& t : wakers)
    t.join();
  g_main_loop_quit(loop);
  g_main_context_wakeup(context);
  runner.join();
  g_main_loop_unref(loop);
  g_main_context_unref(context);
}

// Enough script for the engine's compiler and collector threads.
OURS void runScripts(int* runs) {
  JSGlobalContextRef js = JSGlobalContextCreate(nullptr);
  JSStringRef script = JSStringCreateWithUTF8CString(
      "var a = []; for (var i = 0; i < 300000; i++) { a.push({x: i, s: 'v' + i}); if (a.length > 5000) a = []; }"
      "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); } f(24);");
  for (int i = 0; i < 5; i++) {
    JSEvaluateScript(js, script, nullptr, nullptr, 0, nullptr);
    ++*runs;
  }
  JSGarbageCollect(js);
  JSStringRelease(script);
  JSGlobalContextRelease(js);
}

// A script stopped by its time limit: the engine's watchdog interrupts the
// thread running it (ours) with a signal of its own, whose handler does not
// keep errno.
OURS void runPastTheLimit(int* runs) {
  JSContextGroupRef group = JSContextGroupCreate();
  JSContextGroupSetExecutionTimeLimit(group, 0.2, nullptr, nullptr);
  JSGlobalContextRef js = JSGlobalContextCreateInGroup(group, nullptr);
  JSStringRef script = JSStringCreateWithUTF8CString("for (var n = 0; ; n++) {}");
  JSEvaluateScript(js, script, nullptr, nullptr, 0, nullptr);
  ++*runs;
  JSStringRelease(script);
  JSGlobalContextRelease(js);
  JSContextGroupRelease(group);
}

// A number formatted by the engine, in a context released as it should be:
// the engine's first use of its number formatting leaves the names it made
// for it, which the leak checker reports; their whole allocation stack
// stops in the script the engine compiled, with no frame of ours above it.
OURS void formatANumber(int* runs) {
  JSGlobalContextRef js = JSGlobalContextCreate(nullptr);
  JSStringRef script = JSStringCreateWithUTF8CString("new Intl.NumberFormat('en-US').format(1234.5)");
  JSEvaluateScript(js, script, nullptr, nullptr, 0, nullptr);
  ++*runs;
  JSStringRelease(script);
  JSGlobalContextRelease(js);
}

// A library's own copy past the end of its block, asked for by a function
// of ours: the library's frame comes first, ours below it.
OURS int askTheStandIn(int* runs) {
  ++*runs;
  return static_cast<int>(standin_name_length(16));
}

}  // namespace

// Usage: libraries            glib's main context, the engine's scripts and its
//                             number formatting
//        libraries time-limit a script stopped by its time limit (alone: under
//                             the thread sanitizer the engine's stopping signal
//                             can leave it hung, and the run is made again)
//        libraries stand-in   the stand-in library's error (alone: the address
//                             sanitizer ends the process at an error)
//        libraries loaded     nothing past the libraries' loading (with
//                             STANDIN_LOCKS_AT_LOAD=1, the stand-in's locks)
int main(int argc, char** argv) {
  static int runs;
  if (argc > 1 && std::string(argv[1]) == "loaded")
    return 0;
  if (argc > 1 && std::string(argv[1]) == "stand-in")
    return askTheStandIn(&runs) > 0 ? 0 : 1;
  if (argc > 1 && std::string(argv[1]) == "time-limit") {
    runPastTheLimit(&runs);
    return runs == 1 ? 0 : 1;
  }
  wakeFromThreads();
  runScripts(&runs);
  formatANumber(&runs);
  return runs == 6 ? 0 : 1;
}
