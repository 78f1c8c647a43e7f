/*
 * Lets the user pick an image and hands the result to a weakly held delegate. Each entry point
 * stores the edit choice in isEdit, then goes straight to a source or through an action sheet.
 * openCamera and openAlbum check the permission and either report an error or reach openImgPick,
 * which builds the picker and shows it after a short delay. The picker's callbacks dismiss it and
 * then tell the delegate. Since the object is shared, the delegate and isEdit belong to whoever
 * set them last.
 */
#include "kit/OVSelectImage.h"

#include <mutex>

#include "kit/OVTools.h"
#include "platform/av/Authorization.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Screen.h"
#include "platform/uikit/Window.h"

std::shared_ptr<OVSelectImage> OVSelectImage::shareSelectImage() {
  static std::once_flag once;
  static std::shared_ptr<OVSelectImage>* shared = nullptr;
  // The shared pointer itself is allocated and not deleted, so the object is not destroyed during
  // program exit.
  std::call_once(once, [] { shared = new std::shared_ptr<OVSelectImage>(new OVSelectImage()); });
  return *shared;
}

void OVSelectImage::defaultSelectImgEdit(bool edit) {
  isEdit = edit;
  // Kept in a member because the click arrives later and the meaning of a button index depends on
  // which buttons this sheet had.
  sheetHasCamera_ =
      av::ImagePickerController::isSourceTypeAvailable(av::ImagePickerSourceType::Camera);
  std::vector<std::string> buttons;
  if (sheetHasCamera_)
    buttons = {"拍照", "从手机相册选择"};
  else
    buttons = {"从手机相册选择"};
  auto sheet = std::make_shared<ui::ActionSheet>(std::nullopt, weak_from_this(), "取消",
                                                 std::nullopt, buttons);
  if (auto window = ui::Application::shared().keyWindow())
    sheet->showInView(window);
}

void OVSelectImage::selectImgFromCameraEdit(bool edit) {
  isEdit = edit;
  openCamera();
}

void OVSelectImage::selectImgFromAlbumEdit(bool edit) {
  isEdit = edit;
  openAlbum(av::ImagePickerSourceType::SavedPhotosAlbum);
}

void OVSelectImage::actionSheetClickedButtonAtIndex(ui::ActionSheet&, int64_t index) {
  // With a camera, index 0 is the camera and 1 the album; without one, index 0 is already the
  // album. Other indexes do nothing.
  if (sheetHasCamera_) {
    if (index == 0)
      openCamera();
    else if (index == 1)
      openAlbum(av::ImagePickerSourceType::PhotoLibrary);
  } else if (index == 0) {
    openAlbum(av::ImagePickerSourceType::SavedPhotosAlbum);
  }
}

void OVSelectImage::reportError(int64_t code, const char* text) {
  if (auto d = delegate.lock())
    d->ov_openImagePickerError(ns::Error(text, code));
}

void OVSelectImage::openCamera() {
  if (!av::Authorization::allows(av::Authorization::camera())) {
    reportError(ov::kCameraNotAllowed, ov::kCameraNotAllowedText);
    return;
  }
  openImgPick(static_cast<int>(av::ImagePickerSourceType::Camera));
}

void OVSelectImage::openAlbum(av::ImagePickerSourceType source) {
  if (!av::Authorization::allows(av::Authorization::photoLibrary())) {
    reportError(ov::kPhotoLibraryNotAllowed, ov::kPhotoLibraryNotAllowedText);
    return;
  }
  openImgPick(static_cast<int>(source));
}

void OVSelectImage::openImgPick(int sourceType) {
  auto picker = std::make_shared<av::ImagePickerController>();
  picker->pickerDelegate = weak_from_this();
  picker->allowsEditing = isEdit;
  // A value outside 0 to 2, such as kNoSource (-1), leaves the picker with its own default source
  // instead of casting to an invalid one.
  if (sourceType >= 0 && sourceType <= 2)
    picker->sourceType = static_cast<av::ImagePickerSourceType>(sourceType);
  // The delayed block owns the picker, which nothing else holds yet, but refers to this object
  // weakly.
  std::weak_ptr<OVSelectImage> weak = weak_from_this();
  dispatch::Queue::main().after(std::chrono::duration_cast<dispatch::Clock::Duration>(
                                    std::chrono::duration<double>(kShowDelay)),
                                [weak, picker] {
                                  if (auto self = weak.lock())
                                    self->relShowImagePicker(picker);
                                });
}

void OVSelectImage::relShowImagePicker(const std::shared_ptr<av::ImagePickerController>& picker) {
  bool camera = picker->sourceType == av::ImagePickerSourceType::Camera;
  // On a tablet, an album picker is kept in myPopoverController and shown over the top controller,
  // while the camera is presented by the delegate. A delegate that is gone or is not a view
  // controller means no camera appears. Other devices use the top controller for both.
  if (ui::Screen::main().isPad()) {
    if (!camera) {
      // The popover stand-in: kept here and shown over the top screen.
      myPopoverController = picker;
      if (auto top = OVTools::topController())
        top->presentViewController(picker, true);
      return;
    }
    if (auto vc = std::dynamic_pointer_cast<ui::ViewController>(delegate.lock()))
      vc->presentViewController(picker, true);
    return;
  }
  if (auto top = OVTools::topController())
    top->presentViewController(picker, true);
}

void OVSelectImage::imagePickerControllerDidFinishPickingMediaWithInfo(
    av::ImagePickerController& picker,
    const ns::Value& info) {
  picker.dismissViewControllerAnimated(true);
  // Comparing addresses means a callback from another picker leaves the stored one alone.
  if (myPopoverController.get() == &picker)
    myPopoverController.reset();
  if (auto d = delegate.lock())
    d->ov_didFinishPickingMediaWithInfo(info);
}

void OVSelectImage::imagePickerControllerDidCancel(av::ImagePickerController& picker) {
  picker.dismissViewControllerAnimated(true);
  // Same release as after a pick, so a cancelled album picker is not held on to.
  if (myPopoverController.get() == &picker)
    myPopoverController.reset();
  if (auto d = delegate.lock())
    d->ov_imagePickerControllerDidCancel();
}
