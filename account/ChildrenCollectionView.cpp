/*
 * Shows the parent's children as a grid fed straight from studentArray and passes taps to a weakly
 * held delegate. The view is the data source and delegate of its own collection, so row counts,
 * cells and sizes are worked out from the array on request. Storing a new array does not refresh
 * the grid, so reloadData has to follow setStudentArray.
 */
#include "account/ChildrenCollectionView.h"

#include "account/AddButtonCollectionViewCell.h"
#include "account/ChildrenModel.h"
#include "account/CollectionViewCell.h"
#include "app/Common/ViewCategory.h"

// The wiring waits for make_shared to return, because inside the constructor there is no
// shared_ptr to this view yet.
std::shared_ptr<ChildrenCollectionView> ChildrenCollectionView::create(const ui::Rect& frame) {
  auto v = std::make_shared<ChildrenCollectionView>(frame);
  v->collectionView->setDataSource(v);
  v->collectionView->setDelegate(v);
  return v;
}

ChildrenCollectionView::ChildrenCollectionView(const ui::Rect& frame) : ui::View(frame) {
  initViewWith(frame);
}

void ChildrenCollectionView::initViewWith(const ui::Rect& frame) {
  collectionView = app::view::verticalCollection(frame, kSpacing, ui::Color::whiteColor());
  collectionView->registerClass<::CollectionViewCell>(kChildCellId);
  collectionView->registerClass<AddButtonCollectionViewCell>(kAddCellId);
  addSubview(collectionView);
}

void ChildrenCollectionView::reloadData() { collectionView->reloadData(); }

int64_t ChildrenCollectionView::childCount() const {
  return studentArray.isArray() ? static_cast<int64_t>(studentArray.count()) : 0;
}

int64_t ChildrenCollectionView::collectionViewNumberOfItemsInSection(ui::CollectionView&,
                                                                     int64_t) {
  if (!studentArray.isArray()) return 1;
  const int64_t n = childCount();
  // Two children give 3 rows, the last being the add cell; three children give 3 rows and no add
  // cell.
  return n < kMaxChildrenWithAddCell ? n + 1 : n;
}

std::shared_ptr<ui::CollectionViewCell> ChildrenCollectionView::collectionViewCellForItemAtIndexPath(
    ui::CollectionView& cv,
    const ui::IndexPath& ip) {
  if (ip.row < childCount()) {
    auto cell = cv.dequeueReusableCellWithReuseIdentifier(kChildCellId, ip);
    if (auto child = std::dynamic_pointer_cast<::CollectionViewCell>(cell))
      child->setChildrenModel(
          ChildrenModel::fromDictionary(studentArray.at(static_cast<size_t>(ip.row))));
    return cell;
  }
  return cv.dequeueReusableCellWithReuseIdentifier(kAddCellId, ip);
}

std::optional<ui::Size> ChildrenCollectionView::collectionViewLayoutSizeForItemAtIndexPath(
    ui::CollectionView& cv,
    Layout&,
    const ui::IndexPath&) {
  // The 30 is two gaps of kSpacing between three columns: a 375-point view gives cells (375 - 30)
  // / 3 = 115 wide.
  return ui::Size{(cv.frame().width() - 30) / 3, kItemHeight};
}

void ChildrenCollectionView::collectionViewDidSelectItemAtIndexPath(ui::CollectionView& cv,
                                                                    const ui::IndexPath& ip) {
  // The kind is read from the cell's class, so this test need not repeat the row arithmetic of the
  // data source.
  const bool isAdd =
      std::dynamic_pointer_cast<AddButtonCollectionViewCell>(cv.cellForItemAtIndexPath(ip)) !=
      nullptr;
  if (auto d = delegate.lock()) d->didSelectCollectionCell(isAdd ? 1 : 0, ip);
}
