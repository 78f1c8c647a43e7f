// The layout pass: marked views of a shown window are laid out when the main
// loop ends a turn, top down, with no call of layoutIfNeeded by the caller.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "UiFixture.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/Window.h"

namespace {

using Log = std::vector<std::string>;

// Lays its one subview out to fill its bounds less 10 points, and notes each
// layout with its size.
class Panel : public ui::View {
 public:
  Panel(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  void layoutSubviews() override {
    ui::View::layoutSubviews();
    log_.push_back(name_ + " " + std::to_string(static_cast<int>(bounds().width())));
    for (auto& s : subviews())
      s->setFrame(ui::Rect(5, 5, bounds().width() - 10, bounds().height() - 10));
  }

 private:
  std::string name_;
  Log& log_;
};

class LayoutPassTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window = std::make_shared<ui::Window>(ui::Rect(0, 0, 375, 667));
    window->makeKeyAndVisible();
    dispatch::RunLoop::main().drain();
  }
  // One turn of the main loop, as after any event.
  static void turn() {
    dispatch::RunLoop::main().post([] {});
    dispatch::RunLoop::main().drain();
  }
  std::shared_ptr<ui::Window> window;
  Log log;
};

TEST_F(LayoutPassTest, MarkedViewsAreLaidOutTopDownAtTheEndOfATurn) {
  auto outer = std::make_shared<Panel>("outer", log);
  auto inner = std::make_shared<Panel>("inner", log);
  auto leaf = std::make_shared<ui::View>();
  inner->addSubview(leaf);
  outer->addSubview(inner);
  outer->setFrame(ui::Rect(0, 0, 100, 100));
  window->addSubview(outer);
  EXPECT_TRUE(log.empty());  // nothing before the turn ends
  turn();
  // The superview first, then the subview at the size it was given.
  EXPECT_EQ(log, (Log{"outer 100", "inner 90"}));
  EXPECT_EQ(leaf->frame(), ui::Rect(5, 5, 80, 80));

  // Nothing marked, nothing laid out.
  log.clear();
  turn();
  outer->setFrame(ui::Rect(20, 20, 100, 100));  // moved, same size
  turn();
  EXPECT_TRUE(log.empty());

  // Each way a view gets marked.
  struct Case {
    const char* what;
    std::function<void()> change;
    Log laidOut;
  };
  const std::vector<Case> cases = {
      {"asked", [&] { inner->setNeedsLayout(); }, {"inner 90"}},
      {"resized", [&] { outer->setFrame(ui::Rect(0, 0, 200, 100)); }, {"outer 200", "inner 190"}},
      {"a subview added", [&] { inner->addSubview(std::make_shared<ui::View>()); }, {"inner 190"}},
      {"a subview removed", [&] { inner->subviews().back()->removeFromSuperview(); }, {"inner 190"}},
  };
  for (const auto& c : cases) {
    log.clear();
    c.change();
    turn();
    EXPECT_EQ(log, c.laidOut) << c.what;
  }
}

TEST_F(LayoutPassTest, ViewsOffScreenWaitAndAlertsAreLaidOut) {
  // A marked view outside any window is laid out once it is shown.
  auto panel = std::make_shared<Panel>("panel", log);
  panel->addSubview(std::make_shared<ui::View>());
  panel->setFrame(ui::Rect(0, 0, 50, 50));
  turn();
  EXPECT_TRUE(log.empty());
  window->addSubview(panel);
  turn();
  EXPECT_EQ(log, Log{"panel 50"});

  // An alert's tree is laid out like a window's.
  log.clear();
  auto alert = std::make_shared<ui::AlertView>("title", "message",
                                               std::weak_ptr<ui::AlertViewDelegate>(), "OK");
  auto inAlert = std::make_shared<Panel>("in alert", log);
  inAlert->setFrame(ui::Rect(0, 0, 30, 30));
  alert->addSubview(inAlert);
  alert->show();
  turn();
  EXPECT_EQ(log, Log{"in alert 30"});
}

// A table's cells, laid out at their rows' sizes, also when reused.
class Rows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  explicit Rows(Log& log) : log_(log) {}
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 40; }
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath& ip) override {
    return ip.row % 2 ? 60 : 30;
  }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& t,
      const ui::IndexPath&) override {
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell)
      cell = std::make_shared<Cell>(log_);
    return cell;
  }

 private:
  class Cell : public ui::TableViewCell {
   public:
    explicit Cell(Log& log) : ui::TableViewCell(Style::Default, "row"), log_(log) {}
    void layoutSubviews() override {
      ui::TableViewCell::layoutSubviews();
      laidOutAt = bounds().size;
      ++layouts;
    }
    ui::Size laidOutAt;
    int layouts = 0;

   private:
    Log& log_;
  };
  Log& log_;

 public:
  static ui::Size laidOutAt(const ui::TableViewCell& c) {
    return static_cast<const Cell&>(c).laidOutAt;
  }
};

TEST_F(LayoutPassTest, TableCellsAreLaidOutAtTheirRowsSizeAlsoWhenReused) {
  auto rows = std::make_shared<Rows>(log);
  auto table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 400));
  table->setDataSource(rows);
  table->setDelegate(rows);
  window->addSubview(table);
  table->reloadData();
  turn();
  auto check = [&](const char* when) {
    ASSERT_FALSE(table->visibleCells().empty()) << when;
    for (const auto& cell : table->visibleCells())
      EXPECT_EQ(Rows::laidOutAt(*cell), cell->bounds().size) << when;
  };
  check("first shown");
  // Scrolled down: reused cells change rows (and heights) and lay out again.
  table->setContentOffset({0, 1000});
  turn();
  check("scrolled");
  table->setContentOffset({0, 15});
  turn();
  check("scrolled back by half a row");
}

// A view that marks itself in every layoutSubviews never settles (on the
// phone the app freezes): the pass stops after its rounds and the fault,
// naming the view's class, fails the running test.
class RestlessView : public ui::View {
 public:
  void layoutSubviews() override {
    ++layouts;
    setNeedsLayout();
  }
  int layouts = 0;
};

TEST_F(LayoutPassTest, AViewThatNeverSettlesIsReportedByItsClass) {
  auto restless = std::make_shared<RestlessView>();
  restless->setFrame(ui::Rect(0, 0, 10, 10));
  window->addSubview(restless);
  EXPECT_NONFATAL_FAILURE(turn(), "RestlessView asked for layout again in each of 8 rounds");
  EXPECT_EQ(restless->layouts, 8);
  // Once it stops marking itself, the next turn lays it out once more and is quiet.
  restless->removeFromSuperview();
  turn();
  auto calm = std::make_shared<Panel>("calm", log);
  calm->setFrame(ui::Rect(0, 0, 10, 10));
  window->addSubview(calm);
  turn();
  EXPECT_EQ(log, Log{"calm 10"});
}

}  // namespace
