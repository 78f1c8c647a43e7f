#pragma once
// The social-sharing kit, as a scriptable stand-in. The app sets the kit up
// (app key, per-platform handlers, platforms hidden when not installed),
// fills the share data per platform (URL and title), then either posts
// straight to one platform or presents the share sheet with itself as the
// sheet's delegate. Nothing is sent anywhere: tests (or the runner) decide
// what the user picks and how each share ends. A response code of 200 is a
// success.
//
// Completions of direct posts come on the main queue. The sheet's delegate
// calls run on the thread that drives the sheet (the main thread in tests).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/services/CallLog.h"

namespace ui {
class ViewController;
}

namespace svc {

// Platform names as the kit knows them.
inline constexpr const char* kSharePlatformWeChatSession = "wxsession";
inline constexpr const char* kSharePlatformWeChatTimeline = "wxtimeline";
inline constexpr const char* kSharePlatformQQ = "qq";
inline constexpr const char* kSharePlatformQzone = "qzone";

inline constexpr int64_t kShareResponseSuccess = 200;
// What a share ends with when the test says nothing else for a failure.
inline constexpr int64_t kShareResponseFailed = 510;

struct ShareResponse {
  int64_t responseCode = 0;
  // Keyed by platform name; for a sheet share its first key names the
  // platform the user chose.
  ns::Value data;

  // The first key of `data`, empty when there is none.
  std::string platform() const;
};

// What the kit shares on one platform.
struct SharePlatformContent {
  std::string url;
  std::string title;
};

// The share data, per platform; the sheet's delegate may change it when the
// user has picked a platform.
class ShareData {
 public:
  void setUrl(const std::string& platform, const std::string& url) { content_[platform].url = url; }
  void setTitle(const std::string& platform, const std::string& title) {
    content_[platform].title = title;
  }
  SharePlatformContent content(const std::string& platform) const;
  const std::map<std::string, SharePlatformContent>& all() const { return content_; }
  void clear() { content_.clear(); }

 private:
  std::map<std::string, SharePlatformContent> content_;
};

class ShareSheetDelegate {
 public:
  virtual ~ShareSheetDelegate() = default;
  // The user picked `platform`; the share goes out after this returns, with
  // `data` as the delegate leaves it.
  virtual void didSelectSharePlatform(const std::string& /*platform*/, ShareData& /*data*/) {}
  virtual void didFinishShare(const ShareResponse& /*response*/) {}
};

class ShareKit {
 public:
  using Completion = std::function<void(const ShareResponse&)>;

  // A sheet on screen.
  struct Sheet {
    std::string appKey;
    std::string text;
    std::string imageName;
    // The list the app asked for (nullopt: none given).
    std::optional<std::vector<std::string>> requestedPlatforms;
    // What the sheet offers: the requested list without platforms hidden as
    // not installed (every known platform when no list was given).
    std::vector<std::string> offeredPlatforms;
    std::weak_ptr<ui::ViewController> presenter;
    std::weak_ptr<ShareSheetDelegate> delegate;
    std::string chosenPlatform;
  };

  // A direct post as the app made it.
  struct Post {
    std::vector<std::string> platforms;
    std::string content;
    std::string imageName;
    std::weak_ptr<ui::ViewController> presenter;
    SharePlatformContent shared;  // the share data of the first platform at post time
  };

  static ShareKit& shared();
  ShareKit(const ShareKit&) = delete;
  ShareKit& operator=(const ShareKit&) = delete;

  // --- set-up ---
  void setAppKey(const std::string& appKey);
  void setWeChatHandler(const std::string& appId,
                        const std::string& appSecret,
                        const std::string& url);
  void setQQHandler(const std::string& appId, const std::string& appKey, const std::string& url);
  void hidePlatformsNotInstalled(const std::vector<std::string>& platforms);

  // --- share data ---
  void setShareUrl(const std::string& platform, const std::string& url);
  void setShareTitle(const std::string& platform, const std::string& title);
  ShareData shareData() const;

  // --- sharing ---
  // Posts straight to `platforms` (the app passes one). The completion comes
  // on the main queue with the next scripted code (default 200) and data
  // {platform: {"url", "title"}}.
  void postShare(const std::vector<std::string>& platforms,
                 const std::string& content,
                 const std::string& imageName,
                 std::weak_ptr<ui::ViewController> presenter,
                 Completion completion);
  // Shows the share sheet; a sheet already up is replaced.
  void presentShareSheet(std::weak_ptr<ui::ViewController> presenter,
                         const std::string& appKey,
                         const std::string& text,
                         const std::string& imageName,
                         const std::optional<std::vector<std::string>>& platforms,
                         std::weak_ptr<ShareSheetDelegate> delegate);
  // Open URLs handed back by the platforms' apps; answers as scripted.
  bool handleOpenURL(const std::string& url);

  // --- state ---
  std::string appKey() const;
  struct Handler {
    std::string appId;
    std::string secret;  // the WeChat app secret, or the QQ app key
    std::string url;
  };
  std::optional<Handler> weChatHandler() const;
  std::optional<Handler> qqHandler() const;
  std::vector<std::string> hiddenWhenNotInstalled() const;
  std::vector<Post> posts() const;
  std::optional<Sheet> currentSheet() const;

  // --- scripting and driving ---
  // Whether a platform's app is on the device (all are by default).
  void setPlatformInstalled(const std::string& platform, bool installed);
  // Codes for the next direct posts, in order; then the default (200).
  void scriptPostResults(std::vector<int64_t> codes);
  void setDefaultPostResult(int64_t code);
  void setHandleOpenURLAnswer(bool answer);
  // The user taps `platform` on the sheet: the delegate's didSelect runs with
  // the kit's share data. False without a sheet or for a platform the sheet
  // does not offer.
  bool chooseSheetPlatform(const std::string& platform);
  // The sheet's share ends: the sheet closes and the delegate's didFinish
  // gets `code` with data {chosen platform: {"url", "title"}} ({} when none
  // was chosen). False without a sheet.
  bool finishSheet(int64_t code);
  // As above with the response data given by the test.
  bool finishSheet(int64_t code, const ns::Value& data);
  // The user closes the sheet without sharing: no delegate call.
  bool dismissSheet();

  const CallLog& log() const { return log_; }
  // Back to a fresh kit; completions already queued are dropped.
  void reset();

 private:
  ShareKit() = default;
  ns::Value responseData(const std::string& platform) const;  // needs mu_

  mutable std::mutex mu_;
  std::string appKey_;
  std::optional<Handler> weChat_;
  std::optional<Handler> qq_;
  std::vector<std::string> hidden_;
  std::set<std::string> notInstalled_;
  ShareData data_;
  std::vector<Post> posts_;
  std::optional<Sheet> sheet_;
  std::deque<int64_t> scripted_;
  int64_t defaultCode_ = kShareResponseSuccess;
  bool openURLAnswer_ = false;
  uint64_t generation_ = 0;
  CallLog log_{"share"};
};

}  // namespace svc
