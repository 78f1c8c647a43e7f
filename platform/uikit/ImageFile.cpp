/*
 * Opens picture files, reads them whole or piecemeal for their header, and keeps them alive
 * through hard links. openPictureFile yields a descriptor with its status, and the reading and
 * linking work from these, not from the path, so they concern the same file even if the path is
 * replaced. Reading whole and reading the header both move the descriptor's offset and neither
 * rewinds it, so doing both on one descriptor needs a seek back between them. Held links are
 * counted per folder in one process-wide record.
 */
#include "platform/uikit/ImageFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/RealFolder.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageDecodeJob.h"

namespace ui::detail {

namespace {
ns::Error unreadableFile(const std::string& path, int err) {
  return imageError(Image::kErrorUnreadableFile,
                    "The file " + path + " cannot be read: " + std::strerror(err));
}
constexpr const char* kHeldPrefix = "ov-held-pictures-";

// The folders of held links and the links in each. Never destroyed: a
// picture may go while the process ends.
struct HeldFolders {
  // Guards the fields below and is also held across the file system calls, so that one thread
  // cannot remove a folder while another is linking into it. `next` only grows, so a link's name
  // is not used twice in this process.
  std::mutex mu;
  std::map<std::string, size_t> links;
  std::set<std::string> swept;
  uint64_t next = 0;
};
HeldFolders& heldFolders() {
  static auto* h = new HeldFolders;
  return *h;
}

// Removes the links in `folder` and the folder.
void removeHeldFolder(const std::string& folder) {
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        ::unlink((folder + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(folder.c_str());
}

// Removes the held-link folders in `base` of processes that are gone.
void sweepEndedProcesses(const std::string& base) {
  DIR* dir = ::opendir(base.c_str());
  if (!dir)
    return;
  const std::string prefix = kHeldPrefix;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind(prefix, 0) != 0)
      continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    // The whole suffix must be a number: "ov-held-pictures-1234" gives 1234, while
    // "ov-held-pictures-12x" stops at the x and is passed over. Zero and negative values are
    // excluded because kill() takes them for process groups.
    if (pid <= 0 || *end != '\0' || pid == ::getpid())
      continue;
    const std::string folder = base + "/" + name;
    struct stat st {};
    // Signal 0 only asks whether the process exists. ESRCH alone means it is gone; EPERM would
    // mean it runs under another user.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH &&
        ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
      removeHeldFolder(folder);
  }
  ::closedir(dir);
}

// Where links may go: the home's tmp folder (made when the home is there),
// then the system's temporary folder.
std::vector<std::string> heldBases() {
  std::vector<std::string> bases;
  const std::string root = ns::AppHome::rootPath();
  if (!root.empty() && ns::isRealFolder(root)) {
    const std::string tmp = root + "/tmp";
    ::mkdir(tmp.c_str(), 0700);  // an existing one stays as it is
    if (ns::isRealFolder(tmp))
      bases.push_back(tmp);
  }
  const char* system = std::getenv("TMPDIR");
  bases.push_back(system && *system ? system : "/tmp");
  return bases;
}
}  // namespace

std::shared_ptr<HeldFile> HeldFile::link(const OpenFile& opened) {
  const std::string source = "/proc/self/fd/" + std::to_string(opened.fd);
  for (const std::string& base : heldBases()) {
    dev_t device = 0;
    // A hard link cannot cross file systems, so a base on another device is passed over for the
    // next.
    if (!ns::isRealFolder(base, &device) || device != opened.st.st_dev)
      continue;
    const std::string folder = base + "/" + kHeldPrefix + std::to_string(::getpid());
    HeldFolders& h = heldFolders();
    std::lock_guard lk(h.mu);
    if (h.swept.insert(base).second)
      sweepEndedProcesses(base);
    // Makes an entry of 0 for a new folder. `count` refers into the map, so each path below that
    // erases the entry leaves at once without touching it again.
    size_t& count = h.links[folder];
    if (count == 0) {
      ::mkdir(folder.c_str(), 0700);
      struct stat st {};
      // Ours: a folder, not a link someone put in its place.
      if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        h.links.erase(folder);
        continue;
      }
    }
    const std::string path = folder + "/" + std::to_string(++h.next);
    // The very file opened, whatever its path names now.
    auto linked = [&] {
      return ::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    bool ok = linked();
    // ENOENT may mean that the source has no name left or that the folder is gone; only the second
    // is worth another try. The count is kept, since the older HeldFiles will still subtract
    // themselves though their links are lost.
    if (!ok && errno == ENOENT && count > 0 && !ns::isRealFolder(folder)) {
      // The folder went from under its links (its home was removed).
      ::mkdir(folder.c_str(), 0700);
      ok = linked();
    }
    if (!ok) {
      if (count == 0) {
        ::rmdir(folder.c_str());
        h.links.erase(folder);
      }
      return nullptr;
    }
    ++count;
    return std::shared_ptr<HeldFile>(new HeldFile(path, folder));
  }
  return nullptr;
}

HeldFile::~HeldFile() {
  HeldFolders& h = heldFolders();
  // Held to the end, so unlinking, counting down and removing the folder are one step to link().
  // The link goes first because rmdir takes only an empty folder.
  std::lock_guard lk(h.mu);
  ::unlink(path_.c_str());
  auto it = h.links.find(folder_);
  if (it != h.links.end() && --it->second == 0) {
    ::rmdir(folder_.c_str());
    h.links.erase(it);
  }
}

bool HeldFile::exists() const {
  struct stat st {};
  return ::lstat(path_.c_str(), &st) == 0;
}

size_t HeldFile::held() {
  HeldFolders& h = heldFolders();
  std::lock_guard lk(h.mu);
  size_t n = 0;
  for (const auto& [folder, count] : h.links)
    n += count;
  return n;
}

// The source is left with -1, so only one of the two closes the descriptor.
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

ns::Result<ns::Data> readOpenFile(const std::string& path, const OpenFile& opened, uint64_t limit) {
  const int fd = opened.fd;
  const struct stat& st = opened.st;
  auto unreadable = [&path](int err) { return unreadableFile(path, err); };
  const uint64_t cap = Image::maxFileBytes();
  auto tooLarge = [&path, cap]() {
    return imageError(Image::kErrorFileTooLarge, "The file " + path + " is larger than the " +
                                                     std::to_string(cap) +
                                                     " bytes a picture may take");
  };
  // The cap refuses a file, while `limit` merely cuts the reading short; a file over the cap is
  // refused even when few bytes are asked for.
  if (static_cast<uint64_t>(st.st_size) > cap)
    return tooLarge();
  ns::Data out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(st.st_size, limit)));
  char buf[65536];
  while (out.size() < limit) {
    // Never asks past `limit`: with 100000, a full first read of 65536 leaves 34464 for the next.
    const ssize_t n = ::read(fd, buf, std::min<uint64_t>(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return unreadable(errno);
    }
    if (n == 0)
      break;
    // Catches a file that has grown since its status was taken.
    if (out.size() + static_cast<uint64_t>(n) > cap)
      return tooLarge();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Returns fewer than `n` bytes at the end of the file or on a read error, which look alike to the
// caller.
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
  // The descriptor already stands past the buffered bytes, so only the rest is sought: with 100
  // buffered, skipping 1000 seeks 900. The buffer is dropped even if the skip then fails.
  n -= end_ - pos_;
  pos_ = end_ = 0;
  if (n > static_cast<uint64_t>(INT64_MAX))
    return false;
  // lseek would go past the end without complaint, so what remains of the file is measured first.
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  struct stat st {};
  if (at < 0 || ::fstat(fd_, &st) != 0 || st.st_size < at ||
      static_cast<uint64_t>(st.st_size - at) < n)
    return false;
  return ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) >= 0;
}

// Overwrites the buffer from its start, so it may be called only once every buffered byte is used.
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
