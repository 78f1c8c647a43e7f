#include "platform/av/ImagePickerController.h"

#include <atomic>

namespace av {

namespace {
std::atomic<bool> gAvailable[3] = {true, true, true};
}

bool ImagePickerController::isSourceTypeAvailable(ImagePickerSourceType t) {
  return gAvailable[static_cast<int>(t)].load();
}

void ImagePickerController::setSourceTypeAvailable(ImagePickerSourceType t, bool available) {
  gAvailable[static_cast<int>(t)].store(available);
}

void ImagePickerController::resetAvailability() {
  for (auto& a : gAvailable)
    a.store(true);
}

void ImagePickerController::pick(const ns::Value& info) {
  auto keep = shared_from_this();
  if (auto d = pickerDelegate.lock())
    d->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void ImagePickerController::cancel() {
  auto keep = shared_from_this();
  if (auto d = pickerDelegate.lock())
    d->imagePickerControllerDidCancel(*this);
}

}  // namespace av
