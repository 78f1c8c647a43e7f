#pragma once
// The system image picker: a navigation stack that the app presents, with a
// source (photo library, camera, saved-photos album), an editing flag and a
// delegate. Which sources the device has is a process-wide setting (all by
// default). Tests act as the user with pick() and cancel().

#include <memory>

#include "platform/foundation/Value.h"
#include "platform/uikit/NavigationController.h"

namespace av {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// Keys of the info dictionary handed to the delegate.
inline constexpr const char* kImagePickerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* kImagePickerEditedImage = "UIImagePickerControllerEditedImage";
inline constexpr const char* kImagePickerMediaType = "UIImagePickerControllerMediaType";

class ImagePickerController;

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                  const ns::Value& /*info*/) {}
  virtual void imagePickerControllerDidCancel(ImagePickerController&) {}
};

class ImagePickerController : public ui::NavigationController {
 public:
  static bool isSourceTypeAvailable(ImagePickerSourceType t);
  static void setSourceTypeAvailable(ImagePickerSourceType t, bool available);
  // Every source available again.
  static void resetAvailability();

  ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
  bool allowsEditing = false;
  std::weak_ptr<ImagePickerControllerDelegate> pickerDelegate;

  // The user chose a picture: the delegate hears the info dictionary.
  void pick(const ns::Value& info);
  // The user cancelled.
  void cancel();
};

}  // namespace av
