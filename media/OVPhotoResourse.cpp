/*
 * Encodes a small plain dark picture as Base64 JPEG text on the first call and returns that same
 * string from then on, empty when encoding failed.
 */
#include "media/OVPhotoResourse.h"

#include "platform/foundation/Crypto.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Image.h"

const std::string& OVPhotoResourse::backImg() {
  // A dark 22 x 30 JPEG, encoded once.
  static const std::string text = [] {
    auto image = ui::Image::withColor(ui::Color::rgb255(59, 59, 59), {22, 30});
    auto data = image ? image->jpegData(0.6) : std::nullopt;
    return data ? ns::crypto::base64Encode(*data) : std::string();
  }();
  return text;
}
