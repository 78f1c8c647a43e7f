#pragma once
// The full-screen photo viewer: pages through a set of pictures, titles
// itself "n/count", shows a collapsible caption panel and closes on its back
// button or a single tap (which waits until a page's double tap has failed).
// Presented modally as the root of a navigation controller of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/CollectionView.h"
#include "platform/uikit/ViewController.h"

namespace ui {
class Button;
class ImageView;
class TapGestureRecognizer;
}  // namespace ui
class OVPhotoBrowserModel;

class OVPhotoBrowser : public ui::ViewController,
                       public ui::CollectionViewDataSource,
                       public ui::CollectionViewDelegate {
 public:
  static constexpr double kCaptionHeight = 130;
  static constexpr double kCollapsedVisible = 40;

  // Callers set both before the view loads; `curIndex` already in range and
  // `photos` never empty.
  void setPhotos(std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos) {
    photos_ = std::move(photos);
  }
  const std::vector<std::shared_ptr<OVPhotoBrowserModel>>& photos() const { return photos_; }
  void setCurIndex(uint64_t index) { curIndex_ = index; }
  uint64_t curIndex() const { return curIndex_; }

  // The browser a web page asks for with {"index", "pictures": [{"url",
  // "desc", "title"}]}: one item per picture (address, caption text, caption
  // title), starting at "index", or at the first picture when that is out of
  // range. Nullptr when the text is no JSON object or "pictures" is missing,
  // not an array or empty.
  static std::shared_ptr<OVPhotoBrowser> forPageRequest(const std::string& json);
  // Presents `browser` inside a new navigation controller from `from`.
  static void present(ui::ViewController& from, const std::shared_ptr<OVPhotoBrowser>& browser);

  void viewDidLoad() override;
  void actionBack();
  void showAction();
  void fillText();

  std::shared_ptr<ui::CollectionView> collectionView() const { return collectionView_; }
  std::shared_ptr<ui::Button> showTextBtn() const { return showTextBtn_; }
  std::shared_ptr<ui::ImageView> iconImgView() const { return iconImgView_; }
  std::shared_ptr<ui::TapGestureRecognizer> singleTap() const { return singleTap_; }

  int64_t collectionViewNumberOfItemsInSection(ui::CollectionView&, int64_t) override;
  std::shared_ptr<ui::CollectionViewCell> collectionViewCellForItemAtIndexPath(
      ui::CollectionView&,
      const ui::IndexPath& ip) override;
  std::optional<ui::EdgeInsets> collectionViewLayoutInsetForSectionAtIndex(ui::CollectionView&,
                                                                          Layout&,
                                                                          int64_t) override;
  void scrollViewDidEndDecelerating(ui::ScrollView&) override;

 private:
  void showTitle();

  std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos_;
  uint64_t curIndex_ = 0;
  std::shared_ptr<ui::CollectionViewFlowLayout> layout_;
  std::shared_ptr<ui::CollectionView> collectionView_;
  std::shared_ptr<ui::Button> showTextBtn_;
  std::shared_ptr<ui::ImageView> iconImgView_;
  std::shared_ptr<ui::TapGestureRecognizer> singleTap_;
};
