#include "im/client/QXOptions.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"

std::shared_ptr<QXOptions> QXOptions::optionsWithAppkey(const std::string& appkey) {
  auto o = std::make_shared<QXOptions>();
  o->appkey_ = appkey;
  return o;
}

std::string QXOptions::defaultWorkPath() {
  std::string path = ns::AppHome::documents() + "/" + kQXWorkFolderName;
  // Failures leave the path as it is: the folder is made again by the next
  // writer that needs it.
  ns::FileManager::createDirectory(path, true);
  ns::FileManager::setExtendedAttribute(path, kQXBackupExclusionAttribute, ns::Data(1, '\x01'));
  return path;
}

std::string QXOptions::workPath() const {
  std::lock_guard lk(workPathMu_);
  if (workPath_.empty())
    workPath_ = defaultWorkPath();
  return workPath_;
}

void QXOptions::setWorkPath(const std::string& path) {
  std::lock_guard lk(workPathMu_);
  workPath_ = path;
}
