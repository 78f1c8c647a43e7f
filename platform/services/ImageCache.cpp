/*
 * Keeps pictures by key in a memory map and in a folder of files. Storing fills the map and, where
 * asked, the folder; a disk lookup tries the map first and puts what it reads from a file back
 * into it. One mutex covers the map and the file work done with it, so a slow write also holds up
 * memory lookups. Calls are logged before that mutex is taken.
 */
#include "platform/services/ImageCache.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"

namespace svc {

ImageCache& ImageCache::shared() {
  static ImageCache* cache = new ImageCache(SharedFolder{});
  return *cache;
}

ImageCache::ImageCache(std::string folder) : followsHome_(false), folder_(std::move(folder)) {}

ImageCache::ImageCache(SharedFolder) : followsHome_(true) {}

std::string ImageCache::keyForURL(const std::string& url) {
  return ns::crypto::hexLower(ns::crypto::md5(url));
}

std::string ImageCache::diskFolder() const {
  // Worked out on each call, not stored, so the shared cache follows a home that moves.
  return followsHome_ ? ns::AppHome::caches() + "/" + kFolderName : folder_;
}

std::string ImageCache::cachePathForKey(const std::string& key) const {
  // The key is hashed here even if it is already a hash: a downloaded picture's file is named by
  // the MD5 of keyForURL's text, not by that text.
  return diskFolder() + "/" + ns::crypto::hexLower(ns::crypto::md5(key));
}

// Callers hold mu_, which is not recursive, so this must not lock it. The folder is made on each
// write because clearDisk() may have removed it.
bool ImageCache::writeFile(const std::string& key, const ns::Data& bytes) {
  const std::string folder = diskFolder();
  if (!ns::FileManager::createDirectory(folder, true, 0700))
    return false;
  return ns::FileManager::writeAtomically(cachePathForKey(key), bytes, 0600);
}

bool ImageCache::storeImage(const std::shared_ptr<ui::Image>& image,
                            const std::string& key,
                            bool toDisk,
                            const std::optional<ns::Data>& imageData) {
  log_.record("storeImage", ns::Value::dict({{"key", key}, {"toDisk", toDisk}}));
  // Tested after the log entry, so refused calls are recorded too.
  if (!image || key.empty())
    return false;
  std::lock_guard<std::mutex> l(mu_);
  memory_[key] = image;
  if (!toDisk)
    return true;
  // An image without pixels of its own (a named image) is kept in memory only.
  std::optional<ns::Data> bytes = imageData                                  ? imageData
                                  : image->hasPixels() || image->isEncoded() ? image->pngData()
                                                                             : std::nullopt;
  return bytes && writeFile(key, *bytes);
}

std::shared_ptr<ui::Image> ImageCache::storeImageData(const ns::Data& bytes,
                                                      const std::string& key) {
  if (key.empty())
    return nullptr;
  // The header, then a decode into a small box: bytes that only start like
  // a picture are refused.
  std::shared_ptr<ui::Image> image = ui::Image::withData(bytes);
  if (!image)
    return nullptr;
  if (auto refusal = image->decodeRefusal(); refusal && !ui::Image::isTooLargeToDecode(*refusal))
    return nullptr;
  std::lock_guard<std::mutex> l(mu_);
  // Once stored, memory holds the picture of the stored file, which keeps
  // its path, not its bytes; the bytes only when the file could not be
  // written.
  if (writeFile(key, bytes)) {
    // If the new file cannot be opened as a picture, the image made from the bytes stays in use.
    if (auto stored = ui::Image::withContentsOfFile(cachePathForKey(key)))
      image = std::move(stored);
  }
  memory_[key] = image;
  return image;
}

std::shared_ptr<ui::Image> ImageCache::imageFromMemoryCacheForKey(const std::string& key) const {
  std::lock_guard<std::mutex> l(mu_);
  auto it = memory_.find(key);
  return it == memory_.end() ? nullptr : it->second;
}

std::shared_ptr<ui::Image> ImageCache::imageFromDiskCacheForKey(const std::string& key) {
  std::lock_guard<std::mutex> l(mu_);
  if (auto it = memory_.find(key); it != memory_.end())
    return it->second;
  // The stored file's size is checked before it is read whole.
  std::shared_ptr<ui::Image> image = ui::Image::withContentsOfFile(cachePathForKey(key));
  // A miss is not remembered, so the next lookup tries the file again.
  if (image)
    memory_[key] = image;
  return image;
}

bool ImageCache::diskImageExistsForKey(const std::string& key) const {
  // Needs no lock, as the path comes from constant members and the map is not read; a picture held
  // only in memory gives false.
  return ns::FileManager::exists(cachePathForKey(key));
}

void ImageCache::removeImageForKey(const std::string& key) {
  log_.record("removeImage", ns::Value::dict({{"key", key}}));
  std::lock_guard<std::mutex> l(mu_);
  // Both copies go under one lock; otherwise a lookup in between could load the file back into
  // memory.
  memory_.erase(key);
  ns::FileManager::remove(cachePathForKey(key));
}

uint64_t ImageCache::diskSize() const {
  std::lock_guard<std::mutex> l(mu_);
  const std::string folder = diskFolder();
  uint64_t total = 0;
  for (const auto& name :
       ns::FileManager::contentsOfDirectory(folder).value_or(std::vector<std::string>{})) {
    // Only regular files add to the sum, whereas diskCount() counts every listed name: files of
    // 300 and 200 bytes beside a subfolder give 500 here and 3 there.
    if (auto attrs = ns::FileManager::attributes(folder + "/" + name);
        attrs && attrs->type == ns::FileType::Regular)
      total += attrs->size;
  }
  return total;
}

size_t ImageCache::diskCount() const {
  std::lock_guard<std::mutex> l(mu_);
  return ns::FileManager::contentsOfDirectory(diskFolder())
      .value_or(std::vector<std::string>{})
      .size();
}

size_t ImageCache::memoryCount() const {
  std::lock_guard<std::mutex> l(mu_);
  return memory_.size();
}

void ImageCache::clearMemory() {
  log_.record("clearMemory");
  std::lock_guard<std::mutex> l(mu_);
  memory_.clear();
}

void ImageCache::clearDisk() {
  log_.record("clearDisk");
  std::lock_guard<std::mutex> l(mu_);
  // Removes the folder itself. Pictures in memory stay, so imageFromDiskCacheForKey() still finds
  // them until clearMemory().
  ns::FileManager::remove(diskFolder());
}

void ImageCache::resetForTesting() {
  {
    std::lock_guard<std::mutex> l(mu_);
    memory_.clear();
  }
  log_.clear();
}

}  // namespace svc
