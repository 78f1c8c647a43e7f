#include "app/StartupSettings.h"

#include <mutex>

#include "app/AppConfig.h"

namespace {

std::mutex mu;
std::string webBaseValue = StartupSettings::kDefaultWebBase;
std::string storePage = StartupSettings::kDefaultStorePageUrl;

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string StartupSettings::webBase() {
  std::lock_guard lock(mu);
  return webBaseValue;
}

bool StartupSettings::setWebBase(const std::string& url) {
  std::string normalised;
  if (!AppConfig::acceptableBase(url, &normalised)) return false;
  std::lock_guard lock(mu);
  webBaseValue = normalised;
  return true;
}

std::string StartupSettings::storePageUrl() {
  std::lock_guard lock(mu);
  return storePage;
}

void StartupSettings::setStorePageUrl(const std::string& url) {
  std::lock_guard lock(mu);
  storePage = url;
}

void StartupSettings::reset() {
  std::lock_guard lock(mu);
  webBaseValue = kDefaultWebBase;
  storePage = kDefaultStorePageUrl;
}

bool StartupSettings::isInAppWebLink(const std::string& url) {
  auto colon = url.find(':');
  auto slash = url.find('/');
  bool hasScheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (!hasScheme) return !url.empty() && url.rfind("//", 0) != 0;
  std::string scheme = lower(url.substr(0, colon));
  std::string base = webBase();
  if (lower(url).rfind(lower(base), 0) == 0) return true;
  if (scheme != "https") return false;
  std::string host = AppConfig::hostOf(url);
  std::string domain = AppConfig::kPlatformDomain;
  return host == domain || endsWith(host, "." + domain);
}
