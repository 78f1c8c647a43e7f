#pragma once
// File operations over POSIX calls (NSFileManager). Failures are reported
// through an optional std::error_code out-parameter, so callers can tell
// "no such file" (std::errc::no_such_file_or_directory) from other errors.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/Data.h"

namespace ns {

enum class FileType { Regular, Directory, SymbolicLink, Other };

struct FileAttributes {
  uint64_t size = 0;
  double modificationDate = 0;  // seconds since 1970
  FileType type = FileType::Other;
  mode_t permissions = 0;  // permission bits only
};

class FileManager {
 public:
  static bool exists(const std::string& path);
  static bool isDirectory(const std::string& path);
  // Like exists, also telling whether it is a folder (fileExistsAtPath:isDirectory:).
  static bool exists(const std::string& path, bool* isDirectory);

  // Creates the folder; with `intermediate` also its missing parents, and an
  // existing folder is then success. The app's folders are private (0700)
  // unless a caller asks otherwise.
  static bool createDirectory(const std::string& path,
                              bool intermediate,
                              mode_t mode = 0700,
                              std::error_code* error = nullptr);
  // Removes a file, a symbolic link (not its target) or a whole folder tree.
  static bool remove(const std::string& path, std::error_code* error = nullptr);
  // Renames `from` to `to`. Without `replace` an existing `to` is an error
  // (file_exists). Falls back to copy + remove across file systems.
  static bool move(const std::string& from,
                   const std::string& to,
                   bool replace = false,
                   std::error_code* error = nullptr);
  // Copies a file or a folder tree; an existing `to` is an error.
  static bool copy(const std::string& from,
                   const std::string& to,
                   std::error_code* error = nullptr);

  // Names in the folder (no "." or ".."), sorted.
  static std::optional<std::vector<std::string>> contentsOfDirectory(
      const std::string& path,
      std::error_code* error = nullptr);
  // Every path below the folder relative to it ("a", "a/b.txt"), sorted.
  static std::optional<std::vector<std::string>> subpathsOfDirectory(
      const std::string& path,
      std::error_code* error = nullptr);

  // Attributes of the item itself (a symbolic link is not followed).
  static std::optional<FileAttributes> attributes(const std::string& path,
                                                  std::error_code* error = nullptr);
  static bool setModificationDate(const std::string& path,
                                  double secondsSince1970,
                                  std::error_code* error = nullptr);

  // Extended attributes by the phone's names ("com.apple.MobileBackup"); on
  // Linux they live in the `user.` namespace ("user.com.apple.MobileBackup").
  // A file system without user attributes fails with
  // std::errc::operation_not_supported; a missing attribute reads as nullopt
  // with std::errc::no_message_available (ENODATA).
  static bool setExtendedAttribute(const std::string& path,
                                   const std::string& name,
                                   const Data& value,
                                   std::error_code* error = nullptr);
  static std::optional<Data> extendedAttribute(const std::string& path,
                                               const std::string& name,
                                               std::error_code* error = nullptr);

  // Writes through a temporary file in the same folder, fsyncs it and renames
  // it over `path`, so readers see the old or the new content, never a part.
  static bool writeAtomically(const std::string& path,
                              const Data& data,
                              mode_t mode = 0644,
                              std::error_code* error = nullptr);
  static std::optional<Data> read(const std::string& path, std::error_code* error = nullptr);
};

// Joins one path component that came from outside (a server, a message, a
// user) onto `folder` so the result stays directly inside it. Returns nullopt
// for an empty name, ".", "..", or a name holding '/', '\\' or NUL.
std::optional<std::string> confinedPath(const std::string& folder, const std::string& name);

// The extension of the path's last component (NSString pathExtension): the
// text after its last '.', "" when it has none or the only '.' starts the
// name (".profile").
std::string pathExtension(const std::string& path);

// Turns any outside-supplied name into a safe single component: '%', '/',
// '\\' and NUL become %25 %2F %5C %00; the names "." and ".." become "%2E" and
// "%2E%2E", and "" becomes "%". Distinct names stay distinct.
std::string escapedPathComponent(const std::string& name);

}  // namespace ns
