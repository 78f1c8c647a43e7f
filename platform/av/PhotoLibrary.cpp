#include "platform/av/PhotoLibrary.h"

#include <mutex>
#include <regex>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"

namespace av {

namespace {

std::mutex gLibraryMu;
std::vector<std::string> gSaved;
// Where the search for a free asset number starts, per library folder.
std::string gNextFolder;
uint64_t gNextId = 1;

// The asset file a reference URL names, or nullopt.
std::optional<std::string> pathForURL(const std::string& url) {
  static const std::regex form(
      R"(assets-library://asset/asset\.([A-Za-z0-9]{1,5})\?id=([0-9]{1,18})&ext=([A-Za-z0-9]{1,5}))");
  std::smatch m;
  if (!std::regex_match(url, m, form) || m[1] != m[3])
    return std::nullopt;
  return PhotoLibrary::folder() + "/" + m[2].str() + "." + m[3].str();
}

bool validExtension(const std::string& ext) {
  static const std::regex form("[A-Za-z0-9]{1,5}");
  return std::regex_match(ext, form);
}

}  // namespace

std::string PhotoLibrary::folder() {
  return ns::AppHome::root() + "/Media/Photos";
}

std::optional<std::string> PhotoLibrary::addAsset(const ns::Data& bytes,
                                                  const std::string& extension) {
  if (!validExtension(extension))
    return std::nullopt;
  const std::string dir = folder();
  std::lock_guard<std::mutex> l(gLibraryMu);
  if (!ns::FileManager::createDirectory(dir, true, 0700))
    return std::nullopt;
  // The next number no file of this home uses yet.
  if (gNextFolder != dir) {
    gNextFolder = dir;
    gNextId = 1;
  }
  for (uint64_t id = gNextId; id < 1'000'000'000'000; ++id) {
    const std::string path = dir + "/" + std::to_string(id) + "." + extension;
    if (ns::FileManager::exists(path))
      continue;
    if (!ns::FileManager::writeAtomically(path, bytes, 0600))
      return std::nullopt;
    gNextId = id + 1;
    return "assets-library://asset/asset." + extension + "?id=" + std::to_string(id) +
           "&ext=" + extension;
  }
  return std::nullopt;
}

std::optional<ns::Data> PhotoLibrary::imageDataForAssetURL(const std::string& referenceURL) {
  auto path = pathForURL(referenceURL);
  if (!path)
    return std::nullopt;
  return ns::FileManager::read(*path);
}

std::optional<uint64_t> PhotoLibrary::assetSizeForURL(const std::string& referenceURL) {
  auto path = pathForURL(referenceURL);
  if (!path)
    return std::nullopt;
  auto attributes = ns::FileManager::attributes(*path);
  if (!attributes)
    return std::nullopt;
  return attributes->size;
}

void PhotoLibrary::saveImageToSavedPhotosAlbum(const std::shared_ptr<ui::Image>& image,
                                               SaveCompletion completion) {
  std::optional<ns::Error> error;
  auto jpeg = image ? image->jpegData(1.0) : std::nullopt;
  std::optional<std::string> url = jpeg ? addAsset(*jpeg, "JPG") : std::nullopt;
  if (url) {
    std::lock_guard<std::mutex> l(gLibraryMu);
    gSaved.push_back(*url);
  } else {
    error = ns::Error::withDescription("ALAssetsLibraryErrorDomain", -3301,
                                       "The picture could not be saved to the album");
  }
  if (completion)
    dispatch::onMain([completion = std::move(completion), error] { completion(error); });
}

std::vector<std::string> PhotoLibrary::savedPhotos() {
  std::lock_guard<std::mutex> l(gLibraryMu);
  return gSaved;
}

void PhotoLibrary::resetRecords() {
  std::lock_guard<std::mutex> l(gLibraryMu);
  gSaved.clear();
}

}  // namespace av
