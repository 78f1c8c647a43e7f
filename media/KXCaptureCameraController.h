#pragma once
// The camera screen: the live picture above a dark control bar with the
// album, shutter and close buttons, a torch switch over the picture, a
// shooting hint and a focus mark where the parent taps. Every picture (the
// shutter's, also saved to the photo album, or an album pick) goes to the
// delegate of its navigation controller, a KXNavigationController.

#include <memory>
#include <string>

#include "platform/av/ImagePickerController.h"
#include "platform/uikit/Geometry.h"
#include "platform/uikit/ViewController.h"

namespace av {
class CaptureDevice;
}
namespace ui {
class ActivityIndicatorView;
class Button;
class Image;
class ImageView;
class Label;
class View;
}  // namespace ui
class KXCaptureSessionManager;
class KXNavigationController;

class KXCaptureCameraController : public ui::ViewController,
                                  public av::ImagePickerControllerDelegate {
 public:
  static constexpr double kBarHeight = 50;
  // The shutter takes touches again this long after a picture arrived.
  static constexpr double kShutterLockout = 2.0;
  static constexpr const char* kHintText = "竖屏拍照，保证文字竖直";
  static constexpr const char* kNoCameraText = "设备不支持拍照功能";
  static constexpr const char* kNoCameraShutterText = "设备不支持拍照功能T_T";
  static constexpr const char* kNotAuthorisedText = "请到手机设置中开启相机访问权限";
  static constexpr const char* kCaptureFailedText = "拍照失败";

  KXCaptureCameraController();
  ~KXCaptureCameraController() override;

  bool isVertical = false;
  std::string bundleName;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  // A tap inside the live picture focuses there and shows the focus mark.
  void touchesBegan(const std::vector<ui::Touch>& touches) override;

  // --- actions ---
  void takePictureBtnPressed();
  void actionLocalPic();
  void actionLightOnOff();
  void dismissBtnPressed();
  void setIsLightOn(bool on);

  // --- the album picker ---
  void imagePickerControllerDidFinishPickingMediaWithInfo(av::ImagePickerController& picker,
                                                          const ns::Value& info) override;
  void imagePickerControllerDidCancel(av::ImagePickerController& picker) override;

  // --- state, for the screen's owner and tests ---
  const std::shared_ptr<KXCaptureSessionManager>& captureManager() const { return captureManager_; }
  ui::Rect previewRect() const { return previewRect_; }
  const std::shared_ptr<ui::View>& viewRightMenuBg() const { return viewRightMenuBg_; }
  const std::shared_ptr<ui::Button>& btnLocalPic() const { return btnLocalPic_; }
  const std::shared_ptr<ui::Button>& btnLocalPicHotRect() const { return btnLocalPicHotRect_; }
  const std::shared_ptr<ui::Button>& btnCamera() const { return btnCamera_; }
  const std::shared_ptr<ui::Button>& btnCancel() const { return btnCancel_; }
  const std::shared_ptr<ui::Button>& btnCancelHotRect() const { return btnCancelHotRect_; }
  const std::shared_ptr<ui::Button>& btnLight() const { return btnLight_; }
  const std::shared_ptr<ui::Label>& labelExplainText() const { return labelExplainText_; }
  const std::shared_ptr<ui::ImageView>& focusImageView() const { return focusImageView_; }
  // The placeholder picture shown when the phone has no camera.
  const std::shared_ptr<ui::ImageView>& noCameraImageView() const { return noCameraImageView_; }
  const std::shared_ptr<ui::ActivityIndicatorView>& activityIndicator() const { return indicator_; }
  bool isLightOn() const { return isLightOn_; }
  ui::Point currTouchPoint() const { return currTouchPoint_; }

 private:
  std::string imageName(const char* suffix) const { return bundleName + suffix; }
  std::shared_ptr<KXNavigationController> kxNavigation() const;
  void addFocusView();
  void focusAt(ui::Point point);
  // On the main queue with the processed picture, or null after a failure.
  void pictureArrived(const std::shared_ptr<ui::Image>& image);
  void turnOnLed();
  void turnOffLed();

  std::shared_ptr<KXCaptureSessionManager> captureManager_;
  ui::Rect previewRect_;
  std::shared_ptr<ui::View> viewRightMenuBg_;
  std::shared_ptr<ui::Button> btnLocalPic_;
  std::shared_ptr<ui::Button> btnLocalPicHotRect_;
  std::shared_ptr<ui::Button> btnCamera_;
  std::shared_ptr<ui::Button> btnCancel_;
  std::shared_ptr<ui::Button> btnCancelHotRect_;
  std::shared_ptr<ui::Button> btnLight_;
  std::shared_ptr<ui::Label> labelExplainText_;
  std::shared_ptr<ui::ImageView> focusImageView_;
  ui::Size focusSize_;
  std::shared_ptr<ui::ImageView> noCameraImageView_;
  std::shared_ptr<ui::ActivityIndicatorView> indicator_;
  std::shared_ptr<av::CaptureDevice> device_;
  bool isLightOn_ = false;
  ui::Point currTouchPoint_;
};
