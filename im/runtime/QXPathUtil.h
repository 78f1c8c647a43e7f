#pragma once
// Directories of the IM core: work, log, per-user data and database.

#include <string>

namespace quillon {

class QXPathUtil {
 public:
  // Empty work path means "."; an empty log or data directory means the
  // default below the work path, created when missing. Given directories are
  // used unchanged.
  QXPathUtil(const std::string& workPath, const std::string& logPath = std::string(),
             const std::string& appDataPath = std::string());
  virtual ~QXPathUtil();

  const std::string& workPath() const { return workPath_; }
  const std::string& logPath() const { return logPath_; }
  const std::string& appDataPath() const { return appDataPath_; }

  // Work path + "/quillonDB", created (with the work path) when missing.
  std::string databaseDirectory() const;
  // Empty when the user name is not a single plain path level.
  std::string databaseFile(const std::string& userName) const;
  // App data path + "/" + first + "/" + second, each level (the data path's
  // own too) created when missing. Empty when either part is not a single
  // plain path level.
  std::string makeSubPath(const std::string& first, const std::string& second) const;

  // A file name that came from outside (a peer, a server): one plain path
  // level. "/", "\", NUL, ".", ".." and the empty name never pass.
  static bool isSafeFileName(const std::string& name);
  // The resolved path lies strictly under the resolved folder (compared as
  // the folder plus "/", so "ab" never reaches into "abc").
  static bool isInsideFolder(const std::string& path, const std::string& folder);

 private:
  std::string workPath_;
  std::string logPath_;
  std::string appDataPath_;
};

}  // namespace quillon
