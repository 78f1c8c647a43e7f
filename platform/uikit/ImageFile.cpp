#include "platform/uikit/ImageFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageDecodeJob.h"

namespace ui::detail {

namespace {
ns::Error unreadableFile(const std::string& path, int err) {
  return imageError(Image::kErrorUnreadableFile,
                    "The file " + path + " cannot be read: " + std::strerror(err));
}
}  // namespace

OpenFile::OpenFile(OpenFile&& o) noexcept : fd(std::exchange(o.fd, -1)), st(o.st) {}

OpenFile::~OpenFile() {
  if (fd >= 0)
    ::close(fd);
}

ns::Result<OpenFile> openPictureFile(const std::string& path) {
  OpenFile f;
  // Non-blocking, so a FIFO put in a picture's place cannot hang the open.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f.fd < 0)
    return unreadableFile(path, errno);
  if (::fstat(f.fd, &f.st) != 0)
    return unreadableFile(path, errno);
  if (!S_ISREG(f.st.st_mode))
    return unreadableFile(path, S_ISDIR(f.st.st_mode) ? EISDIR : EINVAL);
  return f;
}

ns::Result<ns::Data> readOpenFile(const std::string& path, const OpenFile& opened) {
  const int fd = opened.fd;
  const struct stat& st = opened.st;
  auto unreadable = [&path](int err) { return unreadableFile(path, err); };
  const uint64_t cap = Image::maxFileBytes();
  auto tooLarge = [&path, cap]() {
    return imageError(Image::kErrorFileTooLarge, "The file " + path + " is larger than the " +
                                                     std::to_string(cap) +
                                                     " bytes a picture may take");
  };
  if (static_cast<uint64_t>(st.st_size) > cap)
    return tooLarge();
  ns::Data out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return unreadable(errno);
    }
    if (n == 0)
      break;
    if (out.size() + static_cast<uint64_t>(n) > cap)
      return tooLarge();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

size_t FileHeaderSource::read(uint8_t* to, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (pos_ == end_ && !refill())
      break;
    const size_t k = std::min(n - done, end_ - pos_);
    std::memcpy(to + done, buffer_ + pos_, k);
    pos_ += k;
    done += k;
  }
  return done;
}

bool FileHeaderSource::skip(uint64_t n) {
  if (n <= end_ - pos_) {
    pos_ += static_cast<size_t>(n);
    return true;
  }
  n -= end_ - pos_;
  pos_ = end_ = 0;
  if (n > static_cast<uint64_t>(INT64_MAX))
    return false;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  struct stat st {};
  if (at < 0 || ::fstat(fd_, &st) != 0 || st.st_size < at ||
      static_cast<uint64_t>(st.st_size - at) < n)
    return false;
  return ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) >= 0;
}

bool FileHeaderSource::refill() {
  while (true) {
    const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

}  // namespace ui::detail
