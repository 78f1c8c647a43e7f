#pragma once
// A collection with a flow layout, driven by its data source and delegate.
// reloadData() asks at once: numberOfSectionsInCollectionView, then per
// section numberOfItems; then per section the layout values (inset, line and
// item spacing, header/footer reference sizes) and sizeForItem for every
// item; then, for what meets the visible area: header view, cellForItem +
// willDisplayCell per item, footer view.
// Flow layout (vertical; horizontal swaps the axes): items run left to right
// from the section inset, separated by the minimum inter-item spacing (no
// justification), and wrap to a new line, minimum line spacing below the
// tallest item of the line, when the next item would pass the right inset.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/CollectionViewCell.h"
#include "platform/uikit/IndexPath.h"
#include "platform/uikit/ScrollView.h"

namespace ui {

class CollectionView;

inline constexpr const char* kCollectionElementKindSectionHeader =
    "UICollectionElementKindSectionHeader";
inline constexpr const char* kCollectionElementKindSectionFooter =
    "UICollectionElementKindSectionFooter";

class CollectionViewFlowLayout {
 public:
  enum class ScrollDirection { Vertical, Horizontal };
  Size itemSize{50, 50};
  double minimumLineSpacing = 10;
  double minimumInteritemSpacing = 10;
  EdgeInsets sectionInset;
  ScrollDirection scrollDirection = ScrollDirection::Vertical;
  Size headerReferenceSize;
  Size footerReferenceSize;
  Size estimatedItemSize;
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int64_t numberOfSectionsInCollectionView(CollectionView&) { return 1; }
  virtual int64_t collectionViewNumberOfItemsInSection(CollectionView&, int64_t section) = 0;
  virtual std::shared_ptr<CollectionViewCell> collectionViewCellForItemAtIndexPath(
      CollectionView&,
      const IndexPath&) = 0;
  virtual std::shared_ptr<CollectionReusableView>
  collectionViewViewForSupplementaryElementOfKindAtIndexPath(CollectionView&,
                                                             const std::string& /*kind*/,
                                                             const IndexPath&) {
    return nullptr;
  }
};

// The collection delegate together with the flow layout's delegate.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  using Layout = CollectionViewFlowLayout;
  virtual std::optional<Size> collectionViewLayoutSizeForItemAtIndexPath(CollectionView&,
                                                                         Layout&,
                                                                         const IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(CollectionView&,
                                                                               Layout&,
                                                                               int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double>
  collectionViewLayoutMinimumLineSpacingForSectionAtIndex(CollectionView&, Layout&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double>
  collectionViewLayoutMinimumInteritemSpacingForSectionAtIndex(CollectionView&, Layout&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<Size> collectionViewLayoutReferenceSizeForHeaderInSection(CollectionView&,
                                                                                  Layout&,
                                                                                  int64_t) {
    return std::nullopt;
  }
  virtual std::optional<Size> collectionViewLayoutReferenceSizeForFooterInSection(CollectionView&,
                                                                                  Layout&,
                                                                                  int64_t) {
    return std::nullopt;
  }
  virtual bool collectionViewShouldHighlightItemAtIndexPath(CollectionView&, const IndexPath&) {
    return true;
  }
  virtual void collectionViewDidHighlightItemAtIndexPath(CollectionView&, const IndexPath&) {}
  virtual void collectionViewDidUnhighlightItemAtIndexPath(CollectionView&, const IndexPath&) {}
  virtual bool collectionViewShouldSelectItemAtIndexPath(CollectionView&, const IndexPath&) {
    return true;
  }
  virtual void collectionViewDidSelectItemAtIndexPath(CollectionView&, const IndexPath&) {}
  virtual bool collectionViewShouldDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {
    return true;
  }
  virtual void collectionViewDidDeselectItemAtIndexPath(CollectionView&, const IndexPath&) {}
  virtual void collectionViewWillDisplayCellForItemAtIndexPath(CollectionView&,
                                                               CollectionViewCell&,
                                                               const IndexPath&) {}
  virtual void collectionViewDidEndDisplayingCellForItemAtIndexPath(CollectionView&,
                                                                    CollectionViewCell&,
                                                                    const IndexPath&) {}
};

class CollectionView : public ScrollView {
 public:
  using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
  using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>()>;

  CollectionView(const Rect& frame, std::shared_ptr<CollectionViewFlowLayout> layout);

  std::shared_ptr<CollectionViewFlowLayout> collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<CollectionViewFlowLayout> l);
  std::weak_ptr<CollectionViewDataSource> dataSource() const { return dataSource_; }
  void setDataSource(std::weak_ptr<CollectionViewDataSource> ds) { dataSource_ = std::move(ds); }
  std::weak_ptr<CollectionViewDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<CollectionViewDelegate> d);

  bool allowsSelection = true;
  bool allowsMultipleSelection = false;
  std::shared_ptr<View> backgroundView;

  void registerCell(const std::string& reuseId, CellFactory factory);
  template <class Cell>
  void registerClass(const std::string& reuseId) {
    registerCell(reuseId, [] { return std::make_shared<Cell>(Rect()); });
  }
  void registerSupplementary(const std::string& kind,
                             const std::string& reuseId,
                             SupplementaryFactory factory);
  // A pooled cell (after prepareForReuse) or a new registered one; null (and
  // lastError) when nothing is registered under the identifier.
  std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier(
      const std::string& reuseId,
      const IndexPath& ip);
  std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryViewOfKind(
      const std::string& kind,
      const std::string& reuseId,
      const IndexPath& ip);

  void reloadData();
  void reloadItemsAtIndexPaths(const std::vector<IndexPath>& ips);
  void insertItemsAtIndexPaths(const std::vector<IndexPath>& ips);
  void deleteItemsAtIndexPaths(const std::vector<IndexPath>& ips);
  void reloadSections(const std::vector<int64_t>& sections);
  // Runs the updates, reloads once, then calls completion(true).
  void performBatchUpdates(const std::function<void()>& updates,
                           const std::function<void(bool)>& completion);
  int reloadCount() const { return reloadCount_; }
  const std::string& lastError() const { return lastError_; }

  int64_t numberOfSections() const { return static_cast<int64_t>(sections_.size()); }
  int64_t numberOfItemsInSection(int64_t section) const;
  // Frame of the item in content coordinates (empty for a missing item).
  Rect layoutFrameForItemAtIndexPath(const IndexPath& ip) const;
  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(const IndexPath& ip) const;
  std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell* cell) const;
  std::optional<IndexPath> indexPathForItemAtPoint(Point p) const;
  void scrollToItemAtIndexPath(const IndexPath& ip, bool animated);

  std::vector<IndexPath> indexPathsForSelectedItems() const;
  void selectItemAtIndexPath(const IndexPath& ip, bool animated);
  void deselectItemAtIndexPath(const IndexPath& ip, bool animated);
  // A tap: highlight, should-select, deselect of the previous item, select,
  // did-select. With multiple selection a selected item is deselected instead
  // (should-deselect, deselect, did-deselect) and the others stay.
  bool tapItem(const IndexPath& ip);
  // A finger lifted on the cell it went down on taps that item (tapItem); a
  // cancelled touch taps nothing. Touches stay with the collection.
  void touchesBegan(const std::vector<Touch>& touches) override;
  void touchesMoved(const std::vector<Touch>& /*touches*/) override {}
  void touchesEnded(const std::vector<Touch>& touches) override;
  void touchesCancelled(const std::vector<Touch>& touches) override;

  void setFrame(const Rect& f) override;
  std::string describeDetails() const override;

 protected:
  void contentOffsetChanged() override;

 private:
  struct SectionLayout {
    Rect header, footer;
    std::vector<Rect> items;
  };
  void reloadAll();
  void layoutItems();
  void enqueue(const std::shared_ptr<CollectionViewCell>& c);

  std::shared_ptr<CollectionViewFlowLayout> layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> delegate_;
  std::map<std::string, CellFactory> factories_;
  std::map<std::string, SupplementaryFactory> supplementaryFactories_;  // key kind + "/" + id
  std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
  std::vector<SectionLayout> sections_;
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
  std::map<int64_t, std::shared_ptr<CollectionReusableView>> headers_, footers_;
  std::set<IndexPath> selected_;
  int batchDepth_ = 0;
  int reloadCount_ = 0;
  std::string lastError_;
  bool loaded_ = false;
  bool laying_ = false;
  std::optional<IndexPath> touchedItem_;
};

}  // namespace ui
