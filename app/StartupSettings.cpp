/*
 * Keeps the app's settings in one table made on first use, with getters and setters reaching its
 * fields through member pointers. Defaults come from constants, and the service keys may be
 * overridden by the environment. Only the web base and the IM server list are checked before they
 * are stored. The link test reads the current web base, so changing that setting also changes
 * which links stay in the app.
 */
#include "app/StartupSettings.h"

#include <cctype>
#include <cstdlib>

#include "app/AppConfig.h"
#include "app/LockedTable.h"
#include "im/session/QXChatConfigs.h"

namespace {

// A variable set to empty text counts as unset and gives the fallback.
std::string fromEnvironment(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : std::string(fallback);
}

// The environment is read when a Values object is built, not on each getter call, so a variable
// changed later has no effect on values already held.
struct Values {
  std::string webBase = StartupSettings::kDefaultWebBase;
  std::string imServerList = quillon::QXChatPrivateConfigs::kDefaultServerListUrl;
  std::string storePage = StartupSettings::kDefaultStorePageUrl;
  std::string servicePhone = StartupSettings::kDefaultServicePhone;
  std::string studentScheme = StartupSettings::kDefaultStudentScheme;
  std::string studentDownload = StartupSettings::kDefaultStudentDownloadUrl;
  std::string weChatSecret =
      fromEnvironment("ORVANTA_WECHAT_APP_SECRET", StartupSettings::kDefaultWeChatAppSecret);
  std::string qqKey = fromEnvironment("ORVANTA_QQ_APP_KEY", StartupSettings::kDefaultQQAppKey);
  std::string imPasswordKey =
      fromEnvironment("ORVANTA_IM_PASSWORD_KEY", StartupSettings::kDefaultIMPasswordKey);
  std::string imPasswordIv =
      fromEnvironment("ORVANTA_IM_PASSWORD_IV", StartupSettings::kDefaultIMPasswordIv);
};

LockedTable<Values>& values() {
  // Leaving the table allocated lets code that runs during static destruction at exit still use
  // it.
  static LockedTable<Values>& v = *new LockedTable<Values>();  // never destroyed
  return v;
}

template <class T>
T read(T Values::*field) {
  return values().get(field);
}

template <class T>
void write(T Values::*field, T value) {
  values().set(field, std::move(value));
}

std::string lower(std::string s) {
  // The cast to unsigned char matters because tolower is undefined for negative values other than
  // EOF, which bytes of non-ASCII text can be.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::string StartupSettings::webBase() {
  return read(&Values::webBase);
}

bool StartupSettings::setWebBase(const std::string& url) {
  std::string normalised;
  if (!AppConfig::acceptableBase(url, &normalised)) return false;
  // The normalised form is stored, so webBase() may differ from the text passed in. The IM server
  // list below is kept exactly as given.
  write(&Values::webBase, normalised);
  return true;
}

std::string StartupSettings::imServerListUrl() {
  return read(&Values::imServerList);
}

bool StartupSettings::setIMServerListUrl(const std::string& url) {
  if (!AppConfig::acceptableBase(url)) return false;
  write(&Values::imServerList, url);
  return true;
}

std::string StartupSettings::storePageUrl() {
  return read(&Values::storePage);
}

void StartupSettings::setStorePageUrl(const std::string& url) {
  write(&Values::storePage, url);
}

std::string StartupSettings::servicePhone() {
  return read(&Values::servicePhone);
}

void StartupSettings::setServicePhone(const std::string& phone) {
  write(&Values::servicePhone, phone);
}

// The default "400 016 0609" becomes "4000160609". Everything but ASCII digits is dropped,
// including a leading plus sign.
std::string StartupSettings::servicePhoneDigits() {
  std::string digits;
  for (char c : servicePhone())
    if (c >= '0' && c <= '9')
      digits += c;
  return digits;
}

std::string StartupSettings::studentAppScheme() {
  return read(&Values::studentScheme);
}

void StartupSettings::setStudentAppScheme(const std::string& scheme) {
  write(&Values::studentScheme, scheme);
}

std::string StartupSettings::studentAppDownloadUrl() {
  return read(&Values::studentDownload);
}

void StartupSettings::setStudentAppDownloadUrl(const std::string& url) {
  write(&Values::studentDownload, url);
}

std::string StartupSettings::weChatAppSecret() {
  return read(&Values::weChatSecret);
}

void StartupSettings::setWeChatAppSecret(const std::string& secret) {
  write(&Values::weChatSecret, secret);
}

std::string StartupSettings::qqAppKey() {
  return read(&Values::qqKey);
}

void StartupSettings::setQQAppKey(const std::string& key) {
  write(&Values::qqKey, key);
}

std::string StartupSettings::imPasswordKey() {
  return read(&Values::imPasswordKey);
}

void StartupSettings::setIMPasswordKey(const std::string& key) {
  write(&Values::imPasswordKey, key);
}

std::string StartupSettings::imPasswordIv() {
  return read(&Values::imPasswordIv);
}

void StartupSettings::setIMPasswordIv(const std::string& iv) {
  write(&Values::imPasswordIv, iv);
}

void StartupSettings::reset() {
  values().reset();
}

bool StartupSettings::isInAppWebLink(const std::string& url) {
  auto colon = url.find(':');
  auto slash = url.find('/');
  // A colon counts as ending a scheme only when it comes before the first slash, so "page/a:b" is
  // relative while "tel:123" has a scheme. Of the links without one, empty text and those starting
  // with "//" are refused, as the latter name a host of their own.
  bool hasScheme = colon != std::string::npos && (slash == std::string::npos || colon < slash);
  if (!hasScheme) return !url.empty() && url.rfind("//", 0) != 0;
  std::string scheme = lower(url.substr(0, colon));
  std::string base = webBase();
  // This test precedes the https check so that links under an http base on a loopback host still
  // open in the app. Case is ignored over the whole prefix, path included.
  if (lower(url).rfind(lower(base), 0) == 0) return true;
  if (scheme != "https") return false;
  std::string host = AppConfig::hostOf(url);
  std::string domain = AppConfig::kPlatformDomain;
  return host == domain || endsWith(host, "." + domain);
}
