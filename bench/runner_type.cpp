// bench-links: orvanta_runner
// The runner's `type N TEXT` into a text field with a delegate (10,000 and
// 100,000 characters, the screen printed after it), beside the least a field
// that counts UTF-16 units does with a paste: one conversion of the same
// UTF-8 text to UTF-16 with ICU. Prints both ratios; target: at most 5x at
// each size, so typing stays linear in the text.

#include <benchmark/benchmark.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "bench/RatioReporter.h"
#include "platform/dispatch/Clock.h"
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

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(argc, argv, reporter))
    return 1;
  for (const char* size : {"10000", "100000"}) {
    const std::string what =
        std::string("runner type of ") + size + " characters, floor ICU UTF-8 to UTF-16";
    if (const auto c = reporter.compare(std::string("BM_RunnerType/") + size,
                                        std::string("BM_IcuUtf16/") + size))
      printResult(what, *c, 5.0);
    else
      printNoResult(what);
  }
  const Session& s = session();
  std::printf("delegate saw %zu changes (one per type)\n", s.delegate->changes);
  return 0;
}
