#pragma once
// A picture's file as ui::Image reads it: its identity, opened safely, read
// whole within the cap, or read for its header alone. Internal to
// platform/uikit.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

// A file's identity: the same path, device, inode, size and modification
// time is the same picture (a picture file is written whole, then renamed
// into place).
struct FileIdentity {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  auto tied() const { return std::tie(path, device, inode, size, modifiedNs); }
  bool operator<(const FileIdentity& o) const { return tied() < o.tied(); }
  bool operator==(const FileIdentity& o) const { return tied() == o.tied(); }
  static FileIdentity of(const std::string& path, const struct stat& st) {
    return {path, st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  // The same file, whatever its path.
  bool sameFileAs(const struct stat& st) const { return of(path, st) == *this; }
  std::string key() const {
    return path + '\0' + std::to_string(device) + ':' + std::to_string(inode) + ':' +
           std::to_string(size) + ':' + std::to_string(modifiedNs);
  }
};

// A picture's file opened for reading: a regular file, with its status.
struct OpenFile {
  int fd = -1;
  struct stat st {};
  OpenFile() = default;
  OpenFile(OpenFile&& o) noexcept;
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile();
};

// Opens `path` for reading, refusing what is no plain file
// (Image::kErrorUnreadableFile).
ns::Result<OpenFile> openPictureFile(const std::string& path);

// The whole of a file opened by openPictureFile (its first `limit` bytes),
// read through its descriptor: the bytes of the very file whose identity was
// checked, within Image::maxFileBytes().
ns::Result<ns::Data> readOpenFile(const std::string& path, const OpenFile& opened,
                                  uint64_t limit = UINT64_MAX);

// A hard link to a picture's file in a folder of this process's own
// ("ov-held-pictures-<pid>" in the home's tmp folder, else in the system's
// temporary folder, whichever lies on the file's filesystem), so that the
// picture keeps its data when its file is moved, replaced or removed, as the
// phone's image keeps its data. It costs a directory entry, no descriptor,
// mapping or memory, and goes with the picture; the folder goes with its last
// link, and a start removes the folders of processes that ended without.
// A file rewritten in place changes under the link too: its picture is then
// refused as changed (never remembered as refused), not shown wrong.
class HeldFile {
 public:
  // Links the file `opened` is open on; null when no folder of ours lies on
  // its filesystem or the link fails (the file already gone, say).
  static std::shared_ptr<HeldFile> link(const OpenFile& opened);
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  const std::string& path() const { return path_; }
  // Whether the link is still there (its folder may have been removed).
  bool exists() const;
  // Links this process holds now (tests).
  static size_t held();

 private:
  HeldFile(std::string path, std::string folder)
      : path_(std::move(path)), folder_(std::move(folder)) {}
  std::string path_;
  std::string folder_;
};

// A file read for its header: through a small buffer, segments passed over
// by seeking.
class FileHeaderSource : public HeaderSource {
 public:
  explicit FileHeaderSource(int fd) : fd_(fd) {}
  size_t read(uint8_t* to, size_t n) override;
  bool skip(uint64_t n) override;

 private:
  bool refill();
  int fd_;
  uint8_t buffer_[16384];
  size_t pos_ = 0, end_ = 0;
};

}  // namespace ui::detail
