#pragma once
// One page of the photo browser: a zooming scroll view holding the picture in
// a container. A double tap zooms in around the tap or back to fit; the
// content stays centred while zooming.

#include <memory>

#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/ScrollView.h"

namespace ui {
class ImageView;
class TapGestureRecognizer;
}  // namespace ui
class OVPhotoBrowserModel;

class OVPhotoBrowserView : public ui::ScrollView,
                           public ui::ScrollViewDelegate {
 public:
  // Use create(): the page is its own delegate and needs a shared owner.
  explicit OVPhotoBrowserView(const ui::Rect& frame);
  ~OVPhotoBrowserView() override;
  static std::shared_ptr<OVPhotoBrowserView> create(const ui::Rect& frame);

  // Shows the item's picture at once, or downloads it by address; an item
  // with neither shows no picture.
  void setModel(const std::shared_ptr<OVPhotoBrowserModel>& model);
  // Zoom 1, the picture fitted into the page, the limits set and centred.
  void makeSize();
  void tapHandler(ui::GestureRecognizer& tap);

  std::shared_ptr<ui::View> containerView() const { return containerView_; }
  std::shared_ptr<ui::ImageView> imageView() const { return imageView_; }
  std::shared_ptr<ui::TapGestureRecognizer> doubleTap() const { return doubleTap_; }
  ui::Size minSize() const { return minSize_; }
  bool rotating() const { return rotating_; }

  std::shared_ptr<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override;
  void scrollViewDidZoom(ui::ScrollView&) override;
  void layoutSubviews() override;

 private:
  void setMaxMinZoomScale();
  void centerContent();

  std::shared_ptr<ui::View> containerView_;
  std::shared_ptr<ui::ImageView> imageView_;
  std::shared_ptr<ui::TapGestureRecognizer> doubleTap_;
  std::shared_ptr<OVPhotoBrowserModel> model_;
  ns::NotificationCenter::Token orientationToken_ = 0;
  bool rotating_ = false;
  ui::Size minSize_;
};
