#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Common/TErrorView.h"
#include "app/TVorClick.h"
#include "chat/OfficialAccountHeaderView.h"
#include "chat/OfficialAccountTableViewCell.h"
#include "chat/OfficialAccountViewController.h"
#include "kit/OfficialAccountModel.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "tests/chat/PushedScreenFixture.h"
#include "web/NotiWebviewController.h"

namespace {

using sandbox::ScriptedReply;
const std::string kFeedPath = std::string("/v1/") + OfficialAccountViewController::kPath;

class OfficialAccountFeedTest : public PushedScreenTest {
 protected:
  // The screen as the push routing opens it. A count of -1 leaves the
  // screen's own "none given".
  std::shared_ptr<OfficialAccountViewController> open(ns::Value info, int32_t count = -1) {
    return push<OfficialAccountViewController>([&](OfficialAccountViewController& screen) {
      screen.setExtDicInfo(info);
      if (count != -1)
        screen.setExtTabMessageCount(count);
    });
  }
  static ns::Value account(const char* id = "9") {
    return ns::Value::dict({{"ext_tab_oaid", id}, {"ext_tab_name", "Orvanta"}});
  }
  size_t requests() const { return box->appApi().log().count(kFeedPath); }
  bool settled(size_t n, const OfficialAccountViewController& screen) {
    const bool ok = waitFor([&] { return requests() == n && !screen.loading; });
    dispatch::RunLoop::main().drain();
    return ok;
  }
  // The kept feed opened with unread news: fetched, stored, shown.
  std::shared_ptr<OfficialAccountViewController> fetched(size_t n = 1) {
    auto screen = open(account());
    EXPECT_TRUE(settled(n, *screen));
    return screen;
  }
  static std::shared_ptr<TErrorView> errorView(OfficialAccountViewController& screen) {
    std::shared_ptr<TErrorView> found;
    for (const auto& v : screen.view()->subviews())
      if (auto e = std::dynamic_pointer_cast<TErrorView>(v))
        found = e;
    return found;
  }
  static std::string errorText(OfficialAccountViewController& screen) {
    auto e = errorView(screen);
    return e && e->noDataDetailLabel() ? e->noDataDetailLabel()->text() : "";
  }
  // The date lines of the sections the table shows (asking the data source
  // for the count would also put up or take down the error views).
  static std::vector<std::string> headers(OfficialAccountViewController& screen) {
    std::vector<std::string> out;
    auto& table = *screen.tableView;
    for (int64_t s = 0; s < table.numberOfSections(); ++s)
      out.push_back(std::static_pointer_cast<OfficialAccountHeaderView>(
                        screen.tableViewViewForHeaderInSection(table, s))
                        ->title);
    return out;
  }
  // The etc text of the last stored analytics record of the operation.
  static std::string etcOf(const std::string& op) {
    const ns::Value logs = TVorClick::norLogs();
    for (size_t i = logs.count(); i-- > 0;)
      if (logs.at(i)["op"].stringValue() == op)
        return logs.at(i)["etc"].stringValue();
    return "<none>";
  }
  static std::string keptFile(const std::string& id) {
    OVDiskCache cache(OfficialAccountModel::diskCachePath());
    return *cache.filePathForKey(ns::Value(OfficialAccountModel::archiveKeyWithAccountId(id)));
  }
};

TEST_F(OfficialAccountFeedTest, FetchShowsBundlesNewestFirstAtTheEndAndKeepsThem) {
  auto screen = open(account());
  EXPECT_EQ(screen->norTitleLabel->text(), "Orvanta");
  ASSERT_TRUE(settled(1, *screen));
  auto r = box->appApi().log().last(kFeedPath);
  EXPECT_EQ(r->param("accountId"), "9");
  EXPECT_FALSE(r->param("startDate"));
  // The loading HUD sat on the table while nothing was shown.
  bool loadingShown = false;
  for (const auto& e : ui::testing::hudHistory())
    loadingShown |= e.action == "show" && e.view == screen->tableView.get() &&
                    (e.text == "加载中" || e.detail == "加载中");
  EXPECT_TRUE(loadingShown);

  // The third bundle above the first; the second was offline.
  EXPECT_EQ(headers(*screen), (std::vector<std::string>{"2025-01-10", "2024-09-02"}));
  EXPECT_FALSE(errorView(*screen));
  auto& table = *screen->tableView;
  EXPECT_EQ(screen->tableViewNumberOfRowsInSection(table, 0), 2);
  EXPECT_EQ(screen->tableViewNumberOfRowsInSection(table, 1), 3);

  // Heights, cells and separators.
  const double width = screen->view()->bounds().width();
  EXPECT_EQ(*screen->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(0, 1)),
            std::floor((width - 20) / 11 * 6));
  EXPECT_EQ(*screen->tableViewHeightForRowAtIndexPath(table, ui::IndexPath::forRow(2, 1)), 59);
  EXPECT_EQ(*screen->tableViewHeightForHeaderInSection(table, 1), 30);
  EXPECT_EQ(*screen->tableViewHeightForFooterInSection(table, 1), 15);
  struct Row {
    int64_t row;
    const char* identifier;
    const char* title;
    bool separatorShown;
  };
  const Row rows[] = {{0, OfficialAccountTableViewCell::kTopIdentifier, "新学期家长指南", true},
                      {1, OfficialAccountTableViewCell::kOtherIdentifier, "如何陪孩子读英语", true},
                      {2, OfficialAccountTableViewCell::kOtherIdentifier, "期中复习安排", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    auto cell = std::static_pointer_cast<OfficialAccountTableViewCell>(
        screen->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(row.row, 1)));
    EXPECT_EQ(cell->reuseIdentifier(), row.identifier);
    EXPECT_EQ(cell->isTop, row.row == 0);
    EXPECT_EQ(cell->labelCus->text(), row.title);
    EXPECT_EQ(!cell->separatorLine->isHidden(), row.separatorShown);
    cell->setFrame({0, 0, width, row.row == 0 ? 193.0 : 59.0});
    if (row.row == 0) {
      EXPECT_EQ(cell->separatorLine->frame(), ui::Rect());
      EXPECT_EQ(cell->labelCus->frame(), (ui::Rect{10, 193 - 30, width - 30 - 20, 20}));
    } else {
      EXPECT_EQ(cell->separatorLine->frame(), (ui::Rect{10, 58, width - 30 - 20, 1}));
      EXPECT_EQ(cell->imageViewCus->frame(), (ui::Rect{10, 7, 45, 45}));
    }
  }
  // The last row of the newest bundle has no separator either.
  auto last = std::static_pointer_cast<OfficialAccountTableViewCell>(
      screen->tableViewCellForRowAtIndexPath(table, ui::IndexPath::forRow(1, 0)));
  EXPECT_TRUE(last->separatorLine->isHidden());

  // The first fetch into an empty screen ends at the end of the content.
  ASSERT_GT(table.contentSize().height, table.bounds().height());
  EXPECT_EQ(table.contentOffset().y, table.contentSize().height - table.bounds().height());
  EXPECT_EQ(etcOf(OfficialAccountViewController::kOpenLabel), R"({"s0":"9"})");

  // A relaunch: new objects over the same home show the kept feed without
  // asking (no unread news), scrolled to the end.
  relaunch();
  auto again = open(account(), 0);
  dispatch::RunLoop::main().drain();
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(headers(*again), (std::vector<std::string>{"2025-01-10", "2024-09-02"}));
  EXPECT_EQ(again->tableView->contentOffset().y,
            again->tableView->contentSize().height - again->tableView->bounds().height());

  // A later fetch keeps the place the parent scrolled to.
  auto later = open(account(), 2);
  later->tableView->setContentOffset({0, 0});
  ASSERT_TRUE(settled(2, *later));
  EXPECT_EQ(later->tableView->contentOffset().y, 0);
  EXPECT_EQ(headers(*later).size(), 2u);
}

TEST_F(OfficialAccountFeedTest, FetchRuleByUnreadCountAndKeptFeed) {
  struct Case {
    const char* name;
    bool kept;
    int32_t count;
    bool fetches;
  };
  const Case cases[] = {{"kept, nothing unread", true, 0, false},
                        {"kept, no count (push)", true, -1, true},
                        {"kept, unread news", true, 3, true},
                        {"nothing kept, nothing unread", false, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.kept) {
      fetched(requests() + 1);
    } else {
      std::filesystem::remove(keptFile("9"));
    }
    const size_t before = requests();
    auto screen = open(account(), c.count);
    dispatch::RunLoop::main().drain();
    ASSERT_TRUE(settled(before + (c.fetches ? 1 : 0), *screen));
    EXPECT_EQ(headers(*screen).size(), 2u);
  }
}

TEST_F(OfficialAccountFeedTest, FailedMalformedAndEmptyRepliesAndTheirErrorViews) {
  fetched();
  const std::string kept = keptFile("9");
  std::string bytes;
  {
    std::ifstream in(kept, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }

  // A failed load keeps the feed shown and covers it with error view 8.
  box->appApi().setFault(kFeedPath, sandbox::Fault{.status = 500}, 1);
  auto screen = open(account());
  ASSERT_TRUE(settled(2, *screen));
  EXPECT_EQ(errorText(*screen), "内容没加载出来哦~");
  EXPECT_FALSE(toasts().empty());
  EXPECT_EQ(headers(*screen).size(), 2u);
  auto error = errorView(*screen);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->frame(), (ui::Rect{0, 64, 375, 667 - 64}));
  // Its refresh fetches again; the feed is back without error view.
  error->reFreshAction();
  ASSERT_TRUE(settled(3, *screen));
  EXPECT_FALSE(errorView(*screen));

  // An "articleList" that is no list: a failed load, the kept feed untouched
  // on disk and on screen.
  for (const char* body : {R"({"result":"success","articleList":{"bundleId":"x"}})",
                           R"({"result":"success","articleList":"none"})",
                           R"({"result":"success","articleList":null})"}) {
    SCOPED_TRACE(body);
    box->appApi().script(kFeedPath, ScriptedReply::json(body));
    const size_t n = requests();
    auto bad = open(account());
    ASSERT_TRUE(settled(n + 1, *bad));
    EXPECT_EQ(errorText(*bad), "内容没加载出来哦~");
    EXPECT_EQ(headers(*bad).size(), 2u);
    std::ifstream in(kept, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
  }

  // Every bundle offline is a real empty feed: it replaces the kept one and
  // shows error view 1, whose refresh asks again.
  box->appApi().script(
      kFeedPath,
      ScriptedReply::json(
          R"({"result":"success","articleList":[{"bundleId":"z","status":"OFFLINE","articles":[]}]})"));
  const size_t n = requests();
  auto empty = open(account());
  ASSERT_TRUE(settled(n + 1, *empty));
  EXPECT_EQ(errorText(*empty), "暂无数据~");
  EXPECT_EQ(errorView(*empty)->noDataButton()->titleForState(ui::kControlStateNormal), "刷新");
  EXPECT_EQ(OfficialAccountModel::initWithAccountId("9")->bundleCount(), 0u);
  errorView(*empty)->reFreshAction();
  ASSERT_TRUE(settled(n + 2, *empty));
  EXPECT_EQ(headers(*empty).size(), 2u);
  EXPECT_FALSE(errorView(*empty));
}

TEST_F(OfficialAccountFeedTest, CorruptKeptFeedAndMissingAccount) {
  fetched();
  {
    std::ofstream out(keptFile("9"), std::ios::binary | std::ios::trunc);
    out << "OVKA\x01 broken";
  }
  // Unreadable counts as nothing kept: fetched even with nothing unread.
  auto screen = open(account(), 0);
  ASSERT_TRUE(settled(2, *screen));
  EXPECT_EQ(headers(*screen).size(), 2u);
  ASSERT_TRUE(OfficialAccountModel::initWithAccountId("9"));

  // No account: the request goes without fields and no feed shows.
  auto none = open(ns::Value::dict({{"ext_tab_name", "Orvanta"}}), 0);
  ASSERT_TRUE(settled(3, *none));
  auto r = box->appApi().log().last(kFeedPath);
  EXPECT_FALSE(r->param("accountId"));
  EXPECT_FALSE(r->param("startDate"));
  EXPECT_TRUE(headers(*none).empty());
  EXPECT_EQ(errorText(*none), "暂无数据~");
}

TEST_F(OfficialAccountFeedTest, TopInsetFollowsTheOffsetAndATapOpensTheArticle) {
  auto screen = fetched();
  auto& table = *screen->tableView;
  struct Case {
    double offset;
    double inset;
  };
  table.setContentInset({7, 0, 0, 0});
  for (const Case c :
       {Case{-5, 7}, Case{10, -10}, Case{0, 0}, Case{30, -30}, Case{40, -30}, Case{-5, -30}}) {
    SCOPED_TRACE(c.offset);
    table.setContentOffset({0, c.offset});
    EXPECT_EQ(table.contentInset().top, c.inset);
  }

  table.setContentOffset({0, 0});
  ASSERT_TRUE(table.tapRow(ui::IndexPath::forRow(1, 0)));
  EXPECT_FALSE(table.indexPathForSelectedRow());
  auto page = std::dynamic_pointer_cast<NotiWebviewController>(nav->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->linkUrl, box->web().baseUrl() + "pages/article.html?id=A302");
  EXPECT_EQ(etcOf(OfficialAccountViewController::kTapLabel),
            R"({"s0":"B301","s1":"冬季安全提醒"})");
}

}  // namespace
