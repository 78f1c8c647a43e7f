/*
 * Shows a list of sections and rows while holding cells only for rows that meet the visible area.
 * reloadAll() asks the data source and delegate for counts and heights and caches them in
 * sections_; the geometry methods read only that cache. layoutRows() then compares the cache with
 * the scroll position, pools cells that left and requests cells that entered. Scrolling and
 * resizing need just layoutRows(), while edits go through recordUpdate() to a full reload. Touches
 * end in tapRow(), which runs the selection dialogue with the delegate.
 */
#include "platform/uikit/TableView.h"

#include <algorithm>
#include <utility>

#include "platform/uikit/Label.h"
#include "platform/uikit/internal/ReusableViews.h"
#include "platform/uikit/internal/Touches.h"

namespace ui {

TableView::TableView(const Rect& frame, Style style)
    : ScrollView(frame),
      sectionHeaderHeight(style == Style::Plain ? 22 : 28),
      sectionFooterHeight(style == Style::Plain ? 22 : 28),
      style_(style) {}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
  delegate_ = d;
  // The same object also serves as the scroll delegate, so setting one sets both.
  setScrollDelegate(std::weak_ptr<ScrollViewDelegate>(d));
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
  if (headerView_)
    headerView_->removeFromSuperview();
  headerView_ = std::move(v);
  if (headerView_)
    addSubview(headerView_);
  // Once loaded, a new header's height shifts the top of each section, so the cached positions
  // must be rebuilt. Before that there are none, and placing the view is enough.
  if (loaded_)
    reloadAll();
  else
    layoutTableViews();
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
  if (footerView_)
    footerView_->removeFromSuperview();
  footerView_ = std::move(v);
  if (footerView_)
    addSubview(footerView_);
  if (loaded_)
    reloadAll();
  else
    layoutTableViews();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_)
    backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_) {
    backgroundView_->setFrame(Rect({0, 0}, frame().size));
    // Index 0 puts it behind the cells.
    insertSubviewAtIndex(backgroundView_, 0);
  }
}

void TableView::registerCell(const std::string& reuseId, CellFactory factory) {
  factories_[reuseId] = std::move(factory);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseId) {
  // Looks in the pool only; registered factories are used by the overload that takes an index
  // path.
  return internal::takeFromPool(pool_, reuseId);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(
    const std::string& reuseId,
    const IndexPath&) {
  // A pooled cell is preferred; the factory runs only when the pool has none. An unregistered
  // identifier yields null and sets lastError_.
  if (auto c = dequeueReusableCellWithIdentifier(reuseId))
    return c;
  auto f = factories_.find(reuseId);
  if (f == factories_.end()) {
    lastError_ = "no cell registered for identifier \"" + reuseId + "\"";
    return nullptr;
  }
  auto cell = f->second(reuseId);
  if (cell)
    cell->setFrame(Rect(0, 0, frame().width(), rowHeight));
  return cell;
}

void TableView::registerHeaderFooter(const std::string& reuseId, HeaderFooterFactory factory) {
  headerFactories_[reuseId] = std::move(factory);
}

std::shared_ptr<TableViewHeaderFooterView> TableView::dequeueReusableHeaderFooterViewWithIdentifier(
    const std::string& reuseId) {
  if (auto v = internal::takeFromPool(headerPool_, reuseId))
    return v;
  auto f = headerFactories_.find(reuseId);
  return f == headerFactories_.end() ? nullptr : f->second(reuseId);
}

void TableView::reloadData() {
  // Counts explicit reloads and updates, not the internal reload caused by a new table header or
  // footer.
  ++reloadCount_;
  reloadAll();
}

// Resets the look of the cell but leaves selected_ alone, so a selected row that scrolls away is
// still selected when it returns. A cell with an empty reuse identifier is not pooled.
void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  cell->setSelected(false, false);
  cell->setHighlighted(false, false);
  if (!cell->reuseIdentifier().empty())
    pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::reloadAll() {
  // The callbacks below may release the last outside reference to the table.
  auto keep = shared_from_this();
  loaded_ = true;
  auto d = delegate_.lock();
  // Cells on screen go back to the pool; headers and footers are dropped.
  auto old = visible_;
  // Emptied before the delegate is called, so a callback that asks for visible cells finds none
  // from the old layout, and the loop runs over its own copy.
  visible_.clear();
  for (auto& [ip, cell] : old) {
    if (d)
      d->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, ip);
    enqueue(cell);
  }
  internal::removeSectionViews(headers_);
  internal::removeSectionViews(footers_);

  sections_.clear();
  auto ds = dataSource_.lock();
  if (ds) {
    int64_t n = ds->numberOfSectionsInTableView(*this);
    if (n < 0) {
      // A negative count is recorded as an error and treated as zero, so the loops below stay in
      // range.
      lastError_ = "negative number of sections";
      n = 0;
    }
    for (int64_t s = 0; s < n; ++s) {
      SectionInfo info;
      // A height from the delegate wins, with negatives raised to 0. Without one, a title gives
      // the default height and no title gives 0, for which layoutRows() makes no view.
      auto hh = d ? d->tableViewHeightForHeaderInSection(*this, s) : std::nullopt;
      auto fh = d ? d->tableViewHeightForFooterInSection(*this, s) : std::nullopt;
      info.header = hh ? std::max(0.0, *hh)
                       : (ds->tableViewTitleForHeaderInSection(*this, s) ? sectionHeaderHeight : 0);
      info.footer = fh ? std::max(0.0, *fh)
                       : (ds->tableViewTitleForFooterInSection(*this, s) ? sectionFooterHeight : 0);
      int64_t rows = ds->tableViewNumberOfRowsInSection(*this, s);
      if (rows < 0) {
        lastError_ = "negative number of rows in section " + std::to_string(s);
        rows = 0;
      }
      for (int64_t r = 0; r < rows; ++r) {
        auto h = d ? d->tableViewHeightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
        info.rows.push_back(h ? std::max(0.0, *h) : rowHeight);
      }
      sections_.push_back(std::move(info));
    }
  }
  // Each section's top is the running sum of what precedes it. With no table header, a section
  // with a 22 point header, three 44 point rows and no footer puts the next top at 22 + 132 = 154.
  double y = headerView_ ? headerView_->frame().height() : 0;
  for (auto& s : sections_) {
    s.top = y;
    y += s.header;
    for (double h : s.rows)
      y += h;
    y += s.footer;
  }
  // Selections of rows that are gone are dropped.
  internal::dropMissingSelections(selected_, numberOfSections(),
                                  [this](int64_t s) { return numberOfRowsInSection(s); });
  // Needs sections_ complete, because contentHeight() adds up the cached heights.
  ScrollView::setContentSize({frame().width(), contentHeight()});
  layoutTableViews();
  layoutRows();
}

double TableView::contentHeight() const {
  double y = headerView_ ? headerView_->frame().height() : 0;
  for (const auto& s : sections_) {
    y += s.header + s.footer;
    for (double h : s.rows)
      y += h;
  }
  if (footerView_)
    y += footerView_->frame().height();
  return y;
}

// Both views keep their own height and take the table's width; the footer ends where the content
// ends.
void TableView::layoutTableViews() {
  double w = frame().width();
  if (headerView_)
    headerView_->setFrame(Rect(0, 0, w, headerView_->frame().height()));
  if (footerView_) {
    double y = contentHeight() - footerView_->frame().height();
    footerView_->setFrame(Rect(0, y, w, footerView_->frame().height()));
  }
}

std::shared_ptr<TableViewCell> TableView::makeCell(const IndexPath& ip) {
  auto ds = dataSource_.lock();
  std::shared_ptr<TableViewCell> cell =
      ds ? ds->tableViewCellForRowAtIndexPath(*this, ip) : nullptr;
  if (!cell) {
    // A blank cell stands in for a missing one, so layoutRows() can use the result without a null
    // check.
    lastError_ = "no cell for row " + ip.describe();
    cell = std::make_shared<TableViewCell>();
  }
  return cell;
}

void TableView::layoutRows() {
  // Delegate and data source calls made below may move the offset, which leads back here through
  // contentOffsetChanged(). The flag stops that inner pass from changing visible_ while it is
  // being walked.
  if (laying_ || !loaded_)
    return;
  laying_ = true;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  Rect area(contentOffset(), frame().size);
  // Rows that left the visible area go back to the pool.
  for (auto it = visible_.begin(); it != visible_.end();) {
    // The index checks come first, so rows that no longer exist also count as gone.
    bool stillThere = it->first.section < numberOfSections() &&
                      it->first.row < numberOfRowsInSection(it->first.section) &&
                      rectForRowAtIndexPath(it->first).intersects(area);
    if (stillThere) {
      ++it;
      continue;
    }
    // Copied out because erase destroys the map entry, and erased before the callback so the
    // delegate no longer finds the cell as visible.
    auto cell = it->second;
    auto ip = it->first;
    it = visible_.erase(it);
    if (d)
      d->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, ip);
    enqueue(cell);
  }
  for (int64_t s = 0; s < numberOfSections(); ++s) {
    // A section wholly outside the area loses its header and footer views, and its rows are not
    // walked at all.
    if (!rectForSection(s).intersects(area)) {
      if (auto h = headers_.find(s); h != headers_.end()) {
        h->second->removeFromSuperview();
        headers_.erase(h);
      }
      if (auto f = footers_.find(s); f != footers_.end()) {
        f->second->removeFromSuperview();
        footers_.erase(f);
      }
      continue;
    }
    const auto& info = sections_[s];
    // Made once, when the section comes into view. The delegate's view is preferred, then a plain
    // one with the data source's title; with neither, the space stays empty.
    if (info.header > 0 && !headers_.count(s)) {
      std::shared_ptr<View> hv = d ? d->tableViewViewForHeaderInSection(*this, s) : nullptr;
      if (!hv) {
        if (auto ds = dataSource_.lock()) {
          if (auto title = ds->tableViewTitleForHeaderInSection(*this, s)) {
            auto h = std::make_shared<TableViewHeaderFooterView>();
            h->setFrame(rectForHeaderInSection(s));
            h->textLabel()->setText(*title);
            hv = h;
          }
        }
      }
      if (hv) {
        hv->setFrame(rectForHeaderInSection(s));
        headers_[s] = hv;
        addSubview(hv);
      }
    }
    for (int64_t r = 0; r < static_cast<int64_t>(info.rows.size()); ++r) {
      IndexPath ip{s, r};
      Rect rr = rectForRowAtIndexPath(ip);
      // Skipped before makeCell(), so the data source is asked only for rows in view.
      if (!rr.intersects(area))
        continue;
      auto it = visible_.find(ip);
      if (it != visible_.end()) {
        it->second->setFrame(rr);
        continue;
      }
      auto cell = makeCell(ip);
      cell->setFrame(rr);
      // A placed cell (new or reused with new content) lays out at its row's size.
      cell->setNeedsLayout();
      // enqueue() cleared the flag on a reused cell, so the selection is put back from selected_.
      if (selected_.count(ip))
        cell->setSelected(true, false);
      visible_[ip] = cell;
      // Cells are placed beneath the table header view, so it stays in front of them.
      if (headerView_)
        insertSubviewBelowSubview(cell, headerView_.get());
      else
        addSubview(cell);
      // Called last, when the cell already has its frame, its selection and its place in visible_.
      if (d)
        d->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, ip);
    }
    if (info.footer > 0 && !footers_.count(s)) {
      std::shared_ptr<View> fv = d ? d->tableViewViewForFooterInSection(*this, s) : nullptr;
      if (!fv) {
        if (auto ds = dataSource_.lock()) {
          if (auto title = ds->tableViewTitleForFooterInSection(*this, s)) {
            auto f = std::make_shared<TableViewHeaderFooterView>();
            f->setFrame(rectForFooterInSection(s));
            f->textLabel()->setText(*title);
            fv = f;
          }
        }
      }
      if (fv) {
        fv->setFrame(rectForFooterInSection(s));
        footers_[s] = fv;
        addSubview(fv);
      }
    }
  }
  // Cleared before layout is requested, so a later offset change is handled again.
  laying_ = false;
  // A plain table's headers float: placed in the layout pass, once the
  // delegate has seen the scroll (it may change the inset they stay under).
  if (style_ == Style::Plain && !headers_.empty())
    setNeedsLayout();
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  const Rect area(contentOffset(), frame().size);
  for (const auto& [section, header] : headers_) {
    const Rect at = headerFrame(section);
    header->setFrame(at);
    // Pinned over the rows scrolling under it, it lies in front of them.
    if (at.y() != sections_[section].top && at.intersects(area))
      bringSubviewToFront(header.get());
  }
}

Rect TableView::headerFrame(int64_t s) const {
  Rect r = rectForHeaderInSection(s);
  if (style_ != Style::Plain)
    return r;
  // A plain table's header stays at the top of the visible area while its
  // section scrolls under it, until the section's end pushes it up.
  const double pin = contentOffset().y + contentInset().top;
  // The lowest y at which the header still fits above the section's footer. Take a top of 100, a
  // 22 point header, 200 points of rows, no footer and no inset: last is 322 - 22 = 300. Offset 50
  // leaves the header at 100, offset 150 pins it at 150, and offset 310 holds it at 300 while it
  // slides out.
  const double last = rectForSection(s).maxY() - sections_[s].footer - r.height();
  r.origin.y = std::max(r.y(), std::min(pin, last));
  return r;
}

int64_t TableView::numberOfRowsInSection(int64_t section) const {
  // A bad section counts as having no rows, so callers may pass an unchecked index.
  if (section < 0 || section >= numberOfSections())
    return 0;
  return static_cast<int64_t>(sections_[section].rows.size());
}

Rect TableView::rectForSection(int64_t s) const {
  if (s < 0 || s >= numberOfSections())
    return {};
  const auto& info = sections_[s];
  double h = info.header + info.footer;
  for (double r : info.rows)
    h += r;
  return Rect(0, info.top, frame().width(), h);
}

Rect TableView::rectForHeaderInSection(int64_t s) const {
  if (s < 0 || s >= numberOfSections())
    return {};
  return Rect(0, sections_[s].top, frame().width(), sections_[s].header);
}

Rect TableView::rectForFooterInSection(int64_t s) const {
  Rect r = rectForSection(s);
  // Catches the empty rect returned for a bad index; a section without height at the very top
  // gives the same answer.
  if (r.height() == 0 && r.y() == 0)
    return {};
  double f = sections_[s].footer;
  return Rect(0, r.maxY() - f, frame().width(), f);
}

Rect TableView::rectForRowAtIndexPath(const IndexPath& ip) const {
  if (ip.section < 0 || ip.section >= numberOfSections())
    return {};
  const auto& info = sections_[ip.section];
  if (ip.row < 0 || ip.row >= static_cast<int64_t>(info.rows.size()))
    return {};
  // Adds the heights of the rows before this one: under a top of 100 and a 22 point header, row 2
  // after rows of 44 and 60 starts at 226.
  double y = info.top + info.header;
  for (int64_t r = 0; r < ip.row; ++r)
    y += info.rows[r];
  return Rect(0, y, frame().width(), info.rows[ip.row]);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (int64_t s = 0; s < numberOfSections(); ++s) {
    for (int64_t r = 0; r < numberOfRowsInSection(s); ++r) {
      Rect rr = rectForRowAtIndexPath({s, r});
      // Only y matters, so a point beside the table still matches. The lower edge is excluded,
      // which gives a shared boundary to the next row and means a row of zero height is never hit.
      // Points over headers or footers give nothing.
      if (p.y >= rr.minY() && p.y < rr.maxY())
        return IndexPath{s, r};
    }
  }
  return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  return internal::visibleIndexPathOf(visible_, cell);
}

// Knows only rows that currently have a cell; others give null, which callers must expect.
std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(const IndexPath& ip) const {
  return internal::visibleCellAt(visible_, ip);
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  return internal::visibleCellList(visible_);
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  return internal::visibleIndexPaths(visible_);
}

std::shared_ptr<View> TableView::headerViewForSection(int64_t section) const {
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second;
}

void TableView::scrollToRowAtIndexPath(const IndexPath& ip,
                                       TableViewScrollPosition pos,
                                       bool animated) {
  if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
      ip.row >= numberOfRowsInSection(ip.section)) {
    lastError_ = "scroll to missing row " + ip.describe();
    return;
  }
  Rect r = rectForRowAtIndexPath(ip);
  double h = frame().height();
  Point off = contentOffset();
  switch (pos) {
    case TableViewScrollPosition::Top:
      off.y = r.y();
      break;
    case TableViewScrollPosition::Middle:
      off.y = r.midY() - h / 2;
      break;
    case TableViewScrollPosition::Bottom:
      off.y = r.maxY() - h;
      break;
    case TableViewScrollPosition::None:
      // Moves as little as possible: with a height of 400 and offset 0, a row from 500 to 550
      // gives 150. The top edge is tested second, so a row taller than the table ends up aligned
      // at its top.
      if (r.maxY() > off.y + h)
        off.y = r.maxY() - h;
      if (r.minY() < off.y)
        off.y = r.minY();
      break;
  }
  EdgeInsets in = contentInset();
  double minY = -in.top;
  // Kept at or above minY because std::clamp needs ordered bounds. Content of 300 in a table of
  // 400 without insets gives 0 for both, so it does not scroll.
  double maxY = std::max(minY, contentSize().height - h + in.bottom);
  off.y = std::clamp(off.y, minY, maxY);
  setContentOffset(off, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty())
    return std::nullopt;
  // The set is ordered, so this is the row nearest the top, not the one selected last.
  return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
  return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

void TableView::selectRowAtIndexPath(const std::optional<IndexPath>& ip,
                                     bool animated,
                                     TableViewScrollPosition pos) {
  // An empty path clears the whole selection, even when several rows may be selected. The loop
  // uses a copy because deselecting erases from selected_. Unlike tapRow(), this path makes no
  // selection calls to the delegate.
  if (!allowsMultipleSelection || !ip) {
    for (auto& s : std::set<IndexPath>(selected_))
      deselectRowAtIndexPath(s, animated);
  }
  if (!ip || ip->section >= numberOfSections() || ip->row >= numberOfRowsInSection(ip->section))
    return;
  selected_.insert(*ip);
  if (auto c = cellForRowAtIndexPath(*ip))
    c->setSelected(true, animated);
  if (pos != TableViewScrollPosition::None)
    scrollToRowAtIndexPath(*ip, pos, animated);
}

void TableView::deselectRowAtIndexPath(const IndexPath& ip, bool animated) {
  // The row is deselected whether or not it has a cell on screen.
  selected_.erase(ip);
  if (auto c = cellForRowAtIndexPath(ip))
    c->setSelected(false, animated);
}

// Plays a complete tap: highlight, unhighlight, then selection. False means the row is missing,
// selection is off or the delegate refused; the highlight calls may already have been made by
// then.
bool TableView::tapRow(const IndexPath& ip) {
  if (!allowsSelection || ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
      ip.row >= numberOfRowsInSection(ip.section))
    return false;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, ip))
    return false;
  auto cell = cellForRowAtIndexPath(ip);
  if (cell)
    cell->setHighlighted(true, false);
  if (d)
    d->tableViewDidHighlightRowAtIndexPath(*this, ip);
  if (cell)
    cell->setHighlighted(false, false);
  if (d)
    d->tableViewDidUnhighlightRowAtIndexPath(*this, ip);
  // The delegate may answer with a different row, which is selected instead, or with none, which
  // ends the tap.
  std::optional<IndexPath> target = ip;
  if (d)
    target = d->tableViewWillSelectRowAtIndexPath(*this, ip);
  if (!target)
    return false;
  if (!allowsMultipleSelection) {
    // Walks a copy, since selected_ shrinks inside the loop. A row tapped again is skipped and
    // gets no deselect calls.
    for (auto& prev : std::set<IndexPath>(selected_)) {
      if (prev == *target)
        continue;
      std::optional<IndexPath> de = prev;
      if (d)
        de = d->tableViewWillDeselectRowAtIndexPath(*this, prev);
      // The delegate can refuse to let a row go; it then stays selected beside the new one.
      if (!de)
        continue;
      deselectRowAtIndexPath(*de, false);
      if (d)
        d->tableViewDidDeselectRowAtIndexPath(*this, *de);
    }
  }
  selected_.insert(*target);
  // Looked up afresh, because the target may not be the tapped row and the callbacks may have
  // changed the cells.
  if (auto c = cellForRowAtIndexPath(*target))
    c->setSelected(true, false);
  if (d)
    d->tableViewDidSelectRowAtIndexPath(*this, *target);
  return true;
}

void TableView::setEditing(bool e, bool) {
  editing_ = e;
}

bool TableView::commitDelete(const IndexPath& ip) {
  auto ds = dataSource_.lock();
  // Refused without a data source or when the row cannot be edited.
  if (!ds || !ds->tableViewCanEditRowAtIndexPath(*this, ip))
    return false;
  auto d = delegate_.lock();
  auto style =
      d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : TableViewCellEditingStyle::Delete;
  if (style != TableViewCellEditingStyle::Delete)
    return false;
  // Only passes the request on. The table's cached rows change when a reload or a row update
  // follows.
  ds->tableViewCommitEditingStyleForRowAtIndexPath(*this, style, ip);
  return true;
}

void TableView::recordUpdate(Update u) {
  updates_.push_back(std::move(u));
  // Inside beginUpdates() and endUpdates() the change is only noted, and the outermost end does
  // one reload for the whole batch.
  if (updateDepth_ > 0) {
    pendingReload_ = true;
    return;
  }
  // Must be read before reloadAll(), which replaces the cached counts.
  std::vector<int64_t> before;
  for (int64_t s = 0; s < numberOfSections(); ++s)
    before.push_back(numberOfRowsInSection(s));
  const Update& last = updates_.back();
  reloadAll();
  ++reloadCount_;
  // Row inserts and deletes must match the data source's new counts.
  if (last.kind == "insertRows" || last.kind == "deleteRows") {
    // Sums the change per section, so several paths in one section are checked together. With 3
    // rows before and 2 inserted, the data source must now report 5; otherwise lastError_ is set,
    // while the reloaded content stays.
    std::map<int64_t, int64_t> delta;
    for (auto& ip : last.indexPaths)
      delta[ip.section] += last.kind == "insertRows" ? 1 : -1;
    for (auto& [s, dn] : delta) {
      // A section that did not exist before the reload counts as having had no rows.
      int64_t expected = (s < static_cast<int64_t>(before.size()) ? before[s] : 0) + dn;
      if (numberOfRowsInSection(s) != expected) {
        lastError_ = "invalid update: section " + std::to_string(s) + " has " +
                     std::to_string(numberOfRowsInSection(s)) + " rows, expected " +
                     std::to_string(expected);
      }
    }
  }
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
  recordUpdate({"reloadRows", ips, {}, a});
}
void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
  recordUpdate({"insertRows", ips, {}, a});
}
void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& ips, TableViewRowAnimation a) {
  recordUpdate({"deleteRows", ips, {}, a});
}
void TableView::insertSections(const std::vector<int64_t>& s, TableViewRowAnimation a) {
  recordUpdate({"insertSections", {}, s, a});
}
void TableView::deleteSections(const std::vector<int64_t>& s, TableViewRowAnimation a) {
  recordUpdate({"deleteSections", {}, s, a});
}
void TableView::reloadSections(const std::vector<int64_t>& s, TableViewRowAnimation a) {
  recordUpdate({"reloadSections", {}, s, a});
}

void TableView::beginUpdates() {
  ++updateDepth_;
}

void TableView::endUpdates() {
  // An end without a matching begin is ignored, so the depth cannot fall below zero.
  if (updateDepth_ == 0)
    return;
  // Nested batches wait for the outermost end, and a batch that recorded nothing causes no reload.
  if (--updateDepth_ == 0 && pendingReload_) {
    pendingReload_ = false;
    ++reloadCount_;
    reloadAll();
  }
}

void TableView::setFrame(const Rect& f) {
  // Read before the base class changes the frame, so the sizes can be compared.
  Size old = frame().size;
  ScrollView::setFrame(f);
  if (backgroundView_)
    backgroundView_->setFrame(Rect({0, 0}, f.size));
  // Moving the table without resizing it changes no rows. A new width also refits the cells in
  // place; a new height only alters which rows are in view.
  if (loaded_ && old != f.size) {
    if (old.width != f.size.width) {
      layoutTableViews();
      for (auto& [ip, cell] : visible_)
        cell->setFrame(rectForRowAtIndexPath(ip));
    }
    layoutRows();
  }
}

void TableView::contentOffsetChanged() {
  // Scrolling changes which rows are visible but not their heights, so the cache is kept.
  layoutRows();
}

void TableView::contentInsetChanged() {
  // The top inset shifts the line where plain headers pin; other styles do not depend on it.
  if (style_ == Style::Plain && !headers_.empty())
    setNeedsLayout();
}

std::string TableView::describeDetails() const {
  // Reports the cached counts, so changes in the data source show only after a reload.
  std::string s = " sections=" + std::to_string(numberOfSections());
  int64_t rows = 0;
  for (int64_t i = 0; i < numberOfSections(); ++i)
    rows += numberOfRowsInSection(i);
  s += " rows=" + std::to_string(rows);
  return s + ScrollView::describeDetails();
}

void TableView::touchesBegan(const std::vector<Touch>& touches) {
  internal::touchDownOnCell(touchedRow_, visible_, touches);
}

void TableView::touchesEnded(const std::vector<Touch>& touches) {
  // A tap needs the finger to lift on the cell it went down on; a lift elsewhere selects nothing.
  if (const auto lifted = internal::liftedOnTouchedCell(touchedRow_, visible_, touches)) {
    auto keep = shared_from_this();
    // Stores whether the tap selected a row.
    internal::listTapAnswer() = tapRow(*lifted);
  }
}

void TableView::touchesCancelled(const std::vector<Touch>&) {
  // Forgets the pressed row, so a cancelled touch does not become a tap.
  touchedRow_.reset();
}

}  // namespace ui
