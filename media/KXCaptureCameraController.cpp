/*
 * Runs a camera screen: a live preview, a bottom bar with library, shutter and close buttons, a
 * light button and a focus mark. A picture comes either from the shutter, through
 * takePictureBtnPressed and pictureArrived, or from the photo library, through the picker
 * callbacks; both paths end in didTakePicture on the delegate of the surrounding
 * KXNavigationController. The capture callback runs off the main queue, so its result is passed to
 * the main queue before any view is touched. Button handlers and the capture callback hold the
 * screen weakly. The light has one entry, setIsLightOn, which keeps flag, button and torch
 * together.
 */
#include "media/KXCaptureCameraController.h"

#include "app/GlobalUtils.h"
#include "kit/Additions/StringAdditions.h"
#include "media/KXCaptureSessionManager.h"
#include "media/KXCommon.h"
#include "media/KXNavigationController.h"
#include "platform/av/Authorization.h"
#include "platform/av/CaptureDevice.h"
#include "platform/av/CaptureSession.h"
#include "platform/av/VideoPreviewLayer.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/ActivityIndicatorView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Button.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Label.h"
#include "platform/uikit/Screen.h"

namespace {

// One focus mark lasts 1.3 seconds in all: 0.3 to shrink, 0.5 waiting and 0.5 to fade.
constexpr double kFocusInSeconds = 0.3;
constexpr double kFocusFadeSeconds = 0.5;
constexpr double kFocusFadeDelay = 0.5;

// The rectangle of size s with p in its middle: a 60 by 60 size at (100, 100) starts at (70, 70).
ui::Rect centred(ui::Point p, ui::Size s) {
  return ui::Rect(p.x - s.width / 2, p.y - s.height / 2, s.width, s.height);
}

// An invisible button laid over a small icon to give it a larger touch area.
std::shared_ptr<ui::Button> clearButton(const ui::Rect& frame) {
  auto button = ui::make<ui::Button>(frame);
  button->setBackgroundColor(ui::Color::clearColor());
  return button;
}

}  // namespace

KXCaptureCameraController::KXCaptureCameraController() = default;
KXCaptureCameraController::~KXCaptureCameraController() = default;

// Null when the screen is in no navigation controller or in one of another class; callers then
// skip the delegate.
std::shared_ptr<KXNavigationController> KXCaptureCameraController::kxNavigation() const {
  return std::dynamic_pointer_cast<KXNavigationController>(navigationController());
}

void KXCaptureCameraController::viewDidLoad() {
  const ui::Size screen = ui::Screen::main().bounds().size;
  const double w = screen.width;
  const double h = screen.height;
  auto root = view();
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Wraps a member function as a button handler. The handler locks the weak reference on each tap
  // and does nothing once the screen is gone, so the buttons do not keep their owner alive.
  auto act = [weak](void (KXCaptureCameraController::*action)()) {
    return [weak, action](ui::Control&) {
      if (auto self = std::static_pointer_cast<KXCaptureCameraController>(weak.lock()))
        ((*self).*action)();
    };
  };

  captureManager_ = std::make_shared<KXCaptureSessionManager>();
  // A rectangle set earlier is kept; otherwise the preview fills the screen down to the bar.
  if (previewRect_.isEmpty())
    previewRect_ = ui::Rect(0, 0, w, h - kBarHeight);
  captureManager_->configureWithParentLayer(root, previewRect_);

  viewRightMenuBg_ = ui::make<ui::View>(ui::Rect(0, h - kBarHeight, w, kBarHeight));
  viewRightMenuBg_->setBackgroundColor(ui::Color::rgb255(64, 62, 57));
  viewRightMenuBg_->setOpaque(true);
  root->addSubview(viewRightMenuBg_);

  btnLocalPic_ = ui::make<ui::Button>(ui::Rect(16, 14, 22, 21));
  btnLocalPic_->setBackgroundImage(ui::Image::named(imageName("/btn_camera_photo.png")),
                                   ui::kControlStateNormal);
  btnLocalPic_->setBackgroundImage(ui::Image::named(imageName("/btn_camera_photo_select")),
                                   ui::kControlStateHighlighted);
  viewRightMenuBg_->addSubview(btnLocalPic_);
  // The 22 by 21 icon has no target of its own. This 50 by 50 button is added after it, lies on
  // top and takes the taps.
  btnLocalPicHotRect_ = clearButton(ui::Rect(0, 0, 50, 50));
  btnLocalPicHotRect_->addTarget(this, act(&KXCaptureCameraController::actionLocalPic),
                                 ui::kControlEventTouchUpInside);
  viewRightMenuBg_->addSubview(btnLocalPicHotRect_);

  const ui::Size bar = viewRightMenuBg_->frame().size;
  // Centred in the bar: on a 320 wide screen it starts at (320 - 50) / 2 = 135.
  btnCamera_ = ui::make<ui::Button>(ui::Rect((bar.width - 50) / 2, (bar.height - 50) / 2, 50, 50));
  btnCamera_->setImage(ui::Image::named(imageName("/btn_camera_ver.png")), ui::kControlStateNormal);
  btnCamera_->setImage(ui::Image::named(imageName("/btn_camera_ver_select")),
                       ui::kControlStateHighlighted);
  btnCamera_->addTarget(this, act(&KXCaptureCameraController::takePictureBtnPressed),
                        ui::kControlEventTouchUpInside);
  viewRightMenuBg_->addSubview(btnCamera_);

  btnCancel_ = ui::make<ui::Button>(ui::Rect(w - 34, 16, 18, 18));
  btnCancel_->setBackgroundImage(ui::Image::named(imageName("/btn_camera_close")),
                                 ui::kControlStateNormal);
  viewRightMenuBg_->addSubview(btnCancel_);
  // Covers the last 50 points of the bar, around the 18 point icon: on a 320 wide screen 270 to
  // 320, with the icon at 286 to 304.
  btnCancelHotRect_ = clearButton(ui::Rect(w - 50, 0, 50, 50));
  btnCancelHotRect_->addTarget(this, act(&KXCaptureCameraController::dismissBtnPressed),
                               ui::kControlEventTouchUpInside);
  viewRightMenuBg_->addSubview(btnCancelHotRect_);

  btnLight_ = ui::make<ui::Button>(ui::Rect(16, 16, 40, 40));
  btnLight_->setImage(ui::Image::named(imageName("/btn_camera_flash-off")),
                      ui::kControlStateNormal);
  // The flash-on picture follows the selected state, which setIsLightOn sets.
  btnLight_->setImage(ui::Image::named(imageName("/btn_camera_flash-on")),
                      ui::kControlStateSelected);
  btnLight_->addTarget(this, act(&KXCaptureCameraController::actionLightOnOff),
                       ui::kControlEventTouchUpInside);
  btnLight_->setSelected(false);
  root->addSubview(btnLight_);

  const ui::Font hintFont = ui::Font::systemFontOfSize(14);
  // Measures the hint at the screen's width with practically unlimited height; the extra 10 points
  // leave 5 on either side of the centred text.
  const double hintWidth =
      ov::str::qdSizeWithFont(kHintText, hintFont, ui::Size{w, 1e9}).width + 10;
  labelExplainText_ = ui::make<ui::Label>(ui::Rect((w - hintWidth) / 2, h - 100, hintWidth, 30));
  labelExplainText_->setText(kHintText);
  labelExplainText_->setTextAlignment(ui::TextAlignment::Center);
  labelExplainText_->setFont(hintFont);
  labelExplainText_->setTextColor(ui::Color::whiteColor());
  labelExplainText_->setBackgroundColor(ui::Color::blackColor());
  labelExplainText_->setAlpha(0.4);
  labelExplainText_->layer().cornerRadius = 4;
  labelExplainText_->layer().borderColor = ui::Color::clearColor();
  labelExplainText_->layer().borderWidth = 1;
  labelExplainText_->setNumberOfLines(0);
  root->addSubview(labelExplainText_);

  addFocusView();
  captureManager_->session()->startRunning();

  // Without a camera the screen still opens, with a message and a still picture. The picture is
  // added last, so it lies over the preview and the controls from 44 points down.
  if (!av::ImagePickerController::isSourceTypeAvailable(av::ImagePickerSourceType::Camera)) {
    GlobalUtils::showErrorWithStatus(kNoCameraText);
    noCameraImageView_ = ui::make<ui::ImageView>(
        ui::Rect(0, 44, root->frame().size.width, root->frame().size.height));
    noCameraImageView_->setClipsToBounds(true);
    noCameraImageView_->setContentMode(ui::ContentMode::ScaleAspectFill);
    if (auto path = ns::Bundle::main().pathForResource("meizi", "jpg"))
      noCameraImageView_->setImage(ui::Image::withContentsOfFile(*path));
    root->addSubview(noCameraImageView_);
  }
}

void KXCaptureCameraController::addFocusView() {
  focusImageView_ = ui::make<ui::ImageView>(ui::Image::named("touch_focus_x.png"));
  focusImageView_->setAlpha(0);
  // The natural size is remembered because focusAt changes the frame; reading it back from there
  // later could give the doubled size.
  focusSize_ = focusImageView_->frame().size;
  view()->addSubview(focusImageView_);
}

void KXCaptureCameraController::viewWillAppear(bool animated) {
  ui::ViewController::viewWillAppear(animated);
  // Hides the bar for the whole application; dismissBtnPressed brings it back.
  ui::Application::shared().setStatusBarHidden(true, ui::StatusBarAnimation::None);
}

// Only the first touch counts. The point is tested against the preview's size from a zero origin,
// so with the default rectangle a touch on the bottom bar falls outside and does not move the
// focus.
void KXCaptureCameraController::touchesBegan(const std::vector<ui::Touch>& touches) {
  if (touches.empty() || !isViewLoaded())
    return;
  currTouchPoint_ = touches.front().locationInView(view().get());
  auto layer = captureManager_ ? captureManager_->previewLayer() : nullptr;
  if (!layer)
    return;
  const ui::Rect bounds(ui::Point{0, 0}, layer->frame.size);
  if (!bounds.contains(currTouchPoint_))
    return;
  captureManager_->focusInPoint(currTouchPoint_);
  focusAt(currTouchPoint_);
}

// Starts the mark at twice its size around the point and shrinks it while it fades in: a 60 point
// mark begins at 120. The blocks hold the mark itself and not the screen, so the animation can
// finish after the screen has gone.
void KXCaptureCameraController::focusAt(ui::Point point) {
  auto mark = focusImageView_;
  mark->setFrame(centred(point, ui::Size{focusSize_.width * 2, focusSize_.height * 2}));
  const ui::Rect normal = centred(point, focusSize_);
  ui::View::animateWithDuration(
      kFocusInSeconds, 0, ui::kAnimationOptionAllowUserInteraction,
      [mark, normal] {
        mark->setAlpha(1);
        mark->setFrame(normal);
      },
      [mark](bool) {
        ui::View::animateWithDuration(kFocusFadeSeconds, kFocusFadeDelay,
                                      ui::kAnimationOptionAllowUserInteraction,
                                      [mark] { mark->setAlpha(0); });
      });
}

// Both checks come before anything changes on screen, so a refusal leaves the shutter enabled and
// no spinner behind.
void KXCaptureCameraController::takePictureBtnPressed() {
  if (!av::ImagePickerController::isSourceTypeAvailable(av::ImagePickerSourceType::Camera)) {
    GlobalUtils::showErrorWithStatus(kNoCameraShutterText);
    return;
  }
  if (!av::Authorization::allows(av::Authorization::camera())) {
    GlobalUtils::showErrorWithStatus(kNotAuthorisedText);
    return;
  }
  // Blocks a second shot while this one is under way. Only pictureArrived enables the shutter
  // again, so the callback has to come after a failed capture as well.
  btnCamera_->setUserInteractionEnabled(false);
  indicator_ = ui::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorView::Style::WhiteLarge);
  const ui::Point c = view()->center();
  indicator_->setCenter(ui::Point{c.x, c.y - 44});
  indicator_->startAnimating();
  view()->addSubview(indicator_);

  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  captureManager_->takePicture([weak](std::shared_ptr<ui::Image> image) {
    // Processed on the capture thread; the screen's work is on the main queue.
    dispatch::onMain([weak, image = std::move(image)] {
      // If the screen closed meanwhile, the picture is dropped here: it is neither saved nor
      // handed on.
      if (auto self = std::static_pointer_cast<KXCaptureCameraController>(weak.lock()))
        self->pictureArrived(image);
    });
  });
}

void KXCaptureCameraController::pictureArrived(const std::shared_ptr<ui::Image>& image) {
  // The spinner goes first, for success and failure alike.
  if (indicator_) {
    indicator_->stopAnimating();
    indicator_->removeFromSuperview();
    indicator_.reset();
  }
  // No image means the capture failed. The shutter is freed at once, without the lockout, so the
  // user can try again.
  if (!image) {
    btnCamera_->setUserInteractionEnabled(true);
    GlobalUtils::showErrorWithStatus(kCaptureFailedText);
    return;
  }
  // Saving runs on a background queue and is not waited for; the block's own reference keeps the
  // image alive until it is done.
  dispatch::Queue::global().async([image] { KXCommon::saveImageToPhotoAlbum(image); });
  // After a good picture the shutter stays off for kShutterLockout more seconds. The timer holds
  // just the button, and weakly, so it does not prolong the screen's life.
  std::weak_ptr<ui::Button> shutter = btnCamera_;
  dispatch::after(dispatch::seconds(kShutterLockout), dispatch::Queue::main(), [shutter] {
    if (auto button = shutter.lock())
      button->setUserInteractionEnabled(true);
  });
  // Without the expected navigation controller or a delegate, the picture still goes to the photo
  // album but nobody is told of it.
  auto nav = kxNavigation();
  if (!nav)
    return;
  if (auto delegate = nav->kxNaigationDelegate.lock())
    delegate->didTakePicture(*nav, image);
}

void KXCaptureCameraController::actionLocalPic() {
  // The torch would otherwise stay lit behind the photo library. It is not lit again on return.
  setIsLightOn(false);
  auto picker = std::make_shared<av::ImagePickerController>();
  picker->sourceType = av::ImagePickerSourceType::PhotoLibrary;
  picker->pickerDelegate = std::static_pointer_cast<KXCaptureCameraController>(shared_from_this());
  presentViewController(picker, true);
}

void KXCaptureCameraController::imagePickerControllerDidFinishPickingMediaWithInfo(
    av::ImagePickerController& picker,
    const ns::Value& info) {
  auto image = info[av::kImagePickerOriginalImage].objectAs<ui::Image>();
  // Hands the chosen image to the same delegate call as a fresh shot, but does not save it, since
  // it comes from the library.
  if (auto nav = kxNavigation()) {
    if (auto delegate = nav->kxNaigationDelegate.lock())
      delegate->didTakePicture(*nav, image);
  }
  // Closes the picker even when there was no delegate to take the image.
  picker.dismissPicker(true);
}

void KXCaptureCameraController::imagePickerControllerDidCancel(av::ImagePickerController& picker) {
  picker.dismissPicker(true);
}

void KXCaptureCameraController::actionLightOnOff() {
  // The button's selected state decides the direction, so a tap reverses what the user sees.
  setIsLightOn(!btnLight_->isSelected());
}

void KXCaptureCameraController::setIsLightOn(bool on) {
  isLightOn_ = on;
  // The button does not exist before viewDidLoad; the flag and the torch are handled all the same.
  if (btnLight_)
    btnLight_->setSelected(on);
  if (on)
    turnOnLed();
  else
    turnOffLed();
}

void KXCaptureCameraController::turnOnLed() {
  // Looked up the first time the light is turned on and then kept for both directions.
  if (!device_)
    device_ = av::CaptureDevice::defaultDeviceWithMediaType(av::kMediaTypeVideo);
  // The torch mode may be changed only while the device is locked for configuration. Without a
  // device or the lock, nothing is changed and there is nothing to unlock.
  if (!device_ || !device_->lockForConfiguration(nullptr))
    return;
  device_->setTorchMode(av::TorchMode::On);
  device_->unlockForConfiguration();
}

void KXCaptureCameraController::turnOffLed() {
  // No lookup here: if the light was not turned on before, there is no device and nothing to
  // switch off. That makes the call from actionLocalPic harmless when the light was unused.
  if (!device_ || !device_->lockForConfiguration(nullptr))
    return;
  device_->setTorchMode(av::TorchMode::Off);
  device_->unlockForConfiguration();
}

void KXCaptureCameraController::dismissBtnPressed() {
  ui::Application::shared().setStatusBarHidden(false, ui::StatusBarAnimation::None);
  // Inside a navigation controller the whole container is dismissed; otherwise the screen
  // dismisses itself.
  if (auto nav = navigationController())
    nav->dismissViewControllerAnimated(true);
  else
    dismissViewControllerAnimated(true);
}
