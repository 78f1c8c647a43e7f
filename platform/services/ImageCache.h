#pragma once
// The image cache: a memory cache and a disk store of pictures, by key. The
// downloader keys a picture by the lower-case hexadecimal MD5 of its URL text
// (keyForURL); the app may store and look up pictures under keys of its own.
//
// On disk each picture is one file, named by the MD5 of its key, directly in
// the store folder, so no key can name a path outside it. Files hold the
// picture's encoded bytes (as downloaded, or PNG for stored decoded images).
// The shared cache keeps its folder under the app home's Caches and follows
// the home when tests move it. All calls are thread-safe.
//
// Nothing here decodes a whole picture. The memory cache holds pictures as
// they are kept: downloaded or read from disk, a picture is held encoded, as
// the picture of its stored file (its header read, its path kept, not its
// bytes), and its pixels are decoded only where it is shown, into the size
// shown (ui::Image's pixel cache).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/foundation/Data.h"
#include "platform/services/CallLog.h"

namespace ui {
class Image;
}

namespace svc {

class ImageCache {
 public:
  // Folder name of the shared store under Caches.
  static constexpr const char* kFolderName = "ImageCache";

  static ImageCache& shared();
  // A cache whose disk store is `folder` (created on first write).
  explicit ImageCache(std::string folder);
  ImageCache(const ImageCache&) = delete;
  ImageCache& operator=(const ImageCache&) = delete;

  // Lower-case hexadecimal MD5 of the URL text.
  static std::string keyForURL(const std::string& url);

  std::string diskFolder() const;
  // Where the picture of `key` lives (whether or not it exists).
  std::string cachePathForKey(const std::string& key) const;

  // Keeps `image` in memory and, with `toDisk`, writes it to the store: the
  // given encoded bytes when present, else a PNG of its pixels. False when
  // the disk write was asked for and failed (no pixels and no bytes, or an
  // I/O error); the memory copy is kept either way.
  bool storeImage(const std::shared_ptr<ui::Image>& image,
                  const std::string& key,
                  bool toDisk = true,
                  const std::optional<ns::Data>& imageData = std::nullopt);
  // Checks that `bytes` are a picture and stores them under `key` (memory and
  // disk). Returns the picture, held encoded, or null (nothing stored) when
  // the bytes are not one. The check reads the header and decodes the
  // picture into a small box (ui::Image::decodeRefusal()), whose memory
  // follows the box, not the picture: a body that merely starts like a
  // picture (an error page, a cut or damaged file) is refused. It decodes:
  // call it off the main thread.
  // A sound picture too large to decode within the decode budget is stored
  // all the same: it is no failed download.
  std::shared_ptr<ui::Image> storeImageData(const ns::Data& bytes, const std::string& key);

  std::shared_ptr<ui::Image> imageFromMemoryCacheForKey(const std::string& key) const;
  // Memory first, then the disk store (a picture read from disk is kept in
  // memory). Null when neither has a readable picture.
  std::shared_ptr<ui::Image> imageFromDiskCacheForKey(const std::string& key);
  bool diskImageExistsForKey(const std::string& key) const;
  void removeImageForKey(const std::string& key);

  // Bytes and number of files in the disk store.
  uint64_t diskSize() const;
  size_t diskCount() const;
  size_t memoryCount() const;
  void clearMemory();
  void clearDisk();

  const CallLog& log() const { return log_; }
  // Tests: forgets the memory cache and the call log (the disk is left).
  void resetForTesting();

 private:
  struct SharedFolder {};
  explicit ImageCache(SharedFolder);
  bool writeFile(const std::string& key, const ns::Data& bytes);

  const bool followsHome_;
  const std::string folder_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, std::shared_ptr<ui::Image>> memory_;
  CallLog log_{"imageCache"};
};

}  // namespace svc
