/*
 * Helpers for text checks, for decrypting older base64 text, and for the client's file paths.
 * Decryption runs from base64 through AES to a UTF-8 check, and a failure at any step gives an
 * empty string. Cache paths build on the work folder of the client's options, or the default
 * folder when there are none. The fallback decryption key is shared by the process and guarded by
 * gKeyMu.
 */
#include "im/client/QXStringUtil.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "im/client/QXClient.h"
#include "im/client/QXDataUtil.h"
#include "platform/dispatch/Clock.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Utf16.h"
#include "platform/foundation/WhiteSpace.h"

namespace {

std::mutex gKeyMu;
// Unset means the default key applies; setting nullopt returns to it.
std::optional<ns::Data> gLegacyKey;

// Makes `path` as a new empty 0600 file; false when it exists already (or
// cannot be made, with `taken` false).
bool createExclusively(const std::string& path, bool* taken) {
  // O_EXCL makes the check and the creation one step, so two threads or processes cannot both
  // claim the same name.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    *taken = errno == EEXIST;
    return false;
  }
  ::close(fd);
  return true;
}

// The home folder + the part of `path` from the last `marker` on, when
// `marker` is in it.
std::optional<std::string> rerooted(const std::string& path, const char* marker) {
  auto at = path.rfind(marker);
  if (at == std::string::npos)
    return std::nullopt;
  return ns::AppHome::root() + path.substr(at);
}

}  // namespace

std::string QXStringUtil::toStdString(const ns::Value& text) {
  return text.string();
}

// Invalid UTF-8 becomes "", the same as empty input; validText() is the variant that tells them
// apart.
std::string QXStringUtil::stdToNSString(const std::string& text) {
  return ns::isValidUtf8(text) ? text : std::string();
}

std::optional<std::string> QXStringUtil::validText(std::string text) {
  if (!ns::isValidUtf8(text)) return std::nullopt;
  return text;
}

std::string QXStringUtil::charToStdString(const char* text) {
  return text ? std::string(text) : std::string();
}

std::string QXStringUtil::trimWhiteSpace(const std::string& text) {
  return ns::trimWhiteSpace(text);
}

// Exactly one '#' is required, wherever it stands: "org#app" passes, "app" and "a#b#c" do not.
bool QXStringUtil::isAppkey(const std::string& text) {
  auto hash = text.find('#');
  return hash != std::string::npos && text.find('#', hash + 1) == std::string::npos;
}

std::optional<ns::Data> QXStringUtil::base64DecodedData(const std::string& text) {
  return QXDataUtil::dataWithBase64EncodedString(text);
}

std::string QXStringUtil::aes256Base64Decrypt(const std::string& text, const ns::Data& key) {
  auto cipher = QXDataUtil::dataWithBase64EncodedString(text);
  if (!cipher)
    return "";
  auto plain = QXDataUtil::aes256Decrypt(*cipher, key);
  if (!plain)
    return "";
  // Zero bytes at the end count as padding and are cut, so text that really ended in them loses
  // them. All zeros or no bytes at all give npos, hence size 0.
  auto end = plain->find_last_not_of('\0');
  plain->resize(end == std::string::npos ? 0 : end + 1);
  return stdToNSString(*plain);
}

std::string QXStringUtil::aes256Base64Decrypt(const std::string& text) {
  if (text.empty())
    return text;
  return aes256Base64Decrypt(text, legacyDecryptionKey());
}

ns::Data QXStringUtil::legacyDecryptionKey() {
  std::lock_guard lk(gKeyMu);
  return gLegacyKey.value_or(kQXDefaultLegacyDecryptionKey);
}

void QXStringUtil::setLegacyDecryptionKey(std::optional<ns::Data> key) {
  std::lock_guard lk(gKeyMu);
  gLegacyKey = std::move(key);
}

std::string QXStringUtil::workPath() {
  auto options = QXClient::sharedClient().options();
  return options ? options->workPath() : QXOptions::defaultWorkPath();
}

std::string QXStringUtil::dataBufferPath() {
  std::string path = workPath() + "/" + kQXDataBufferFolderName;
  ns::FileManager::createDirectory(path, true);
  return path;
}

// The file already exists, empty, when its path is returned, which reserves the name. Two
// thumbnails with ".jpg" at millisecond 1700000000000 become "thumb_1700000000000.jpg" and
// "thumb_1700000000000_1.jpg". The extension must bring its own dot.
std::string QXStringUtil::cacheFilePath(bool thumbnail, const std::string& extension) {
  // The extension comes from a file's display name: one that could leave the
  // folder is dropped.
  const std::string suffix = extension.find_first_of(std::string("/\\\0", 3)) == std::string::npos
                                 ? extension
                                 : std::string();
  const std::string stem = dataBufferPath() + "/" + (thumbnail ? "thumb_" : "") +
                           std::to_string(dispatch::Clock::wallMillis());
  for (uint64_t counter = 0;; ++counter) {
    std::string path = stem + (counter ? "_" + std::to_string(counter) : "") + suffix;
    bool taken = false;
    if (createExclusively(path, &taken))
      return path;
    // Any failure other than a taken name, such as a full disk, would repeat for each counter
    // value, so the loop ends here.
    if (!taken)
      return "";
  }
}

// The app's home folder can change between installs, which leaves saved absolute paths stale.
// "/old/Documents/a/b.jpg" becomes the current home plus "/Documents/a/b.jpg"; paths inside the
// current work folder, or with neither marker, come back unchanged. The file's existence is not
// checked.
std::string QXStringUtil::resetLocalPath(const std::string& path) {
  if (path.empty() || path.find(workPath()) != std::string::npos)
    return path;
  if (auto moved = rerooted(path, "/Documents/"))
    return *moved;
  if (auto moved = rerooted(path, "/Library/"))
    return *moved;
  return path;
}
