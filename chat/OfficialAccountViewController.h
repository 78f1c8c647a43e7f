#pragma once
// The article feed of one official account, chosen by extDicInfo
// ("ext_tab_oaid" the account id, "ext_tab_name" the title). Bundles of
// articles newest first from the bottom up: each under its date line, its
// first article as a picture card, the others as rows; the table opens
// scrolled to its end. The feed kept on disk (OfficialAccountModel) shows at
// once and is fetched again when the opener handed over unread news (or no
// count at all, -1) or nothing is kept. A tap opens the article in the
// notice page.
//
// A reply whose "articleList" is there but no list counts as a failed load:
// the kept feed stays on disk and on screen.

#include <cstdint>
#include <memory>
#include <string>

#include "app/TBaseViewController.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/TableView.h"

class OfficialAccountModel;
class OfficialAccountArticleListModel;
class TErrorView;

class OfficialAccountViewController : public TBaseViewController,
                                      public ui::TableViewDataSource,
                                      public ui::TableViewDelegate {
 public:
  static constexpr const char* kPath = "parent/officialaccount/loadarticle.vpage";
  static constexpr const char* kHeaderIdentifier = "OfficialAccountViewControllerHeader";
  static constexpr const char* kLoadingText = "加载中";
  static constexpr const char* kAnalyticsModule = "m_qJBx5aFj";
  static constexpr const char* kOpenLabel = "o_amQRCPSV";
  static constexpr const char* kTapLabel = "o_oxp2oADq";
  static constexpr double kRowHeight = 59;
  static constexpr double kHeaderHeight = 30;
  static constexpr double kFooterHeight = 15;
  // The date lines scroll away with the content up to this far.
  static constexpr double kMaxTopInset = 30;
  static constexpr int32_t kEmptyErrorType = 1;
  static constexpr int32_t kFailedErrorType = 8;

  ns::Value extDicInfo;
  void setExtDicInfo(const ns::Value& info) { extDicInfo = info; }
  // Unread count handed over by the opener; -1 when none was given.
  int32_t extTabMessageCount = -1;
  void setExtTabMessageCount(int32_t count) { extTabMessageCount = count; }
  std::shared_ptr<ui::TableView> tableView;
  // A feed request is in flight.
  bool loading = false;

  // The feed shown: read from the disk cache on first use after it was
  // dropped; null without an account id or a kept feed.
  std::shared_ptr<OfficialAccountModel> tableViewData();
  // The next tableViewData() reads the disk cache again.
  void dropTableViewData();
  // The bundles shown.
  size_t bundleCount();
  // Whether extDicInfo names an account, and its id as text.
  bool hasAccountId() const;
  std::string accountId() const;

  void viewDidLoad() override;
  // The feed request; the screen always asks with 0 (no start date).
  void getDataWithTime(int64_t startDate);
  std::shared_ptr<TErrorView> creatErrorViewWithType(int32_t type);
  void removeErrorView();
  // Animated, and only when the content is taller than the table.
  void tableViewScrollToBottom();

  // Table
  int64_t numberOfSectionsInTableView(ui::TableView&) override;
  int64_t tableViewNumberOfRowsInSection(ui::TableView&, int64_t section) override;
  std::shared_ptr<ui::TableViewCell> tableViewCellForRowAtIndexPath(
      ui::TableView& table,
      const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForRowAtIndexPath(ui::TableView&,
                                                         const ui::IndexPath& ip) override;
  std::optional<double> tableViewHeightForHeaderInSection(ui::TableView&, int64_t) override {
    return kHeaderHeight;
  }
  std::optional<double> tableViewHeightForFooterInSection(ui::TableView&, int64_t) override {
    return kFooterHeight;
  }
  std::shared_ptr<ui::View> tableViewViewForHeaderInSection(ui::TableView& table,
                                                            int64_t section) override;
  void tableViewDidSelectRowAtIndexPath(ui::TableView& table, const ui::IndexPath& ip) override;
  void scrollViewDidScroll(ui::ScrollView& scroll) override;

 private:
  std::shared_ptr<OfficialAccountArticleListModel> bundleAt(int64_t section);
  void feedArrived(const ns::Value& reply);
  void feedFailed(const std::string& message);

  std::shared_ptr<OfficialAccountModel> tableViewData_;
  bool tableViewDataRead_ = false;
};
