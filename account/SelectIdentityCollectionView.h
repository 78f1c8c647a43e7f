#pragma once
// The two-column identity grid of the identity screens. Every item whose call
// name equals the chosen item's is marked; a tap records the row, reloads and
// tells the delegate.

#include <cstdint>
#include <memory>

#include "platform/foundation/Value.h"
#include "platform/uikit/CollectionView.h"

class SelectIdentityCollectionViewDelegate {
 public:
  virtual ~SelectIdentityCollectionViewDelegate() = default;
  virtual void didSelectCollectionCell(const ui::IndexPath& indexPath) = 0;
};

class SelectIdentityCollectionView : public ui::View,
                                     public ui::CollectionViewDataSource,
                                     public ui::CollectionViewDelegate {
 public:
  static constexpr const char* kCellId = "cell";
  static constexpr double kSpacing = 15;
  static constexpr double kItemHeight = 54;

  // Builds the grid filling `frame` (the collection's data source and
  // delegate are this view, so it must be owned by a shared_ptr).
  static std::shared_ptr<SelectIdentityCollectionView> create(const ui::Rect& frame);
  explicit SelectIdentityCollectionView(const ui::Rect& frame);

  int64_t selectedIndex = -1;
  std::shared_ptr<ui::CollectionView> collectionView;
  ns::Value identityArray = ns::Value::array();
  std::weak_ptr<SelectIdentityCollectionViewDelegate> delegate;

  void reloadData();
  // The call name of the chosen entry; "" while none is chosen.
  std::string selectedCallName() const;

  int64_t collectionViewNumberOfItemsInSection(ui::CollectionView&, int64_t section) override;
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView&,
      const ui::IndexPath& ip) override;
  std::optional<ui::Size> collectionViewLayoutSizeForItemAtIndexPath(ui::CollectionView&,
                                                                     Layout&,
                                                                     const ui::IndexPath&) override;
  void collectionViewDidSelectItemAtIndexPath(ui::CollectionView&, const ui::IndexPath& ip) override;
};
