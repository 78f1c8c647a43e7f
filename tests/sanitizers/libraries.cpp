// Work for the system JavaScript engine and glib, whose own races and leaks
// the sanitizers report with no frame of ours in the access: the source of
// the libraries' reports kept in tests/fixtures/tsan and tests/fixtures/asan
// (tests/sanitizers/make-library-logs.sh builds it and writes them).
#include <JavaScriptCore/JavaScript.h>
#include <glib.h>

#include <thread>
#include <vector>

int main() {
  // A main context that other threads add sources to and wake.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread runner([&] { g_main_loop_run(loop); });
  std::vector<std::thread> wakers;
  for (int i = 0; i < 4; i++)
    wakers.emplace_back([&] {
      for (int j = 0; j < 200; j++) {
        GSource* idle = g_idle_source_new();
        g_source_set_callback(idle, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(idle, context);
        g_source_unref(idle);
        g_main_context_wakeup(context);
      }
    });
  for (auto& t : wakers)
    t.join();

  // Enough script for the engine's compiler and collector threads.
  JSGlobalContextRef js = JSGlobalContextCreate(nullptr);
  JSStringRef script = JSStringCreateWithUTF8CString(
      "var a = []; for (var i = 0; i < 300000; i++) { a.push({x: i, s: 'v' + i}); if (a.length > 5000) a = []; }"
      "function f(n) { return n < 2 ? n : f(n - 1) + f(n - 2); } f(24);");
  for (int i = 0; i < 5; i++)
    JSEvaluateScript(js, script, nullptr, nullptr, 0, nullptr);
  JSGarbageCollect(js);
  JSStringRelease(script);
  JSGlobalContextRelease(js);

  g_main_loop_quit(loop);
  g_main_context_wakeup(context);
  runner.join();
  // The loop is left unreleased: the leak checker's stack of its block stops
  // in glib (built without frame pointers, which the checker's fast unwinder
  // follows), so the report shows glib's frames alone.
  g_main_context_unref(context);
  return 0;
}
