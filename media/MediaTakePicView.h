#pragma once
// The photo panel of the homework-share page: a bottom sheet over the whole
// screen in which the parent collects up to `maxCount` photos from the album
// or the camera. Every photo passes through the crop screen before it joins
// the strip of thumbnails; a thumbnail opens the photo browser, its small
// cross deletes it. "上传" hands the strip's images, in order, to the owner
// (which uploads them and then dismisses the panel); "取消" closes it, asking
// first when photos would be lost. Nothing is stored on disk. Main thread.
//
// The owner keeps the panel weakly: once shown, the view tree holds it, and
// `dismiss` ends its life.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "media/KXNavigationController.h"
#include "media/RZCropViewController.h"
#include "media/TakeMediaSetting.h"
#include "platform/av/ImagePickerController.h"
#include "platform/uikit/View.h"

namespace ui {
class Button;
class Image;
class Label;
class ScrollView;
class ViewController;
}  // namespace ui

class MediaTakePicView : public ui::View,
                         public av::ImagePickerControllerDelegate,
                         public RZCropViewControllerDelegate,
                         public KXNavigationControllerDelegate {
 public:
  static constexpr double kSheetHeight = 294;
  static constexpr double kAnimationDuration = 0.3;
  // Side of a strip cell: the strip's height.
  static constexpr double kStripHeight = 100;
  // The image view inside every strip cell.
  static constexpr int64_t kCellImageTag = 3000;
  // Encoding quality of a cropped photo before it joins the strip.
  static constexpr double kStripJpegQuality = 0.5;
  // Set once the first-use overlay over the camera has been tapped away.
  static constexpr const char* kOverlayShownKey = "pictitleisshow";

  static constexpr const char* kCancelTitle = "取消";
  static constexpr const char* kSureTitle = "上传";
  static constexpr const char* kAlbumTitle = "从相册选择";
  static constexpr const char* kCameraTitle = "拍照";
  static constexpr const char* kPlaceholderText = "请上传图片";
  static constexpr const char* kNoPhotoText = "请先选择照片";
  static constexpr const char* kDiscardAskText = "确定不上传这些图片？";
  static constexpr const char* kAlbumDeniedText = "请到系统设置页面打开相册访问权限!";
  static constexpr const char* kCameraDeniedText = "请到手机设置中开启相机访问权限";
  // The custom camera needs this system version or later; older systems
  // (and a device that names none) get the system camera picker.
  static constexpr const char* kCustomCameraSystemVersion = "7.1";

  // A new panel over the main screen's bounds (every call makes a new one).
  static std::shared_ptr<MediaTakePicView> shareTakeView();

  explicit MediaTakePicView(const ui::Rect& frame);
  ~MediaTakePicView() override;

  // The screen that hosts the panel and presents the album, camera and browser.
  std::shared_ptr<ui::ViewController> showController;
  // Most photos the strip takes; a count at or above it (signed, so a
  // negative maximum takes none) refuses both roads.
  int64_t maxCount = 0;
  // Called after the panel closed through "取消".
  std::function<void()> tackCancel;
  // Called on "上传" with the strip's images in order.
  std::function<void(const std::vector<std::shared_ptr<ui::Image>>& images)> takeSure;

  const std::string& bundleName() const { return bundleName_; }
  // Stores the name ("TakeMedia.bundle" for an empty one), reads the
  // bundle's settings and styles "取消" and "上传" with them.
  void setBundleName(const std::string& name);
  const TakeMediaSetting& takeMediaSetting() const { return takeMediaSetting_; }

  // Adds the panel to the view of the showing screen's navigation controller
  // and brings it in over 0.3 s: opaque, the sheet up to the bottom edge.
  void show();
  // Fades the panel out over 0.3 s with the sheet below the bottom edge, then
  // removes it from its superview.
  void dismiss();

  // --- actions ---
  void cancelAction();
  void sureAction();
  void selectPhoto();
  void takePhoto();
  // A strip cell was tapped: the browser opens at its position.
  void showImage(const std::shared_ptr<ui::Button>& cell);
  void addPicImgView(const std::shared_ptr<ui::Image>& image);
  // The cell whose delete button this is leaves the strip.
  void deletePicImgView(const std::shared_ptr<ui::Button>& deleteButton);
  // Lays the first-use overlay over the camera screen unless it was tapped
  // away once (the system camera picker's road; the custom camera's is
  // controllerFinish).
  void imgControllerFinish(ui::ViewController& controller);

  // --- the album and the system camera ---
  void imagePickerControllerDidFinishPickingMediaWithInfo(av::ImagePickerController& picker,
                                                          const ns::Value& info) override;
  // --- the custom camera ---
  void didTakePicture(KXNavigationController& controller,
                      const std::shared_ptr<ui::Image>& image) override;
  void controllerFinish(KXNavigationController& controller) override;
  // --- the crop screen ---
  void cropViewController(RZCropViewController& controller,
                          const std::shared_ptr<ui::Image>& croppedImage) override;
  void cropViewControllerDidCancel(RZCropViewController& controller) override;

  // --- the sheet and its controls ---
  const std::vector<std::shared_ptr<ui::Button>>& imgViewArr() const { return imgViewArr_; }
  const std::shared_ptr<ui::View>& bottomView() const { return bottomView_; }
  const std::shared_ptr<ui::View>& viewNav() const { return viewNav_; }
  const std::shared_ptr<ui::Button>& btnCancel() const { return btnCancel_; }
  const std::shared_ptr<ui::Button>& btnSure() const { return btnSure_; }
  const std::shared_ptr<ui::ScrollView>& picScrollView() const { return picScrollView_; }
  const std::shared_ptr<ui::Label>& showToastLabel() const { return showToastLabel_; }
  const std::shared_ptr<ui::Button>& btnPhoto() const { return btnPhoto_; }
  const std::shared_ptr<ui::Button>& btnTake() const { return btnTake_; }
  // The image of a strip cell (its tag-3000 image view's), or null.
  static std::shared_ptr<ui::Image> cellImage(const ui::View& cell);

 private:
  void setUpUI(const ui::Rect& frame);
  std::shared_ptr<MediaTakePicView> self();
  // True (after the toast) when the strip is full.
  bool refuseWhenFull() const;
  // A system picker on `source` with a white view and this panel as delegate,
  // presented animated by the showing screen.
  std::shared_ptr<av::ImagePickerController> presentPicker(av::ImagePickerSourceType source);
  // The crop screen for a captured or picked photo, pushed without animation.
  void pushCrop(ui::NavigationController& nav,
                const std::shared_ptr<ui::Image>& image,
                bool fromPicker,
                bool sysCamera);
  void layOverlay(ui::ViewController& controller);

  std::string bundleName_;
  TakeMediaSetting takeMediaSetting_;
  std::vector<std::shared_ptr<ui::Button>> imgViewArr_;
  std::shared_ptr<ui::View> bottomView_;
  std::shared_ptr<ui::View> viewNav_;
  std::shared_ptr<ui::Button> btnCancel_;
  std::shared_ptr<ui::Button> btnSure_;
  std::shared_ptr<ui::ScrollView> picScrollView_;
  std::shared_ptr<ui::Label> showToastLabel_;
  std::shared_ptr<ui::Button> btnPhoto_;
  std::shared_ptr<ui::Button> btnTake_;
};
