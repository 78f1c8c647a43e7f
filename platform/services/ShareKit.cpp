/*
 * Plays both ends of a share in memory: the app's calls store state under mu_ and go into log_,
 * while the scripting calls decide how each share ends. A direct post fixes its result at once and
 * hands it to the completion later, through the main queue. A sheet passes from presentShareSheet
 * to chooseSheetPlatform and then finishSheet or dismissSheet, which all work on the single sheet_
 * slot. Delegates and completions are called with mu_ released, because the mutex is not recursive
 * and they may call back into the kit.
 */
#include "platform/services/ShareKit.h"

#include <algorithm>

#include "platform/dispatch/Queue.h"

namespace svc {

namespace {

ns::Value listValue(const std::vector<std::string>& items) {
  ns::Value::Array out;
  for (const auto& s : items)
    out.emplace_back(s);
  return ns::Value::array(std::move(out));
}

// The order here is the order in which a sheet offers the platforms when the app gives no list.
const std::vector<std::string>& knownPlatforms() {
  static const std::vector<std::string> all = {kSharePlatformWeChatSession,
                                               kSharePlatformWeChatTimeline, kSharePlatformQQ,
                                               kSharePlatformQzone};
  return all;
}

}  // namespace

std::string ShareResponse::platform() const {
  // finishSheet accepts any value as response data, so the type is checked before the entries are
  // read.
  if (!data.isDictionary() || data.count() == 0)
    return {};
  return data.entries().front().first;
}

SharePlatformContent ShareData::content(const std::string& platform) const {
  // Looks up with find, so asking for a platform that was never set gives empty strings and adds
  // no entry to all().
  auto it = content_.find(platform);
  return it == content_.end() ? SharePlatformContent{} : it->second;
}

ShareKit& ShareKit::shared() {
  static ShareKit& kit = *new ShareKit();  // process-wide: never destroyed
  return kit;
}

void ShareKit::setAppKey(const std::string& appKey) {
  {
    std::lock_guard<std::mutex> l(mu_);
    appKey_ = appKey;
  }
  log_.record("setAppKey", ns::Value::dict({{"appKey", appKey}}), {"appKey"});
}

void ShareKit::setWeChatHandler(const std::string& appId,
                                const std::string& appSecret,
                                const std::string& url) {
  {
    std::lock_guard<std::mutex> l(mu_);
    weChat_ = Handler{appId, appSecret, url};
  }
  log_.record("setWeChatHandler",
              ns::Value::dict({{"appId", appId}, {"appSecret", appSecret}, {"url", url}}),
              {"appSecret"});
}

void ShareKit::setQQHandler(const std::string& appId,
                            const std::string& appKey,
                            const std::string& url) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Handler is filled by position, so the QQ app key lands in its `secret` field.
    qq_ = Handler{appId, appKey, url};
  }
  log_.record("setQQHandler", ns::Value::dict({{"appId", appId}, {"appKey", appKey}, {"url", url}}),
              {"appKey"});
}

void ShareKit::hidePlatformsNotInstalled(const std::vector<std::string>& platforms) {
  {
    std::lock_guard<std::mutex> l(mu_);
    // Replaces the earlier list. A sheet already up keeps its offers, since they are worked out
    // once, when it is presented.
    hidden_ = platforms;
  }
  log_.record("hidePlatformsNotInstalled", ns::Value::dict({{"platforms", listValue(platforms)}}));
}

void ShareKit::setShareUrl(const std::string& platform, const std::string& url) {
  {
    std::lock_guard<std::mutex> l(mu_);
    data_.setUrl(platform, url);
  }
  log_.record("setShareUrl", ns::Value::dict({{"platform", platform}, {"url", url}}));
}

void ShareKit::setShareTitle(const std::string& platform, const std::string& title) {
  {
    std::lock_guard<std::mutex> l(mu_);
    data_.setTitle(platform, title);
  }
  log_.record("setShareTitle", ns::Value::dict({{"platform", platform}, {"title", title}}));
}

ShareData ShareKit::shareData() const {
  std::lock_guard<std::mutex> l(mu_);
  return data_;
}

// The caller must hold mu_; locking here again would hang postShare and finishSheet, which call
// this inside their locked blocks. An empty platform gives {} rather than an entry keyed by "".
ns::Value ShareKit::responseData(const std::string& platform) const {
  if (platform.empty())
    return ns::Value::dict();
  SharePlatformContent c = data_.content(platform);
  return ns::Value::dict({{platform, ns::Value::dict({{"title", c.title}, {"url", c.url}})}});
}

void ShareKit::postShare(const std::vector<std::string>& platforms,
                         const std::string& content,
                         const std::string& imageName,
                         std::weak_ptr<ui::ViewController> presenter,
                         Completion completion) {
  log_.record("postShare", ns::Value::dict({{"platforms", listValue(platforms)},
                                            {"content", content},
                                            {"image", imageName}}));
  ShareResponse response;
  uint64_t generation;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Only the first platform decides the shared content and the response data; an empty list
    // leaves the response data as {}.
    std::string first = platforms.empty() ? std::string() : platforms.front();
    posts_.push_back(
        Post{platforms, content, imageName, std::move(presenter), data_.content(first)});
    // A scripted code is used up even when the post has no completion. With codes {510} and the
    // default 200, the first post ends with 510 and the second with 200.
    if (!scripted_.empty()) {
      response.responseCode = scripted_.front();
      scripted_.pop_front();
    } else {
      response.responseCode = defaultCode_;
    }
    response.data = responseData(first);
    // Read under the same lock as the result, so a later reset() makes this number differ from
    // generation_ and the queued completion is dropped.
    generation = generation_;
  }
  if (!completion)
    return;
  // The response is moved in as it stood at post time, so share data set afterwards does not
  // change it. The captured `this` stays valid because the only kit is the one shared() never
  // destroys.
  dispatch::onMain(
      [this, generation, response = std::move(response), completion = std::move(completion)]() {
        {
          std::lock_guard<std::mutex> l(mu_);
          if (generation != generation_)
            return;
        }
        completion(response);
      });
}

void ShareKit::presentShareSheet(std::weak_ptr<ui::ViewController> presenter,
                                 const std::string& appKey,
                                 const std::string& text,
                                 const std::string& imageName,
                                 const std::optional<std::vector<std::string>>& platforms,
                                 std::weak_ptr<ShareSheetDelegate> delegate) {
  ns::Value args = ns::Value::dict({{"appKey", appKey}, {"text", text}, {"image", imageName}});
  // The key is left out when no list was given, which keeps that case apart in the log from an
  // empty list.
  if (platforms)
    args.set("platforms", listValue(*platforms));
  log_.record("presentShareSheet", std::move(args), {"appKey"});

  std::lock_guard<std::mutex> l(mu_);
  Sheet sheet;
  sheet.appKey = appKey;
  sheet.text = text;
  sheet.imageName = imageName;
  sheet.requestedPlatforms = platforms;
  // Only nullopt falls back to the known platforms; an empty list is still a list, and the sheet
  // then offers nothing.
  for (const auto& p : platforms ? *platforms : knownPlatforms()) {
    // Hiding takes both conditions: the app listed the platform and it is marked as not installed.
    // With "qq" listed but installed, or not installed but unlisted, the sheet still offers it.
    bool hidden =
        std::find(hidden_.begin(), hidden_.end(), p) != hidden_.end() && notInstalled_.count(p) > 0;
    if (!hidden)
      sheet.offeredPlatforms.push_back(p);
  }
  sheet.presenter = std::move(presenter);
  sheet.delegate = std::move(delegate);
  // A sheet that was still up is dropped here without any call to its delegate.
  sheet_ = std::move(sheet);
}

bool ShareKit::handleOpenURL(const std::string& url) {
  log_.record("handleOpenURL", ns::Value::dict({{"url", url}}));
  std::lock_guard<std::mutex> l(mu_);
  return openURLAnswer_;
}

std::string ShareKit::appKey() const {
  std::lock_guard<std::mutex> l(mu_);
  return appKey_;
}

std::optional<ShareKit::Handler> ShareKit::weChatHandler() const {
  std::lock_guard<std::mutex> l(mu_);
  return weChat_;
}

std::optional<ShareKit::Handler> ShareKit::qqHandler() const {
  std::lock_guard<std::mutex> l(mu_);
  return qq_;
}

std::vector<std::string> ShareKit::hiddenWhenNotInstalled() const {
  std::lock_guard<std::mutex> l(mu_);
  return hidden_;
}

std::vector<ShareKit::Post> ShareKit::posts() const {
  std::lock_guard<std::mutex> l(mu_);
  return posts_;
}

std::optional<ShareKit::Sheet> ShareKit::currentSheet() const {
  std::lock_guard<std::mutex> l(mu_);
  return sheet_;
}

void ShareKit::setPlatformInstalled(const std::string& platform, bool installed) {
  std::lock_guard<std::mutex> l(mu_);
  if (installed)
    notInstalled_.erase(platform);
  else
    notInstalled_.insert(platform);
}

void ShareKit::scriptPostResults(std::vector<int64_t> codes) {
  std::lock_guard<std::mutex> l(mu_);
  // Codes left from an earlier script are discarded, not queued ahead of these.
  scripted_.assign(codes.begin(), codes.end());
}

void ShareKit::setDefaultPostResult(int64_t code) {
  std::lock_guard<std::mutex> l(mu_);
  defaultCode_ = code;
}

void ShareKit::setHandleOpenURLAnswer(bool answer) {
  std::lock_guard<std::mutex> l(mu_);
  openURLAnswer_ = answer;
}

bool ShareKit::chooseSheetPlatform(const std::string& platform) {
  std::shared_ptr<ShareSheetDelegate> delegate;
  ShareData data;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!sheet_)
      return false;
    const auto& offered = sheet_->offeredPlatforms;
    // Checked against the offered list, so a platform the app requested but that was hidden is
    // refused.
    if (std::find(offered.begin(), offered.end(), platform) == offered.end())
      return false;
    // Kept in the sheet for finishSheet(code), which builds its response from it; a second choice
    // overwrites the first.
    sheet_->chosenPlatform = platform;
    // Locking the weak pointer keeps the delegate alive through the call made after mu_ is
    // released. If it has expired, the choice still stands.
    delegate = sheet_->delegate.lock();
    data = data_;
  }
  log_.record("sheetChosen", ns::Value::dict({{"platform", platform}}));
  if (!delegate)
    return true;
  // The delegate runs without the lock (it may call back into the kit); what
  // it leaves in the data is what gets shared.
  const ShareData before = data;
  delegate->didSelectSharePlatform(platform, data);
  // Keep what the delegate changed in the data it was handed; changes it made
  // through the kit's own setters stay as well.
  std::lock_guard<std::mutex> l(mu_);
  // Writes back only the fields that differ from the copy taken before the call. Say url is "a"
  // and title "t", and the delegate sets the title in `data` to "x" but calls setShareUrl with
  // "b": `data` still has url "a", so "b" survives and the title becomes "x". A platform the
  // delegate added is compared with empty content.
  for (const auto& [p, c] : data.all()) {
    SharePlatformContent old = before.content(p);
    if (c.url != old.url)
      data_.setUrl(p, c.url);
    if (c.title != old.title)
      data_.setTitle(p, c.title);
  }
  return true;
}

bool ShareKit::finishSheet(int64_t code) {
  ns::Value data;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!sheet_)
      return false;
    // Built before the sheet closes, because chosenPlatform goes away with it. The lock ends with
    // this block, as the other overload takes it again.
    data = responseData(sheet_->chosenPlatform);
  }
  return finishSheet(code, data);
}

bool ShareKit::finishSheet(int64_t code, const ns::Value& data) {
  std::shared_ptr<ShareSheetDelegate> delegate;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!sheet_)
      return false;
    // The delegate is taken out and the sheet closed in one locked step, so a second finish
    // returns false and the delegate hears of the end once. It also lets didFinishShare present a
    // new sheet that is not wiped afterwards.
    delegate = sheet_->delegate.lock();
    sheet_.reset();
  }
  log_.record("sheetFinished", ns::Value::dict({{"responseCode", code}, {"data", data}}));
  if (delegate)
    delegate->didFinishShare(ShareResponse{code, data});
  return true;
}

bool ShareKit::dismissSheet() {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!sheet_)
      return false;
    sheet_.reset();
  }
  log_.record("sheetDismissed");
  return true;
}

void ShareKit::reset() {
  {
    std::lock_guard<std::mutex> l(mu_);
    appKey_.clear();
    weChat_.reset();
    qq_.reset();
    hidden_.clear();
    notInstalled_.clear();
    data_.clear();
    posts_.clear();
    sheet_.reset();
    scripted_.clear();
    defaultCode_ = kShareResponseSuccess;
    openURLAnswer_ = false;
    // Counts up instead of returning to 0, since a completion queued under an earlier generation
    // could otherwise match again and run.
    ++generation_;
  }
  log_.clear();
}

}  // namespace svc
