/*
 * Shows a photo for cropping above a bottom bar and reports the outcome to a delegate. The photo
 * is redrawn at a bounded size when it is set, handed to the crop view when the view loads, and
 * read back cropped on confirm. The photo and isFromeSelectPic therefore have to be set before the
 * view loads, while setBSysCamera works before or after.
 */
#include "media/RZCropViewController.h"

#include <algorithm>

#include "app/GlobalUtils.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/CropView.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"

ui::Size RZCropViewController::preScaledSize(ui::Size image, ui::Size screen) {
  if (image.width <= 0 || image.height <= 0)
    return image;
  // The smaller factor keeps both sides within twice the screen: 4000 x 3000 on 375 x 667 gives
  // min(0.1875, 0.4447), so 750 x 562.5. The check above keeps a zero side out of the division.
  const double factor = std::min(2 * screen.width / image.width, 2 * screen.height / image.height);
  return ui::Size{factor * image.width, factor * image.height};
}

void RZCropViewController::setImage(const std::shared_ptr<ui::Image>& image) {
  image_ = image ? GlobalUtils::imageWithImage(
                       image, preScaledSize(image->size(), ui::Screen::main().bounds().size))
                 : nullptr;
}

void RZCropViewController::setBSysCamera(bool sysCamera) {
  bSysCamera_ = sysCamera;
  applySysCamera();
}

// Called by the setter and again once the buttons are built, so a value set before the view loads
// is not lost; buttons not built yet are skipped.
void RZCropViewController::applySysCamera() {
  if (btnCancel_)
    btnCancel_->setHidden(bSysCamera_);
  if (btnCamera_)
    btnCamera_->setTitle(std::string(bSysCamera_ ? kConfirmTitle : kConfirmUploadTitle),
                         ui::kControlStateNormal);
}

void RZCropViewController::loadView() {
  auto root = ui::make<ui::View>(ui::Screen::main().bounds());
  root->setBackgroundColor(ui::Color::blackColor());
  root->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  cropView_ = ui::make<ui::CropView>(root->bounds());
  cropView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth | ui::kAutoresizingFlexibleHeight);
  root->addSubview(cropView_);
  setView(root);
}

void RZCropViewController::viewDidLoad() {
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(true);
  cropView_->setImage(image_);
  createCameraSearchView();
}

void RZCropViewController::createCameraSearchView() {
  const ui::Size screen = ui::Screen::main().bounds().size;
  viewRightMenuBg_ =
      ui::make<ui::View>(ui::Rect(0, screen.height - kBarHeight, screen.width, kBarHeight));
  viewRightMenuBg_->setBackgroundColor(ui::Color::rgb255(64, 62, 57));
  viewRightMenuBg_->setOpaque(true);
  view()->addSubview(viewRightMenuBg_);

  btnCancel_ = ui::make<ui::Button>(ui::Rect(18, 16, 60, 18));
  btnCancel_->setTitle(std::string(isFromeSelectPic ? kReselectTitle : kRetakeTitle),
                       ui::kControlStateNormal);
  btnCancel_->addTarget(
      this, [this](ui::Control&) { backAction(); }, ui::kControlEventTouchUpInside);
  viewRightMenuBg_->addSubview(btnCancel_);

  btnCamera_ = ui::make<ui::Button>(ui::Rect(screen.width - 96, 16, 80, 18));
  btnCamera_->addTarget(
      this, [this](ui::Control&) { sureAction(); }, ui::kControlEventTouchUpInside);
  viewRightMenuBg_->addSubview(btnCamera_);
  applySysCamera();
}

void RZCropViewController::viewWillDisappear(bool) {
  // The system picker needs its bar back; the camera keeps it hidden.
  if (auto nav = navigationController())
    nav->setNavigationBarHidden(!isFromeSelectPic);
}

void RZCropViewController::backAction() {
  // Held for the call: the delegate usually pops this screen.
  auto self = shared_from_this();
  if (auto d = delegate.lock())
    d->cropViewControllerDidCancel(*this);
  // Outside the delegate check, so the status bar comes back even when no delegate is left.
  ui::Application::shared().setStatusBarHidden(false, ui::StatusBarAnimation::None);
}

void RZCropViewController::sureAction() {
  auto self = shared_from_this();
  // The delegate has to accept a null picture, which it gets when no crop view was loaded.
  if (auto d = delegate.lock())
    d->cropViewController(*this, cropView_ ? cropView_->croppedImage() : nullptr);
  ui::Application::shared().setStatusBarHidden(false, ui::StatusBarAnimation::None);
}
