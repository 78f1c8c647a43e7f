/*
 * Derives display and storage text from plain strings: a time stamp in Shanghai time, an MD5
 * digest, and a local path named by a URL's digest, so the same URL and folder lead to the same
 * path.
 */
#include "app/StringCategory.h"

#include <cstdio>
#include <cstring>

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Crypto.h"
#include "platform/foundation/DateFormatter.h"
#include "platform/foundation/FileManager.h"
#include "platform/foundation/Locale.h"
#include "platform/foundation/TimeZone.h"
#include "platform/foundation/Value.h"

namespace app::str {

std::string formatTimeStame(const std::string& text, const std::optional<std::string>& format) {
  // The text "0" stands for 08:00 on 1 January 1970 in Shanghai; GMT is used if that zone cannot
  // be found.
  const double seconds = ns::textDoubleValue(text);
  const ns::TimeZone zone = ns::TimeZone::named("Asia/Shanghai").value_or(ns::TimeZone::gmt());
  ns::DateFormatter formatter(format.value_or("yyyy-MM-dd HH:mm"), zone, ns::Locale::current());
  return formatter.stringFromDate(seconds);
}

std::string md5(const std::string& text) {
  // Going through c_str and strlen cuts the text at its first zero byte, so "a", zero, "b" hashes
  // like "a".
  return ns::crypto::hexLower(
      ns::crypto::md5(std::string(text.c_str(), std::strlen(text.c_str()))));
}

std::string getLocalMd5PathFromDocument(const std::string& url, const std::string& folder) {
  if (url.empty() || folder.empty())
    return "";
  const std::string dicPath = ns::AppHome::documents() + "/" + folder;
  if (!ns::FileManager::createDirectory(dicPath, true)) {
    std::fprintf(stderr, "Failed to create dicPath directory at %s\n", dicPath.c_str());
    return "";
  }
  std::string name = md5(url);
  if (folder == "audio")
    name += ".mp3";
  return dicPath + "/" + name;
}

}  // namespace app::str
