#pragma once
// Where the app's platform servers are and how requests to them are signed.
// Every value is a setting: its default is the production value; the
// environment ($ORVANTA_API_BASE, $ORVANTA_LOG_BASE, $ORVANTA_REGISTER_BASE,
// $ORVANTA_REGISTER_WEB_BASE, $ORVANTA_SIGNING_SALT) or the setters (the
// runner, tests) replace it. The salt is a secret: it is
// never logged nor put into any error text.
//
// Base URLs end in "/". They must be https; plain http is accepted only for a
// loopback host (127.0.0.1, ::1, localhost), which is where the sandbox runs.

#include <string>

class AppConfig {
 public:
  static constexpr const char* kDefaultApiBase = "https://api.orvanta.com/";
  static constexpr const char* kDefaultLogServerRoot = "https://log.orvanta.com/";
  // Registrable domain of the platform's production hosts.
  static constexpr const char* kPlatformDomain = "orvanta.com";
  // The pupil-registration module's production API and web pages.
  static constexpr const char* kDefaultRegistrationBase = kDefaultApiBase;
  static constexpr const char* kDefaultRegistrationWebBase = "https://m.orvanta.com/";
  // Production signing salt of the app API (12 characters).
  static constexpr const char* kDefaultSigningSalt = "OrvaProdSalt";

  // Root URL of the app API; request URLs are apiUrl(path).
  static std::string apiBase();
  // URL of an app API request: apiBase() + "v<version>/" + path.
  static std::string apiUrl(const std::string& path, int version = 1);
  // Root URL of the log server; channels are logServerRoot() + "log?_c=...".
  static std::string logServerRoot();
  // Bases of the registration module in the production environment.
  static std::string registrationBase();
  static std::string registrationWebBase();
  static std::string signingSalt();

  // False (nothing changes) for a URL that is not https or loopback http; a
  // missing final "/" is added.
  static bool setApiBase(const std::string& url);
  static bool setLogServerRoot(const std::string& url);
  // Both or neither: false (nothing changes) when either is not acceptable.
  static bool setRegistrationBases(const std::string& api, const std::string& web);
  // False (nothing changes) for an empty salt.
  static bool setSigningSalt(const std::string& salt);
  // Back to the defaults and the environment.
  static void reset();

  // The normalised base ("/" added) when `url` is an acceptable base URL.
  static bool acceptableBase(const std::string& url, std::string* normalised = nullptr);
  // The host of a URL (lower case, no port, IPv6 without brackets); "" when none.
  static std::string hostOf(const std::string& url);
  // Whether a cookie domain belongs to one of the platform's hosts: the
  // configured API and log hosts and the production domain (and their
  // subdomains, or a parent domain a cookie was set for).
  static bool isPlatformCookieDomain(const std::string& cookieDomain);
};
