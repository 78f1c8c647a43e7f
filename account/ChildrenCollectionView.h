#pragma once
// The personal centre's strip of children: one cell per child in server
// order and, while there are fewer than three, an add cell after them. A tap
// goes to the delegate, which decides what happens.

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/uikit/CollectionView.h"

class ChildrenCollectionViewDelegate {
 public:
  virtual ~ChildrenCollectionViewDelegate() = default;
  // `isAddCell` 1 for the add cell, 0 for a child (row = index in studentArray).
  virtual void didSelectCollectionCell(int64_t isAddCell, const ui::IndexPath& indexPath) = 0;
};

class ChildrenCollectionView : public ui::View,
                               public ui::CollectionViewDataSource,
                               public ui::CollectionViewDelegate {
 public:
  static constexpr const char* kChildCellId = "cell";
  static constexpr const char* kAddCellId = "addcell";
  static constexpr double kSpacing = 15;
  static constexpr double kItemHeight = 50;
  static constexpr int64_t kMaxChildrenWithAddCell = 3;

  // The collection's data source and delegate are this view, so it is built
  // owned by a shared_ptr.
  static std::shared_ptr<ChildrenCollectionView> create(const ui::Rect& frame);
  explicit ChildrenCollectionView(const ui::Rect& frame);

  ns::Value studentArray;
  std::shared_ptr<ui::CollectionView> collectionView;
  std::weak_ptr<ChildrenCollectionViewDelegate> delegate;

  void setStudentArray(const ns::Value& students) { studentArray = students; }
  void setDelegate(std::weak_ptr<ChildrenCollectionViewDelegate> d) { delegate = std::move(d); }
  void reloadData();

  int64_t numberOfSectionsInCollectionView(ui::CollectionView&) override { return 1; }
  int64_t collectionViewNumberOfItemsInSection(ui::CollectionView&, int64_t section) override;
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView&,
      const ui::IndexPath& ip) override;
  std::optional<ui::Size> collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView&,
                                                                     Layout&,
                                                                     const ui::IndexPath&) override;
  bool collectionViewShouldSelectItemAtIndexPath(ui::CollectionView&,
                                                 const ui::IndexPath&) override {
    return true;
  }
  void collectionViewDidSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& ip) override;

 private:
  void initViewWith(const ui::Rect& frame);
  int64_t childCount() const;
};
