// bench-links: orvanta_app
// The cards of one 10-item feed reply on a first pass, as the feed screen
// builds them for a new page: the reply text parsed, each item mapped to its
// model, its card built and laid out, and its row height read (the screen's
// own card builder; impression events left out). Beside it the floor in the
// same run: what a bare program does for the same cards with the platform's
// view classes directly: a RapidJSON parse of the same text into plain
// structs, then for each item the same views (the same classes, texts,
// fonts, images and frames, read once from the screen's own cards) created
// and put together, each multi-line label's text measured at its width.
// Target: at most 3x.
//
// The floor was first the parse plus the text measurement alone (7-11x on
// a shared machine, 5.8x quiet): each card builds some thirty views, which
// that floor never paid for, so it did not answer whether the card code is
// slow for what it builds. The earlier pair is still printed as information.

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BareJson.h"
#include "bench/RatioReporter.h"
#include "feed/FeedStyle.h"
#include "feed/HomeworkDynamicViewController.h"
#include "platform/foundation/JSON.h"
#include "platform/services/StandIns.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/TableViewCell.h"
#include "platform/uikit/TextMeasurer.h"

namespace {

// A page like the sandbox's first page of child 30001: every plan and kind,
// without picture links (a card asks the image downloader for those).
std::string makeReply() {
  const std::string lorem = "请家长督促孩子认真完成，并在完成后签字确认。";
  // The raw strings keep the backslash in `\/`, a valid JSON escape, so both parsers have to
  // unescape every link as they would in a server's reply.
  std::string s = R"({"result":"success","sendQuizFlower":true,"list":[)";
  // Builds one homework item. The text in extra lands inside info right after studentId, so it
  // must be empty or start with a comma; the closing braces then end info and the item. The index
  // i sets both the id and the age: i = 2 gives HW1002 and a createTime two days (172800000 ms)
  // before that of i = 0.
  auto homework = [&](int i, const char* plan, const std::string& extra) {
    const std::string n = std::to_string(1000 + i);
    return R"({"type":"homework","buttonUrl":"https:\/\/www.orvanta.com\/pages\/homework.html?hid=HW)" +
           n + R"(","info":{"homeworkId":"HW)" + n +
           R"(","homeworkType":"ENGLISH","homeworkPlan":")" + plan +
           R"(","title":"英语作业：Unit 3 听读练习","teacherName":"王老师","content":")" + lorem +
           lorem + R"(","createTime":)" + std::to_string(1717390800000LL - i * 86400000LL) +
           R"(,"teacherId":60001,"studentId":30001)" + extra + "}}";
  };
  // Extra members for the two FINISH items: a board of two entries, of which only the first has a
  // redirectUrl and redirectTitle, so entries with and without a link both occur.
  const std::string board =
      R"(,"sentFlag":true,"extInfo":[{"title":"林小雨送出了一朵小红花","context":"本周花榜第二名","redirectUrl":"https:\/\/www.orvanta.com\/pages\/rank.html","redirectTitle":"看看花榜"},{"title":"老师表扬了全班","context":")" +
      lorem + R"("}])";
  // Exactly ten items. The literal 10 in the three benchmarks, in the check on built cards and in
  // the line main prints depends on it, so adding or removing an item means changing those too.
  const std::vector<std::string> items = {
      homework(0, "NEW", R"(,"had_start":false)"),
      R"({"type":"teacher","buttonUrl":"https:\/\/www.orvanta.com\/pages\/notice.html?id=N201","info":{"title":"家长会通知","teacherName":"王老师","content":"本周五下午三点召开家长会，请各位家长准时参加。)" +
          lorem +
          R"(","createTime":1717387200000,"expireTime":"2024-06-07 15:00","teacherId":60001}})",
      homework(2, "FINISH", board),
      R"({"type":"star","info":{"title":"","teacherName":"张老师","content":"林小雨本周获得3颗星","createTime":1717297200000}})",
      R"({"type":"recommend","info":{"homeworkId":"HW1003","homeworkType":"ENGLISH","title":"老师推荐了同学的朗读","teacherName":"王老师","content":")" +
          lorem +
          R"(","createTime":1717214400000,"selfPraise":false,"interactTab":"","interactDescription":"","recommendRecords":[{"studentId":30011,"studentName":"陈一","imgUrl":"","voices":["https:\/\/www.orvanta.com\/audio\/rec_1.mp3","https:\/\/www.orvanta.com\/audio\/rec_2.mp3"]},{"studentId":30012,"studentName":"赵二","imgUrl":"","voices":["https:\/\/www.orvanta.com\/audio\/rec_3.mp3"]}]}})",
      homework(5, "CHECK_FINISH", R"(,"lastHomework":true,"wrongCount":1)"),
      R"({"type":"homework_common_template","buttonUrl":"https:\/\/www.orvanta.com\/pages\/demo.html","info":{"title":"暑期阅读计划","teacherName":"","content":"每天阅读二十分钟。)" +
          lorem + R"(","createTime":1717041600000}})",
      homework(7, "TIMEOUT", R"(,"had_start":true)"),
      homework(8, "CHECK_UNFINISH", R"(,"lastHomework":false,"wrongCount":4)"),
      homework(9, "FINISH", board),
  };
  // Commas go between items only, since JSON allows none after the last one.
  for (size_t i = 0; i < items.size(); ++i) {
    if (i)
      s += ',';
    s += items[i];
  }
  return s + "]}";
}

// The text is built on the first call and shared from then on. Main calls this before the
// benchmarks run, so building the text never falls into a timed loop.
const std::string& reply() {
  static const std::string text = makeReply();
  return text;
}

struct PlainEntry {
  std::string title, context, redirectUrl;
};
// What the floor keeps of an item. A missing or non-integer createTime leaves 0, and an item
// without an extInfo array leaves board empty. Only the text-metrics benchmark writes height; the
// bare-view one takes its heights from the cells.
struct PlainItem {
  std::string type, buttonUrl, plan, title, teacherName, content, homeworkType;
  long long createTime = 0;
  std::vector<PlainEntry> board;
  double height = 0;
};

// The smaller floor: parses the reply into plain items and sums the text heights of each, creating
// no views. Width and fonts are looked up before the loop, so they cost nothing per iteration.
void BM_RapidJsonAndTextMetrics(benchmark::State& state) {
  const std::string& text = reply();
  const double width = ui::Screen::main().bounds().width();
  const ui::Font body = ui::Font::systemFontOfSize(feed::kSmallFontSize);
  const ui::Font header = ui::Font::boldSystemFontOfSize(feed::kHeaderFontSize);
  // One parser object serves all iterations, so whatever it keeps between parses is set up outside
  // the timed loop.
  bench::PooledDom dom;
  for (auto _ : state) {
    std::vector<PlainItem> out;
    dom.parse(text, [&](const rapidjson::Document& d) {
      const auto list = d.IsObject() ? d.FindMember("list") : d.MemberEnd();
      if (d.HasParseError() || list == d.MemberEnd() || !list->value.IsArray())
        return;
      // Reserving for the whole list keeps the vector from moving items while it grows, a cost
      // that would otherwise count against the floor.
      out.reserve(list->value.Size());
      for (const auto& e : list->value.GetArray()) {
        PlainItem item;
        bench::fill(item.type, e, "type");
        bench::fill(item.buttonUrl, e, "buttonUrl");
        // RapidJSON's FindMember needs an object, so each list element must be one, as all ten in
        // the reply are. An item whose info is missing or not an object keeps only its type and
        // buttonUrl.
        const auto info = e.FindMember("info");
        if (info != e.MemberEnd() && info->value.IsObject()) {
          const auto& i = info->value;
          bench::fill(item.plan, i, "homeworkPlan");
          bench::fill(item.title, i, "title");
          bench::fill(item.teacherName, i, "teacherName");
          bench::fill(item.content, i, "content");
          bench::fill(item.homeworkType, i, "homeworkType");
          // Times are in milliseconds, such as 1717390800000, which do not fit in 32 bits, hence
          // the 64-bit check and read.
          if (auto t = i.FindMember("createTime"); t != i.MemberEnd() && t->value.IsInt64())
            item.createTime = t->value.GetInt64();
          if (auto x = i.FindMember("extInfo"); x != i.MemberEnd() && x->value.IsArray())
            for (const auto& b : x->value.GetArray()) {
              PlainEntry entry;
              bench::fill(entry.title, b, "title");
              bench::fill(entry.context, b, "context");
              bench::fill(entry.redirectUrl, b, "redirectUrl");
              item.board.push_back(std::move(entry));
            }
        }
        // The title is measured unwrapped and the content wrapped at the screen width less 60.
        // Board texts below wrap at the width less 130: on a screen 375 wide that would be 315 and
        // 245.
        item.height = ui::TextMeasurer::sizeOfText(item.title, header).height +
                      ui::TextMeasurer::boundingSize(item.content, body, width - 60).height;
        for (const auto& entry : item.board)
          item.height += ui::TextMeasurer::boundingSize(entry.title, body, width - 130).height +
                         ui::TextMeasurer::boundingSize(entry.context, body, width - 130).height;
        // The move must come after the measuring, as it takes the strings and the board out of
        // item.
        out.push_back(std::move(item));
      }
    });
    // Handing the data to DoNotOptimize keeps the compiler from dropping the parse and the
    // measurements as unused work.
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10));
}
// The registered name is the function's name, and main looks the result up by that string, so a
// rename has to be made in both places.
BENCHMARK(BM_RapidJsonAndTextMetrics);

// One view of a built card: its class, frame and content.
struct Shape {
  enum class Kind { kView, kLabel, kButton, kImage } kind = Kind::kView;
  ui::Rect frame;
  std::string text;
  ui::Font font;
  int64_t lines = 1;
  std::optional<std::string> title;
  // The image is shared with the card it was read from, so rebuilding a view never pays for
  // loading or decoding a picture.
  std::shared_ptr<ui::Image> image;
  std::optional<ui::Color> background;
  std::vector<Shape> children;
};

// Copies a view and, by recursion, everything below it, keeping the order of the subviews. A class
// that is not a label, button or image view, nor derived from one, is recorded as a plain view
// with its frame and background only.
Shape shapeOf(const ui::View& v) {
  Shape s;
  s.frame = v.frame();
  s.background = v.backgroundColor();
  if (const auto* label = dynamic_cast<const ui::Label*>(&v)) {
    s.kind = Shape::Kind::kLabel;
    s.text = label->text();
    s.font = label->font();
    s.lines = label->numberOfLines();
  } else if (const auto* button = dynamic_cast<const ui::Button*>(&v)) {
    s.kind = Shape::Kind::kButton;
    s.title = button->titleForState(ui::kControlStateNormal);
    s.image = button->imageForState(ui::kControlStateNormal);
  } else if (const auto* image = dynamic_cast<const ui::ImageView*>(&v)) {
    s.kind = Shape::Kind::kImage;
    s.image = image->image();
  }
  for (const auto& child : v.subviews()) s.children.push_back(shapeOf(*child));
  return s;
}

// One card as the floor rebuilds it. Here content holds the views directly under the cell's
// content view, and views counts those and all their descendants, but neither the cell nor its
// content view.
struct CardShape {
  ui::Rect frame;
  std::string reuseIdentifier;
  std::vector<Shape> content;
  size_t views = 0;
};

// Counts every level: two shapes, one of them with three childless children, give 2 + 3 = 5.
size_t countViews(const std::vector<Shape>& shapes) {
  size_t n = shapes.size();
  for (const auto& s : shapes) n += countViews(s.children);
  return n;
}

// The cards the screen builds for the reply, read once.
const std::vector<CardShape>& cardShapes() {
  static const std::vector<CardShape> shapes = [] {
    std::vector<CardShape> out;
    const auto parsed = ns::JSON::parse(reply());
    const ns::Value& list = parsed.value()["list"];
    for (size_t i = 0; i < list.count(); ++i) {
      // The arguments are the same as in the timed card benchmark, so the floor copies the very
      // views that benchmark builds. 30001 is also the studentId in the homework items.
      const auto card = HomeworkDynamicViewController::buildCard(list.at(i), 30001, true, {});
      CardShape c;
      c.frame = card.cell->frame();
      c.reuseIdentifier = card.cell->reuseIdentifier();
      // Starts below the content view because the floor's own TableViewCell already supplies one
      // to add these views to.
      for (const auto& v : card.cell->contentView()->subviews()) c.content.push_back(shapeOf(*v));
      c.views = countViews(c.content);
      out.push_back(std::move(c));
    }
    // Drops the calls that building these cards recorded, so the benchmarks do not start with
    // them.
    svc::resetStandInsForTesting();
    return out;
  }();
  return shapes;
}

// Rebuilds a recorded shape with its whole subtree; each call creates new views, so nothing but
// the images is shared between iterations.
std::shared_ptr<ui::View> makeView(const Shape& s) {
  std::shared_ptr<ui::View> v;
  switch (s.kind) {
    case Shape::Kind::kLabel: {
      auto label = std::make_shared<ui::Label>();
      label->setFont(s.font);
      label->setNumberOfLines(s.lines);
      label->setText(s.text);
      ui::Rect frame = s.frame;
      // Any line count other than 1 is measured at the recorded width, and the result replaces the
      // recorded height, so the floor pays for wrapping as a real layout does. One-line and empty
      // labels keep their recorded frame.
      if (s.lines != 1 && !s.text.empty())
        frame.size.height =
            ui::TextMeasurer::boundingSize(s.text, s.font, frame.width()).height;
      label->setFrame(frame);
      v = label;
      break;
    }
    case Shape::Kind::kButton: {
      auto button = std::make_shared<ui::Button>(ui::Button::Type::Custom);
      button->setTitle(s.title, ui::kControlStateNormal);
      if (s.image) button->setImage(s.image, ui::kControlStateNormal);
      v = button;
      break;
    }
    case Shape::Kind::kImage: {
      auto image = std::make_shared<ui::ImageView>();
      image->setImage(s.image);
      v = image;
      break;
    }
    case Shape::Kind::kView:
      v = std::make_shared<ui::View>();
      break;
  }
  // Labels got their frame above; setting the recorded one here would overwrite the measured
  // height.
  if (s.kind != Shape::Kind::kLabel) v->setFrame(s.frame);
  if (s.background) v->setBackgroundColor(s.background);
  for (const auto& child : s.children) v->addSubview(makeView(child));
  return v;
}

void BM_RapidJsonAndBareViews(benchmark::State& state) {
  const std::string& text = reply();
  // Fetched before the loop, because the first call builds the real cards through the screen's
  // builder, and that time must not count in the floor.
  const auto& shapes = cardShapes();
  bench::PooledDom dom;
  for (auto _ : state) {
    // The same parse into plain items as in the text-metrics floor, but without measuring, since
    // makeView measures the multi-line labels itself.
    std::vector<PlainItem> out;
    dom.parse(text, [&](const rapidjson::Document& d) {
      const auto list = d.IsObject() ? d.FindMember("list") : d.MemberEnd();
      if (d.HasParseError() || list == d.MemberEnd() || !list->value.IsArray())
        return;
      out.reserve(list->value.Size());
      for (const auto& e : list->value.GetArray()) {
        PlainItem item;
        bench::fill(item.type, e, "type");
        bench::fill(item.buttonUrl, e, "buttonUrl");
        const auto info = e.FindMember("info");
        if (info != e.MemberEnd() && info->value.IsObject()) {
          const auto& i = info->value;
          bench::fill(item.plan, i, "homeworkPlan");
          bench::fill(item.title, i, "title");
          bench::fill(item.teacherName, i, "teacherName");
          bench::fill(item.content, i, "content");
          bench::fill(item.homeworkType, i, "homeworkType");
          if (auto t = i.FindMember("createTime"); t != i.MemberEnd() && t->value.IsInt64())
            item.createTime = t->value.GetInt64();
          if (auto x = i.FindMember("extInfo"); x != i.MemberEnd() && x->value.IsArray())
            for (const auto& b : x->value.GetArray()) {
              PlainEntry entry;
              bench::fill(entry.title, b, "title");
              bench::fill(entry.context, b, "context");
              bench::fill(entry.redirectUrl, b, "redirectUrl");
              item.board.push_back(std::move(entry));
            }
        }
        out.push_back(std::move(item));
      }
    });
    double height = 0;
    // Item and shape are paired by index only; the views take their texts from the shape, not from
    // the parsed item. The bound on out means that a failed parse builds no cells.
    for (size_t i = 0; i < out.size() && i < shapes.size(); ++i) {
      auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default,
                                                      shapes[i].reuseIdentifier);
      for (const auto& s : shapes[i].content) cell->contentView()->addSubview(makeView(s));
      cell->setFrame(shapes[i].frame);
      height += cell->frame().height();
    }
    benchmark::DoNotOptimize(height);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10));
}
BENCHMARK(BM_RapidJsonAndBareViews);

// The measured side: parse, build and read the height of every card, starting again from the text
// in each iteration so that no parsed value is carried over.
void BM_FeedCardsFirstPass(benchmark::State& state) {
  const std::string& text = reply();
  size_t built = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const auto parsed = ns::JSON::parse(text);
    const ns::Value& list = parsed.value()["list"];
    double height = 0;
    for (size_t i = 0; i < list.count(); ++i) {
      const auto card = HomeworkDynamicViewController::buildCard(list.at(i), 30001, true, {});
      // An item without a cell adds no height and is not counted, which the check after the loop
      // then detects.
      if (card.cell) {
        height += card.cell->frame().height();
        ++built;
      }
    }
    benchmark::DoNotOptimize(height);
    // The stand-ins record every call (the image downloader's, for one);
    // their records are dropped now and then, outside the timing.
    if (++runs % 256 == 0) {
      state.PauseTiming();
      svc::resetStandInsForTesting();
      state.ResumeTiming();
    }
  }
  // After 1000 iterations, for example, built must be 10000. Otherwise the run is marked as an
  // error, because skipped cards would make the card code look faster than it is.
  if (built != static_cast<size_t>(state.iterations()) * 10)
    state.SkipWithError("not every item gave a card");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 10));
}
BENCHMARK(BM_FeedCardsFirstPass);

}  // namespace

int main(int argc, char** argv) {
  std::printf("input: %zu bytes, 10 feed items\n", reply().size());
  RatioReporter reporter(RatioReporter::Time::kCpu);
  // The comparisons below read what the reporter collected, so they have to come after this call.
  if (!runBenchmarks(argc, argv, reporter))
    return 1;
  size_t views = 0;
  // The sum over all ten cards, without the cells themselves. If a filter left out the bare-view
  // benchmark, the shapes are first built here.
  for (const auto& c : cardShapes()) views += c.views;
  std::printf("the cards hold %zu views\n", views);
  const char* what = "feed cards first pass, floor RapidJSON + the same views built bare";
  // A comparison can come back empty, in which case a line saying there is no result is printed in
  // place of a ratio.
  if (const auto c = reporter.compare("BM_FeedCardsFirstPass", "BM_RapidJsonAndBareViews"))
    printResult(what, *c, 3.0);
  else
    printNoResult(what);
  if (const auto c = reporter.compare("BM_FeedCardsFirstPass", "BM_RapidJsonAndTextMetrics"))
    std::printf("feed cards first pass / RapidJSON + text metrics only = %.2fx\n", c->ratio());
  // A ratio above the target does not change the exit code; in main only a failed run returns 1.
  return 0;
}
