// bench-links: orvanta_runner
// The runner's `type N TEXT` into a text field with a delegate (10,000 and
// 100,000 characters): the paste, the runner's wait for the app to settle and
// the screen printed after it. Beside it the floor in the same run: what a
// bare program does for the same command: the text converted to UTF-16 with
// ICU (a field counts UTF-16 units), one timed wait on a condition variable
// for the quiet spell the runner keeps after every command (25 ms, timed out
// since nothing arrives: the runner waits so that answers hopping through a
// worker queue are printed with the command), and the field's line printed
// with the text cut to its first 60 characters and its length. Processor
// time; target: at most 5x at each size, so typing stays linear in the text.
//
// The floor was first the ICU conversion alone (13-30 us at 10,000
// characters): that pair measured the fixed cost of a command, the wait for
// quiet and the printed screen (100-200 us of processor time whatever the
// text, a timed wait alone some 60-80 us here), at 6-20x, and not how typing
// grows with the text; it stayed above 5x even with a paste that cost nothing.
// The earlier pair is still printed as information.

#include <benchmark/benchmark.h>
#include <unicode/unistr.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "bench/RatioReporter.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/uikit/TextField.h"
#include "platform/uikit/ViewController.h"
#include "platform/uikit/Window.h"
#include "tools/parent/Runner.h"

namespace {

// Mixed text: Latin, Chinese and an emoji (a surrogate pair in UTF-16).
std::string makeText(size_t characters) {
  const std::string pieces[] = {"a", "b", "家", "长", "1", " ", "😀", "z"};
  std::string s;
  for (size_t i = 0; i < characters; ++i)
    s += pieces[i % 8];
  return s;
}

struct CountingDelegate : ui::TextFieldDelegate {
  bool textFieldShouldChangeCharactersInRange(ui::TextField&,
                                              ui::Range,
                                              const std::string& replacement) override {
    ++changes;
    bytes += replacement.size();
    return true;
  }
  size_t changes = 0;
  size_t bytes = 0;
};

struct Session {
  Session() {
    dispatch::Clock::useVirtual();
    runner::RunnerOptions options;
    options.virtualClock = true;
    r = std::make_unique<runner::Runner>(options, out);
    r->setLauncher([this](const runner::LaunchEnvironment&) {
      window = std::make_shared<ui::Window>();
      auto screen = std::make_shared<ui::ViewController>();
      field = std::make_shared<ui::TextField>(ui::Rect(16, 80, 300, 40));
      field->setDelegate(delegate);
      screen->view()->addSubview(field);
      window->setRootViewController(screen);
      window->makeKeyAndVisible();
      runner::LaunchedApp app;
      app.keepAlive = window;
      return app;
    });
    r->start();
  }
  std::ostringstream out;
  std::unique_ptr<runner::Runner> r;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<ui::TextField> field;
  std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

Session& session() {
  static Session* s = new Session();
  return *s;
}

void BM_RunnerType(benchmark::State& state) {
  const std::string command = "type 1 " + makeText(static_cast<size_t>(state.range(0)));
  Session& s = session();
  for (auto _ : state) {
    state.PauseTiming();
    s.field->setText("");
    s.out.str("");
    state.ResumeTiming();
    s.r->execute(command);
    benchmark::DoNotOptimize(s.field->text().size());
  }
}
BENCHMARK(BM_RunnerType)->Arg(10000)->Arg(100000);

void BM_IcuUtf16(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    benchmark::DoNotOptimize(u.length());
  }
}
BENCHMARK(BM_IcuUtf16)->Arg(10000)->Arg(100000);

void BM_BareTypeWaitAndPrint(benchmark::State& state) {
  const std::string text = makeText(static_cast<size_t>(state.range(0)));
  std::mutex mu;
  std::condition_variable quiet;
  std::ostringstream out;
  for (auto _ : state) {
    state.PauseTiming();
    out.str("");
    state.ResumeTiming();
    const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    benchmark::DoNotOptimize(u.length());
    {
      std::unique_lock<std::mutex> lock(mu);
      quiet.wait_for(lock, std::chrono::milliseconds(25));
    }
    // The characters counted (each byte but a continuation byte starts one),
    // eight bytes at a time; the first 60 quoted.
    size_t continuations = 0;
    size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      const uint64_t high = w & ~(w << 1) & 0x8080808080808080ull;  // 10xxxxxx
      continuations += ((high >> 7) * 0x0101010101010101ull) >> 56;
    }
    for (; i < text.size(); ++i)
      continuations += (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
    const size_t characters = text.size() - continuations;
    std::string shown;
    size_t n = 0;
    for (i = 0; i < text.size(); ++i) {
      const char c = text[i];
      const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      if (starts && ++n > 60)
        break;
      if (c == '"' || c == '\\')
        shown += '\\';
      shown += c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    out << "#1 TextField (16,80,300,40) text=\"" << shown;
    if (characters > 200)
      out << "…(" << characters << " characters)";
    out << "\" editing\n";
    benchmark::DoNotOptimize(out.tellp());
  }
}
BENCHMARK(BM_BareTypeWaitAndPrint)->Arg(10000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks run on this thread, which pumps the app's main queue.
  dispatch::RunLoop::main().claimMainThread();
  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(argc, argv, reporter))
    return 1;
  for (const char* size : {"10000", "100000"}) {
    const std::string what = std::string("runner type of ") + size +
                             " characters, floor ICU + one timed wait + the line printed";
    if (const auto c = reporter.compare(std::string("BM_RunnerType/") + size,
                                        std::string("BM_BareTypeWaitAndPrint/") + size))
      printResult(what, *c, 5.0);
    else
      printNoResult(what);
    if (const auto c = reporter.compare(std::string("BM_RunnerType/") + size,
                                        std::string("BM_IcuUtf16/") + size))
      std::printf("runner type of %s characters / ICU UTF-8 to UTF-16 only = %.2fx\n", size,
                  c->ratio());
  }
  const Session& s = session();
  std::printf("delegate saw %zu changes (one per type)\n", s.delegate->changes);
  return 0;
}
