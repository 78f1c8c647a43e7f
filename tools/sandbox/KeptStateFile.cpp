#include "tools/sandbox/KeptStateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/foundation/FileManager.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

namespace {

// The folder of `path` ("." for a bare name).
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string errnoText(int e) { return std::strerror(e); }

}  // namespace

std::string KeptStateFile::replaceable() const {
  // A probe made in the folder as save() makes its new file, renamed once
  // as save() renames it, then removed.
  std::string name = path_;
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos)
    name = name.substr(slash + 1);
  std::string probe = folderOf(path_) + "/." + name + ".probe-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd < 0)
    return errnoText(errno);
  ::close(fd);
  const std::string renamed = probe + "-renamed";
  if (::rename(probe.c_str(), renamed.c_str()) != 0) {
    const int e = errno;
    ::unlink(probe.c_str());
    return errnoText(e);
  }
  ::unlink(renamed.c_str());
  // The kept file itself, opened for writing as it is (no truncation, no
  // creation): refused for a file the system keeps as it is.
  const int kept = ::open(path_.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (kept < 0)
    return errno == ENOENT ? std::string() : errnoText(errno);
  ::close(kept);
  return {};
}

std::optional<KeptStateFile::Seen> KeptStateFile::seen(std::string text) const {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0)
    return std::nullopt;
  Seen out;
  out.text = std::move(text);
  out.inode = st.st_ino;
  out.size = static_cast<unsigned long long>(st.st_size);
  out.changedSec = st.st_ctim.tv_sec;
  out.changedNsec = st.st_ctim.tv_nsec;
  return out;
}

KeptStateFile::KeptStateFile(std::string what, std::string path)
    : what_(std::move(what)), path_(std::move(path)) {}

std::string KeptStateFile::failure(const std::string& why) const {
  return what_ + " " + path_ + " " + why;
}

bool KeptStateFile::load(rapidjson::Document& doc, std::string* error) {
  namespace fs = std::filesystem;
  doc.SetNull();
  last_.reset();
  if (path_.empty())
    return true;
  auto fail = [&](const std::string& why) {
    if (error)
      *error = failure(why);
    return false;
  };
  std::error_code ec;
  if (fs::is_directory(path_, ec))
    return fail("cannot be written: it is a folder");
  // save() makes a file in the folder and renames it over the kept one: the
  // folder must take a new file and a rename, and the kept file must be
  // one that can be replaced (not immutable or append-only).
  if (const std::string why = replaceable(); !why.empty())
    return fail("cannot be written: " + why);
  if (!fs::exists(path_, ec))
    return true;
  std::string why;
  if (!json::parseFile(path_, doc, &why)) {
    doc.SetNull();
    return fail("cannot be read: " + why);
  }
  if (!doc.IsObject()) {
    doc.SetNull();
    return fail("is not a JSON object");
  }
  // What save() would write of it: a save of the same state then finds the
  // file as it is and leaves it.
  last_ = seen(json::write(doc) + "\n");
  return true;
}

bool KeptStateFile::save(const rapidjson::Value& doc, std::string* error) {
  if (path_.empty())
    return true;
  std::string text = json::write(doc) + "\n";
  // Unchanged, and the file still the one that holds it: nothing to write.
  if (last_ && last_->text == text && seen(text) == last_)
    return true;
  std::error_code ec;
  if (!ns::FileManager::writeAtomically(path_, text, 0600, &ec)) {
    last_.reset();
    if (error)
      *error = failure("cannot be written: " + ec.message());
    return false;
  }
  last_ = seen(std::move(text));
  return true;
}

bool KeptReader::isObject() const {
  if (kept_.IsObject())
    return true;
  if (why_)
    *why_ = "is not a JSON object";
  return false;
}

const rapidjson::Value* KeptReader::member(const char* key) const {
  if (kept_.IsObject()) {
    auto it = kept_.FindMember(key);
    if (it != kept_.MemberEnd())
      return &it->value;
  }
  if (why_)
    *why_ = std::string("has no \"") + key + "\"";
  return nullptr;
}

bool KeptReader::fail(const char* key, const std::string& shape) const {
  if (why_)
    *why_ = std::string("has a \"") + key + "\" that is no " + shape;
  return false;
}

}  // namespace sandbox
