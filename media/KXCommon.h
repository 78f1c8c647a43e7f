#pragma once
// Saving a camera picture to the phone's saved-photos album.

#include <memory>

namespace ui {
class Image;
}

class KXCommon {
 public:
  // Writes the picture into the album; a failed write is ignored.
  static void saveImageToPhotoAlbum(const std::shared_ptr<ui::Image>& image);
};
