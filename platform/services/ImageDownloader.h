#pragma once
// The image downloader: loads a picture by URL from the memory cache, the
// disk store or the network (over ns::HttpSession), stores what it downloads
// in its ImageCache under keyForURL(url), and sets pictures into image views
// with a placeholder. Completions always come on the main queue, exactly once
// per request; requests for a URL already downloading share that download.
//
// A reply counts only when its status is 2xx and its body decodes as a
// picture (ImageCache::storeImageData checks it); anything else completes
// with an error and stores nothing. Pictures are handed out as the cache
// holds them, encoded; nothing here decodes a whole picture.
//
// A picture fetched here that the decoders refuse is remembered as refused
// (a bounded number of addresses): a view shown again with its URL gets the
// refusal at once, with no second fetch and no second decode. loadImage()
// asks again (a tap), so a mended server brings the picture back. A sound
// picture too large to decode within the decode budget is no failed
// download: it stays stored, and views get kImageErrorTooLarge for it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/HttpSession.h"
#include "platform/services/CallLog.h"

namespace dispatch {
class Queue;
}

namespace ui {
class Image;
class ImageView;
}  // namespace ui

namespace svc {

class ImageCache;

inline constexpr const char* kImageDownloaderErrorDomain = "ImageDownloaderErrorDomain";
enum ImageDownloaderErrorCode : int64_t {
  kImageErrorBadURL = 1,      // empty, or not http/https
  kImageErrorBadStatus = 2,   // user info "statusCode"
  kImageErrorNotAnImage = 3,  // the body does not decode
  kImageErrorCancelled = 4,   // the view's load was cancelled or replaced
  kImageErrorTooLarge = 5,    // a sound picture too large to decode for showing
};

class ImageDownloader {
 public:
  enum class CacheType { None, Disk, Memory };
  using Completion = std::function<void(std::shared_ptr<ui::Image> image,
                                        const std::optional<ns::Error>& error,
                                        CacheType cacheType,
                                        const std::string& url)>;

  // Per-request time-out unless the configuration says otherwise.
  static constexpr double kDefaultTimeout = 15;

  // Over ImageCache::shared() and a session of its own.
  static ImageDownloader& shared();
  ImageDownloader(ImageCache& cache, ns::HttpSession::Configuration config);
  explicit ImageDownloader(ImageCache& cache);
  // Unfinished downloads complete with an error.
  ~ImageDownloader();
  ImageDownloader(const ImageDownloader&) = delete;
  ImageDownloader& operator=(const ImageDownloader&) = delete;

  ImageCache& cache() { return cache_; }

  // Loads the picture, asking the server again for one remembered as refused.
  void loadImage(const std::string& url, Completion completion);

  // Shows `placeholder` at once (a null placeholder clears the view), then
  // the picture when it arrives, unless the view was given another URL or
  // cancelled meanwhile. The view is held weakly; a null view does nothing.
  // The completion (optional) runs on the main queue once the view shows
  // the picture. A small picture (at most kDrawnInPlacePixels), or one for
  // a view of no size yet, is set as it is, encoded, for the view to draw
  // at its size; one already in memory shows at once. A larger one is
  // decoded into the view's size at the screen's scale on a global queue,
  // off the main thread, and the view is given those pixels (with the
  // picture's size in points). A picture the decoders refuse then completes
  // with kImageErrorNotAnImage: one read from an earlier session's store
  // leaves the cache, so that the next load fetches it again; one fetched
  // now is remembered as refused. One too large to decode completes with
  // kImageErrorTooLarge and is kept.
  void setImageWithURL(const std::shared_ptr<ui::ImageView>& view,
                       const std::string& url,
                       const std::shared_ptr<ui::Image>& placeholder = nullptr,
                       Completion completion = {});
  static constexpr uint64_t kDrawnInPlacePixels = 256 * 256;
  // Drops the view's pending picture: its completion gets kImageErrorCancelled.
  void cancelImageLoad(const ui::ImageView& view);

  // Remembered refusals (bounded: the oldest is forgotten first).
  static constexpr size_t kRememberedRefusals = 256;
  bool isRemembered(const std::string& url) const;

  // Loads under way: URLs being downloaded now, and disk lookups queued or
  // running (each may still write to the cache or start a download). Zero
  // once the downloader no longer touches the cache's folder.
  size_t activeDownloadCount() const;

  const CallLog& log() const { return log_; }

 private:
  struct Waiter {
    Completion completion;
  };
  struct ViewLoad {
    uint64_t token = 0;
    std::string url;
  };
  void load(const std::string& url, Completion completion);
  // Remembers `url` as refused with `error` (under mu_).
  void rememberRefusal(const std::string& url, const ns::Error& error);
  void startDownload(const std::string& url);
  void finishDownload(const std::string& url, const ns::HttpResponse& response);
  // Whether `token` is still the view's load; with `end`, it ends there.
  bool isCurrent(const ui::ImageView* view, uint64_t token, bool end);
  static bool drawnAsItIs(const ui::Image& image, const ui::ImageView& view);
  static void complete(Completion completion,
                       std::shared_ptr<ui::Image> image,
                       std::optional<ns::Error> error,
                       CacheType type,
                       std::string url);

  ImageCache& cache_;
  // Declared before the queue and the session: pending session completions
  // run on the queue while those two are torn down and still use these.
  mutable std::mutex mu_;
  std::map<std::string, std::vector<Completion>> inflight_;
  size_t lookups_ = 0;  // disk lookups posted and not yet ended
  std::map<const ui::ImageView*, ViewLoad> viewLoads_;
  // URLs whose picture, fetched by this downloader, the decoders refused,
  // oldest first in refusalOrder_.
  std::map<std::string, ns::Error> refusals_;
  std::vector<std::string> refusalOrder_;
  uint64_t nextToken_ = 1;
  CallLog log_{"imageDownloader"};
  // What a display decode's answer, which may come after the downloader is
  // gone, reaches it through.
  struct Life {
    explicit Life(ImageDownloader* s) : self(s) {}
    std::mutex mu;
    ImageDownloader* self;
  };
  std::shared_ptr<Life> life_;
  std::shared_ptr<dispatch::Queue> io_;
  std::unique_ptr<ns::HttpSession> session_;
};

}  // namespace svc
