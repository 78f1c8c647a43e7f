/*
 * Wraps POSIX calls and std::filesystem for work on files, folders and extended attributes. Calls
 * that take an error pointer accept null, set it on failure and clear it on success, all through
 * the small helpers at the top. Replacing a file's content or moving across file systems goes
 * through a temporary neighbour and a rename, so the target name is switched in one step. The
 * functions at the end work on path text alone and do not touch the disk.
 */
#include "platform/foundation/FileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>

namespace ns {
namespace fs = std::filesystem;

namespace {

// Returns false so that a failing call can report and return in one statement.
bool fail(std::error_code* out, std::error_code ec) {
  if (out)
    *out = ec;
  return false;
}
// Takes errno as an argument, so it is read before any later call can change it.
bool failErrno(std::error_code* out, int e) {
  return fail(out, std::error_code(e, std::generic_category()));
}
// Extended attributes of the phone live in Linux's `user.` namespace.
std::string userAttributeName(const std::string& name) {
  return "user." + name;
}

bool ok(std::error_code* out) {
  if (out)
    out->clear();
  return true;
}

// "a.txt" gives ".", "/a" gives "/" and "/x/a" gives "/x".
std::string parentOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  if (slash == 0)
    return "/";
  return path.substr(0, slash);
}

// write may accept only part of the data or be interrupted by a signal, so it is repeated until
// nothing is left. On false, errno still holds the cause.
bool writeAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

bool FileManager::exists(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a link whose target is gone counts as absent.
  return ::stat(path.c_str(), &st) == 0;
}

bool FileManager::isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileManager::exists(const std::string& path, bool* isDirectory) {
  struct stat st;
  bool found = ::stat(path.c_str(), &st) == 0;
  if (isDirectory)
    *isDirectory = found && S_ISDIR(st.st_mode);
  return found;
}

// Without intermediate, an existing folder is an error; with it, folders already there are
// accepted.
bool FileManager::createDirectory(const std::string& path,
                                  bool intermediate,
                                  mode_t mode,
                                  std::error_code* error) {
  if (path.empty())
    return failErrno(error, ENOENT);
  if (!intermediate) {
    if (::mkdir(path.c_str(), mode) != 0)
      return failErrno(error, errno);
    return ok(error);
  }
  // One level at a time so every created folder gets `mode`.
  size_t pos = 0;
  // For "/a/b" the passes create "/a" and then "/a/b". The search starts after pos, so a leading
  // slash does not yield an empty first folder.
  while (true) {
    size_t next = path.find('/', pos + 1);
    std::string cur = path.substr(0, next);
    if (!cur.empty() && cur != "/") {
      if (::mkdir(cur.c_str(), mode) != 0) {
        // Saved at once, because the isDirectory check below may overwrite errno.
        int e = errno;
        if (e != EEXIST)
          return failErrno(error, e);
        if (!isDirectory(cur))
          return failErrno(error, ENOTDIR);
      }
    }
    if (next == std::string::npos)
      break;
    pos = next;
  }
  return ok(error);
}

bool FileManager::remove(const std::string& path, std::error_code* error) {
  std::error_code ec;
  // Looks at the link itself, so a dangling link can be removed too.
  fs::file_status st = fs::symlink_status(path, ec);
  // Checked here because remove_all treats a missing path as success.
  if (ec || !fs::exists(st)) {
    return fail(error, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  fs::remove_all(path, ec);
  if (ec)
    return fail(error, ec);
  return ok(error);
}

bool FileManager::copy(const std::string& from, const std::string& to, std::error_code* error) {
  std::error_code ec;
  fs::file_status src = fs::symlink_status(from, ec);
  if (ec || !fs::exists(src)) {
    return fail(error, ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory));
  }
  // Even a dangling link at the target counts as existing; copying never overwrites.
  if (fs::exists(fs::symlink_status(to, ec))) {
    return fail(error, std::make_error_code(std::errc::file_exists));
  }
  // Links are copied as links, not as the files they point to.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  if (ec)
    return fail(error, ec);
  return ok(error);
}

// Tries a plain rename first and falls back only for the errors that have another way out. Without
// replace, an existing target is refused.
bool FileManager::move(const std::string& from,
                       const std::string& to,
                       bool replace,
                       std::error_code* error) {
  struct stat st;
  if (::lstat(from.c_str(), &st) != 0)
    return failErrno(error, errno);
  if (!replace && ::lstat(to.c_str(), &st) == 0)
    return failErrno(error, EEXIST);
  if (::rename(from.c_str(), to.c_str()) == 0)
    return ok(error);
  int e = errno;
  if (e == EISDIR || e == ENOTEMPTY || e == EEXIST) {
    // Replacing a folder, or a file with a folder: clear the target first.
    std::error_code ec;
    if (replace) {
      fs::remove_all(to, ec);
      if (!ec && ::rename(from.c_str(), to.c_str()) == 0)
        return ok(error);
    }
    // Reports the first rename's error, also when the second attempt failed.
    return failErrno(error, e);
  }
  if (e != EXDEV)
    return failErrno(error, e);
  // Another file system: copy next to the target, swap it in, drop the source.
  std::string staging = to + ".moving-" + std::to_string(::getpid());
  std::error_code ec;
  fs::remove_all(staging, ec);
  // The staging copy lies beside the target, so the rename below stays within one file system.
  if (!copy(from, staging, &ec))
    return fail(error, ec);
  if (replace)
    fs::remove_all(to, ec);
  if (::rename(staging.c_str(), to.c_str()) != 0) {
    int re = errno;
    fs::remove_all(staging, ec);
    return failErrno(error, re);
  }
  // The source goes last, so any failure before this point leaves it whole.
  fs::remove_all(from, ec);
  return ok(error);
}

std::optional<std::vector<std::string>> FileManager::contentsOfDirectory(const std::string& path,
                                                                         std::error_code* error) {
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) {
    fail(error, ec);
    return std::nullopt;
  }
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec)
      break;
    names.push_back(it->path().filename().string());
  }
  // A failed increment turns the iterator into the end iterator and ends the loop, so the error
  // has to be checked again here.
  if (ec) {
    fail(error, ec);
    return std::nullopt;
  }
  // Directory order is unspecified; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  ok(error);
  return names;
}

std::optional<std::vector<std::string>> FileManager::subpathsOfDirectory(const std::string& path,
                                                                         std::error_code* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(path, ec);
  if (ec) {
    fail(error, ec);
    return std::nullopt;
  }
  std::vector<std::string> out;
  const fs::path base(path);
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec)
      break;
    // Paths are given relative to the starting folder: an entry b inside its subfolder a is listed
    // as "a/b".
    out.push_back(it->path().lexically_relative(base).string());
  }
  if (ec) {
    fail(error, ec);
    return std::nullopt;
  }
  std::sort(out.begin(), out.end());
  ok(error);
  return out;
}

std::optional<FileAttributes> FileManager::attributes(const std::string& path,
                                                      std::error_code* error) {
  struct stat st;
  // Describes a symbolic link itself, not its target.
  if (::lstat(path.c_str(), &st) != 0) {
    failErrno(error, errno);
    return std::nullopt;
  }
  FileAttributes a;
  a.size = static_cast<uint64_t>(st.st_size);
  a.modificationDate =
      static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
  if (S_ISREG(st.st_mode)) {
    a.type = FileType::Regular;
  } else if (S_ISDIR(st.st_mode)) {
    a.type = FileType::Directory;
  } else if (S_ISLNK(st.st_mode)) {
    a.type = FileType::SymbolicLink;
  } else {
    a.type = FileType::Other;
  }
  // Keeps the permission, set-id and sticky bits and drops the file type bits.
  a.permissions = st.st_mode & 07777;
  ok(error);
  return a;
}

bool FileManager::setModificationDate(const std::string& path,
                                      double secondsSince1970,
                                      std::error_code* error) {
  if (!std::isfinite(secondsSince1970))
    return failErrno(error, EINVAL);
  // Rounding down keeps the nanoseconds non-negative, as the system call requires: -1.25 becomes
  // -2 seconds and 750000000 ns.
  double whole = std::floor(secondsSince1970);
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // leave the access time alone
  times[1].tv_sec = static_cast<time_t>(whole);
  times[1].tv_nsec = static_cast<long>((secondsSince1970 - whole) * 1e9);
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    return failErrno(error, errno);
  return ok(error);
}

bool FileManager::setExtendedAttribute(const std::string& path,
                                       const std::string& name,
                                       const Data& value,
                                       std::error_code* error) {
  if (name.empty())
    return failErrno(error, EINVAL);
  // Flags of 0 create the attribute or replace an existing one.
  if (::setxattr(path.c_str(), userAttributeName(name).c_str(), value.data(), value.size(), 0) != 0)
    return failErrno(error, errno);
  return ok(error);
}

std::optional<Data> FileManager::extendedAttribute(const std::string& path,
                                                   const std::string& name,
                                                   std::error_code* error) {
  if (name.empty()) {
    failErrno(error, EINVAL);
    return std::nullopt;
  }
  const std::string full = userAttributeName(name);
  // Asks for the size, then reads; when the value outgrew the buffer in between, both steps are
  // repeated.
  for (;;) {
    ssize_t size = ::getxattr(path.c_str(), full.c_str(), nullptr, 0);
    if (size < 0) {
      failErrno(error, errno);
      return std::nullopt;
    }
    Data value(static_cast<size_t>(size), '\0');
    ssize_t got = ::getxattr(path.c_str(), full.c_str(), value.data(), value.size());
    if (got >= 0) {
      // The value may also have shrunk since its size was read.
      value.resize(static_cast<size_t>(got));
      ok(error);
      return value;
    }
    if (errno != ERANGE) {  // ERANGE: it grew between the two reads
      failErrno(error, errno);
      return std::nullopt;
    }
  }
}

// Readers see either the old content or the new, never a mixture, because the data is complete
// before the rename gives it its final name.
bool FileManager::writeAtomically(const std::string& path,
                                  const Data& data,
                                  mode_t mode,
                                  std::error_code* error) {
  if (path.empty() || path.back() == '/')
    return failErrno(error, EISDIR);
  std::string dir = parentOf(path);
  size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The temporary file must share the target's folder for the rename to work. For "/docs/a.txt" it
  // starts as "/docs/.a.txt.tmp-XXXXXX", and mkstemp fills in the X's in place, so tmpl then holds
  // the real name.
  std::string tmpl = dir + "/." + base + ".tmp-XXXXXX";
  int fd = ::mkstemp(tmpl.data());
  if (fd < 0)
    return failErrno(error, errno);
  // The error code arrives as an argument, so close and unlink cannot disturb it.
  auto abandon = [&](int e) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    return failErrno(error, e);
  };
  // mkstemp creates the file for its owner only; fchmod sets the exact mode, unaffected by the
  // umask.
  if (::fchmod(fd, mode) != 0)
    return abandon(errno);
  if (!writeAll(fd, data.data(), data.size()))
    return abandon(errno);
  // Without this, a crash after the rename could leave the final name on data that never reached
  // the disk.
  if (::fsync(fd) != 0)
    return abandon(errno);
  // From here on abandon must not be used, since it would close the descriptor a second time.
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return failErrno(error, e);
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    return failErrno(error, e);
  }
  // Make the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure here does not change the result: the new file is already in place.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok(error);
}

std::optional<Data> FileManager::read(const std::string& path, std::error_code* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    failErrno(error, errno);
    return std::nullopt;
  }
  struct stat st;
  // Opening a folder for reading succeeds, so it has to be turned away here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    failErrno(error, EISDIR);
    return std::nullopt;
  }
  Data out;
  if (st.st_size > 0)
    out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  // Reads until the end of the file instead of trusting the reported size, which may change
  // meanwhile.
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      int e = errno;
      ::close(fd);
      failErrno(error, e);
      return std::nullopt;
    }
    if (n == 0)
      break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  ok(error);
  return out;
}

// Trailing slashes are ignored, so "/a/b.tar.gz/" gives "gz".
std::string pathExtension(const std::string& path) {
  const size_t end = path.find_last_not_of('/');
  if (end == std::string::npos)
    return "";
  const size_t slash = path.rfind('/', end);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.', end);
  // The dot must come after the first character of the last component: ".profile" has no
  // extension, and neither has "c" in "a.b/c".
  if (dot == std::string::npos || dot <= start)
    return "";
  return path.substr(dot + 1, end - dot);
}

// Joins a name to a folder only if it is a single component directly below it; other names are
// refused, not repaired.
std::optional<std::string> confinedPath(const std::string& folder, const std::string& name) {
  if (name.empty() || name == "." || name == "..")
    return std::nullopt;
  // The explicit length of 3 is needed, or the string would end at the NUL and leave it out of the
  // set.
  if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return std::nullopt;
  if (folder.empty())
    return name;
  if (folder.back() == '/')
    return folder + name;
  return folder + "/" + name;
}

// Gives each name its own single path component, one that confinedPath accepts. Escaping the
// percent sign itself keeps results distinct: "a/b" becomes "a%2Fb", while "a%2Fb" becomes
// "a%252Fb".
std::string escapedPathComponent(const std::string& name) {
  // A lone percent sign cannot come from any other name, since an escaped one is always followed
  // by two digits.
  if (name.empty())
    return "%";
  if (name == ".")
    return "%2E";
  if (name == "..")
    return "%2E%2E";
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '/':
        out += "%2F";
        break;
      case '\\':
        out += "%5C";
        break;
      case '\0':
        out += "%00";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace ns
