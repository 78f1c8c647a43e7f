/*
 * Holds the server addresses and the signing salt for the whole process behind one mutex. The
 * first access fills them from the built-in defaults, then lets environment variables replace them
 * where the value passes the checks. Setters change them after that, and reset() repeats the load.
 * An address from the environment or a setter has to pass acceptableBase(), which also adds the
 * final slash that apiUrl() relies on when it joins the parts. Getters hand out copies made under
 * the lock, so no caller holds a reference into the shared state.
 */
#include "app/AppConfig.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

namespace {

struct Settings {
  // Guards all the fields below, including loaded.
  std::mutex mu;
  bool loaded = false;
  std::string apiBase;
  std::string logRoot;
  std::string registrationBase;
  std::string registrationWebBase;
  std::string salt;
};

Settings& settings() {
  static Settings& s = *new Settings();  // process-wide: never destroyed
  return s;
}

std::string lower(std::string s) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // plain char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool isLoopback(const std::string& host) {
  // hostOf() has already removed IPv6 brackets and lowered the case, so exact comparison is
  // enough.
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// Defaults, then the environment where it names an acceptable value.
void loadLocked(Settings& s) {
  s.apiBase = AppConfig::kDefaultApiBase;
  s.logRoot = AppConfig::kDefaultLogServerRoot;
  s.registrationBase = AppConfig::kDefaultRegistrationBase;
  s.registrationWebBase = AppConfig::kDefaultRegistrationWebBase;
  s.salt = AppConfig::kDefaultSigningSalt;
  // Shared by all the checks below; this is fine because acceptableBase() writes it only when it
  // returns true, just before it is copied out.
  std::string normalised;
  for (auto [name, field] :
       {std::pair{"ORVANTA_REGISTER_BASE", &Settings::registrationBase},
        std::pair{"ORVANTA_REGISTER_WEB_BASE", &Settings::registrationWebBase}}) {
    if (const char* v = std::getenv(name); v && AppConfig::acceptableBase(v, &normalised))
      s.*field = normalised;
  }
  if (const char* v = std::getenv("ORVANTA_API_BASE");
      v && AppConfig::acceptableBase(v, &normalised))
    s.apiBase = normalised;
  if (const char* v = std::getenv("ORVANTA_LOG_BASE");
      v && AppConfig::acceptableBase(v, &normalised))
    s.logRoot = normalised;
  // An empty variable counts as unset, so the default salt stays.
  if (const char* v = std::getenv("ORVANTA_SIGNING_SALT"); v && *v)
    s.salt = v;
  s.loaded = true;
}

// Runs f with the lock held and the settings loaded. Loading comes first even for a setter,
// otherwise a later first read would overwrite the value just set. The mutex is not recursive, so
// f must not call another AppConfig getter or setter.
template <class F>
auto withSettings(F f) {
  auto& s = settings();
  std::lock_guard lock(s.mu);
  if (!s.loaded)
    loadLocked(s);
  return f(s);
}

bool domainMatches(const std::string& domain, const std::string& host) {
  if (domain.empty() || host.empty())
    return false;
  auto endsWith = [](const std::string& text, const std::string& tail) {
    // The tail must be strictly shorter, which keeps the index of the preceding character valid,
    // and that character must be a dot: "api.orvanta.com" ends with "orvanta.com", but
    // "myorvanta.com" does not.
    return text.size() > tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0 &&
           text[text.size() - tail.size() - 1] == '.';
  };
  return domain == host || endsWith(domain, host) || endsWith(host, domain);
}

}  // namespace

std::string AppConfig::hostOf(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos)
    return {};
  std::string rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string::npos)
    rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') {
    // A bracketed IPv6 address contains colons, so it ends at "]" instead of the first ":";
    // without a closing bracket there is no host.
    auto close = rest.find(']');
    return close == std::string::npos ? std::string() : lower(rest.substr(1, close - 1));
  }
  return lower(rest.substr(0, rest.find(':')));
}

bool AppConfig::acceptableBase(const std::string& url, std::string* normalised) {
  const std::string l = lower(url);
  const bool https = l.rfind("https://", 0) == 0;
  const bool http = l.rfind("http://", 0) == 0;
  if (!https && !http)
    return false;
  if (url.find_first_of("?# \t\r\n") != std::string::npos)
    return false;
  const std::string host = hostOf(url);
  if (host.empty() || (http && !isLoopback(host)))
    return false;
  // The host check above rules out an empty url, so back() is valid here.
  if (normalised)
    *normalised = url.back() == '/' ? url : url + "/";
  return true;
}

std::string AppConfig::apiBase() {
  return withSettings([](Settings& s) { return s.apiBase; });
}

std::string AppConfig::apiUrl(const std::string& path, int version) {
  return apiBase() + "v" + std::to_string(version) + "/" + path;
}

std::string AppConfig::logServerRoot() {
  return withSettings([](Settings& s) { return s.logRoot; });
}

std::string AppConfig::registrationBase() {
  return withSettings([](Settings& s) { return s.registrationBase; });
}

std::string AppConfig::registrationWebBase() {
  return withSettings([](Settings& s) { return s.registrationWebBase; });
}

bool AppConfig::setRegistrationBases(const std::string& api, const std::string& web) {
  std::string apiBase, webBase;
  // Both addresses are checked before either is stored, and both are stored under one lock, so
  // readers never see one replaced without the other.
  if (!acceptableBase(api, &apiBase) || !acceptableBase(web, &webBase))
    return false;
  return withSettings([&](Settings& s) {
    s.registrationBase = apiBase;
    s.registrationWebBase = webBase;
    return true;
  });
}

std::string AppConfig::signingSalt() {
  return withSettings([](Settings& s) { return s.salt; });
}

bool AppConfig::setApiBase(const std::string& url) {
  std::string normalised;
  if (!acceptableBase(url, &normalised))
    return false;
  return withSettings([&](Settings& s) {
    s.apiBase = normalised;
    return true;
  });
}

bool AppConfig::setLogServerRoot(const std::string& url) {
  std::string normalised;
  if (!acceptableBase(url, &normalised))
    return false;
  return withSettings([&](Settings& s) {
    s.logRoot = normalised;
    return true;
  });
}

bool AppConfig::setSigningSalt(const std::string& salt) {
  if (salt.empty())
    return false;
  return withSettings([&](Settings& s) {
    s.salt = salt;
    return true;
  });
}

void AppConfig::reset() {
  auto& s = settings();
  std::lock_guard lock(s.mu);
  loadLocked(s);
}

bool AppConfig::isPlatformCookieDomain(const std::string& cookieDomain) {
  std::string domain = lower(cookieDomain);
  // Cookie domains may carry a leading dot, which hostOf() results do not have.
  if (!domain.empty() && domain[0] == '.')
    domain.erase(0, 1);
  const std::string hosts[] = {hostOf(apiBase()), hostOf(logServerRoot()), kPlatformDomain};
  return std::any_of(std::begin(hosts), std::end(hosts),
                     [&](const std::string& host) { return domainMatches(domain, host); });
}
