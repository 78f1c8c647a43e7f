#include "im/runtime/QXPathUtil.h"

#include <filesystem>
#include <system_error>

#include "im/runtime/QXUtils.h"

namespace quillon {
namespace {

// One path level taken from outside input (user names, conversation ids):
// it must not climb out of or reach across its folder.
bool isSafeComponent(const std::string& c) {
  return !c.empty() && c != "." && c != ".." && c.find('/') == std::string::npos &&
         c.find('\0') == std::string::npos;
}

}  // namespace

QXPathUtil::QXPathUtil(const std::string& workPath, const std::string& logPath,
                       const std::string& appDataPath)
    : workPath_(workPath.empty() ? "." : workPath) {
  if (logPath.empty()) {
    logPath_ = workPath_ + "/quillonLog";
    makeDirectory(logPath_);
  } else {
    logPath_ = logPath;
  }
  if (appDataPath.empty()) {
    appDataPath_ = workPath_ + "/appdata";
    makeDirectory(appDataPath_);
  } else {
    appDataPath_ = appDataPath;
  }
}

QXPathUtil::~QXPathUtil() = default;

std::string QXPathUtil::databaseDirectory() const {
  // The work folder too: a login must not go on with its database unopened
  // because the caller's work path did not exist yet.
  std::string dir = workPath_ + "/quillonDB";
  makeDirectories(dir);
  return dir;
}

std::string QXPathUtil::databaseFile(const std::string& userName) const {
  if (!isSafeComponent(userName)) return std::string();
  return databaseDirectory() + "/" + userName + ".db";
}

std::string QXPathUtil::makeSubPath(const std::string& first, const std::string& second) const {
  if (!isSafeComponent(first) || !isSafeComponent(second)) return std::string();
  // The data folder too, when the work folder was made after start-up.
  const std::string path = appDataPath_ + "/" + first + "/" + second;
  makeDirectories(path);
  return path;
}

bool QXPathUtil::isSafeFileName(const std::string& name) {
  return isSafeComponent(name) && name.find('\\') == std::string::npos;
}

bool QXPathUtil::isInsideFolder(const std::string& path, const std::string& folder) {
  namespace fs = std::filesystem;
  if (path.empty() || folder.empty()) return false;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  const fs::path resolved = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const std::string prefix = base.string() + "/";
  const std::string r = resolved.string();
  return r.size() > prefix.size() && r.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace quillon
