#include "tools/sandbox/KeptStateFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <utility>

#include "platform/foundation/FileManager.h"
#include "tools/sandbox/Json.h"

namespace sandbox {

KeptStateFile::KeptStateFile(std::string what, std::string path)
    : what_(std::move(what)), path_(std::move(path)) {}

std::string KeptStateFile::failure(const std::string& why) const {
  return what_ + " " + path_ + " " + why;
}

bool KeptStateFile::load(rapidjson::Document& doc, std::string* error) const {
  namespace fs = std::filesystem;
  doc.SetNull();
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
  {
    const std::string probe = path_ + ".new";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      return fail(std::string("cannot be written: ") + std::strerror(errno));
    ::close(fd);
    fs::remove(probe, ec);
  }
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
  return true;
}

bool KeptStateFile::save(const rapidjson::Value& doc, std::string* error) const {
  if (path_.empty())
    return true;
  std::error_code ec;
  if (!ns::FileManager::writeAtomically(path_, json::write(doc) + "\n", 0600, &ec)) {
    if (error)
      *error = failure("cannot be written: " + ec.message());
    return false;
  }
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
