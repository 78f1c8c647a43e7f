#pragma once
// The process-wide cache of decoded pixels fitted into boxes, beside the
// picture object rather than inside it: pictures of the same encoded source
// share its entries (a file's by its identity), so a row shown again or a
// second picture of one file costs no decode. Bounded in bytes, the least
// recently used first out; pixels larger than the whole limit are handed
// out but not kept. Any thread. Internal to platform/uikit.

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/uikit/Image.h"

namespace ui::detail {

class PixelCache {
 public:
  std::optional<Image::Bitmap> find(const std::string& key);
  void put(const std::string& key, const Image::Bitmap& bitmap);
  void setLimit(uint64_t limit);
  uint64_t limit();
  uint64_t bytes();
  void clear();

 private:
  struct Entry {
    Image::Bitmap bitmap;
    std::list<std::string>::iterator place;
    uint64_t bytes = 0;
  };
  void trim();
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> lru_;
  uint64_t bytes_ = 0;
  uint64_t limit_ = Image::kDefaultPixelCacheBytes;
};

// The one cache of the process, never destroyed: decodes may end late.
PixelCache& pixelCache();

}  // namespace ui::detail
