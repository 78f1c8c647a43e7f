#pragma once
// Choosing a photo from the camera or the album, with the permission checks:
// a refused camera reports 30011, a refused photo library 30012, through the
// delegate's ov_openImagePickerError. One shared object. Main thread.

#include <cstdint>
#include <memory>

#include "platform/av/ImagePickerController.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/uikit/ActionSheet.h"

namespace ov {
inline constexpr int64_t kCameraNotAllowed = 30011;
inline constexpr int64_t kPhotoLibraryNotAllowed = 30012;
inline constexpr const char* kCameraNotAllowedText = "请到系统设置页面打开相机访问权限!";
inline constexpr const char* kPhotoLibraryNotAllowedText = "请到系统设置页面打开相册访问权限!";
}  // namespace ov

// Every operation is optional.
class OVSelectImageDelegate {
 public:
  virtual ~OVSelectImageDelegate() = default;
  virtual void ov_didFinishPickingMediaWithInfo(const ns::Value& /*info*/) {}
  virtual void ov_imagePickerControllerDidCancel() {}
  virtual void ov_openImagePickerError(const ns::Error& /*error*/) {}
};

class OVSelectImage : public ui::ActionSheetDelegate,
                      public av::ImagePickerControllerDelegate,
                      public std::enable_shared_from_this<OVSelectImage> {
 public:
  static constexpr double kShowDelay = 0.05;
  // -1 in openImgPick: no source chosen.
  static constexpr int kNoSource = -1;

  static std::shared_ptr<OVSelectImage> shareSelectImage();

  bool isEdit = false;
  // Not owned.
  std::weak_ptr<OVSelectImageDelegate> delegate;
  // The picker shown in a popover on a tablet (album sources).
  std::shared_ptr<av::ImagePickerController> myPopoverController;

  // An action sheet in the key window: "拍照" and "从手机相册选择" with a
  // camera, only "从手机相册选择" without; cancel "取消".
  void defaultSelectImg() { defaultSelectImgEdit(false); }
  void defaultSelectImgEdit(bool edit);
  void selectImgFromCamera() { selectImgFromCameraEdit(false); }
  void selectImgFromCameraEdit(bool edit);
  void selectImgFromAlbum() { selectImgFromAlbumEdit(false); }
  void selectImgFromAlbumEdit(bool edit);
  // Makes the picker for the source and shows it 0.05 s later.
  void openImgPick(int sourceType);
  void relShowImagePicker(const std::shared_ptr<av::ImagePickerController>& picker);

  void actionSheetClickedButtonAtIndex(ui::ActionSheet& sheet, int64_t index) override;
  void imagePickerControllerDidFinishPickingMediaWithInfo(av::ImagePickerController& picker,
                                                          const ns::Value& info) override;
  void imagePickerControllerDidCancel(av::ImagePickerController& picker) override;

 private:
  void openCamera();
  void openAlbum(av::ImagePickerSourceType source);
  void reportError(int64_t code, const char* text);
  bool sheetHasCamera_ = false;
};
