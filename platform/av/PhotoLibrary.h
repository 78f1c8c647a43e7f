#pragma once
// The phone's photo library, kept in <home>/Media/Photos: one file per asset,
// named by its number. A picked file enters it as a copy (so the picked
// item's reference URL gives back the picked bytes), and the saved-photos
// album writes pictures into it as JPEG and records them. Reference URLs have
// the form "assets-library://asset/asset.JPG?id=7&ext=JPG"; only that form is
// read, so a URL can never name a file outside the folder. Any thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"

namespace ui {
class Image;
}

namespace av {

class PhotoLibrary {
 public:
  using SaveCompletion = std::function<void(std::optional<ns::Error> error)>;

  static std::string folder();

  // Stores the bytes as a new asset with the extension (letters and digits,
  // at most 5); its reference URL, or nullopt when it cannot be written.
  static std::optional<std::string> addAsset(const ns::Data& bytes, const std::string& extension);
  // The bytes of the asset a reference URL names; nullopt when it names none.
  static std::optional<ns::Data> imageDataForAssetURL(const std::string& referenceURL);
  // Its size in bytes, read without loading it; nullopt when there is none.
  static std::optional<uint64_t> assetSizeForURL(const std::string& referenceURL);

  // Writes the picture into the album (JPEG, quality 1) and records it; the
  // completion runs on the main queue with the error of a failed write.
  static void saveImageToSavedPhotosAlbum(const std::shared_ptr<ui::Image>& image,
                                          SaveCompletion completion = nullptr);
  // Reference URLs of the pictures saved to the album, oldest first.
  static std::vector<std::string> savedPhotos();
  // Forgets the saved-photo records (the files stay with the home).
  static void resetRecords();
};

}  // namespace av
