// bench-links: orvanta_app
// One progress tick of the page audio player turned into
// qel.task.playAudioProgress calls in three live web page screens (the
// notification, each screen's script text and its evaluation in its page),
// beside bare JavaScriptCore evaluation of the same three prepared scripts in
// three contexts holding the same callback, under the same execution time
// limit as pages have. Prints the ratio; target: at most 1.5x.
//
// And what a web view shows a reader (WebView::visibleText, read on every
// print of the runner) of pages of two sizes, full of blocks and hidden
// elements, beside one pass that copies the text between the tags of the
// same page. Target: at most 8x at both sizes (the cost grows with the page
// alone).
//
// Every benchmark runs nine short runs interleaved at random with the others,
// and the fastest of each side is compared.

#include <JavaScriptCore/JavaScript.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/StartupSettings.h"
#include "bench/RatioReporter.h"
#include "bench/RepeatedRuns.h"
#include "platform/av/AudioPlayer.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/script/Context.h"
#include "platform/script/EngineTimeLimit.h"
#include "platform/uikit/WebView.h"
#include "web/BaseWebViewController.h"
#include "web/PLNWebView.h"
#include "web/QDPlayer.h"

namespace {

constexpr const char* kClip = "https://www.orvanta.com/audio/unit_1/sentence_3.mp3";
constexpr const char* kCallback =
    "var qel = {task: {calls: 0, playAudioProgress: function (url, state, current, duration) {"
    " qel.task.calls++; qel.task.last = [url, state, current, duration]; }}};";

std::string page() {
  return std::string("<html><head><title>进度</title><script>") + kCallback +
         "</script></head><body></body></html>";
}

// Made once: a screen stays alive (and hears every tick) for a while after
// its view loads, so new screens per run would add listeners.
struct Screens {
  static Screens& shared() {
    static Screens screens;
    return screens;
  }
  std::vector<std::shared_ptr<BaseWebViewController>> all;
  Screens() {
    dispatch::RunLoop::main().drain();
    for (int i = 0; i < 3; ++i) {
      auto screen = std::make_shared<BaseWebViewController>();
      screen->view();
      screen->webView->loadHTMLString(page(), StartupSettings::webBase() + "pages/progress.html");
      all.push_back(screen);
    }
    dispatch::RunLoop::main().runUntil([] { return false; }, std::chrono::milliseconds(50));
    auto player = QDPlayer::sharePlayer();
    player->url = kClip;
    player->audioShort = std::make_shared<av::AudioPlayer>(42.5);
    player->audioShort->setCurrentTime(12.3456789);
  }
};

void BM_ProgressTickInThreeScreens(benchmark::State& state) {
  Screens& screens = Screens::shared();
  auto player = QDPlayer::sharePlayer();
  for (auto _ : state)
    player->playingProgress();
  const std::string calls =
      screens.all[0]->webView->stringByEvaluatingJavaScriptFromString("qel.task.calls");
  if (std::stoll(calls.empty() ? "0" : calls) < static_cast<long long>(state.iterations()) ||
      screens.all[0]->webView->scriptErrors().size() > 0)
    state.SkipWithError("the pages were not called");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3));
}
// A busy machine's bursts fall on both sides of a ratio.
constexpr bench::RepeatedRuns kRuns;

void repeated(benchmark::internal::Benchmark* b) {
  kRuns.apply(b);
}

BENCHMARK(BM_ProgressTickInThreeScreens)->Apply(repeated);

void BM_BareJavaScriptCore(benchmark::State& state) {
  // The scripts the screens evaluate for the same tick, prepared once.
  Screens::shared();
  auto player = QDPlayer::sharePlayer();
  const std::string text = BaseWebViewController::audioCallbackScript(
      ns::Value::dict({{"type", QDPlayer::kPlayProgress},
                       {"url", kClip},
                       {"playState", "playing"},
                       {"currentTime", player->currentTimeText()},
                       {"duration", player->durationText()}}));
  std::vector<JSGlobalContextRef> contexts;
  std::vector<JSStringRef> scripts;
  JSStringRef setup = JSStringCreateWithUTF8CString(kCallback);
  for (int i = 0; i < 3; ++i) {
    contexts.push_back(JSGlobalContextCreate(nullptr));
    // Pages' scripts run under a time limit; the engine checks it on every
    // entry (a processor-time reading).
    JSContextGroupSetExecutionTimeLimit(JSContextGetGroup(contexts.back()),
                                        js::Context::defaultTimeLimit(), nullptr, nullptr);
    JSEvaluateScript(contexts.back(), setup, nullptr, nullptr, 1, nullptr);
    scripts.push_back(JSStringCreateWithUTF8CString(text.c_str()));
  }
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      JSValueRef exception = nullptr;
      JSValueRef r = JSEvaluateScript(contexts[i], scripts[i], nullptr, nullptr, 1, &exception);
      benchmark::DoNotOptimize(r);
      if (exception)
        state.SkipWithError("script failed");
    }
  }
  for (int i = 0; i < 3; ++i) {
    JSStringRelease(scripts[i]);
    JSGlobalContextRelease(contexts[i]);
  }
  JSStringRelease(setup);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 3));
}
BENCHMARK(BM_BareJavaScriptCore)->Apply(repeated);

// A page of `blocks` blocks, each with a paragraph, an inline element and
// two hidden elements (one of a name of its own), in a head with a title,
// a style and a script.
std::string readerPage(int blocks) {
  std::string html =
      "<!DOCTYPE html><html><head><meta charset=utf-8><title>通知</title><style>p{margin:0}"
      "</style><script>var x = '<p>';</script></head><body>";
  for (int i = 0; i < blocks; ++i) {
    const std::string n = std::to_string(i);
    html += "<div class=item><p>第" + n +
            "条 notice &amp; <b>bold</b> text</p><span hidden>h</span>"
            "<x" +
            n + " style='display:none'>gone<i>x</i></x" + n + "><!-- c --></div>\n";
  }
  return html + "</body></html>";
}

constexpr int kSmallPage = 1000;   // about 110 KB
constexpr int kLargePage = 10000;  // about 1.1 MB

// A web view showing the page of `blocks` blocks, loaded once.
ui::WebView& readerView(int blocks) {
  static std::map<int, std::unique_ptr<ui::WebView>> views;
  auto& view = views[blocks];
  if (!view) {
    dispatch::RunLoop::main().drain();
    view = std::make_unique<ui::WebView>();
    view->loadHTMLString(readerPage(blocks), "http://127.0.0.1/p.html");
    dispatch::RunLoop::main().drain();
  }
  return *view;
}

void BM_VisibleText(benchmark::State& state) {
  ui::WebView& web = readerView(static_cast<int>(state.range(0)));
  size_t lines = 0;
  for (auto _ : state) {
    auto text = web.visibleText();
    lines = text.size();
    benchmark::DoNotOptimize(text);
  }
  if (lines != static_cast<size_t>(state.range(0)))
    state.SkipWithError("the page's lines were not read");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * web.pageSource().size()));
}
BENCHMARK(BM_VisibleText)->Arg(kSmallPage)->Arg(kLargePage)->Apply(repeated);

// One pass over the page copying the text between its tags.
void BM_TextBetweenTags(benchmark::State& state) {
  const std::string html = readerPage(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string text;
    std::string_view rest(html);
    while (!rest.empty()) {
      const size_t lt = rest.find('<');
      text.append(rest.substr(0, lt));
      if (lt == std::string_view::npos)
        break;
      const size_t gt = rest.find('>', lt);
      rest = gt == std::string_view::npos ? std::string_view() : rest.substr(gt + 1);
    }
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * html.size()));
}
BENCHMARK(BM_TextBetweenTags)->Arg(kSmallPage)->Arg(kLargePage)->Apply(repeated);

}  // namespace

int main(int argc, char** argv) {
  // The benchmarks run on this thread, which pumps the app's main queue.
  dispatch::RunLoop::main().claimMainThread();
  std::vector<char*> args = bench::withRandomInterleaving(argc, argv);
  int count = static_cast<int>(args.size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  if (!runBenchmarks(count, args.data(), reporter))
    return 1;
  const char* what = "page progress tick in 3 screens, floor bare JavaScriptCore";
  if (const auto c = reporter.compare(kRuns.fastestName("BM_ProgressTickInThreeScreens"),
                                      kRuns.fastestName("BM_BareJavaScriptCore")))
    printResult(what, *c, 1.5);
  else
    printNoResult(what);
  for (const int blocks : {kSmallPage, kLargePage}) {
    const std::string n = std::to_string(blocks);
    const std::string reader = "visible text of a page of " + n +
                               " blocks, floor one pass copying the text between its tags";
    if (const auto c = reporter.compare(kRuns.fastestName("BM_VisibleText/" + n),
                                        kRuns.fastestName("BM_TextBetweenTags/" + n)))
      printResult(reader, *c, 8.0);
    else
      printNoResult(reader);
  }
  return 0;
}
