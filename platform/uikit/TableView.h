#pragma once
// A table of rows in sections, driven by its data source and delegate in the
// platform's order. reloadData() asks at once:
//   numberOfSectionsInTableView, then per section: heightForHeader,
//   heightForFooter, numberOfRows, heightForRow for every row;
// then, for each section meeting the visible area: viewForHeader (when the
// header has a height), cellForRow + willDisplayCell for each visible row,
// viewForFooter. Scrolling loads the rows that come into view and puts the
// cells that leave it into the reuse pool (didEndDisplayingCell).
// In a plain table a section's header stays pinned at the top of the visible
// area (below the content inset) while its rows scroll under it, in front of
// them; the layout pass places the headers.
// Default heights when the delegate gives none: rows rowHeight (44); headers
// and footers sectionHeaderHeight / sectionFooterHeight (22 plain, 28 grouped)
// when the data source gives the section a title, else 0.
// A data source that returns no cell gets an empty cell in its place and the
// fault is noted in lastError().

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/IndexPath.h"
#include "platform/uikit/ScrollView.h"
#include "platform/uikit/TableViewCell.h"

namespace ui {

class TableView;

enum class TableViewCellEditingStyle { None, Delete, Insert };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int64_t numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int64_t tableViewNumberOfRowsInSection(TableView&, int64_t section) = 0;
  virtual std::shared_ptr<TableViewCell> tableViewCellForRowAtIndexPath(TableView&,
                                                                        const IndexPath&) = 0;
  virtual std::optional<std::string> tableViewTitleForHeaderInSection(TableView&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableViewTitleForFooterInSection(TableView&, int64_t) {
    return std::nullopt;
  }
  virtual bool tableViewCanEditRowAtIndexPath(TableView&, const IndexPath&) { return false; }
  virtual void tableViewCommitEditingStyleForRowAtIndexPath(TableView&,
                                                            TableViewCellEditingStyle,
                                                            const IndexPath&) {}
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // nullopt: the table's default height.
  virtual std::optional<double> tableViewHeightForRowAtIndexPath(TableView&, const IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForHeaderInSection(TableView&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> tableViewHeightForFooterInSection(TableView&, int64_t) {
    return std::nullopt;
  }
  virtual std::shared_ptr<View> tableViewViewForHeaderInSection(TableView&, int64_t) {
    return nullptr;
  }
  virtual std::shared_ptr<View> tableViewViewForFooterInSection(TableView&, int64_t) {
    return nullptr;
  }
  virtual void tableViewWillDisplayCellForRowAtIndexPath(TableView&,
                                                         TableViewCell&,
                                                         const IndexPath&) {}
  virtual void tableViewDidEndDisplayingCellForRowAtIndexPath(TableView&,
                                                              TableViewCell&,
                                                              const IndexPath&) {}
  virtual bool tableViewShouldHighlightRowAtIndexPath(TableView&, const IndexPath&) { return true; }
  virtual void tableViewDidHighlightRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual void tableViewDidUnhighlightRowAtIndexPath(TableView&, const IndexPath&) {}
  // Return another path to select that row instead, nullopt to refuse.
  virtual std::optional<IndexPath> tableViewWillSelectRowAtIndexPath(TableView&,
                                                                     const IndexPath& ip) {
    return ip;
  }
  virtual void tableViewDidSelectRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual std::optional<IndexPath> tableViewWillDeselectRowAtIndexPath(TableView&,
                                                                       const IndexPath& ip) {
    return ip;
  }
  virtual void tableViewDidDeselectRowAtIndexPath(TableView&, const IndexPath&) {}
  virtual TableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(TableView&,
                                                                           const IndexPath&) {
    return TableViewCellEditingStyle::Delete;
  }
  virtual std::optional<std::string> tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(
      TableView&,
      const IndexPath&) {
    return std::nullopt;
  }
  // The copy menu of a row; actions are named by their selector text ("copy:").
  virtual bool tableViewShouldShowMenuForRowAtIndexPath(TableView&, const IndexPath&) {
    return false;
  }
  virtual bool tableViewCanPerformActionForRowAtIndexPathWithSender(TableView&,
                                                                    const std::string& /*action*/,
                                                                    const IndexPath&) {
    return false;
  }
  virtual void tableViewPerformActionForRowAtIndexPathWithSender(TableView&,
                                                                 const std::string& /*action*/,
                                                                 const IndexPath&) {}
};

class TableView : public ScrollView {
 public:
  enum class Style { Plain, Grouped };
  enum class SeparatorStyle { None, SingleLine, SingleLineEtched };
  using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseId)>;
  using HeaderFooterFactory =
      std::function<std::shared_ptr<TableViewHeaderFooterView>(const std::string& reuseId)>;

  // One row/section change as requested, for tests.
  struct Update {
    std::string kind;  // "insertRows", "deleteRows", "reloadRows", "insertSections", ...
    std::vector<IndexPath> indexPaths;
    std::vector<int64_t> sections;
    TableViewRowAnimation animation = TableViewRowAnimation::None;
  };

  explicit TableView(const Rect& frame = {}, Style style = Style::Plain);

  Style style() const { return style_; }
  std::weak_ptr<TableViewDataSource> dataSource() const { return dataSource_; }
  void setDataSource(std::weak_ptr<TableViewDataSource> ds) { dataSource_ = std::move(ds); }
  std::weak_ptr<TableViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<TableViewDelegate> d);

  double rowHeight = 44;
  double sectionHeaderHeight;
  double sectionFooterHeight;
  double estimatedRowHeight = 0;
  SeparatorStyle separatorStyle = SeparatorStyle::SingleLine;
  std::optional<Color> separatorColor;
  EdgeInsets separatorInset{0, 15, 0, 0};
  bool allowsSelection = true;
  bool allowsMultipleSelection = false;
  bool allowsSelectionDuringEditing = false;

  std::shared_ptr<View> tableHeaderView() const { return headerView_; }
  void setTableHeaderView(std::shared_ptr<View> v);
  std::shared_ptr<View> tableFooterView() const { return footerView_; }
  void setTableFooterView(std::shared_ptr<View> v);
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> v);

  // --- reuse ---
  void registerCell(const std::string& reuseId, CellFactory factory);
  template <class Cell>
  void registerClass(const std::string& reuseId) {
    registerCell(reuseId, [](const std::string& id) {
      return std::make_shared<Cell>(TableViewCell::Style::Default, id);
    });
  }
  // A pooled cell (after prepareForReuse), else null.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseId);
  // A pooled cell, else a new one from the registration, else null.
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseId,
                                                                   const IndexPath& ip);
  void registerHeaderFooter(const std::string& reuseId, HeaderFooterFactory factory);
  std::shared_ptr<TableViewHeaderFooterView> dequeueReusableHeaderFooterViewWithIdentifier(
      const std::string& reuseId);

  // --- data ---
  void reloadData();
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a);
  void insertSections(const std::vector<int64_t>& sections, TableViewRowAnimation a);
  void deleteSections(const std::vector<int64_t>& sections, TableViewRowAnimation a);
  void reloadSections(const std::vector<int64_t>& sections, TableViewRowAnimation a);
  void beginUpdates();
  void endUpdates();
  const std::vector<Update>& updates() const { return updates_; }
  // Number of reloads (full or from updates) so far.
  int reloadCount() const { return reloadCount_; }
  // The last fault found in the data source's answers ("" when none).
  const std::string& lastError() const { return lastError_; }

  int64_t numberOfSections() const { return static_cast<int64_t>(sections_.size()); }
  int64_t numberOfRowsInSection(int64_t section) const;
  Rect rectForRowAtIndexPath(const IndexPath& ip) const;
  Rect rectForSection(int64_t section) const;
  Rect rectForHeaderInSection(int64_t section) const;
  Rect rectForFooterInSection(int64_t section) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  // The cell of a visible row, else null.
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(const IndexPath& ip) const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::shared_ptr<View> headerViewForSection(int64_t section) const;
  void scrollToRowAtIndexPath(const IndexPath& ip, TableViewScrollPosition pos, bool animated);

  // --- selection ---
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const;
  // No delegate calls (as the platform does); scrolls when asked.
  void selectRowAtIndexPath(const std::optional<IndexPath>& ip,
                            bool animated,
                            TableViewScrollPosition pos);
  void deselectRowAtIndexPath(const IndexPath& ip, bool animated);
  // A tap on the row: highlight, will-select, deselect of the previous row,
  // select, did-select. Returns whether a row ended up selected.
  bool tapRow(const IndexPath& ip);
  // A finger lifted on the cell it went down on taps that row (tapRow); a
  // cancelled touch (a recogniser over the table took it) taps nothing.
  // Touches stay with the table (not passed up the responder chain).
  void touchesBegan(const std::vector<Touch>& touches) override;
  void touchesMoved(const std::vector<Touch>& /*touches*/) override {}
  void touchesEnded(const std::vector<Touch>& touches) override;
  void touchesCancelled(const std::vector<Touch>& touches) override;

  // --- editing ---
  bool isEditing() const { return editing_; }
  void setEditing(bool e, bool animated = false);
  // A swipe-to-delete confirmed by the user. False when the row cannot be edited.
  bool commitDelete(const IndexPath& ip);

  void setFrame(const Rect& f) override;
  void layoutSubviews() override;
  std::string describeDetails() const override;

 protected:
  void contentOffsetChanged() override;
  void contentInsetChanged() override;

 private:
  struct SectionInfo {
    double header = 0;
    double footer = 0;
    std::vector<double> rows;
    double top = 0;  // y of the section's header
  };
  void recordUpdate(Update u);
  void reloadAll();
  void layoutRows();
  void enqueue(const std::shared_ptr<TableViewCell>& cell);
  void layoutTableViews();
  // Where section `s`'s header shows: its place in the content, or in a
  // plain table pinned to the top of the visible area (headers float).
  Rect headerFrame(int64_t s) const;

  double contentHeight() const;
  std::shared_ptr<TableViewCell> makeCell(const IndexPath& ip);

  Style style_;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  std::shared_ptr<View> headerView_, footerView_, backgroundView_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, HeaderFooterFactory> headerFactories_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewHeaderFooterView>>> headerPool_;
  std::vector<SectionInfo> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<int64_t, std::shared_ptr<View>> headers_, footers_;
  std::set<IndexPath> selected_;
  std::vector<Update> updates_;
  int updateDepth_ = 0;
  bool pendingReload_ = false;
  int reloadCount_ = 0;
  std::string lastError_;
  bool editing_ = false;
  bool loaded_ = false;
  bool laying_ = false;
  std::optional<IndexPath> touchedRow_;
};

}  // namespace ui
