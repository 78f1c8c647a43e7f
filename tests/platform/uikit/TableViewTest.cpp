#include "platform/uikit/TableView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "UiFixture.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/Describe.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/RefreshControl.h"
#include "platform/uikit/TextMeasurer.h"
#include "platform/uikit/Window.h"

namespace {

using ui::IndexPath;
using Log = std::vector<std::string>;

// Records every call in order; rows are 30 points except row 1 (60).
class Source : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  Log log;
  std::vector<int64_t> rows{3, 20};
  int made = 0;
  bool refuseSelect = false;
  bool dropCell = false;

  int64_t numberOfSectionsInTableView(ui::TableView&) override {
    log.push_back("sections");
    return static_cast<int64_t>(rows.size());
  }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t s) override {
    log.push_back("rows" + std::to_string(s));
    return rows[s];
  }
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const IndexPath& ip) override {
    log.push_back("height" + ip.describe());
    return ip.row == 1 ? 60 : 30;
  }
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t s) override {
    log.push_back("header" + std::to_string(s));
    return s == 1 ? 20 : 0;
  }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView& t,
                                                                    const IndexPath& ip) override {
    log.push_back("cell" + ip.describe());
    if (dropCell)
      return nullptr;
    auto cell = t.dequeueReusableCellWithIdentifier("row");
    if (!cell) {
      ++made;
      cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Default, "row");
    }
    cell->textLabel()->setText(ip.describe());
    return cell;
  }
  void tableViewWillDisplayCellForRowAtIndexPath(ui::TableView&,
                                                 ui::TableViewCell&,
                                                 const IndexPath& ip) override {
    log.push_back("willDisplay" + ip.describe());
  }
  bool tableViewShouldHighlightRowAtIndexPath(ui::TableView&, const IndexPath& ip) override {
    log.push_back("shouldHighlight" + ip.describe());
    return true;
  }
  std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(ui::TableView&,
                                                             const IndexPath& ip) override {
    log.push_back("willSelect" + ip.describe());
    if (refuseSelect)
      return std::nullopt;
    return ip;
  }
  void tableViewDidDeselectRowAtIndexPath(ui::TableView&, const IndexPath& ip) override {
    log.push_back("didDeselect" + ip.describe());
  }
  void tableViewDidSelectRowAtIndexPath(ui::TableView&, const IndexPath& ip) override {
    log.push_back("didSelect" + ip.describe());
  }
};

class Tables : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    src = std::make_shared<Source>();
    table = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 100));
    table->setDataSource(src);
    table->setDelegate(src);
  }
  std::shared_ptr<Source> src;
  std::shared_ptr<ui::TableView> table;
};

TEST_F(Tables, ReloadAsksInThePlatformOrderAndLoadsOnlyVisibleRows) {
  src->rows = {3};
  table->reloadData();
  EXPECT_EQ(src->log, (Log{"sections", "header0", "rows0", "height[0,0]", "height[0,1]",
                           "height[0,2]", "cell[0,0]", "willDisplay[0,0]", "cell[0,1]",
                           "willDisplay[0,1]", "cell[0,2]", "willDisplay[0,2]"}));
  EXPECT_EQ(table->contentSize().height, 120);
  EXPECT_EQ(table->rectForRowAtIndexPath({0, 2}), ui::Rect(0, 90, 320, 30));
  EXPECT_EQ(table->indexPathForRowAtPoint({10, 95}), (IndexPath{0, 2}));
}

TEST_F(Tables, ScrollingReusesCellsThatLeaveTheScreen) {
  table->reloadData();
  EXPECT_EQ(table->contentSize().height, 30 + 60 + 30 + 20 + 30 + 60 + 18 * 30);
  int madeAtStart = src->made;
  EXPECT_EQ(table->indexPathsForVisibleRows().size(), 3u);  // rows 0..2 fill 0..120
  table->setContentOffset({0, 400});
  for (auto& ip : table->indexPathsForVisibleRows()) {
    auto r = table->rectForRowAtIndexPath(ip);
    EXPECT_TRUE(r.maxY() > 400 && r.minY() < 500) << ip.describe();
  }
  EXPECT_LE(src->made, madeAtStart + 4);  // pooled cells came back
  // Reading a far row through the helper scrolls it in.
  auto cell = ui::testing::cellForRow(table, {1, 19});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->textLabel()->text(), "[1,19]");
  EXPECT_EQ(ui::testing::cellForRow(table, {1, 20}), nullptr);
}

// The pull controls: a drag past their edge by their height begins them
// once, the footer follows the content, ending or removal springs back.
TEST_F(Tables, RefreshControlsBeginOnAPullPastTheirEdgeAndSpringBack) {
  table->reloadData();  // 770 points of content in a 100-point view
  int heads = 0, feet = 0;
  auto header = std::make_shared<ui::RefreshHeader>([&] { ++heads; });
  auto footer = std::make_shared<ui::RefreshFooter>([&] { ++feet; });
  table->setRefreshHeader(header);
  table->setRefreshFooter(footer);
  EXPECT_EQ(header->frame(), ui::Rect(0, -54, 320, 54));
  EXPECT_EQ(footer->frame(), ui::Rect(0, 770, 320, 54));

  table->drag(0, -40);  // not far enough: back to the top
  EXPECT_EQ(heads, 0);
  EXPECT_EQ(table->contentOffset().y, 0);
  table->drag(0, -60);  // the header stays open while it refreshes
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(table->contentOffset().y, -54);
  EXPECT_NE(ui::describe(table).find(
                "RefreshHeader (0,-54,320,54) text=\"正在刷新...\" refreshing"),
            std::string::npos)
      << ui::describe(table);
  table->drag(0, -10);  // already refreshing
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(table->contentOffset().y, -54);
  header->endRefreshing();
  EXPECT_EQ(table->contentOffset().y, 0);

  table->drag(0, 670);  // at the end, not past it
  table->drag(0, -1);   // going back down pulls nothing
  EXPECT_EQ(feet, 0);
  table->drag(0, 55);
  EXPECT_EQ(feet, 1);
  EXPECT_EQ(heads, 1);
  // The next page arrives: the footer moves below it and the view stays.
  src->rows = {3, 30};
  table->reloadData();
  EXPECT_EQ(footer->frame().y(), 1070);
  footer->endRefreshing();
  EXPECT_EQ(table->contentOffset().y, 724);
  // An end of list: pulled again, then removed while refreshing.
  EXPECT_TRUE(ui::testing::dragToEnd(*table));
  EXPECT_EQ(feet, 2);
  table->setRefreshFooter(nullptr);
  EXPECT_FALSE(footer->isRefreshing());
  EXPECT_EQ(footer->superview(), nullptr);
  EXPECT_EQ(table->contentOffset().y, 970);

  // A header whose action removes it.
  header->refreshingBlock = [&] { table->setRefreshHeader(nullptr); };
  EXPECT_TRUE(ui::testing::dragToTop(*table));
  EXPECT_EQ(table->refreshHeader(), nullptr);
  EXPECT_EQ(table->contentOffset().y, 0);
}

// Every scroll call of a drag, and the offsets it scrolled through.
class DragLog : public ui::ScrollViewDelegate {
 public:
  std::vector<double> offsets;
  Log calls;
  void scrollViewDidScroll(ui::ScrollView& sv) override {
    offsets.push_back(sv.contentOffset().y);
  }
  void scrollViewWillBeginDragging(ui::ScrollView&) override { calls.push_back("willBegin"); }
  void scrollViewDidEndDraggingWillDecelerate(ui::ScrollView&, bool decelerate) override {
    calls.push_back(decelerate ? "didEnd:settles" : "didEnd");
  }
  void scrollViewWillBeginDecelerating(ui::ScrollView&) override { calls.push_back("willSettle"); }
  void scrollViewDidEndDecelerating(ui::ScrollView&) override { calls.push_back("didSettle"); }
};

// A drag moves the content step by step, each step a scroll call, and
// settles within [top, end] when the finger lifts; without bounces it never
// goes past an end.
TEST_F(Tables, DragsScrollStepByStepAndSettleWithinTheContent) {
  struct Case {
    const char* what;
    double from, by;
    bool bounces;
    std::vector<double> offsets;
    Log calls;
  };
  const Case cases[] = {
      {"within", 100, 25, true, {110, 120, 125}, {"willBegin", "didEnd"}},
      {"past the end",
       880,
       45,
       true,
       {890, 900, 910, 920, 925, 912.5, 906.25, 903.125, 901.5625, 900.78125, 900.390625, 900},
       {"willBegin", "didEnd:settles", "willSettle", "didSettle"}},
      {"past the top",
       10,
       -30,
       true,
       {0, -10, -20, -10, -5, -2.5, -1.25, -0.625, -0.3125, 0},
       {"willBegin", "didEnd:settles", "willSettle", "didSettle"}},
      {"no bounces", 890, 30, false, {900}, {"willBegin", "didEnd"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto sv = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 100));
    sv->setContentSize({320, 1000});
    sv->bounces = c.bounces;
    sv->setContentOffset({0, c.from});
    auto log = std::make_shared<DragLog>();
    sv->setScrollDelegate(log);
    EXPECT_TRUE(sv->drag(0, c.by));
    EXPECT_EQ(log->offsets, c.offsets);
    EXPECT_EQ(log->calls, c.calls);
  }
  // Past an end the content follows the finger at most a view's height.
  auto sv = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 100));
  sv->setContentSize({320, 1000});
  auto log = std::make_shared<DragLog>();
  sv->setScrollDelegate(log);
  sv->drag(0, -5000);
  EXPECT_EQ(*std::min_element(log->offsets.begin(), log->offsets.end()), -100);
  EXPECT_EQ(sv->contentOffset().y, 0);
  sv->scrollEnabled = false;
  EXPECT_FALSE(sv->drag(0, 50));
}

// A delegate that hides a 30-point header by rewriting the inset as the
// offset changes (the top is then 30 down until the offset passes it):
// a drag to the top follows the moving top all the way to the content's
// first point.
class HeaderHidingInset : public ui::ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ui::ScrollView& sv) override {
    const double y = sv.contentOffset().y;
    if (y < 0)
      return;
    ui::EdgeInsets inset = sv.contentInset();
    inset.top = -std::min(y, 30.0);
    sv.setContentInset(inset);
  }
};

TEST_F(Tables, ADragToTheTopFollowsATopThatMovesWhileScrolling) {
  auto sv = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, 100));
  sv->setContentSize({320, 1000});
  auto hiding = std::make_shared<HeaderHidingInset>();
  sv->setScrollDelegate(hiding);
  sv->setContentOffset({0, 500});
  EXPECT_EQ(sv->topOffsetY(), 30);
  EXPECT_TRUE(sv->dragToTop());
  EXPECT_EQ(sv->contentOffset().y, 0);
  EXPECT_EQ(sv->topOffsetY(), 0);
  EXPECT_TRUE(sv->dragToEnd());
  EXPECT_EQ(sv->contentOffset().y, 900);
}

// Headers of a plain table stay at the top of the visible area, over the
// rows that scroll under them, until the section's end pushes them up;
// a grouped table's scroll with their sections.
class Headed : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  int64_t numberOfSectionsInTableView(ui::TableView&) override { return 2; }
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 5; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const IndexPath&) override {
    return std::make_shared<ui::TableViewCell>();
  }
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return 20;
  }
  std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView&, int64_t) override {
    return std::make_shared<ui::View>();
  }
};

TEST_F(Tables, PlainTableHeadersStayPinnedOverTheirRows) {
  struct Case {
    ui::TableView::Style style;
    double offset, insetTop;
    double first, second;  // the headers' y (-1: not shown)
  };
  // Sections: header 20 + 5 rows of 44 = 240 points each.
  const Case cases[] = {
      {ui::TableView::Style::Plain, 0, 0, 0, -1},
      {ui::TableView::Style::Plain, 100, 0, 100, 240},
      {ui::TableView::Style::Plain, 230, 0, 220, 240},
      {ui::TableView::Style::Plain, 300, 0, -1, 300},
      {ui::TableView::Style::Plain, 100, -30, 70, 240},  // the inset moves the pin
      {ui::TableView::Style::Grouped, 100, 0, 0, 240},
  };
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    auto headed = std::make_shared<Headed>();
    auto t = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, 200), c.style);
    window->addSubview(t);
    t->setDataSource(headed);
    t->setDelegate(headed);
    t->setContentInset({c.insetTop, 0, 0, 0});
    t->reloadData();
    t->setContentOffset({0, c.offset});
    dispatch::RunLoop::main().drain();  // the turn ends with the layout pass
    auto first = t->headerViewForSection(0);
    auto second = t->headerViewForSection(1);
    EXPECT_EQ(first ? first->frame().y() : -1, c.first);
    EXPECT_EQ(second ? second->frame().y() : -1, c.second);
    if (c.style == ui::TableView::Style::Plain && c.offset == 100 && c.insetTop == 0) {
      // Pinned: in front of the rows under it.
      EXPECT_EQ(t->subviews().back(), first);
    }
    t->removeFromSuperview();
  }
}

TEST_F(Tables, TapSelectsInOrderAndWillSelectCanRefuse) {
  table->reloadData();
  src->log.clear();
  EXPECT_TRUE(ui::testing::selectRow(table, {0, 0}));
  EXPECT_EQ(src->log, (Log{"shouldHighlight[0,0]", "willSelect[0,0]", "didSelect[0,0]"}));
  src->log.clear();
  EXPECT_TRUE(ui::testing::selectRow(table, {0, 1}));
  EXPECT_EQ(src->log,
            (Log{"shouldHighlight[0,1]", "willSelect[0,1]", "didDeselect[0,0]", "didSelect[0,1]"}));
  EXPECT_TRUE(table->cellForRowAtIndexPath({0, 1})->isSelected());
  src->refuseSelect = true;
  src->log.clear();
  EXPECT_FALSE(ui::testing::selectRow(table, {0, 2}));
  EXPECT_EQ(src->log.back(), "willSelect[0,2]");
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 1}));
  table->deselectRowAtIndexPath({0, 1}, true);
  EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(Tables, FaultyAnswersAreReportedNotFatal) {
  src->rows = {2};
  table->reloadData();
  // An insert the data source does not back up.
  table->insertRowsAtIndexPaths({{0, 2}}, ui::TableViewRowAnimation::Fade);
  EXPECT_NE(table->lastError().find("invalid update"), std::string::npos);
  EXPECT_EQ(table->updates().back().kind, "insertRows");
  // A missing cell becomes an empty one.
  src->dropCell = true;
  table->reloadData();
  EXPECT_EQ(table->visibleCells().size(), 2u);
  EXPECT_NE(table->lastError().find("no cell"), std::string::npos);
  // Dequeue with an index path needs a registration.
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("none", {0, 0}), nullptr);
  table->registerClass<ui::TableViewCell>("reg");
  auto reg = table->dequeueReusableCellWithIdentifier("reg", {0, 0});
  ASSERT_NE(reg, nullptr);
  EXPECT_EQ(reg->reuseIdentifier(), "reg");
}

// Items (w - 15) / 2 x 54 with 15-point spacing, two per line.
class Grid : public ui::CollectionViewDataSource, public ui::CollectionViewDelegate {
 public:
  Log log;
  int64_t items = 5;
  int64_t collectionViewNumberOfItemsInSection(ui::CollectionView&, int64_t) override {
    log.push_back("items");
    return items;
  }
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView& cv,
      const IndexPath& ip) override {
    log.push_back("cell" + ip.describe());
    return cv.dequeueReusableCellWithReuseIdentifier(ip.item() == items - 1 ? "addcell" : "cell",
                                                     ip);
  }
  std::optional<ui::Size> collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView& cv,
                                                                     Layout&,
                                                                     const IndexPath&) override {
    return ui::Size{(cv.frame().width() - 15) / 2, 54};
  }
  bool collectionViewShouldSelectItemAtIndexPath(ui::CollectionView&,
                                                 const IndexPath& ip) override {
    log.push_back("shouldSelect" + ip.describe());
    return ip.item() != 0;
  }
  void collectionViewDidSelectItemAtIndexPath(ui::CollectionView&, const IndexPath& ip) override {
    log.push_back("didSelect" + ip.describe());
  }
  bool collectionViewShouldDeselectItemAtIndexPath(ui::CollectionView&,
                                                   const IndexPath& ip) override {
    log.push_back("shouldDeselect" + ip.describe());
    return ip.item() != 4;
  }
  void collectionViewDidDeselectItemAtIndexPath(ui::CollectionView&, const IndexPath& ip) override {
    log.push_back("didDeselect" + ip.describe());
  }
};

// A loaded 315-point wide collection of the grid's items.
std::shared_ptr<ui::CollectionView> loadedGrid(
    const std::shared_ptr<Grid>& grid,
    std::shared_ptr<ui::CollectionViewFlowLayout> layout) {
  auto cv = std::make_shared<ui::CollectionView>(ui::Rect(0, 0, 315, 500), std::move(layout));
  cv->setDataSource(grid);
  cv->setDelegate(grid);
  cv->registerClass<ui::CollectionViewCell>("cell");
  cv->registerClass<ui::CollectionViewCell>("addcell");
  cv->reloadData();
  return cv;
}

TEST_F(Tables, CollectionFlowLayoutSelectionAndRegistration) {
  auto layout = std::make_shared<ui::CollectionViewFlowLayout>();
  layout->minimumLineSpacing = 15;
  layout->minimumInteritemSpacing = 15;
  auto grid = std::make_shared<Grid>();
  auto cv = loadedGrid(grid, layout);
  EXPECT_EQ(cv->layoutFrameForItemAtIndexPath({0, 0}), ui::Rect(0, 0, 150, 54));
  EXPECT_EQ(cv->layoutFrameForItemAtIndexPath({0, 1}), ui::Rect(165, 0, 150, 54));
  EXPECT_EQ(cv->layoutFrameForItemAtIndexPath({0, 4}), ui::Rect(0, 138, 150, 54));
  EXPECT_EQ(cv->contentSize().height, 192);
  EXPECT_EQ(cv->cellForItemAtIndexPath({0, 4})->reuseIdentifier(), "addcell");
  grid->log.clear();
  EXPECT_FALSE(ui::testing::selectItem(cv, {0, 0}));
  EXPECT_TRUE(ui::testing::selectItem(cv, {0, 3}));
  EXPECT_EQ(grid->log, (Log{"shouldSelect[0,0]", "shouldSelect[0,3]", "didSelect[0,3]"}));
  // Reload hands the same cells back through the pool.
  auto before = cv->cellForItemAtIndexPath({0, 2});
  cv->reloadData();
  bool reused = false;
  for (auto& c : cv->visibleCells())
    reused = reused || c == before;
  EXPECT_TRUE(reused);
}

TEST_F(Tables, CollectionTapsToggleItemsUnderMultipleSelection) {
  auto grid = std::make_shared<Grid>();
  auto cv = loadedGrid(grid, nullptr);
  auto selected = [&] { return cv->indexPathsForSelectedItems(); };

  // Single selection: a second tap on the same item keeps it selected.
  ASSERT_TRUE(ui::testing::selectItem(cv, {0, 1}));
  ASSERT_TRUE(ui::testing::selectItem(cv, {0, 1}));
  EXPECT_EQ(selected(), (std::vector<IndexPath>{{0, 1}}));

  cv->allowsMultipleSelection = true;
  grid->log.clear();
  ASSERT_TRUE(ui::testing::selectItem(cv, {0, 2}));
  ASSERT_TRUE(ui::testing::selectItem(cv, {0, 4}));
  EXPECT_EQ(selected(), (std::vector<IndexPath>{{0, 1}, {0, 2}, {0, 4}}));
  // A selected item is deselected by a tap; the others stay.
  ASSERT_TRUE(ui::testing::selectItem(cv, {0, 1}));
  EXPECT_EQ(selected(), (std::vector<IndexPath>{{0, 2}, {0, 4}}));
  EXPECT_FALSE(cv->cellForItemAtIndexPath({0, 1})->isSelected());
  // The delegate may keep an item selected.
  EXPECT_FALSE(ui::testing::selectItem(cv, {0, 4}));
  EXPECT_EQ(selected(), (std::vector<IndexPath>{{0, 2}, {0, 4}}));
  EXPECT_EQ(grid->log,
            (Log{"shouldSelect[0,2]", "didSelect[0,2]", "shouldSelect[0,4]", "didSelect[0,4]",
                 "shouldDeselect[0,1]", "didDeselect[0,1]", "shouldDeselect[0,4]"}));
}

// One row, made by the test's function.
class OneRow : public ui::TableViewDataSource {
 public:
  std::function<std::shared_ptr<ui::TableViewCell>()> make;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t) override { return 1; }
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(ui::TableView&,
                                                                    const IndexPath&) override {
    return make();
  }
};

std::string at(const ui::Rect& r) {
  auto n = [](double v) { return ui::TextMeasurer::formatNumber(v); };
  return "(" + n(r.x()) + "," + n(r.y()) + "," + n(r.width()) + "," + n(r.height()) + ")";
}

// A 320-point row places its labels by the cell's style, after its image and
// before its accessory, at the text measurer's sizes (17-point text: 8.5
// points an ASCII letter, 20 a line; a subtitle's detail 12-point: 6 and 14),
// as the platform lays it out for the screen.
TEST_F(Tables, ACellPlacesItsLabelsByItsStyleAfterItsImageAndBeforeItsAccessory) {
  using Style = ui::TableViewCell::Style;
  using Accessory = ui::TableViewCell::AccessoryType;
  struct Case {
    const char* what;
    Style style;
    const char* title;
    const char* detail;  // null: the cell has no detail label
    ui::Size image;      // zero: no image
    Accessory accessory;
    ui::Size accessoryView;  // zero: none
    const char* titleAt;
    const char* detailAt;
    const char* contentAt;
    const char* imageAt;
  };
  // clang-format off
  const Case cases[] = {
      {"default", Style::Default, "Wi-Fi", nullptr, {}, Accessory::None, {}, "(15,0,290,44)", "",
       "(0,0,320,44)", ""},
      {"default, image, disclosure", Style::Default, "Wi-Fi", nullptr, {30, 30},
       Accessory::DisclosureIndicator, {}, "(60,0,227,44)", "", "(0,0,287,44)", "(15,7,30,30)"},
      {"value 1", Style::Value1, "Wi-Fi", "Home", {}, Accessory::None, {}, "(15,12,43,20)",
       "(271,12,34,20)", "(0,0,320,44)", ""},
      {"value 1, image, disclosure", Style::Value1, "Wi-Fi", "Home", {30, 30},
       Accessory::DisclosureIndicator, {}, "(60,12,43,20)", "(253,12,34,20)", "(0,0,287,44)",
       "(15,7,30,30)"},
      {"value 1, too long for both: the title keeps half", Style::Value1,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "abcdefghijklmnopqrstuvwxyz", {}, Accessory::None,
       {}, "(15,12,145,20)", "(170,12,135,20)", "(0,0,320,44)", ""},
      {"value 1, a short title leaves the rest to the detail", Style::Value1, "A",
       "abcdefghijklmnopqrstuvwxyz0123456789", {}, Accessory::None, {}, "(15,12,9,20)",
       "(34,12,271,20)", "(0,0,320,44)", ""},
      {"value 1, Chinese", Style::Value1, "接收新消息通知", "已关闭", {}, Accessory::None, {},
       "(15,12,119,20)", "(254,12,51,20)", "(0,0,320,44)", ""},
      {"subtitle", Style::Subtitle, "Title", "detail", {}, Accessory::None, {}, "(15,5,43,20)",
       "(15,25,36,14)", "(0,0,320,44)", ""},
      {"subtitle, image, checkmark", Style::Subtitle, "Title", "detail", {20, 20},
       Accessory::Checkmark, {}, "(50,5,43,20)", "(50,25,36,14)", "(0,0,281,44)", "(15,12,20,20)"},
      {"subtitle without a detail", Style::Subtitle, "Title", nullptr, {}, Accessory::None, {},
       "(15,12,43,20)", "", "(0,0,320,44)", ""},
      {"subtitle, a tall image scaled to the row", Style::Subtitle, "Title", "", {40, 88},
       Accessory::None, {}, "(50,12,43,20)", "(50,32,0,0)", "(0,0,320,44)", "(15,0,20,44)"},
      {"value 2", Style::Value2, "Name", "Ada", {}, Accessory::None, {}, "(15,12,67,20)",
       "(88,12,26,20)", "(0,0,320,44)", ""},
      {"value 2, accessory view", Style::Value2, "Name", "Ada Lovelace of London Town", {},
       Accessory::None, {40, 30}, "(15,12,67,20)", "(88,12,167,20)", "(0,0,255,44)", ""},
  };
  // clang-format on

  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto rows = std::make_shared<OneRow>();
  table->setDataSource(rows);
  table->setDelegate(std::shared_ptr<ui::TableViewDelegate>());
  window->addSubview(table);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<ui::TableViewCell> cell;
    rows->make = [&] {
      cell = std::make_shared<ui::TableViewCell>(c.style, "cell");
      cell->textLabel()->setText(c.title);
      if (c.detail)
        cell->detailTextLabel()->setText(c.detail);
      if (c.image.width > 0)
        cell->imageView()->setImage(ui::Image::withColor(ui::Color::blackColor(), c.image));
      cell->accessoryType = c.accessory;
      if (c.accessoryView.width > 0)
        cell->accessoryView = std::make_shared<ui::View>(ui::Rect({}, c.accessoryView));
      return cell;
    };
    table->reloadData();
    ui::testing::describeScreen();  // the screen as a user reads it
    ASSERT_TRUE(cell);
    EXPECT_EQ(at(cell->textLabel()->frame()), c.titleAt);
    if (c.detail) {
      EXPECT_EQ(at(cell->detailTextLabel()->frame()), c.detailAt);
    }
    EXPECT_EQ(at(cell->contentView()->frame()), c.contentAt);
    if (c.image.width > 0) {
      EXPECT_EQ(at(cell->imageView()->frame()), c.imageAt);
    }
    if (c.accessoryView.width > 0) {
      EXPECT_EQ(cell->accessoryView->superview(), cell);
      EXPECT_EQ(at(cell->accessoryView->frame()), "(265,7,40,30)");
    }
  }
}

// A value-1 row whose detail changes while it is on screen (a setting
// switched) shows the new text in full at the right, and the title where
// it was: the cell lays itself out again.
TEST_F(Tables, ACellLaysOutAgainWhenItsTextChangesOnScreen) {
  auto window = std::make_shared<ui::Window>();
  window->makeKeyAndVisible();
  auto rows = std::make_shared<OneRow>();
  std::shared_ptr<ui::TableViewCell> cell;
  rows->make = [&] {
    cell = std::make_shared<ui::TableViewCell>(ui::TableViewCell::Style::Value1, "cell");
    cell->textLabel()->setText("Sound");
    cell->detailTextLabel()->setText("Off");
    return cell;
  };
  table->setDataSource(rows);
  table->setDelegate(std::shared_ptr<ui::TableViewDelegate>());
  window->addSubview(table);
  table->reloadData();
  ui::testing::describeScreen();
  EXPECT_EQ(at(cell->detailTextLabel()->frame()), "(279,12,26,20)");
  cell->detailTextLabel()->setText("Always on");
  const std::string screen = ui::testing::describeScreen();
  EXPECT_EQ(at(cell->detailTextLabel()->frame()), "(228,12,77,20)");
  EXPECT_EQ(at(cell->textLabel()->frame()), "(15,12,43,20)");
  EXPECT_NE(screen.find("Label (228,12,77,20) text=\"Always on\""), std::string::npos) << screen;
}

}  // namespace
