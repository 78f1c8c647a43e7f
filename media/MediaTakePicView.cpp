/*
 * Builds the photo sheet and carries each photo from a picker or the custom camera through
 * pushCrop, a JPEG re-encoding and addPicImgView into the strip. imgViewArr_ is the one record of
 * what was collected: the limit check, the cell positions, the browser's index and the list given
 * to takeSure are all worked out from it, while the pictures sit in the cells' tagged image views.
 * A new panel is transparent with its sheet below the bottom edge until show animates it in.
 * showController has to be set before show, since the panel, pickers, cameras and browser all need
 * it to appear.
 */
#include "media/MediaTakePicView.h"

#include <algorithm>

#include "app/Common/TMyPopAskView.h"
#include "app/GlobalUtils.h"
#include "kit/Additions/ColorAdditions.h"
#include "kit/Additions/DeviceAdditions.h"
#include "media/OVPhotoBrowser.h"
#include "media/OVPhotoBrowserModel.h"
#include "platform/av/Authorization.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Font.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/ScrollView.h"

namespace {

constexpr const char* kThemeColor = "5a70d6";
constexpr double kBigButtonFontSize = 18;
constexpr double kDeleteButtonSide = 30;
// Half of kDeleteButtonSide, so the delete button centred on the picture's corner ends exactly at
// the cell's edges. A smaller inset would push it over the neighbouring cell.
constexpr double kCellInset = 15;

// Falls back to black when the hex string gives no colour.
ui::Color theme() {
  return ov::color::colorWithHex(kThemeColor).value_or(ui::Color::blackColor());
}

// A photo after the JPEG round trip at the strip's quality; null when the
// picture cannot be encoded or read back.
std::shared_ptr<ui::Image> reencoded(const std::shared_ptr<ui::Image>& image) {
  if (!image)
    return nullptr;
  // The encoding is lossy, so the strip and the owner get this reduced picture, not the crop
  // screen's original.
  const auto jpeg = image->jpegData(MediaTakePicView::kStripJpegQuality);
  return jpeg ? ui::Image::withData(*jpeg) : nullptr;
}

}  // namespace

std::shared_ptr<MediaTakePicView> MediaTakePicView::shareTakeView() {
  return std::make_shared<MediaTakePicView>(ui::Screen::main().bounds());
}

MediaTakePicView::MediaTakePicView(const ui::Rect& frame) : ui::View(frame) {
  // The controls must exist first: setBundleName dereferences btnCancel_ and btnSure_. The empty
  // name then selects the default bundle.
  setUpUI(frame);
  setBundleName("");
}

MediaTakePicView::~MediaTakePicView() = default;

// Works only once a shared_ptr owns the panel, so neither the constructor nor setUpUI can call it.
std::shared_ptr<MediaTakePicView> MediaTakePicView::self() {
  return std::static_pointer_cast<MediaTakePicView>(shared_from_this());
}

void MediaTakePicView::setUpUI(const ui::Rect& frame) {
  const double w = frame.width();
  setBackgroundColor(ui::Color::blackColor().withAlpha(0.5));
  setAlpha(0);

  // The sheet starts just below the panel. With a height of 667 it waits at y = 667, and show
  // lifts it to 667 - 294 = 373.
  bottomView_ = ui::make<ui::View>(ui::Rect(0, frame.height(), w, kSheetHeight));
  bottomView_->setBackgroundColor(ui::Color::whiteColor());
  addSubview(bottomView_);

  viewNav_ = ui::make<ui::View>(ui::Rect(0, 0, w, 35));
  viewNav_->setBackgroundColor(ui::Color::clearColor());
  bottomView_->addSubview(viewNav_);

  btnCancel_ = ui::make<ui::Button>(ui::Rect(10, 0, 50, 35));
  btnCancel_->setTitle(std::string(kCancelTitle), ui::kControlStateNormal);
  // The panel owns its buttons, so their actions capture a plain this; a shared pointer here would
  // form a cycle and keep the panel alive.
  btnCancel_->addTarget(
      this, [this](ui::Control&) { cancelAction(); }, ui::kControlEventTouchUpInside);
  viewNav_->addSubview(btnCancel_);

  btnSure_ = ui::make<ui::Button>(ui::Rect(w - 60, 0, 50, 35));
  btnSure_->setTitle(std::string(kSureTitle), ui::kControlStateNormal);
  btnSure_->addTarget(
      this, [this](ui::Control&) { sureAction(); }, ui::kControlEventTouchUpInside);
  viewNav_->addSubview(btnSure_);

  // Starts 10 points below the 35-point top row and ends at 145, which leaves another 10 before
  // the big buttons at 155.
  const ui::Rect strip(0, 45, w, kStripHeight);
  picScrollView_ = ui::make<ui::ScrollView>(strip);
  picScrollView_->setBackgroundColor(ui::Color::clearColor());
  picScrollView_->showsVerticalScrollIndicator = false;
  bottomView_->addSubview(picScrollView_);

  // Has the scroll view's frame and is added after it, so the opaque label covers the empty strip
  // until addPicImgView hides it.
  showToastLabel_ = ui::make<ui::Label>(strip);
  showToastLabel_->setBackgroundColor(ui::Color::whiteColor());
  showToastLabel_->setTextAlignment(ui::TextAlignment::Center);
  showToastLabel_->setText(kPlaceholderText);
  bottomView_->addSubview(showToastLabel_);

  // Two equal buttons with gaps of 10 at the left, middle and right. For w = 375 each is 172.5
  // wide; the second runs from 192.5 to 365.
  const double half = (w - 30) / 2;
  btnPhoto_ = ui::make<ui::Button>(ui::Rect(10, 155, half, 50));
  btnPhoto_->setBackgroundColor(ui::Color::whiteColor());
  btnPhoto_->setTitle(std::string(kAlbumTitle), ui::kControlStateNormal);
  btnPhoto_->setTitleColor(theme(), ui::kControlStateNormal);
  btnPhoto_->titleLabel()->setFont(ui::Font::systemFontOfSize(kBigButtonFontSize));
  btnPhoto_->layer().borderWidth = 1;
  btnPhoto_->layer().borderColor = theme();
  btnPhoto_->addTarget(
      this, [this](ui::Control&) { selectPhoto(); }, ui::kControlEventTouchUpInside);
  bottomView_->addSubview(btnPhoto_);

  btnTake_ = ui::make<ui::Button>(ui::Rect(btnPhoto_->frame().maxX() + 10, 155, half, 50));
  btnTake_->setBackgroundColor(theme());
  btnTake_->setTitle(std::string(kCameraTitle), ui::kControlStateNormal);
  btnTake_->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  btnTake_->titleLabel()->setFont(ui::Font::systemFontOfSize(kBigButtonFontSize));
  btnTake_->addTarget(
      this, [this](ui::Control&) { takePhoto(); }, ui::kControlEventTouchUpInside);
  bottomView_->addSubview(btnTake_);
}

// Only the top row is restyled at once. Cells already in the strip keep the delete images of the
// former bundle; later cells and the custom camera use the new name.
void MediaTakePicView::setBundleName(const std::string& name) {
  bundleName_ = name.empty() ? std::string(kTakeMediaBundleName) : name;
  // Starts from a fresh object so that no value of the previous bundle carries over.
  takeMediaSetting_ = TakeMediaSetting();
  takeMediaSetting_.setSettingUrl(bundleName_ + kTakeMediaSettingFile);
  takeMediaSetting_.applyToTopRowButton(*btnCancel_);
  takeMediaSetting_.applyToTopRowButton(*btnSure_);
}

// ---------------------------------------------------------------- show and dismiss

void MediaTakePicView::show() {
  // The navigation controller's view also contains the navigation bar, so the panel covers that
  // too. Without a showController inside a navigation controller the panel is not attached to
  // anything.
  if (showController) {
    if (auto nav = showController->navigationController())
      nav->view()->addSubview(shared_from_this());
  }
  auto panel = self();
  ui::View::animateWithDuration(kAnimationDuration, [panel] {
    panel->setAlpha(1);
    ui::Rect sheet = panel->bottomView_->frame();
    sheet.origin.y = panel->frame().height() - sheet.height();
    panel->bottomView_->setFrame(sheet);
  });
}

void MediaTakePicView::dismiss() {
  // The superview may hold the last other reference, so both blocks share ownership until the
  // panel has been removed. Removal waits for the completion, otherwise the fade would not be
  // seen.
  auto panel = self();
  ui::View::animateWithDuration(
      kAnimationDuration,
      [panel] {
        panel->setAlpha(0);
        ui::Rect sheet = panel->bottomView_->frame();
        sheet.origin.y = panel->frame().height();
        panel->bottomView_->setFrame(sheet);
      },
      [panel](bool) { panel->removeFromSuperview(); });
}

// ---------------------------------------------------------------- top row

void MediaTakePicView::cancelAction() {
  if (imgViewArr_.empty()) {
    dismiss();
    if (tackCancel)
      tackCancel();
    return;
  }
  // The question may still be open when the panel is gone. The weak pointer lets the answer do
  // nothing then, and the locked one keeps the panel alive through dismiss and the callback.
  std::weak_ptr<MediaTakePicView> weak = self();
  showDetailAsk(kDiscardAskText, [weak] {
    auto panel = weak.lock();
    if (!panel)
      return;
    panel->dismiss();
    if (panel->tackCancel)
      panel->tackCancel();
  });
}

void MediaTakePicView::sureAction() {
  if (imgViewArr_.empty()) {
    GlobalUtils::showMessage(kNoPhotoText);
    return;
  }
  std::vector<std::shared_ptr<ui::Image>> images;
  images.reserve(imgViewArr_.size());
  // imgViewArr_ runs from left to right, so the list does too. The vector is new, but its images
  // are shared with the cells. The panel stays open afterwards.
  for (const auto& cell : imgViewArr_)
    images.push_back(cellImage(*cell));
  if (takeSure)
    takeSure(images);
}

// ---------------------------------------------------------------- the two roads

bool MediaTakePicView::refuseWhenFull() const {
  // Signed on purpose: a negative maximum takes no photo at all.
  if (static_cast<int64_t>(imgViewArr_.size()) < maxCount)
    return false;
  // With maxCount = 3 the third photo is let in at size 2 and the fourth is refused at size 3. The
  // default of 0 refuses the first one.
  GlobalUtils::showMessage("最多只能上传" + std::to_string(maxCount) + "张照片");
  return true;
}

std::shared_ptr<av::ImagePickerController> MediaTakePicView::presentPicker(
    av::ImagePickerSourceType source) {
  auto picker = std::make_shared<av::ImagePickerController>();
  picker->view()->setBackgroundColor(ui::Color::whiteColor());
  picker->pickerDelegate = self();
  picker->sourceType = source;
  // Without a showController nothing is presented, but the picker is still returned, so takePhoto
  // can dereference the result.
  if (showController)
    showController->presentViewController(picker, true);
  return picker;
}

void MediaTakePicView::selectPhoto() {
  // The limit comes before the permission, so a full strip shows only the limit message.
  if (refuseWhenFull())
    return;
  if (!av::Authorization::allows(av::Authorization::photoLibrary())) {
    GlobalUtils::showMessage(kAlbumDeniedText);
    return;
  }
  presentPicker(av::ImagePickerSourceType::PhotoLibrary);
}

void MediaTakePicView::takePhoto() {
  if (refuseWhenFull())
    return;
  const av::AuthorizationStatus status = av::Authorization::camera();
  if (!av::Authorization::allows(status)) {
    GlobalUtils::showErrorWithStatus(kCameraDeniedText);
    return;
  }
  // Both cameras end in pushCrop: the custom one through didTakePicture, the system one through
  // the picker delegate method that also serves the album.
  if (ov::device::isSystemVersionAtLeast(kCustomCameraSystemVersion)) {
    auto camera = std::make_shared<KXNavigationController>();
    camera->isVertical = true;
    camera->kxNaigationDelegate = self();
    camera->bundleName = bundleName_;
    if (showController)
      camera->showCameraWithParentController(*showController);
  } else {
    auto picker = presentPicker(av::ImagePickerSourceType::Camera);
    // The system picker makes no controllerFinish call, so the first-use overlay is laid here,
    // right after presenting.
    imgControllerFinish(*picker);
  }
  // Uses the status read on entry, so a permission granted while the camera opens does not count.
  if (status == av::AuthorizationStatus::Authorized)
    ui::Application::shared().setStatusBarStyle(ui::StatusBarStyle::Default, true);
}

void MediaTakePicView::imagePickerControllerDidFinishPickingMediaWithInfo(
    av::ImagePickerController& picker,
    const ns::Value& info) {
  auto image = info[av::kImagePickerOriginalImage].objectAs<ui::Image>();
  // The two flags tell the crop screen the source: true/false for the album, true/true for the
  // system camera. didTakePicture passes false/false for the custom one.
  pushCrop(picker, image, true, picker.sourceType == av::ImagePickerSourceType::Camera);
}

void MediaTakePicView::didTakePicture(KXNavigationController& controller,
                                      const std::shared_ptr<ui::Image>& image) {
  pushCrop(controller, image, false, false);
}

// ---------------------------------------------------------------- crop

void MediaTakePicView::pushCrop(ui::NavigationController& nav,
                                const std::shared_ptr<ui::Image>& image,
                                bool fromPicker,
                                bool sysCamera) {
  auto crop = std::make_shared<RZCropViewController>();
  crop->isVertical = true;
  crop->bCameraSearch = true;
  crop->isFromHomeWork = true;
  crop->isFromeSelectPic = fromPicker;
  crop->setBSysCamera(sysCamera);
  crop->delegate = self();
  crop->setImage(image);
  // Pushed on the picker's or camera's own stack, so cancelling can pop back to it and finishing
  // can dismiss the whole stack at once.
  nav.pushViewController(crop, false);
}

// Goes back to the album or camera beneath the crop screen, so another photo can be chosen. The
// strip is unchanged.
void MediaTakePicView::cropViewControllerDidCancel(RZCropViewController& controller) {
  if (auto nav = controller.navigationController())
    nav->popViewControllerAnimated(false);
}

void MediaTakePicView::cropViewController(RZCropViewController& controller,
                                          const std::shared_ptr<ui::Image>& croppedImage) {
  controller.dismissViewControllerAnimated(true);
  // A crop that brings no picture adds no empty cell (the owner would get a
  // hole in its list).
  if (auto image = reencoded(croppedImage))
    addPicImgView(image);
}

// ---------------------------------------------------------------- the strip

std::shared_ptr<ui::Image> MediaTakePicView::cellImage(const ui::View& cell) {
  // A cell also holds its delete button, so the picture is found by tag and type, not by position.
  for (const auto& sub : cell.subviews())
    if (sub->tag() == kCellImageTag)
      if (auto imageView = std::dynamic_pointer_cast<ui::ImageView>(sub))
        return imageView->image();
  return nullptr;
}

// Does not check maxCount; on the user's path refuseWhenFull did so before the album or camera
// opened.
void MediaTakePicView::addPicImgView(const std::shared_ptr<ui::Image>& image) {
  showToastLabel_->setHidden(true);
  const double side = picScrollView_->frame().height();

  // The count before the push gives the position: with two cells of side 100 the third starts at x
  // = 200, and the content width becomes 300. That is why push_back comes last.
  auto cell =
      ui::make<ui::Button>(ui::Rect(static_cast<double>(imgViewArr_.size()) * side, 0, side, side));
  cell->setBackgroundColor(ui::Color::clearColor());
  // The cell stores this action, so a strong pointer to itself would keep it alive for good. The
  // delete button below does the same.
  std::weak_ptr<ui::Button> weakCell = cell;
  cell->addTarget(
      this,
      [this, weakCell](ui::Control&) {
        if (auto tapped = weakCell.lock())
          showImage(tapped);
      },
      ui::kControlEventTouchUpInside);
  picScrollView_->addSubview(cell);
  picScrollView_->setContentSize({cell->frame().maxX(), picScrollView_->contentSize().height});

  auto imageView = ui::make<ui::ImageView>(
      ui::Rect(kCellInset, kCellInset, side - 2 * kCellInset, side - 2 * kCellInset));
  imageView->setTag(kCellImageTag);
  // Lets a tap on the picture reach the cell, which opens the browser.
  imageView->setUserInteractionEnabled(false);
  imageView->setImage(image);
  cell->addSubview(imageView);

  // Centred on the picture's top-right corner.
  const ui::Rect picture = imageView->frame();
  // For a side of 100 the picture spans 15 to 85, so the button covers x 70 to 100 and y 0 to 30.
  auto remove = ui::make<ui::Button>(ui::Rect(picture.maxX() - kDeleteButtonSide / 2,
                                              picture.minY() - kDeleteButtonSide / 2,
                                              kDeleteButtonSide, kDeleteButtonSide));
  remove->setImage(ui::Image::named(bundleName_ + "/select_close"), ui::kControlStateNormal);
  remove->setImage(ui::Image::named(bundleName_ + "/select_close_press"),
                   ui::kControlStateHighlighted);
  std::weak_ptr<ui::Button> weakRemove = remove;
  remove->addTarget(
      this,
      [this, weakRemove](ui::Control&) {
        if (auto tapped = weakRemove.lock())
          deletePicImgView(tapped);
      },
      ui::kControlEventTouchUpInside);
  cell->addSubview(remove);

  imgViewArr_.push_back(cell);
}

void MediaTakePicView::deletePicImgView(const std::shared_ptr<ui::Button>& deleteButton) {
  if (!deleteButton)
    return;
  // Held until the end: the cell goes while its button's action runs.
  auto cell = deleteButton->superview();
  auto found = std::find(imgViewArr_.begin(), imgViewArr_.end(), cell);
  // A cell that has already left the strip is ignored, so a repeated tap cannot remove a second
  // photo.
  if (found == imgViewArr_.end())
    return;
  imgViewArr_.erase(found);
  cell->removeFromSuperview();
  // Closes the gap and restores x = index * width, on which addPicImgView relies. Deleting the
  // middle of cells at 0, 100 and 200 moves the last to 100.
  for (size_t i = 0; i < imgViewArr_.size(); ++i) {
    ui::Rect f = imgViewArr_[i]->frame();
    f.origin.x = static_cast<double>(i) * f.width();
    imgViewArr_[i]->setFrame(f);
  }
  // The content width stays as it was.
  if (imgViewArr_.empty())
    showToastLabel_->setHidden(false);
}

void MediaTakePicView::showImage(const std::shared_ptr<ui::Button>& cell) {
  auto found = std::find(imgViewArr_.begin(), imgViewArr_.end(), cell);
  // The models below are built in the same order, so this position is also the photo's index in
  // the browser. An unknown cell opens the first photo.
  const uint64_t index =
      found == imgViewArr_.end() ? 0 : static_cast<uint64_t>(found - imgViewArr_.begin());
  std::vector<std::shared_ptr<OVPhotoBrowserModel>> photos;
  for (const auto& each : imgViewArr_) {
    auto model = std::make_shared<OVPhotoBrowserModel>();
    model->image = cellImage(*each);
    photos.push_back(model);
  }
  if (photos.empty() || !showController)
    return;
  auto browser = std::make_shared<OVPhotoBrowser>();
  browser->setPhotos(std::move(photos));
  browser->setCurIndex(index);
  OVPhotoBrowser::present(*showController, browser);
}

// ---------------------------------------------------------------- first-use overlay

void MediaTakePicView::controllerFinish(KXNavigationController& controller) {
  layOverlay(controller);
}

void MediaTakePicView::imgControllerFinish(ui::ViewController& controller) {
  layOverlay(controller);
}

void MediaTakePicView::layOverlay(ui::ViewController& controller) {
  // The flag is written only by a tap on the overlay, so leaving the camera without one brings the
  // overlay back next time.
  if (ns::UserDefaults::standard()->boolForKey(kOverlayShownKey))
    return;
  auto root = controller.view();
  auto overlay = ui::make<ui::Button>(root->bounds());
  overlay->setBackgroundColor(ui::Color::blackColor().withAlpha(0.5));
  // Weak because the overlay stores this action itself. The panel is not captured, as the action
  // needs nothing from it.
  std::weak_ptr<ui::Button> weak = overlay;
  overlay->addTarget(
      this,
      [weak](ui::Control&) {
        auto tapped = weak.lock();
        if (!tapped)
          return;
        // The locked pointer keeps the button alive while its own action goes on after the
        // removal.
        tapped->removeFromSuperview();
        auto defaults = ns::UserDefaults::standard();
        defaults->setBool(true, kOverlayShownKey);
        defaults->synchronize();
      },
      ui::kControlEventTouchUpInside);
  root->addSubview(overlay);
}
