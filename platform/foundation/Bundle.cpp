/*
 * Answers lookups of app Info values and finds resource files on disk. An Info lookup tries the
 * overrides first and falls back to values fixed at build time. A resource lookup checks the
 * requested path part by part, joins it to the resource folder and asks the file system whether it
 * is there. One mutex guards the overrides and the folder path.
 */
#include "platform/foundation/Bundle.h"

#include <sys/stat.h>

namespace ns {
namespace {

#ifndef OV_APP_VERSION
#define OV_APP_VERSION "0.0.0"
#endif
#ifndef OV_SOURCE_DIR
#define OV_SOURCE_DIR "."
#endif

std::optional<std::string> builtInInfo(const std::string& key) {
  if (key == "CFBundleShortVersionString" || key == "CFBundleVersion")
    return OV_APP_VERSION;
  if (key == "CFBundleName" || key == "CFBundleDisplayName")
    return "OrvantaParent";
  if (key == "CFBundleIdentifier")
    return "com.orvanta.parent";
  if (key == "ua")
    return std::string("OrvantaParent/") + OV_APP_VERSION;
  return std::nullopt;
}

// A relative path of plain components: no "", ".", ".." parts, no NUL.
bool safeRelative(const std::string& p) {
  // Empty passes for the sake of the optional subdirectory; pathForResource() refuses an empty
  // name itself.
  if (p.empty())
    return true;
  if (p.front() == '/' || p.find('\0') != std::string::npos)
    return false;
  size_t start = 0;
  // Running up to and including p.size() lets a trailing slash yield a last empty part: "a/" gives
  // "a", then "", and is refused.
  while (start <= p.size()) {
    size_t end = p.find('/', start);
    if (end == std::string::npos)
      end = p.size();
    std::string part = p.substr(start, end - start);
    if (part.empty() || part == "." || part == "..")
      return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

Bundle::Bundle() : resourcePath_(OV_SOURCE_DIR "/resources") {}

Bundle& Bundle::main() {
  static Bundle& b = *new Bundle();  // process-wide: never destroyed
  return b;
}

std::optional<std::string> Bundle::infoValue(const std::string& key) const {
  {
    std::lock_guard<std::mutex> lk(mu_);
    auto it = overrides_.find(key);
    // An override holding nullopt counts as found, so it hides the built-in value instead of
    // falling back to it.
    if (it != overrides_.end())
      return it->second;
  }
  return builtInInfo(key);
}

void Bundle::setInfoValue(const std::string& key, std::optional<std::string> value) {
  std::lock_guard<std::mutex> lk(mu_);
  overrides_[key] = std::move(value);
}

void Bundle::resetInfo() {
  std::lock_guard<std::mutex> lk(mu_);
  overrides_.clear();
}

std::string Bundle::resourcePath() const {
  std::lock_guard<std::mutex> lk(mu_);
  return resourcePath_;
}

void Bundle::setResourcePath(const std::string& path) {
  std::lock_guard<std::mutex> lk(mu_);
  resourcePath_ = path;
}

std::optional<std::string> Bundle::pathForResource(const std::string& name,
                                                   const std::string& type,
                                                   const std::string& subdirectory) const {
  if (name.empty() || !safeRelative(name) || !safeRelative(subdirectory))
    return std::nullopt;
  if (type.find('/') != std::string::npos || type.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  // resourcePath() locks and returns a copy, so the file check runs without the mutex held.
  std::string path = resourcePath();
  if (!subdirectory.empty())
    path += "/" + subdirectory;
  path += "/" + name;
  // Both "png" and ".png" turn the name "a" into "a.png".
  if (!type.empty())
    path += (type.front() == '.' ? "" : ".") + type;
  struct stat st;
  // stat also succeeds for a folder, so folders are found too.
  if (::stat(path.c_str(), &st) != 0)
    return std::nullopt;
  return path;
}

}  // namespace ns
