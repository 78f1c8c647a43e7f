/*
 * Fits a picture into a scroll view page and lets it zoom up from that fit. setModel takes the
 * picture from the model or the downloader; makeSize then lays out the container and the image
 * view, records the fitted size in minSize_ and derives the zoom limits from it. Zooming scales
 * the container, so scrollViewDidZoom makes the image view follow and centres again. A status bar
 * rotation sets rotating_, which the next layout pass uses to move the minimum zoom.
 */
#include "media/OVPhotoBrowserView.h"

#include <algorithm>

#include "app/Common/ImageCategory.h"
#include "app/Common/ViewCategory.h"
#include "media/OVPhotoBrowserModel.h"
#include "platform/services/ImageDownloader.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/GestureRecognizer.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"

namespace {
// The side of the square a double tap zooms into.
constexpr double kZoomSquare = 50;
}  // namespace

OVPhotoBrowserView::OVPhotoBrowserView(const ui::Rect& frame) : ui::ScrollView(frame) {
  bounces = true;
  containerView_ = std::make_shared<ui::View>(ui::Rect(0, 0, frame.width(), frame.height()));
  containerView_->setBackgroundColor(ui::Color::clearColor());
  imageView_ = std::make_shared<ui::ImageView>(containerView_->bounds());
  containerView_->addSubview(imageView_);
  addSubview(containerView_);
  // The handler holds a bare `this`, which stays valid because the destructor removes the observer
  // by this token.
  orientationToken_ = ns::NotificationCenter::defaultCenter().addObserver(
      ui::kApplicationDidChangeStatusBarOrientationNotification,
      [this](const ns::Notification&) { rotating_ = true; }, this);
}

OVPhotoBrowserView::~OVPhotoBrowserView() {
  ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
}

std::shared_ptr<OVPhotoBrowserView> OVPhotoBrowserView::create(const ui::Rect& frame) {
  auto page = std::make_shared<OVPhotoBrowserView>(frame);
  // The page is its own delegate through a weak pointer, which needs an existing shared owner; the
  // constructor has none yet.
  page->setScrollDelegate(std::weak_ptr<ui::ScrollViewDelegate>(page));
  page->doubleTap_ = std::make_shared<ui::TapGestureRecognizer>();
  page->doubleTap_->numberOfTapsRequired = 2;
  // A strong capture would make a cycle, since the page owns the recognizer and the recognizer
  // holds the handler.
  std::weak_ptr<OVPhotoBrowserView> weak = page;
  page->doubleTap_->addTarget(page.get(), [weak](ui::GestureRecognizer& g) {
    if (auto self = weak.lock())
      self->tapHandler(g);
  });
  page->containerView_->addGestureRecognizer(page->doubleTap_);
  return page;
}

void OVPhotoBrowserView::setModel(const std::shared_ptr<OVPhotoBrowserModel>& model) {
  model_ = model;
  auto& downloader = svc::ImageDownloader::shared();
  // Ends the load for the model shown before; the callback below also compares models, in case a
  // late result still arrives.
  downloader.cancelImageLoad(*imageView_);
  if (model && model->image) {
    imageView_->setImage(model->image);
  } else if (model && !model->imgUrlStr.empty()) {
    std::weak_ptr<OVPhotoBrowserView> weak =
        std::static_pointer_cast<OVPhotoBrowserView>(shared_from_this());
    std::weak_ptr<OVPhotoBrowserModel> weakModel = model;
    downloader.setImageWithURL(
        imageView_, model->imgUrlStr, nullptr,
        [weak, weakModel](std::shared_ptr<ui::Image> image, const std::optional<ns::Error>& error,
                          svc::ImageDownloader::CacheType, const std::string&) {
          auto self = weak.lock();
          if (!self || (error && error->code == svc::kImageErrorCancelled))
            return;
          auto item = weakModel.lock();
          if (!item || item != self->model_)
            return;
          // The view keeps what the downloader showed: the picture decoded
          // at the page's size, never the encoded picture, which the view
          // would decode on the main thread.
          if (!image)
            self->imageView_->setImage(nullptr);
          // Storing the picture spares the next setModel a download. After a failed one this
          // stores null, so showing the item again tries the address once more.
          item->image = image;
          self->makeSize();
        });
  } else {
    // Nothing to show: never leave a reused page's previous picture up.
    imageView_->setImage(nullptr);
  }
  makeSize();
}

void OVPhotoBrowserView::makeSize() {
  // The zoom goes back to 1 before the frames are set, as the zoom scales the container's frame.
  minimumZoomScale = 1;
  setZoomScale(1);
  imageView_->setContentMode(ui::ContentMode::ScaleAspectFit);
  containerView_->setFrame(bounds());
  // The image view fills the page first, so that the fit is measured against the page and not
  // against an earlier picture's size.
  imageView_->setFrame(containerView_->bounds());
  ui::Size fitted = app::view::contentSize(*imageView_);
  containerView_->setFrame(ui::Rect(0, 0, fitted.width, fitted.height));
  imageView_->setFrame(ui::Rect(0, 0, fitted.width, fitted.height));
  setContentSize(fitted);
  minSize_ = fitted;
  setMaxMinZoomScale();
  centerContent();
}

void OVPhotoBrowserView::setMaxMinZoomScale() {
  auto image = imageView_->image();
  double maxScale = 1;
  if (image && minSize_.width > 0 && minSize_.height > 0) {
    ui::Size natural = image->size();
    // The largest zoom reaches the natural size: 3000 x 2000 fitted to 375 x 250 gives max(8, 8) =
    // 8. A picture smaller than its fit gives a ratio below 1, which is raised to 1 below, so it
    // does not zoom.
    maxScale = std::max(natural.height / minSize_.height, natural.width / minSize_.width);
  }
  maximumZoomScale = std::max(1.0, maxScale);
  minimumZoomScale = 1;
}

void OVPhotoBrowserView::centerContent() {
  ui::Rect container = containerView_->frame();
  ui::Size size = bounds().size;
  // Half the free space on an axis, or 0 when the container fills it: a 375 x 250 container in a
  // 375 x 667 page gets dx 0 and dy 208.5. The container's own origin is subtracted below, as it
  // already shifts the content.
  double dx = container.width() < size.width ? (size.width - container.width()) / 2 : 0;
  double dy = container.height() < size.height ? (size.height - container.height()) / 2 : 0;
  setContentInset(ui::EdgeInsets{dy - container.y(), dx - container.x(), dy - container.y(),
                                 dx - container.x()});
}

std::shared_ptr<ui::View> OVPhotoBrowserView::viewForZoomingInScrollView(ui::ScrollView&) {
  return containerView_;
}

void OVPhotoBrowserView::scrollViewDidZoom(ui::ScrollView&) {
  // The picture scales with its container.
  ui::Size zoomed = containerView_->frame().size;
  imageView_->setFrame(ui::Rect(0, 0, zoomed.width, zoomed.height));
  centerContent();
}

void OVPhotoBrowserView::tapHandler(ui::GestureRecognizer& tap) {
  // Above the minimum a double tap goes back to it; at the minimum it zooms in, unless both limits
  // are equal, when nothing happens.
  if (zoomScale > minimumZoomScale) {
    setZoomScale(minimumZoomScale, true);
  } else if (zoomScale < maximumZoomScale) {
    // The tap point at zoom 1 equals the point in the container's own space.
    ui::Point p = tap.locationInView(containerView_.get());
    // Centres the square on the tap: a tap at (100, 80) asks for the square at (75, 55). The
    // scroll view stops at maximumZoomScale when filling the page would need more.
    zoomToRect(ui::Rect(p.x - kZoomSquare / 2, p.y - kZoomSquare / 2, kZoomSquare, kZoomSquare),
               true);
  }
}

void OVPhotoBrowserView::layoutSubviews() {
  ui::ScrollView::layoutSubviews();
  if (!rotating_)
    return;
  // Cleared before the early return below, so a rotation is used up by one layout pass even when
  // no picture is up.
  rotating_ = false;
  ui::Rect container = containerView_->frame();
  bool notZoomed =
      container.width() < bounds().width() && container.height() < bounds().height();
  auto image = imageView_->image();
  if (!image || minSize_.width <= 0)
    return;
  double fittedWidth = app::image::sizeThatFits(*image, bounds().size).width;
  // Scales stay relative to minSize_, the fit makeSize recorded: a picture fitted 375 wide that
  // now fits 562.5 wide gets a minimum of 1.5.
  double newMin = fittedWidth / minSize_.width;
  minimumZoomScale = newMin;
  if (notZoomed || zoomScale == newMin)
    setZoomScale(newMin);
}
