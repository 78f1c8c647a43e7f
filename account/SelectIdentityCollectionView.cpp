/*
 * Shows the entries of identityArray in a grid and keeps the row that was tapped. The owner
 * assigns identityArray and calls reloadData, after which the collection view asks back for the
 * count, the sizes and the cells. Each cell receives its own call name and the chosen one to
 * compare. A tap updates selectedIndex and reloads before the delegate hears of it, so the
 * delegate finds the new choice in place.
 */
#include "account/SelectIdentityCollectionView.h"

#include "account/IdentityCollectionViewCell.h"
#include "app/Common/ViewCategory.h"

namespace {

// A row out of range, or a value that is no array, gives an empty dictionary. A selectedIndex left
// over from a longer list therefore yields no name instead of reading past the end.
ns::Value entryAt(const ns::Value& array, int64_t row) {
  if (!array.isArray() || row < 0 || row >= static_cast<int64_t>(array.count()))
    return ns::Value::dict({});
  return array.at(static_cast<size_t>(row));
}

}  // namespace

std::shared_ptr<SelectIdentityCollectionView> SelectIdentityCollectionView::create(
    const ui::Rect& frame) {
  auto v = std::make_shared<SelectIdentityCollectionView>(frame);
  // Done here and not in the constructor, because no shared_ptr owns the view until make_shared
  // has returned.
  v->collectionView->setDataSource(v);
  v->collectionView->setDelegate(v);
  return v;
}

SelectIdentityCollectionView::SelectIdentityCollectionView(const ui::Rect& frame)
    : ui::View(frame) {
  collectionView = app::view::verticalCollection(frame, kSpacing, ui::Color::clearColor());
  collectionView->registerClass<IdentityCollectionViewCell>(kCellId);
  addSubview(collectionView);
}

void SelectIdentityCollectionView::reloadData() { collectionView->reloadData(); }

std::string SelectIdentityCollectionView::selectedCallName() const {
  if (selectedIndex < 0) return "";
  const ns::Value name = entryAt(identityArray, selectedIndex)["call_name"];
  return name.isString() ? name.stringValue() : "";
}

int64_t SelectIdentityCollectionView::collectionViewNumberOfItemsInSection(ui::CollectionView&,
                                                                           int64_t) {
  return identityArray.isArray() ? static_cast<int64_t>(identityArray.count()) : 0;
}

std::shared_ptr<ui::CollectionViewCell>
SelectIdentityCollectionView::collectionViewCellForItemAtIndexPath(ui::CollectionView& cv,
                                                                   const ui::IndexPath& ip) {
  auto cell = cv.dequeueReusableCellWithReuseIdentifier(kCellId, ip);
  if (auto identity = std::dynamic_pointer_cast<IdentityCollectionViewCell>(cell)) {
    const ns::Value name = entryAt(identityArray, ip.row)["call_name"];
    identity->setIdentityInfo(name.isString() ? name.stringValue() : "", selectedCallName());
  }
  return cell;
}

std::optional<ui::Size> SelectIdentityCollectionView::collectionViewLayoutSizeForItemAtIndexPath(
    ui::CollectionView& cv,
    Layout&,
    const ui::IndexPath&) {
  // Two items and one gap fill the width: a grid 290 points wide gives (290 - 15) / 2 = 137.5
  // each.
  return ui::Size{(cv.frame().width() - kSpacing) / 2, kItemHeight};
}

void SelectIdentityCollectionView::collectionViewDidSelectItemAtIndexPath(ui::CollectionView& cv,
                                                                          const ui::IndexPath& ip) {
  if (std::dynamic_pointer_cast<IdentityCollectionViewCell>(cv.cellForItemAtIndexPath(ip))) {
    selectedIndex = ip.row;
    reloadData();
  }
  if (auto d = delegate.lock()) d->didSelectCollectionCell(ip);
}
