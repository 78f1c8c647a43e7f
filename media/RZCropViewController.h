#pragma once
// The crop screen: a freshly taken or picked homework photo in a crop view,
// with a dark bottom bar holding "back to the album or camera" and "confirm".
// Pushed onto the album picker's or the camera's navigation stack; the
// navigation bar stays hidden while it shows.

#include <memory>

#include "platform/uikit/Geometry.h"
#include "platform/uikit/ViewController.h"

namespace ui {
class Button;
class CropView;
class Image;
class View;
}  // namespace ui

class RZCropViewController;

class RZCropViewControllerDelegate {
 public:
  virtual ~RZCropViewControllerDelegate() = default;
  virtual void cropViewController(RZCropViewController& /*controller*/,
                                  const std::shared_ptr<ui::Image>& /*croppedImage*/) {}
  virtual void cropViewControllerDidCancel(RZCropViewController& /*controller*/) {}
};

class RZCropViewController : public ui::ViewController {
 public:
  static constexpr double kBarHeight = 50;
  // Back button titles, by where the photo came from.
  static constexpr const char* kReselectTitle = "重选";
  static constexpr const char* kRetakeTitle = "重拍";
  // Confirm button titles: the system camera's, and everyone else's.
  static constexpr const char* kConfirmTitle = "确认";
  static constexpr const char* kConfirmUploadTitle = "确认上传";

  // The size a photo is drawn at before cropping: scaled (up or down) by
  // min(2 x screen width / width, 2 x screen height / height).
  static ui::Size preScaledSize(ui::Size image, ui::Size screen);

  std::weak_ptr<RZCropViewControllerDelegate> delegate;
  // The photo came through the system image picker (album or system camera).
  bool isFromeSelectPic = false;
  // Layout selectors; the photo panel sets all three.
  bool isVertical = false;
  bool bCameraSearch = false;
  bool isFromHomeWork = false;

  // Stores the photo drawn at preScaledSize on the main screen (whole pixels).
  void setImage(const std::shared_ptr<ui::Image>& image);
  const std::shared_ptr<ui::Image>& image() const { return image_; }
  bool bSysCamera() const { return bSysCamera_; }
  // Hides the back button and retitles confirm when the buttons exist.
  void setBSysCamera(bool sysCamera);

  const std::shared_ptr<ui::CropView>& cropView() const { return cropView_; }
  const std::shared_ptr<ui::View>& viewRightMenuBg() const { return viewRightMenuBg_; }
  const std::shared_ptr<ui::Button>& btnCancel() const { return btnCancel_; }
  const std::shared_ptr<ui::Button>& btnCamera() const { return btnCamera_; }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillDisappear(bool animated) override;

  // Back: the delegate hears the cancel, then the status bar shows.
  void backAction();
  // Confirm: the delegate gets the cropped picture, then the status bar shows.
  void sureAction();

 private:
  void createCameraSearchView();
  void applySysCamera();

  std::shared_ptr<ui::Image> image_;
  bool bSysCamera_ = false;
  std::shared_ptr<ui::CropView> cropView_;
  std::shared_ptr<ui::View> viewRightMenuBg_;
  std::shared_ptr<ui::Button> btnCancel_;
  std::shared_ptr<ui::Button> btnCamera_;
};
