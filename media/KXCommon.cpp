/*
 * Passes non-null pictures to the photo library and discards the write's result.
 */
#include "media/KXCommon.h"

#include "platform/av/PhotoLibrary.h"

void KXCommon::saveImageToPhotoAlbum(const std::shared_ptr<ui::Image>& image) {
  if (!image)
    return;
  av::PhotoLibrary::saveImageToSavedPhotosAlbum(image, [](std::optional<ns::Error>) {});
}
