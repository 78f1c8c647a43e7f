#pragma once
// Text helpers of the client: conversions between interface and core texts,
// trimming, the app-key test, the attachment cache folder and its file
// names, re-rooting stored file paths, and deciphering texts stored by the
// previous version of the client.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Data.h"
#include "platform/foundation/Value.h"

// The cache folder's name under the work folder.
inline constexpr const char* kQXDataBufferFolderName = "chatbuffer";
// The default key for texts of the previous version (a setting).
inline constexpr const char* kQXDefaultLegacyDecryptionKey = "QuartzPelicanMeadowBristleFoxGlo";

class QXStringUtil {
 public:
  // The core text of a value: a text gives itself; nil, NSNull and other
  // kinds give "".
  static std::string toStdString(const ns::Value& text);
  // A core text as an interface text: "" when it is not valid UTF-8.
  static std::string stdToNSString(const std::string& text);
  // "" for a null pointer.
  static std::string charToStdString(const char* text);
  // A core text as an interface text that may be missing: none when it is
  // not valid UTF-8.
  static std::optional<std::string> validText(std::string text);
  // A text of a core object as the app reads it: none without the object,
  // none for a text that is not valid UTF-8.
  template <class Core>
  static std::optional<std::string> coreText(const std::shared_ptr<Core>& impl,
                                             std::string (Core::*read)() const) {
    if (!impl) return std::nullopt;
    return validText(((*impl).*read)());
  }
  // White space and line breaks removed at both ends.
  static std::string trimWhiteSpace(const std::string& text);
  // True when the text is not empty and splits at "#" into exactly two parts
  // ("#" alone is two empty parts).
  static bool isAppkey(const std::string& text);

  static std::optional<ns::Data> base64DecodedData(const std::string& text);
  // Base64 text deciphered with AES-256-ECB, trailing zero bytes dropped and
  // read as UTF-8; "" when any step fails.
  static std::string aes256Base64Decrypt(const std::string& text, const ns::Data& key);
  // The same with the legacy key; an empty text is returned as it is.
  static std::string aes256Base64Decrypt(const std::string& text);

  // The key that deciphers texts stored by the previous version: only ever
  // used to read them, never to encipher anything. Default
  // kQXDefaultLegacyDecryptionKey; nullopt sets it back.
  static ns::Data legacyDecryptionKey();
  static void setLegacyDecryptionKey(std::optional<ns::Data> key);

  // The client's work folder: the options' work path, or the default one
  // before the client has options.
  static std::string workPath();
  // The work folder + "/chatbuffer", made (0700, with its parents) when
  // missing; a failure to make it is ignored.
  static std::string dataBufferPath();
  // A new, empty file (0600) in the cache folder, made exclusively so no two
  // calls ever share one: named by the current time in milliseconds
  // ("thumb_" before it for thumbnails), with "_1", "_2"... added when that
  // name is taken, and `extension` (".jpg") last when given. "" when no file
  // could be made.
  static std::string cacheFilePath(bool thumbnail, const std::string& extension = {});
  // A stored absolute path moved under the current home folder when it was
  // written under another one: unchanged when empty or inside the work
  // folder; else everything before the last "/Documents/" (or, failing
  // that, the last "/Library/") becomes the home folder.
  static std::string resetLocalPath(const std::string& path);
};
