#include "platform/av/ImagePickerController.h"
#include "platform/av/URLAsset.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>

#include "platform/av/CaptureDevice.h"
#include "platform/av/PhotoLibrary.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/UUID.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/PopoverController.h"

namespace av {

namespace {

std::atomic<bool> gAvailable[3] = {true, true, true};

// The album or camera the picker opens on. Its title follows the source at
// each opening: a screen may keep one picker and change its source between
// openings.
class PickerRootScreen : public ui::ViewController {
 public:
  void viewWillAppear(bool /*animated*/) override {
    auto picker = std::dynamic_pointer_cast<ImagePickerController>(navigationController());
    const auto source = picker ? picker->sourceType : ImagePickerSourceType::PhotoLibrary;
    setTitle(source == ImagePickerSourceType::Camera             ? "Camera"
             : source == ImagePickerSourceType::SavedPhotosAlbum ? "Saved Photos"
                                                                 : "Photos");
  }
};

bool offers(const std::vector<std::string>& types, const char* type) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

}  // namespace

void ImagePickerControllerDelegate::imagePickerControllerDidCancel(ImagePickerController& picker) {
  picker.dismissPicker(true);
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType t) {
  if (t == ImagePickerSourceType::Camera)
    return CaptureDevice::isCameraAvailable();
  return gAvailable[static_cast<int>(t)].load();
}

void ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType t, bool available) {
  if (t == ImagePickerSourceType::Camera)
    CaptureDevice::setCameraAvailable(available);
  else
    gAvailable[static_cast<int>(t)].store(available);
}

void ImagePickerController::resetAvailability() {
  for (auto& a : gAvailable)
    a.store(true);
  CaptureDevice::setCameraAvailable(true);
}

ImagePickerController::ImagePickerController()
    : ui::NavigationController(std::make_shared<PickerRootScreen>()) {}

void ImagePickerController::pick(const ns::Value& info) {
  auto keep = shared_from_this();
  if (auto d = pickerDelegate.lock())
    d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

bool ImagePickerController::pickFile(const std::string& path, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error)
      *error = why;
    return false;
  };
  const std::string ext = lower(std::filesystem::path(path).extension().string());
  const bool movie =
      offers(mediaTypes, kMediaTypeMovie) && (ext == ".mov" || ext == ".mp4" || ext == ".m4v");
  std::optional<ns::Data> bytes;
  if (movie) {
    bytes = ns::FileManager::read(path);
  } else {
    // A picture's size is checked before it is read whole.
    auto read = ui::Image::readFile(path);
    if (read.ok())
      bytes = std::move(read).value();
    else if (read.error().code == ui::Image::kErrorFileTooLarge)
      return fail(read.error().localizedDescription());
  }
  if (!bytes)
    return fail("cannot read " + path);
  ns::Value info = ns::Value::dict();
  if (movie) {
    // The picker hands over its own copy of a movie; the app may remove it.
    const std::string copy = ns::AppHome::tmp() + "/" + ns::UUID::uuidString() + ext;
    if (!ns::FileManager::createDirectory(ns::AppHome::tmp(), true, 0700) ||
        !ns::FileManager::writeAtomically(copy, *bytes, 0600))
      return fail("cannot copy the movie into " + ns::AppHome::tmp());
    info.set(kImagePickerMediaType, kMediaTypeMovie);
    // The copy holds the same movie.
    if (auto preset = URLAsset::presetFor(path))
      URLAsset::presetMovie(copy, std::move(*preset));
    info.set(kImagePickerMediaURL, "file://" + copy);
  } else {
    if (!offers(mediaTypes, kMediaTypeImage))
      return fail(path + " is not a movie, and the picker offers movies only");
    // The picture is handed over as the phone's picker hands it, held
    // encoded: what shows it decodes its own size, what re-encodes it asks
    // for its whole pixels. Here its header is read and it is decoded into a
    // small box, whose memory follows the box, so a damaged file is refused.
    if (auto header = ui::Image::info(*bytes); !header.ok())
      return fail(path + ": " + header.error().localizedDescription());
    std::shared_ptr<ui::Image> image = ui::Image::withData(*bytes);
    if (!image)
      return fail(path + " is not a picture");
    if (auto refusal = image->decodeRefusal())
      return fail(path + ": " + refusal->localizedDescription());
    info.set(kImagePickerMediaType, kMediaTypeImage);
    info.set(kImagePickerOriginalImage, ns::Value(image));
    if (allowsEditing)
      info.set(kImagePickerEditedImage, ns::Value(image));
    if (sourceType != ImagePickerSourceType::Camera) {
      std::string assetExt = ext.size() > 1 ? ext.substr(1) : "JPG";
      std::transform(assetExt.begin(), assetExt.end(), assetExt.begin(),
                     [](unsigned char c) { return std::toupper(c); });
      auto url = PhotoLibrary::addAsset(*bytes, assetExt);
      if (!url)
        url = PhotoLibrary::addAsset(*bytes, "JPG");
      if (!url)
        return fail("cannot add " + path + " to the photo library");
      info.set(kImagePickerReferenceURL, *url);
    }
  }
  pick(info);
  return true;
}

void ImagePickerController::cancel() {
  auto keep = shared_from_this();
  if (auto d = pickerDelegate.lock())
    d->imagePickerControllerDidCancel(*this);
  else
    dismissPicker(true);
}

void ImagePickerController::dismissPicker(bool animated) {
  if (auto popover = ui::PopoverController::showing(this))
    popover->dismissPopoverAnimated(animated);
  else if (presentingViewController())
    dismissViewControllerAnimated(animated);
}

}  // namespace av
