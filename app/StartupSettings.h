#pragma once
// Outside values of the app: the platform's main web host (the update check
// and relative page links), the store page, the service phone, the pupils' app (its URL scheme
// and download page), and the build's service keys. The addresses and the
// two service secrets are settings whose default is the production value
// (the secrets may also come from $ORVANTA_WECHAT_APP_SECRET,
// $ORVANTA_QQ_APP_KEY, $ORVANTA_IM_PASSWORD_KEY and $ORVANTA_IM_PASSWORD_IV);
// the runner and tests point them at the sandbox.

#include <string>

class StartupSettings {
 public:
  static constexpr const char* kDefaultWebBase = "https://www.orvanta.com/";
  static constexpr const char* kDefaultStorePageUrl = "https://apps.orvanta.com/parent";
  // Build configuration of the outside services.
  static constexpr const char* kIMAppKeyProduction = "orvanta#orvantaparent";
  static constexpr const char* kIMAppKeyTest = "orvanta#parenttest1";
  static constexpr const char* kPushAppKeyProduction = "3f1c0b5e9d2a4c7b8e6f1a2d";
  static constexpr const char* kPushAppKeyTest = "7a2e4c6b8d0f1e3a5c7b9d2f";
  static constexpr const char* kAnalyticsAppKey = "5b8d2f4a6c0e1b3d5f7a9c2e";
  static constexpr const char* kWeChatAppId = "wx0rvanta0parent0";
  static constexpr const char* kDefaultWeChatAppSecret = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
  static constexpr const char* kQQAppId = "1104870000";
  static constexpr const char* kDefaultQQAppKey = "OrvQQKey2016abcd";
  static constexpr const char* kHomePageUrl = "https://www.orvanta.com";

  // Root of the main web host, ending in "/".
  static std::string webBase();
  // False (nothing changes) unless https, or http on a loopback host.
  static bool setWebBase(const std::string& url);
  // The IM service's server-list document (default: the IM core's product
  // address); false (nothing changes) unless https, or http on a loopback host.
  static std::string imServerListUrl();
  static bool setIMServerListUrl(const std::string& url);
  static std::string storePageUrl();
  static void setStorePageUrl(const std::string& url);

  // The service phone as shown: digit groups separated by blanks.
  static constexpr const char* kDefaultServicePhone = "400 016 0609";
  static std::string servicePhone();
  static void setServicePhone(const std::string& phone);
  // Its digits only, as dialled.
  static std::string servicePhoneDigits();

  // The pupils' app.
  static constexpr const char* kDefaultStudentScheme = "orvantastudent";
  static constexpr const char* kDefaultStudentDownloadUrl =
      "https://www.orvanta.com/download/student";
  static std::string studentAppScheme();
  static void setStudentAppScheme(const std::string& scheme);
  static std::string studentAppDownloadUrl();
  static void setStudentAppDownloadUrl(const std::string& url);

  // Service secrets (never logged).
  static std::string weChatAppSecret();
  static void setWeChatAppSecret(const std::string& secret);
  static std::string qqAppKey();
  static void setQQAppKey(const std::string& key);
  // The 3DES key (24 bytes) and IV (8 bytes) of the IM password the app API
  // hands out enciphered.
  static constexpr const char* kDefaultIMPasswordKey = "Kp4Wzm8#TqLr7Vx#Bn3CdfGh";
  static constexpr const char* kDefaultIMPasswordIv = "@Xm4PqT9";
  static std::string imPasswordKey();
  static void setIMPasswordKey(const std::string& key);
  static std::string imPasswordIv();
  static void setIMPasswordIv(const std::string& iv);

  // Every setting back to its default (the environment is read again).
  static void reset();

  // Whether a link may open in the in-app web screen: a relative path (under
  // the web base), an https link to the platform's domain, or a link under
  // the configured web base. Anything else leaves the app through openURL.
  static bool isInAppWebLink(const std::string& url);
};
