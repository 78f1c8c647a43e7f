/*
 * Shows the network error and offers a retry. The subviews are created on first access, so
 * setType() both builds and fills them before laying them out; blockRefresh must be set for the
 * button to have an effect.
 */
#include "account/register/OVRegisterErrorView.h"

#include "account/register/OVRegisterBtn.h"
#include "account/register/OVRegisterImage.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Window.h"

OVRegisterErrorView::OVRegisterErrorView(const ui::Rect& frame) : ui::View(frame) {
  if (auto window = ui::Application::shared().keyWindow()) {
    double height = window->bounds().size.height;
    // A window 1200 high gives 1200 / 480 = 2.5; at 1000 or less the factor stays 1.
    if (height > 1000)
      multiple = height / 480;
  }
}

// The type is stored but does not change the look. Layout comes last because it reads the size of
// the image set here.
void OVRegisterErrorView::setType(int64_t type) {
  type_ = type;
  imageView()->setImage(OVRegisterImage::imageNamed("register_neterror"));
  label()->setText("网络未连接，请稍后重试");
  refreshBtn()->setTitle(std::string("点击重试"), ui::kControlStateNormal);
  updateCoustomConstraints();
}

std::shared_ptr<ui::ImageView> OVRegisterErrorView::imageView() {
  if (!imageView_) {
    imageView_ = std::make_shared<ui::ImageView>();
    addSubview(imageView_);
  }
  return imageView_;
}

std::shared_ptr<ui::Label> OVRegisterErrorView::label() {
  if (!label_) {
    label_ = std::make_shared<ui::Label>();
    addSubview(label_);
  }
  return label_;
}

std::shared_ptr<OVRegisterBtn> OVRegisterErrorView::refreshBtn() {
  if (!refreshBtn_) {
    refreshBtn_ = std::make_shared<OVRegisterBtn>();
    // The view owns the button, so a strong capture would be a cycle.
    std::weak_ptr<ui::View> weak = weak_from_this();
    refreshBtn_->addTarget(
        this,
        [weak](ui::Control&) {
          if (auto self = std::static_pointer_cast<OVRegisterErrorView>(weak.lock()))
            self->refresh();
        },
        ui::kControlEventTouchUpInside);
    addSubview(refreshBtn_);
  }
  return refreshBtn_;
}

void OVRegisterErrorView::refresh() {
  if (!blockRefresh)
    return;
  // The block may drop the last outside reference to this view or replace blockRefresh while
  // running; these two copies keep both valid until the removal is done.
  auto keep = shared_from_this();
  auto block = blockRefresh;
  block();
  removeFromSuperview();
}

void OVRegisterErrorView::updateCoustomConstraints() {
  const double k = multiple;
  const ui::Size size = bounds().size;
  ui::Size picture;
  if (auto image = imageView()->image())
    picture = {image->size().width * k, image->size().height * k};
  // The picture is centred 50 * k above the middle. With k = 1, a height of 600 and a picture 100
  // high, it spans 200 to 300, the label 320 to 370 and the button 390 to 440.
  const double centreY = size.height / 2 - k * 50;
  imageView()->setFrame({(size.width - picture.width) / 2, centreY - picture.height / 2,
                         picture.width, picture.height});
  label()->setFrame({(size.width - 200 * k) / 2, imageView()->frame().maxY() + 20, 200 * k, 50 * k});
  refreshBtn()->setFrame({20, label()->frame().maxY() + 20, size.width - 40, 50});
}
