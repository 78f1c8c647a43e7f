/*
 * Helpers for numbers, texts, time and files that work from their arguments, the clock and the
 * file system. The one thing that changes between calls is the random generator, which has its own
 * mutex. The directory functions build on each other: makeDirectories() calls makeDirectory() per
 * level, which relies on fileExists() and isDirectory(). File functions report failure as false or
 * 0, without the cause.
 */
#include "im/runtime/QXUtils.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include "platform/dispatch/Clock.h"

namespace quillon {

int randomInt(int n) {
  // One generator seeded once: reseeding from the clock on every call would
  // hand out the same value to every caller within a second.
  static std::mutex mu;
  static std::mt19937 gen{std::random_device{}()};
  int value;
  {
    std::lock_guard<std::mutex> lk(mu);
    // Keeping 31 bits makes the value fit a non-negative int. The remainder takes the sign of the
    // dividend, so a negative n gives no negative result either: 7 % -5 is 2.
    value = static_cast<int>(gen() & 0x7fffffffu);
  }
  if (n == 0) return value;
  return value % n;
}

int64_t currentTimeMillis() { return dispatch::Clock::wallMillis(); }

std::string currentTimeMillisString() { return int64ToString(currentTimeMillis()); }

std::string currentDateTimeString() {
  std::time_t t = static_cast<std::time_t>(dispatch::Clock::wallMillis() / 1000);
  std::tm tm{};
  // The _r form fills the caller's own tm, so concurrent calls do not overwrite each other's
  // result.
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d %d:%d:%d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

int64_t stringToInt64(const std::string& text) {
  // Parsing stops at the first character that is not part of the number ("12ab" gives 12), and
  // values out of range end at the nearest 64-bit limit.
  return static_cast<int64_t>(std::strtoll(text.c_str(), nullptr, 10));
}

std::string int64ToString(int64_t value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(value));
  return buf;
}

std::string intToString(int value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  return buf;
}

std::string toLowerString(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    // Touches ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay
    // intact.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void splitString(const std::string& text, const std::string& delimiters,
                 std::vector<std::string>& out) {
  if (text.empty()) return;
  out.clear();
  if (delimiters.empty()) {
    out.push_back(text);
    return;
  }
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (delimiters.find(text[i]) != std::string::npos) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The tail is added even when empty: "a,,b" split at "," gives "a", "" and "b", and "a," gives
  // "a" and "".
  out.push_back(text.substr(start));
}

std::string trimString(const std::string& text) {
  static const char* kSpace = " \t\n\v\r";
  size_t b = text.find_first_not_of(kSpace);
  if (b == std::string::npos) return std::string();
  size_t e = text.find_last_not_of(kSpace);
  return text.substr(b, e - b + 1);
}

bool isValidUsername(const std::string& text) {
  if (text.empty()) return false;
  for (unsigned char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

bool isValidAppKey(const std::string& appKey) {
  // The search starts at index 1, so "#app" fails for want of an organisation, while "a#" passes.
  return appKey.size() >= 2 && appKey.find('#', 1) != std::string::npos;
}

std::string urlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Unsigned bytes keep c >> 4 within 0 to 15 as an index into kHex; byte 0xC3 becomes "%C3".
  for (unsigned char c : text) {
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (keep) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string fileNameOfPath(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string directoryOfPath(const std::string& path) {
  size_t p = path.find_last_of("/\\");
  // A file directly under the root, such as "/a", gives an empty text, just like a path without a
  // separator.
  if (p == std::string::npos || p == 0) return std::string();
  return path.substr(0, p);
}

std::string userNameFromJid(const std::string& text, const std::string& prefix) {
  if (text.empty()) return std::string();
  size_t start;
  if (prefix.empty()) {
    start = 1;
  } else {
    size_t p = text.find(prefix);
    // Skips the prefix and one separator character: in "org#app_bob@d/r" with prefix "org#app" the
    // start is 0 + 7 + 1 = 8, and the name runs to the '@' at 11, giving "bob". When the prefix is
    // not found, the name starts at 0.
    start = p == std::string::npos ? 0 : p + prefix.size() + 1;
  }
  if (start >= text.size()) return std::string();
  size_t at = text.find('@', start);
  return text.substr(start, at == std::string::npos ? std::string::npos : at - start);
}

bool fileExists(const std::string& path) {
  struct stat st;
  // lstat looks at the link itself, so a dangling symbolic link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

uint64_t fileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<uint64_t>(st.st_size);
}

bool makeDirectory(const std::string& path) {
  // isDirectory() follows links, so a link to a directory is accepted, while a file at this path
  // gives false.
  if (fileExists(path)) return isDirectory(path);
  return ::mkdir(path.c_str(), 0700) == 0;
}

bool makeDirectories(const std::string& path) {
  // Starting at 1 skips a leading slash: "/a/b/c" makes "/a", then "/a/b". Failures here are
  // ignored because the final call decides the result.
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1))
    makeDirectory(path.substr(0, slash));
  return makeDirectory(path);
}

bool renameFile(const std::string& from, const std::string& to) {
  if (!fileExists(from)) return false;
  // POSIX rename replaces an existing target file.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool removePath(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
  DIR* d = ::opendir(path.c_str());
  if (!d) return false;
  bool ok = true;
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    // Following these two entries would recurse into this same directory and its parent.
    if (name == "." || name == "..") continue;
    if (!removePath(path + "/" + name)) {
      ok = false;
      // Leaves the loop rather than the function so that the directory handle is still closed;
      // entries already deleted stay deleted.
      break;
    }
  }
  ::closedir(d);
  return ok && ::rmdir(path.c_str()) == 0;
}

}  // namespace quillon
