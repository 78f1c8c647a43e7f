#pragma once
// The system image picker: a navigation stack that the app presents (or, on
// a tablet, shows in a popover) with a source (photo library, camera,
// saved-photos album), the media types offered, an editing flag and a
// delegate. Its root screen stands for the album or the camera; the app may
// push its own screens onto it. Which sources the device has is a
// process-wide setting (all by default; the camera source is the camera's own
// availability). Tests and the runner act as the user with pick(), pickFile()
// and cancel().

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/uikit/NavigationController.h"

namespace av {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class ImagePickerCameraCaptureMode { Photo = 0, Video = 1 };

// Media types offered and picked.
inline constexpr const char* kMediaTypeImage = "public.image";
inline constexpr const char* kMediaTypeMovie = "public.movie";

// Keys of the info dictionary handed to the delegate.
inline constexpr const char* kImagePickerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr const char* kImagePickerEditedImage = "UIImagePickerControllerEditedImage";
inline constexpr const char* kImagePickerMediaType = "UIImagePickerControllerMediaType";
inline constexpr const char* kImagePickerReferenceURL = "UIImagePickerControllerReferenceURL";
inline constexpr const char* kImagePickerMediaURL = "UIImagePickerControllerMediaURL";

class ImagePickerController;

class ImagePickerControllerDelegate {
 public:
  virtual ~ImagePickerControllerDelegate() = default;
  virtual void imagePickerControllerDidFinishPickingMediaWithInfo(ImagePickerController&,
                                                                  const ns::Value& /*info*/) {}
  // Unless a delegate does something else, a cancel closes the picker.
  virtual void imagePickerControllerDidCancel(ImagePickerController& picker);
};

class ImagePickerController : public ui::NavigationController {
 public:
  static bool isSourceTypeAvailable(ImagePickerSourceType t);
  static void setSourceTypeAvailable(ImagePickerSourceType t, bool available);
  // Every source available again.
  static void resetAvailability();

  ImagePickerController();

  ImagePickerSourceType sourceType = ImagePickerSourceType::PhotoLibrary;
  std::vector<std::string> mediaTypes{kMediaTypeImage};
  bool allowsEditing = false;
  ImagePickerCameraCaptureMode cameraCaptureMode = ImagePickerCameraCaptureMode::Photo;
  std::weak_ptr<ImagePickerControllerDelegate> pickerDelegate;

  // Ends a video recording of the camera (counted; nothing is filmed).
  void stopVideoCapture() { ++videoCaptureStops_; }
  int videoCaptureStops() const { return videoCaptureStops_; }

  // The user chose a picture: the delegate hears the info dictionary.
  void pick(const ns::Value& info);
  // The user chose the file at `path`. A picture gives the media type image
  // and the picture, held encoded (nothing decoded whole), as the original
  // and, with editing allowed, as the edited one; from the library or the
  // album also the reference URL of the file's copy in the photo library. A
  // movie file (".mov", ".mp4", ".m4v") when movies are offered gives the
  // media type movie and the file URL of a copy in the home's tmp folder,
  // which the app may delete. False with `error` (nothing reaches the
  // delegate) for a file that cannot be read, whose picture does not decode,
  // or whose kind is not offered.
  bool pickFile(const std::string& path, std::string* error = nullptr);
  // The user cancelled.
  void cancel();
  // Closes the picker: ends its modal presentation or its popover.
  void dismissPicker(bool animated);

 private:
  int videoCaptureStops_ = 0;
};

}  // namespace av
