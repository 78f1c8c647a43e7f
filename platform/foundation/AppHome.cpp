/*
 * Works out where the app keeps its files and makes the folders on demand. Nothing is cached: a
 * path is resolved anew at each call, from an override in the shared HomeState, then from the
 * environment, then from a default. The folder getters go through ensureDir(), which creates what
 * is missing before the path is returned, while rootPath() and keychainPath() leave the disk
 * alone.
 */
#include "platform/foundation/AppHome.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace ns {
namespace {

struct HomeState {
  std::mutex mu;
  std::optional<std::string> root;
  std::optional<std::string> keychain;
};

std::atomic<uint64_t> gRootGeneration{0};

HomeState& state() {
  static HomeState& s = *new HomeState();  // process-wide: never destroyed
  return s;
}

// A lone "/" stays. keychainPath() appends to the root, so a slash left at the end would put the
// keychain inside the home.
std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/')
    p.pop_back();
  return p;
}

std::string userHome() {
  if (const char* h = std::getenv("HOME"); h && *h)
    return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir)
    return pw->pw_dir;
  return "/tmp";
}

std::string configuredRoot() {
  HomeState& s = state();
  {
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.root)
      return *s.root;
  }
  if (const char* e = std::getenv("ORVANTA_HOME"); e && *e)
    return stripTrailingSlashes(e);
  return userHome() + "/.local/share/orvanta-parent";
}

// mkdir -p with 0700 for every folder we create; existing folders keep their mode.
void ensureDir(const std::string& path) {
  std::string cur;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // Searching from pos + 1 steps over a leading slash: "/a/b" makes "/a", then "/a/b" once no
    // slash is left.
    size_t next = path.find('/', pos + 1);
    cur = path.substr(0, next);
    pos = next;
    if (cur.empty())
      continue;
    if (::mkdir(cur.c_str(), 0700) != 0 && errno != EEXIST)
      return;
  }
}

std::string folder(const char* sub) {
  std::string p = configuredRoot() + "/" + sub;
  ensureDir(p);
  return p;
}

}  // namespace

std::string AppHome::rootPath() {
  return configuredRoot();
}

std::string AppHome::root() {
  std::string r = configuredRoot();
  ensureDir(r);
  return r;
}

std::string AppHome::documents() {
  return folder("Documents");
}
std::string AppHome::library() {
  return folder("Library");
}
std::string AppHome::caches() {
  return folder("Library/Caches");
}
std::string AppHome::preferences() {
  return folder("Library/Preferences");
}
std::string AppHome::tmp() {
  return folder("tmp");
}

std::string AppHome::keychainPath() {
  {
    // The lock must end with this block, because configuredRoot() below takes the same
    // non-recursive mutex.
    HomeState& s = state();
    std::lock_guard<std::mutex> lk(s.mu);
    if (s.keychain)
      return *s.keychain;
  }
  if (const char* e = std::getenv("ORVANTA_KEYCHAIN"); e && *e)
    return e;
  return configuredRoot() + ".keychain";
}

void AppHome::setRoot(const std::string& root) {
  HomeState& s = state();
  std::lock_guard<std::mutex> lk(s.mu);
  if (root.empty()) {
    s.root.reset();
  } else {
    s.root = stripTrailingSlashes(root);
  }
  // Raised after the new root is stored and with the lock still held, so whoever sees the new
  // number and then asks for a path gets the new root.
  ++gRootGeneration;
}

uint64_t AppHome::rootGeneration() {
  return gRootGeneration.load();
}

void AppHome::setKeychainPath(const std::string& path) {
  HomeState& s = state();
  std::lock_guard<std::mutex> lk(s.mu);
  if (path.empty()) {
    s.keychain.reset();
  } else {
    s.keychain = path;
  }
}

}  // namespace ns
