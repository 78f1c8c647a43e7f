/*
 * Shows a data source's items as cells in wrapped lines and creates cells only for items that meet
 * the visible area. A reload asks for counts and sizes, stores the frames in sections_ and hands
 * over to layoutItems, which also runs when the scroll offset changes, retiring cells that left
 * the area and requesting those that entered. Retired cells wait in a pool keyed by reuse
 * identifier. Selection lives in selected_, apart from the cells, so it outlasts their reuse.
 * Nothing is laid out before the first reload, and inside a batch layout waits for the outermost
 * batch to end.
 */
#include "platform/uikit/CollectionView.h"

#include <algorithm>
#include <utility>

#include "platform/uikit/internal/ReusableViews.h"
#include "platform/uikit/internal/Touches.h"

namespace ui {

CollectionView::CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout)
    : ScrollView(frame),
      layout_(layout ? std::move(layout) : std::make_shared<CollectionViewFlowLayout>()) {}

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> l) {
  // A null layout is ignored, as in the constructor, so layout_ can be used without a check.
  if (l)
    layout_ = std::move(l);
  if (loaded_)
    reloadAll();
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
  delegate_ = d;
  setScrollDelegate(std::weak_ptr<ScrollViewDelegate>(d));
}

void CollectionView::registerCell(const std::string& reuseId, CellFactory factory) {
  factories_[reuseId] = std::move(factory);
}

void CollectionView::registerSupplementary(const std::string& kind,
                                           const std::string& reuseId,
                                           SupplementaryFactory factory) {
  // The kind is part of the key, so a header and a footer can share one reuse identifier.
  supplementaryFactories_[kind + "/" + reuseId] = std::move(factory);
}

std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier(
    const std::string& reuseId,
    const IndexPath& ip) {
  // A pooled cell comes back with its old frame and content; layoutItems gives it the new frame
  // once the data source returns it.
  if (auto c = internal::takeFromPool(pool_, reuseId))
    return c;
  auto f = factories_.find(reuseId);
  if (f == factories_.end()) {
    lastError_ = "no cell registered for identifier \"" + reuseId + "\"";
    return nullptr;
  }
  auto cell = f->second();
  if (!cell)
    return nullptr;
  cell->reuseIdentifier_ = reuseId;
  cell->setFrame(layoutFrameForItemAtIndexPath(ip));
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryViewOfKind(
    const std::string& kind,
    const std::string& reuseId,
    const IndexPath&) {
  // No pool is consulted here: each successful call makes a new view.
  auto f = supplementaryFactories_.find(kind + "/" + reuseId);
  if (f == supplementaryFactories_.end()) {
    lastError_ = "no " + kind + " registered for identifier \"" + reuseId + "\"";
    return nullptr;
  }
  auto v = f->second();
  if (v)
    v->reuseIdentifier_ = reuseId;
  return v;
}

void CollectionView::reloadData() {
  // Counts requests, including those made inside a batch, where reloadAll returns without laying
  // out.
  ++reloadCount_;
  reloadAll();
}

void CollectionView::enqueue(const std::shared_ptr<CollectionViewCell>& c) {
  // Selection and highlight are cleared so that the next item shown in this cell does not inherit
  // them. A cell without an identifier is not pooled.
  c->removeFromSuperview();
  c->setSelected(false);
  c->setHighlighted(false);
  if (!c->reuseIdentifier().empty())
    pool_[c->reuseIdentifier()].push_back(c);
}

void CollectionView::reloadAll() {
  // Inside a batch the data source may be only partly updated; performBatchUpdates reloads when
  // the batch ends.
  if (batchDepth_ > 0)
    return;
  // Keeps the view alive if a delegate or data source callback drops the last outside reference.
  auto keep = shared_from_this();
  loaded_ = true;
  auto d = delegate_.lock();
  auto ds = dataSource_.lock();
  // The callbacks below walk a copy, and visible_ is already empty, so a delegate that asks for
  // visible cells does not get retired ones.
  auto old = visible_;
  visible_.clear();
  for (auto& [ip, c] : old) {
    if (d)
      d->collectionViewDidEndDisplayingCellForItemAtIndexPath(*this, *c, ip);
    enqueue(c);
  }
  internal::removeSectionViews(headers_);
  internal::removeSectionViews(footers_);
  sections_.clear();

  std::vector<int64_t> counts;
  if (ds) {
    int64_t n = std::max<int64_t>(0, ds->numberOfSectionsInCollectionView(*this));
    for (int64_t s = 0; s < n; ++s) {
      int64_t items = ds->collectionViewNumberOfItemsInSection(*this, s);
      // A negative count is recorded as an error and treated as an empty section, so the section
      // numbers after it do not shift.
      if (items < 0) {
        lastError_ = "negative number of items in section " + std::to_string(s);
        items = 0;
      }
      counts.push_back(items);
    }
  }
  // Lay out in a "main axis" frame: main = scrolling direction, cross = the other.
  bool vertical = layout_->scrollDirection == CollectionViewFlowLayout::ScrollDirection::Vertical;
  // Maps both scrolling directions onto one algorithm: cross 10 and main 50 become x 10, y 50 when
  // scrolling vertically, and x 50, y 10 when scrolling horizontally.
  auto make = [&](double cross, double main, double crossLen, double mainLen) {
    return vertical ? Rect(cross, main, crossLen, mainLen) : Rect(main, cross, mainLen, crossLen);
  };
  double crossExtent = vertical ? frame().width() : frame().height();
  double pos = 0;
  auto& L = *layout_;
  for (int64_t s = 0; s < static_cast<int64_t>(counts.size()); ++s) {
    SectionLayout sl;
    // For each metric the delegate may answer nullopt, which falls back to the layout's own value.
    EdgeInsets in = (d ? d->collectionViewLayoutInsetForSectionAtIndex(*this, L, s) : std::nullopt)
                        .value_or(L.sectionInset);
    double lineSp =
        (d ? d->collectionViewLayoutMinimumLineSpacingForSectionAtIndex(*this, L, s) : std::nullopt)
            .value_or(L.minimumLineSpacing);
    double itemSp =
        (d ? d->collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(*this, L, s)
           : std::nullopt)
            .value_or(L.minimumInteritemSpacing);
    Size hs =
        (d ? d->collectionViewLayoutReferenceSizeForHeaderInSection(*this, L, s) : std::nullopt)
            .value_or(L.headerReferenceSize);
    Size fs =
        (d ? d->collectionViewLayoutReferenceSizeForFooterInSection(*this, L, s) : std::nullopt)
            .value_or(L.footerReferenceSize);
    double inStart = vertical ? in.left : in.top, inEnd = vertical ? in.right : in.bottom;
    double inBefore = vertical ? in.top : in.left, inAfter = vertical ? in.bottom : in.right;
    double headerLen = vertical ? hs.height : hs.width;
    double footerLen = vertical ? fs.height : fs.width;
    // Headers and footers span the whole cross extent; section insets surround only the items.
    sl.header = make(0, pos, crossExtent, headerLen);
    pos += headerLen + inBefore;
    double cross = inStart, lineLen = 0;
    bool lineHasItems = false;
    for (int64_t i = 0; i < counts[s]; ++i) {
      Size sz = (d ? d->collectionViewLayoutSizeForItemAtIndexPath(*this, L, {s, i}) : std::nullopt)
                    .value_or(L.itemSize);
      double cl = vertical ? sz.width : sz.height, ml = vertical ? sz.height : sz.width;
      // With an extent of 320, insets of 10 and items 100 wide, a spacing of 10 puts the third
      // item at 230 to 330, past 310, so it wraps. With no spacing it ends at exactly 310 and
      // stays; the small tolerance keeps rounding from breaking such a fit. The first item of a
      // section never wraps, even when it is too wide.
      if (lineHasItems && cross + cl > crossExtent - inEnd + 1e-9) {
        pos += lineLen + lineSp;
        cross = inStart;
        lineLen = 0;
      }
      sl.items.push_back(make(cross, pos, cl, ml));
      cross += cl + itemSp;
      // The tallest item sets the line's length along the scrolling direction, and the next line
      // starts below it.
      lineLen = std::max(lineLen, ml);
      lineHasItems = true;
    }
    // Closes the last line. An empty section adds no line but still takes up its insets.
    pos += lineLen + inAfter;
    sl.footer = make(0, pos, crossExtent, footerLen);
    pos += footerLen;
    sections_.push_back(std::move(sl));
  }
  ScrollView::setContentSize(vertical ? Size{frame().width(), pos} : Size{pos, frame().height()});
  // Must follow the rebuild of sections_, because the counts that decide which selections survive
  // are read from it.
  internal::dropMissingSelections(selected_, numberOfSections(),
                                  [this](int64_t s) { return numberOfItemsInSection(s); });
  layoutItems();
}

void CollectionView::layoutItems() {
  // A callback below may scroll the view and so lead back here; a nested pass would change
  // visible_ while this one is iterating over it.
  if (laying_ || !loaded_)
    return;
  laying_ = true;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  auto ds = dataSource_.lock();
  // The visible area in content coordinates, the same space as the stored frames.
  Rect area(contentOffset(), frame().size);
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (layoutFrameForItemAtIndexPath(it->first).intersects(area)) {
      ++it;
      continue;
    }
    // Cell and path are copied out because erasing destroys the map entry, and the entry goes
    // first so that the delegate no longer finds the cell as visible.
    auto c = it->second;
    auto ip = it->first;
    it = visible_.erase(it);
    if (d)
      d->collectionViewDidEndDisplayingCellForItemAtIndexPath(*this, *c, ip);
    enqueue(c);
  }
  for (int64_t s = 0; s < numberOfSections(); ++s) {
    const auto& sl = sections_[s];
    auto supplementary = [&](const Rect& r, const char* kind, auto& store) {
      // Asks for a view once per section. Unlike cells, headers and footers that scroll away stay
      // in their store until the next reload.
      if (r.isEmpty() || !r.intersects(area) || store.count(s) || !ds)
        return;
      auto v = ds->collectionViewViewForSupplementaryElementOfKindAtIndexPath(*this, kind, {s, 0});
      if (!v)
        return;
      v->setFrame(r);
      store[s] = v;
      addSubview(v);
    };
    supplementary(sl.header, kCollectionElementKindSectionHeader, headers_);
    for (int64_t i = 0; i < static_cast<int64_t>(sl.items.size()); ++i) {
      IndexPath ip{s, i};
      const Rect& r = sl.items[i];
      // Cells already on screen are left alone, so scrolling asks the data source only for items
      // that have just entered.
      if (!r.intersects(area) || visible_.count(ip))
        continue;
      std::shared_ptr<CollectionViewCell> c =
          ds ? ds->collectionViewCellForItemAtIndexPath(*this, ip) : nullptr;
      if (!c) {
        lastError_ = "no cell for item " + ip.describe();
        c = std::make_shared<CollectionViewCell>();
      }
      c->setFrame(r);
      c->setNeedsLayout();  // placed: lays out at its item's size
      // Cells are deselected when they enter the pool, so the state is restored from selected_.
      if (selected_.count(ip))
        c->setSelected(true);
      // Recorded before the delegate is told, so it can already look the cell up by index path.
      visible_[ip] = c;
      addSubview(c);
      if (d)
        d->collectionViewWillDisplayCellForItemAtIndexPath(*this, *c, ip);
    }
    supplementary(sl.footer, kCollectionElementKindSectionFooter, footers_);
  }
  laying_ = false;
}

// The paths are not used: this and the three methods below reload everything, or only count the
// request when called inside a batch.
void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>&) {
  reloadData();
}
void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>&) {
  reloadData();
}
void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>&) {
  reloadData();
}
void CollectionView::reloadSections(const std::vector<int64_t>&) {
  reloadData();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates,
                                         const std::function<void(bool)>& completion) {
  ++batchDepth_;
  if (updates)
    updates();
  // Must drop before the reload, or reloadAll would return at once. After a nested batch the depth
  // is still 1, so only the outer one lays out.
  --batchDepth_;
  reloadData();
  if (completion)
    completion(true);
}

int64_t CollectionView::numberOfItemsInSection(int64_t section) const {
  if (section < 0 || section >= numberOfSections())
    return 0;
  return static_cast<int64_t>(sections_[section].items.size());
}

Rect CollectionView::layoutFrameForItemAtIndexPath(const IndexPath& ip) const {
  // An unknown path, which means every path before the first reload, gives an empty rectangle. The
  // method is therefore usable without a range check, and scrollToItemAtIndexPath takes the empty
  // result as nothing to scroll to.
  if (ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
      ip.row >= numberOfItemsInSection(ip.section))
    return {};
  return sections_[ip.section].items[ip.row];
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(
    const IndexPath& ip) const {
  // Finds only cells on screen; an item that exists but is scrolled away has none.
  return internal::visibleCellAt(visible_, ip);
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
  return internal::visibleCellList(visible_);
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  return internal::visibleIndexPaths(visible_);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
  return internal::visibleIndexPathOf(visible_, cell);
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) const {
  // Tests items in index order, so the first wins where frames overlap. A point in the spacing
  // between items matches none.
  for (int64_t s = 0; s < numberOfSections(); ++s) {
    for (int64_t i = 0; i < numberOfItemsInSection(s); ++i) {
      if (sections_[s].items[i].contains(p))
        return IndexPath{s, i};
    }
  }
  return std::nullopt;
}

void CollectionView::scrollToItemAtIndexPath(const IndexPath& ip, bool animated) {
  Rect r = layoutFrameForItemAtIndexPath(ip);
  if (r.isEmpty())
    return;
  scrollRectToVisible(r, animated);
}

std::vector<IndexPath> CollectionView::indexPathsForSelectedItems() const {
  return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

// Selects from code without telling the delegate, unlike tapItem. An item off screen can be
// selected too; its cell is marked when layoutItems creates it.
void CollectionView::selectItemAtIndexPath(const IndexPath& ip, bool) {
  if (ip.section >= numberOfSections() || ip.row >= numberOfItemsInSection(ip.section))
    return;
  if (!allowsMultipleSelection) {
    // Iterates over a copy because deselecting erases from selected_.
    for (auto& s : std::set<IndexPath>(selected_))
      deselectItemAtIndexPath(s, false);
  }
  selected_.insert(ip);
  if (auto c = cellForItemAtIndexPath(ip))
    c->setSelected(true);
}

void CollectionView::deselectItemAtIndexPath(const IndexPath& ip, bool) {
  selected_.erase(ip);
  if (auto c = cellForItemAtIndexPath(ip))
    c->setSelected(false);
}

// Runs a whole tap in one call: highlight on and off, then deselect or select, with the delegate
// able to refuse at each decision. False means the tap was refused or hit no valid item.
bool CollectionView::tapItem(const IndexPath& ip) {
  if (!allowsSelection || ip.section < 0 || ip.section >= numberOfSections() || ip.row < 0 ||
      ip.row >= numberOfItemsInSection(ip.section))
    return false;
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  if (d && !d->collectionViewShouldHighlightItemAtIndexPath(*this, ip))
    return false;
  auto c = cellForItemAtIndexPath(ip);
  if (c)
    c->setHighlighted(true);
  if (d)
    d->collectionViewDidHighlightItemAtIndexPath(*this, ip);
  if (c)
    c->setHighlighted(false);
  if (d)
    d->collectionViewDidUnhighlightItemAtIndexPath(*this, ip);
  // With multiple selection a tap on a selected item deselects it.
  if (allowsMultipleSelection && selected_.count(ip)) {
    if (d && !d->collectionViewShouldDeselectItemAtIndexPath(*this, ip))
      return false;
    deselectItemAtIndexPath(ip, false);
    if (d)
      d->collectionViewDidDeselectItemAtIndexPath(*this, ip);
    return true;
  }
  if (d && !d->collectionViewShouldSelectItemAtIndexPath(*this, ip))
    return false;
  // In single selection the old item is deselected and reported before the new one is selected.
  // Tapping the selected item again keeps it selected and still reports a selection.
  if (!allowsMultipleSelection) {
    for (auto& prev : std::set<IndexPath>(selected_)) {
      if (prev == ip)
        continue;
      deselectItemAtIndexPath(prev, false);
      if (d)
        d->collectionViewDidDeselectItemAtIndexPath(*this, prev);
    }
  }
  selected_.insert(ip);
  // Looked up again because a delegate callback may have reloaded the view since the highlight,
  // which replaces its cells.
  if (auto cc = cellForItemAtIndexPath(ip))
    cc->setSelected(true);
  if (d)
    d->collectionViewDidSelectItemAtIndexPath(*this, ip);
  return true;
}

void CollectionView::setFrame(const Rect& f) {
  Size old = frame().size;
  ScrollView::setFrame(f);
  // Only a change of size alters where lines wrap; a plain move keeps the current layout.
  if (loaded_ && old != f.size)
    reloadAll();
}

void CollectionView::contentOffsetChanged() {
  layoutItems();
}

std::string CollectionView::describeDetails() const {
  // Totals come from the last layout, not from the data source.
  int64_t items = 0;
  for (int64_t s = 0; s < numberOfSections(); ++s)
    items += numberOfItemsInSection(s);
  return " sections=" + std::to_string(numberOfSections()) + " items=" + std::to_string(items) +
         ScrollView::describeDetails();
}

void CollectionView::touchesBegan(const std::vector<Touch>& touches) {
  internal::touchDownOnCell(touchedItem_, visible_, touches);
}

void CollectionView::touchesEnded(const std::vector<Touch>& touches) {
  if (const auto lifted = internal::liftedOnTouchedCell(touchedItem_, visible_, touches)) {
    // The tap runs delegate code that may release this view.
    auto keep = shared_from_this();
    // Passes on whether the tap was accepted.
    internal::listTapAnswer() = tapItem(*lifted);
  }
}

void CollectionView::touchesCancelled(const std::vector<Touch>&) {
  // Forgets the pressed item, so a cancelled touch leaves nothing to tap.
  touchedItem_.reset();
}

}  // namespace ui
