#include "platform/av/PhotoLibrary.h"

#include <mutex>
#include <regex>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/uikit/Image.h"

namespace av {

namespace {

// The library's state, made once and never destroyed: a save still running
// on a worker while the process ends never meets a destroyed one.
struct Library {
  std::mutex mu;
  std::vector<std::string> saved;
  // Where the search for a free asset number starts, per library folder.
  std::string nextFolder;
  uint64_t nextId = 1;
  const std::regex urlForm{
      R"(assets-library://asset/asset\.([A-Za-z0-9]{1,5})\?id=([0-9]{1,18})&ext=([A-Za-z0-9]{1,5}))"};
  const std::regex extensionForm{"[A-Za-z0-9]{1,5}"};
};

Library& library() {
  static Library* l = new Library();
  return *l;
}

// The asset file a reference URL names, or nullopt.
std::optional<std::string> pathForURL(const std::string& url) {
  std::smatch m;
  if (!std::regex_match(url, m, library().urlForm) || m[1] != m[3])
    return std::nullopt;
  return PhotoLibrary::folder() + "/" + m[2].str() + "." + m[3].str();
}

bool validExtension(const std::string& ext) {
  return std::regex_match(ext, library().extensionForm);
}

}  // namespace

std::string PhotoLibrary::folder() {
  // A path only: adding an asset makes the folder, a lookup never does.
  return ns::AppHome::rootPath() + "/Media/Photos";
}

std::optional<std::string> PhotoLibrary::addAsset(const ns::Data& bytes,
                                                  const std::string& extension) {
  if (!validExtension(extension))
    return std::nullopt;
  const std::string dir = folder();
  Library& lib = library();
  std::lock_guard<std::mutex> l(lib.mu);
  if (!ns::FileManager::createDirectory(dir, true, 0700))
    return std::nullopt;
  // The next number no file of this home uses yet.
  if (lib.nextFolder != dir) {
    lib.nextFolder = dir;
    lib.nextId = 1;
  }
  for (uint64_t id = lib.nextId; id < 1'000'000'000'000; ++id) {
    const std::string path = dir + "/" + std::to_string(id) + "." + extension;
    if (ns::FileManager::exists(path))
      continue;
    if (!ns::FileManager::writeAtomically(path, bytes, 0600))
      return std::nullopt;
    lib.nextId = id + 1;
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
    std::lock_guard<std::mutex> l(library().mu);
    library().saved.push_back(*url);
  } else {
    error = ns::Error::withDescription("ALAssetsLibraryErrorDomain", -3301,
                                       "The picture could not be saved to the album");
  }
  if (completion)
    dispatch::onMain([completion = std::move(completion), error] { completion(error); });
}

std::vector<std::string> PhotoLibrary::savedPhotos() {
  std::lock_guard<std::mutex> l(library().mu);
  return library().saved;
}

void PhotoLibrary::resetRecords() {
  std::lock_guard<std::mutex> l(library().mu);
  library().saved.clear();
}

}  // namespace av
