#include "platform/script/Context.h"

#include <gtest/gtest.h>

#include "platform/script/CallEcho.h"
#include "tests/support/Watchdog.h"

#include <time.h>

#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// Processor time the calling thread has used, in seconds: what the engine's
// time limit counts.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(ScriptContext, EvaluatesAndReportsExceptions) {
  js::Context ctx;
  auto r = ctx.evaluate("1 + 2");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.value, "3");

  std::string seen;
  ctx.setExceptionHandler([&](const std::string& e) { seen = e; });
  auto bad = ctx.evaluate("throw new Error('boom')");
  EXPECT_FALSE(bad.ok);
  EXPECT_EQ(bad.exception, "Error: boom");
  EXPECT_EQ(seen, "Error: boom");

  auto syntax = ctx.evaluate("var = ;");
  EXPECT_FALSE(syntax.ok);
  EXPECT_NE(syntax.exception.find("SyntaxError"), std::string::npos);
}

// Arguments reach native code as the engine's own ToString gives them.
TEST(ScriptContext, ArgumentsArriveAsEngineText) {
  js::Context ctx;
  std::vector<js::Context::Args> calls;
  ctx.setObject("external", {{"take",
                              {[&](const js::Context::Args& a) {
                                 calls.push_back(a);
                                 return std::optional<std::string>();
                               },
                               2}}});
  struct Case {
    const char* call;
    std::vector<std::string> args;
  } cases[] = {
      {"external.take(3, 1.5)", {"3", "1.5"}},
      {"external.take({a: 1}, null)", {"[object Object]", "null"}},
      {"external.take('x')", {"x", "undefined"}},
      {"external.take()", {"undefined", "undefined"}},
      {"external.take(true, [1,2])", {"true", "1,2"}},
      {"external.take('a', 'b', 'c')", {"a", "b", "c"}},
      {"external.take('中文', 1e21)", {"中文", "1e+21"}},
  };
  for (const auto& c : cases) {
    calls.clear();
    auto r = ctx.evaluate(c.call);
    ASSERT_TRUE(r.ok) << c.call << ": " << r.exception;
    ASSERT_EQ(calls.size(), 1u) << c.call;
    EXPECT_EQ(calls[0], c.args) << c.call;
  }
  // The same conversion as String(x) inside the engine.
  EXPECT_EQ(ctx.evaluate("String({a:1}) + '|' + String(null) + '|' + String(undefined)").value,
            "[object Object]|null|undefined");
}

TEST(ScriptContext, NativeAnswersAndKeyPaths) {
  js::Context ctx;
  ctx.setObject(
      "external",
      {{"getInitParams",
        {[&](const js::Context::Args&) {
           return std::optional<std::string>(R"({"uid":"42","n":3})");
         },
         0}},
       {"nothing", {[](const js::Context::Args&) { return std::nullopt; }, 0}},
       {"name",
        {[&](const js::Context::Args&) { return std::optional<std::string>(ctx.currentMethod()); },
         0}}});
  EXPECT_EQ(ctx.evaluate("JSON.parse(external.getInitParams()).uid").value, "42");
  EXPECT_EQ(ctx.evaluate("typeof external.nothing()").value, "undefined");
  EXPECT_EQ(ctx.evaluate("external.name()").value, "name");
  EXPECT_TRUE(ctx.currentMethod().empty());

  ctx.evaluate("var qel = {task: {done: null, cb: function(s) { qel.task.done = s; }}};");
  ctx.evaluate("qel.task.cb('ok')");
  EXPECT_EQ(ctx.valueForKeyPath("qel.task.done"), "ok");
  EXPECT_EQ(ctx.valueForKeyPath("qel.missing.x"), std::nullopt);
  EXPECT_EQ(ctx.valueForKeyPath("nope"), std::nullopt);

  ctx.setGlobal("config", R"({"a":{"b":7}})", true);
  EXPECT_EQ(ctx.valueForKeyPath("config.a.b"), "7");
}

TEST(ScriptContext, NativeMethodThatReentersTheContext) {
  js::Context ctx;
  ctx.setObject("external", {{"again",
                              {[&](const js::Context::Args& a) {
                                 auto r = ctx.evaluate("2 * " + a[0]);
                                 return std::optional<std::string>(r.value);
                               },
                               1}}});
  EXPECT_EQ(ctx.evaluate("external.again(21)").value, "42");
}

// A native method that throws becomes a script exception the page can catch;
// the process goes on.
TEST(ScriptContext, NativeFailureBecomesScriptException) {
  js::Context ctx;
  ctx.setObject("external", {{"fail",
                              {[](const js::Context::Args&) -> std::optional<std::string> {
                                 throw std::runtime_error("bad input");
                               },
                               0}}});
  auto r = ctx.evaluate("external.fail()");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.exception, "Error: native method fail failed: bad input");
  EXPECT_EQ(ctx.evaluate("try { external.fail(); 'no' } catch (e) { 'caught' }").value, "caught");
  EXPECT_TRUE(ctx.currentMethod().empty());
}

TEST(ScriptContext, NullishResultsAreMarked) {
  js::Context ctx;
  EXPECT_TRUE(ctx.evaluate("undefined").nullish);
  EXPECT_TRUE(ctx.evaluate("null").nullish);
  auto s = ctx.evaluate("'undefined'");
  EXPECT_FALSE(s.nullish);
  EXPECT_EQ(s.value, "undefined");
  EXPECT_FALSE(ctx.evaluate("0").nullish);
}

// Calls may come from another thread (a page's script thread); the method
// runs there and sees its own name, not one running on another thread.
TEST(ScriptContext, CallsFromAnotherThread) {
  js::Context ctx;
  std::thread::id caller;
  std::string nameSeen;
  ctx.setObject("external", {{"where",
                              {[&](const js::Context::Args&) {
                                 caller = std::this_thread::get_id();
                                 nameSeen = ctx.currentMethod();
                                 return std::optional<std::string>("ok");
                               },
                               0}}});
  std::thread::id worker;
  js::Result r;
  std::thread t([&] {
    worker = std::this_thread::get_id();
    r = ctx.evaluate("external.where()");
  });
  t.join();
  EXPECT_EQ(r.value, "ok");
  EXPECT_EQ(caller, worker);
  EXPECT_EQ(nameSeen, "where");
  EXPECT_TRUE(ctx.currentMethod().empty());
}

// Scripts that never end are stopped past the context's time limit with a
// log line; the script cannot catch that, and the context and its native
// objects keep working for the calls after it.
TEST(ScriptContext, ScriptsPastTheTimeLimitAreStopped) {
  EXPECT_EQ(js::Context::defaultTimeLimit(), js::Context::kDefaultTimeLimitSeconds);
  EXPECT_GT(js::Context::kDefaultTimeLimitSeconds, 0);
  EXPECT_LE(js::Context::kDefaultTimeLimitSeconds, 5);
  js::Context ctx;
  EXPECT_EQ(ctx.timeLimit(), js::Context::kDefaultTimeLimitSeconds);
  ctx.setTimeLimit(0.05);  // short, so that the test is quick; nothing here is timed
  ctx.setName("page.html");
  std::vector<std::string> logged;
  js::setScriptLog([&](const std::string& line) { logged.push_back(line); });
  int calls = 0;
  ctx.setObject("external", {{"ping",
                              {[&](const js::Context::Args&) {
                                 ++calls;
                                 return std::optional<std::string>("pong");
                               },
                               0}}});
  std::vector<std::string> exceptions;
  ctx.setExceptionHandler([&](const std::string& e) { exceptions.push_back(e); });
  const char* endless[] = {
      "while (true) {}",
      "var caught = 0; try { for (;;) {} } catch (e) { caught = 1 } finally { caught = 2 }",
      "(function f() { while (1) { external.ping(); } })()",
      "var n = 0; while (true) { n = (n + 1) % 7 }",
  };
  for (const char* script : endless) {
    auto r = ctx.evaluate(script);
    EXPECT_FALSE(r.ok) << script;
    EXPECT_TRUE(r.timedOut) << script;
    EXPECT_FALSE(r.exception.empty()) << script;
    // The context goes on.
    EXPECT_EQ(ctx.evaluate("external.ping()").value, "pong") << script;
  }
  js::setScriptLog(nullptr);
  EXPECT_EQ(ctx.evaluate("caught").value, "0");  // neither catch nor finally ran
  EXPECT_GT(calls, 4);
  EXPECT_EQ(logged, std::vector<std::string>(
                        4, "script stopped: it ran past the time limit of 0.05 s (page.html)"));
  EXPECT_EQ(exceptions.size(), 4u);

  // A script that throws is no time-out.
  auto thrown = ctx.evaluate("throw new Error('x')");
  EXPECT_FALSE(thrown.ok);
  EXPECT_FALSE(thrown.timedOut);

  // No limit: a long script runs to its end.
  ctx.setTimeLimit(0);
  EXPECT_EQ(ctx.timeLimit(), 0);
  EXPECT_TRUE(ctx.evaluate("var s = 0; for (var i = 0; i < 1e6; ++i) s += i; s").ok);
}

// The default applies to the contexts made after it is set.
TEST(ScriptContext, DefaultTimeLimitAppliesToNewContexts) {
  js::Context before;
  js::Context::setDefaultTimeLimit(0.05);
  js::Context after;
  js::Context::setDefaultTimeLimit(js::Context::kDefaultTimeLimitSeconds);
  EXPECT_EQ(before.timeLimit(), js::Context::kDefaultTimeLimitSeconds);
  EXPECT_EQ(after.timeLimit(), 0.05);
  js::setScriptLog([](const std::string&) {});
  EXPECT_TRUE(after.evaluate("for (;;) {}").timedOut);
  js::setScriptLog(nullptr);
}

// A looping function is stopped on every call, also once the engine has
// compiled it (after a few calls), however the engine enters it: a script
// calling it, an app's call into a page's callback, a getter read by key
// path, a toString that gives a value its text, and a call from another
// thread. The context and its native objects go on after each.
TEST(ScriptContext, ALoopingFunctionIsStoppedOnEveryCall) {
  ovtest::Watchdog watchdog(std::chrono::seconds(120), "a looping function called again");
  constexpr double kLimit = 0.05;  // short, so that the many calls are quick
  constexpr int kCalls = 10;
  js::Context ctx;
  ctx.setTimeLimit(kLimit);
  ctx.setName("spin.html");
  std::vector<std::string> logged;
  js::setScriptLog([&](const std::string& line) { logged.push_back(line); });
  ctx.setObject("external",
                {{"ping", {[](const js::Context::Args&) { return std::string("pong"); }, 0}}});
  // Each way in has a looping function of its own, so that each is compiled
  // by its own calls.
  ASSERT_TRUE(ctx.evaluate(R"JS(
    function spin() { while (true) {} }
    var qel = {task: {playAudioProgress: function (url, state, current, duration) {
      var n = 0; while (true) { n = (n + 1) % 7 } }}};
    var document = {};
    Object.defineProperty(document, 'title', {get: function () { for (;;) {} }});
    var shown = {toString: function () { while (1) { external.ping() } }};
    function far() { var s = ''; while (true) { s = s.length > 9 ? '' : s + 'x' } }
  )JS")
                  .ok);
  struct Case {
    const char* name;
    std::function<bool()> stopped;  // one call; true when it was stopped
  } cases[] = {
      {"script", [&] { return ctx.evaluate("spin()").timedOut; }},
      {"callback",
       [&] {
         return ctx.evaluate("qel.task.playAudioProgress('a.mp3','playing',1.5,3)").timedOut;
       }},
      {"getter", [&] { return !ctx.valueForKeyPath("document.title"); }},
      {"toString", [&] { return !ctx.valueForKeyPath("shown"); }},
      {"other thread",
       [&] {
         bool stopped = false;
         std::thread t([&] { stopped = ctx.evaluate("far()").timedOut; });
         t.join();
         return stopped;
       }},
  };
  const std::string line = "script stopped: it ran past the time limit of 0.05 s (spin.html)";
  for (const auto& c : cases) {
    for (int i = 0; i < kCalls; ++i) {
      logged.clear();
      const double before = threadSeconds();
      EXPECT_TRUE(c.stopped()) << c.name << " call " << i;
      // Within its limit, give or take the engine's checking interval and a
      // busy machine (the other thread's time is not counted here).
      EXPECT_LT(threadSeconds() - before, kLimit + 1.0) << c.name << " call " << i;
      EXPECT_EQ(logged, std::vector<std::string>{line}) << c.name << " call " << i;
      EXPECT_EQ(ctx.evaluate("external.ping()").value, "pong") << c.name << " call " << i;
    }
  }
  js::setScriptLog(nullptr);
  EXPECT_EQ(ctx.evaluate("typeof spin").value, "function");
  EXPECT_EQ(ctx.valueForKeyPath("qel.task.playAudioProgress.length"), "4");
}

}  // namespace
