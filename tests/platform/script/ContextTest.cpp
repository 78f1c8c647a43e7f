#include "platform/script/Context.h"

#include <gtest/gtest.h>

#include "platform/foundation/QuotedText.h"
#include "platform/script/CallEcho.h"
#include "tests/support/ScriptTimeLimit.h"
#include "tests/support/Watchdog.h"

#include <time.h>

#include <functional>
#include <mutex>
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

// A script's text that holds a lone UTF-16 surrogate reaches the app as
// browsers encode it, whichever way it leaves the engine (a bridge call's
// arguments and its echo line, a result, a key-path read, an exception):
// each lone surrogate is U+FFFD, pairs and the rest are kept.
TEST(ScriptContext, LoneSurrogatesArriveAsReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* literal;  // a script string literal
    std::string text;     // what the app gets
  } cases[] = {
      {R"('A\ud800B')", "A" + r + "B"},                // a high one alone
      {R"('A\udc00B')", "A" + r + "B"},                // a low one alone
      {R"('AB\ud83d')", "AB" + r},                     // a high one at the end
      {R"('\udfffAB')", r + "AB"},                     // a low one at the start
      {R"('\ude00\ud83d')", r + r},                    // a pair the wrong way round
      {R"('\ud800\ud800x')", r + r + "x"},             // two high ones
      {R"('\ud83d\ude00!')", "\xF0\x9F\x98\x80!"},     // a pair is kept
      {R"('分享\ud83d' + '"}')", "分享" + r + "\"}"},  // a page's hand-made JSON
      {R"('{"title":"a\udc01b","url":"u"}')", "{\"title\":\"a" + r + "b\",\"url\":\"u\"}"},
  };
  js::Context ctx;
  std::vector<std::string> taken;
  ctx.setObject("external", {{"take",
                              {[&](const js::Context::Args& a) {
                                 taken.push_back(a[0]);
                                 return std::optional<std::string>();
                               },
                               1}}});
  std::vector<std::string> echoed;
  std::mutex mu;
  js::setCallEcho([&](const std::string& line) {
    std::lock_guard<std::mutex> lk(mu);
    echoed.push_back(line);
  });
  for (const auto& c : cases) {
    const std::string literal = c.literal;
    taken.clear();
    echoed.clear();
    ASSERT_TRUE(ctx.evaluate("external.take(" + literal + ")").ok) << literal;
    EXPECT_EQ(taken, std::vector<std::string>{c.text}) << literal;
    std::string line = "external.take(";
    ns::appendQuotedText(line, c.text);
    EXPECT_EQ(echoed, std::vector<std::string>{line + ")"}) << literal;
    EXPECT_EQ(ctx.evaluate(literal).value, c.text) << literal;
    ASSERT_TRUE(ctx.evaluate("var kept = {text: " + literal + "}").ok) << literal;
    EXPECT_EQ(ctx.valueForKeyPath("kept.text"), c.text) << literal;
    EXPECT_EQ(ctx.evaluate("throw " + literal).exception, c.text) << literal;
  }
  js::setCallEcho(nullptr);
}

// Texts the app gives the engine arrive whole: each invalid part of text
// that is not UTF-8 as U+FFFD (one per part, as browsers decode), a NUL
// kept, whether a global, a method's answer or a script's own text.
TEST(ScriptContext, TextsThatAreNotUtf8ArriveWhole) {
  js::Context ctx;
  std::string answer;
  ctx.setObject("external", {{"answer", {[&](const js::Context::Args&) { return answer; }, 0}}});
  // The UTF-16 units the script sees, as numbers.
  const std::string units =
      "Array.prototype.map.call(v, function (c) { return c.charCodeAt(0) }).join(' ')";
  struct Case {
    std::string text;
    const char* units;
  } cases[] = {
      {std::string("a\xFF") + "b", "97 65533 98"},            // a stray byte
      {std::string("a\0b", 3), "97 0 98"},                    // a NUL
      {std::string("\xE4\xB8") + "x", "65533 120"},           // a cut character
      {"\xED\xA0\x80", "65533 65533 65533"},                  // an encoded surrogate
      {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "20013 55357 56832"},  // valid: as it is
  };
  for (const auto& c : cases) {
    ctx.setGlobal("v", c.text);
    EXPECT_EQ(ctx.evaluate(units).value, c.units) << c.units;
    answer = c.text;
    ASSERT_TRUE(ctx.evaluate("var v = external.answer()").ok);
    EXPECT_EQ(ctx.evaluate(units).value, c.units) << c.units;
    ASSERT_TRUE(ctx.evaluate("var v = '" + c.text + "'").ok) << c.units;
    EXPECT_EQ(ctx.evaluate(units).value, c.units) << c.units;
  }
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
    // Short, so that the test is quick; nothing here is timed.
    auto r = ovtest::underTimeLimit(ctx, 0.05, [&] { return ctx.evaluate(script); });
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
#if !defined(__SANITIZE_THREAD__)
      // Not under the thread sanitizer: the engine's collector, run on the
      // other thread, suspends the threads that used the engine with a signal
      // and waits for each to take it, and under the sanitizer (which holds
      // signals back at points of its own) that wait never ends.
      {"other thread",
       [&] {
         bool stopped = false;
         std::thread t([&] { stopped = ctx.evaluate("far()").timedOut; });
         t.join();
         return stopped;
       }},
#endif
  };
  const std::string line = "script stopped: it ran past the time limit of 0.05 s (spin.html)";
  for (const auto& c : cases) {
    for (int i = 0; i < kCalls; ++i) {
      logged.clear();
      const double before = threadSeconds();
      EXPECT_TRUE(ovtest::underTimeLimit(ctx, kLimit, c.stopped)) << c.name << " call " << i;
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

// A context whose scripts hang again and again is halted: after three stops
// at the limit with no evaluation run to its end in between it runs no more
// script (its native objects are not called, an evaluation fails at once, a
// key-path read gives nothing), with one log line. An evaluation that ends
// breaks the row; a key-path read that is not stopped neither breaks it nor
// counts, a stopped one counts.
TEST(ScriptContext, AContextThatKeepsHangingIsHalted) {
  ovtest::Watchdog watchdog(std::chrono::seconds(120), "a context that keeps hanging");
  std::vector<std::string> logged;
  js::setScriptLog([&](const std::string& line) { logged.push_back(line); });
  const std::string stopped = "script stopped: it ran past the time limit of 0.05 s (spin.html)";
  const std::string halted =
      "scripts halted: stopped at the time limit 3 times in a row, none runs until the page is "
      "loaded again (spin.html)";
  auto make = [](js::Context& ctx, int& pings, int& errors) {
    ctx.setName("spin.html");
    ctx.setObject("external", {{"ping",
                                {[&pings](const js::Context::Args&) {
                                   ++pings;
                                   return std::optional<std::string>("pong");
                                 },
                                 0}}});
    ctx.setExceptionHandler([&errors](const std::string&) { ++errors; });
    ASSERT_TRUE(ctx.evaluate(R"JS(
      var title = 'T', runs = 0;
      function spin() { ++runs; while (true) {} }
      var slow = {};
      Object.defineProperty(slow, 'title', {get: function () { for (;;) {} }});
    )JS")
                    .ok);
  };
  int pings = 0, errors = 0;
  js::Context ctx;
  make(ctx, pings, errors);
  // Two stops, an evaluation that ends, two stops, a read: not halted.
  // The loops run under a limit short so that the test is quick; nothing
  // here is timed.
  auto spin = [&](js::Context& c) {
    return ovtest::underTimeLimit(c, 0.05, [&] { return c.evaluate("spin()"); });
  };
  for (const bool loops : {true, true, false, true, true}) {
    if (loops)
      spin(ctx);
    else
      ctx.evaluate("external.ping()");
  }
  EXPECT_EQ(ctx.valueForKeyPath("title"), "T");
  EXPECT_FALSE(ctx.halted());
  EXPECT_EQ(logged, std::vector<std::string>(4, stopped));
  // The third stop in a row halts it.
  logged.clear();
  const js::Result third = spin(ctx);
  EXPECT_TRUE(third.timedOut);
  EXPECT_FALSE(third.halted);
  EXPECT_TRUE(ctx.halted());
  EXPECT_EQ(logged, (std::vector<std::string>{stopped, halted}));
  // Nothing runs any more, at once and without a word.
  logged.clear();
  const int errorsBefore = errors;
  const double before = threadSeconds();
  for (int i = 0; i < 100; ++i) {
    const js::Result r = ctx.evaluate(i % 2 ? "spin()" : "external.ping()");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.halted);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(ctx.valueForKeyPath("title"), std::nullopt);
  }
  std::thread([&] { EXPECT_TRUE(ctx.evaluate("external.ping()").halted); }).join();
  EXPECT_LT(threadSeconds() - before, 0.5);
  EXPECT_EQ(pings, 1);
  EXPECT_EQ(errors, errorsBefore);
  EXPECT_TRUE(logged.empty());

  // Stopped reads count: a getter that hangs halts a context of its own.
  int otherPings = 0, otherErrors = 0;
  js::Context reads;
  make(reads, otherPings, otherErrors);
  logged.clear();
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        ovtest::underTimeLimit(reads, 0.05, [&] { return reads.valueForKeyPath("slow.title"); }),
        std::nullopt);
  EXPECT_TRUE(reads.halted());
  EXPECT_EQ(logged, (std::vector<std::string>{stopped, stopped, stopped, halted}));
  EXPECT_TRUE(reads.evaluate("external.ping()").halted);
  EXPECT_EQ(otherPings, 0);
  js::setScriptLog(nullptr);
}

}  // namespace
