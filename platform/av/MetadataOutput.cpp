/*
 * Passes scripted code detections on to the delegate's queue after dropping the types not asked
 * for. One mutex guards the delegate, queue, wanted types and rectangle. The wanted list starts
 * empty, so deliver() posts nothing until setMetadataObjectTypes() has accepted a list.
 */
#include "platform/av/MetadataOutput.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"

namespace av {

void MetadataOutput::setMetadataObjectsDelegate(Delegate delegate,
                                                std::shared_ptr<dispatch::Queue> queue) {
  std::lock_guard<std::mutex> l(mu_);
  delegate_ = std::move(delegate);
  queue_ = std::move(queue);
}

std::vector<std::string> MetadataOutput::availableMetadataObjectTypes() const {
  if (!connectionWithMediaType(kMediaTypeVideo))
    return {};
  return {kMetadataObjectTypeQRCode, kMetadataObjectTypeEAN13Code, kMetadataObjectTypeEAN8Code,
          kMetadataObjectTypeCode128Code};
}

bool MetadataOutput::setMetadataObjectTypes(std::vector<std::string> types) {
  // The whole list is checked before types_ changes, so one unavailable type leaves the old list
  // intact. An empty list passes even without a video connection and stops delivery.
  const auto available = availableMetadataObjectTypes();
  for (const auto& t : types)
    if (std::find(available.begin(), available.end(), t) == available.end())
      return false;
  std::lock_guard<std::mutex> l(mu_);
  types_ = std::move(types);
  return true;
}

std::vector<std::string> MetadataOutput::metadataObjectTypes() const {
  std::lock_guard<std::mutex> l(mu_);
  return types_;
}

void MetadataOutput::setRectOfInterest(const ui::Rect& r) {
  std::lock_guard<std::mutex> l(mu_);
  rect_ = r;
}

ui::Rect MetadataOutput::rectOfInterest() const {
  std::lock_guard<std::mutex> l(mu_);
  return rect_;
}

void MetadataOutput::deliver(std::vector<MetadataObject> objects) {
  if (!isSessionRunning())
    return;
  Delegate delegate;
  std::shared_ptr<dispatch::Queue> queue;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!delegate_ || !queue_)
      return;
    // With only QR wanted, a QR and an EAN-8 code shrink to the QR alone.
    std::erase_if(objects, [this](const MetadataObject& o) {
      return std::find(types_.begin(), types_.end(), o.type) == types_.end();
    });
    if (objects.empty())
      return;
    // Copies let the delegate run without mu_ held, so it can call the setters without deadlock. A
    // batch already queued still reaches the old delegate after a replacement.
    delegate = delegate_;
    queue = queue_;
  }
  queue->async([delegate, objects = std::move(objects)] { delegate(objects); });
}

}  // namespace av
