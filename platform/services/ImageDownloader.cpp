#include "platform/services/ImageDownloader.h"

#include "platform/dispatch/PendingWork.h"
#include "platform/dispatch/Queue.h"
#include "platform/services/ImageCache.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/Screen.h"

namespace svc {

namespace {

ns::HttpSession::Configuration defaultConfiguration() {
  ns::HttpSession::Configuration config;
  config.timeoutInterval = ImageDownloader::kDefaultTimeout;
  return config;
}

bool isWebURL(const std::string& url) {
  return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}

ns::Error downloaderError(int64_t code, const std::string& text) {
  return ns::Error::withDescription(kImageDownloaderErrorDomain, code, text);
}

// Tells a view's load that it no longer counts (another load or a cancel
// took the view, or the downloader went).
void reportCancelled(const ImageDownloader::Completion& completion, const std::string& url) {
  if (completion)
    completion(nullptr, downloaderError(kImageErrorCancelled, "The load was cancelled"),
               ImageDownloader::CacheType::None, url);
}

}  // namespace

ImageDownloader& ImageDownloader::shared() {
  // Never destroyed: work may still be queued for it when the process ends.
  static ImageDownloader* downloader = new ImageDownloader(ImageCache::shared());
  return *downloader;
}

ImageDownloader::ImageDownloader(ImageCache& cache)
    : ImageDownloader(cache, defaultConfiguration()) {}

ImageDownloader::ImageDownloader(ImageCache& cache, ns::HttpSession::Configuration config)
    : cache_(cache),
      life_(std::make_shared<Life>(this)),
      io_(dispatch::Queue::serial("ImageDownloader")),
      session_(std::make_unique<ns::HttpSession>(std::move(config))) {}

ImageDownloader::~ImageDownloader() {
  {
    std::lock_guard<std::mutex> l(life_->mu);
    life_->self = nullptr;
  }
  // Lookups already queued may still start downloads: let them run while the
  // session exists. The session then completes what is unfinished (as
  // cancelled) on io_, and io_ runs those completions before its thread ends.
  io_->sync([] {});
  session_.reset();
  io_.reset();
}

void ImageDownloader::complete(Completion completion,
                               std::shared_ptr<ui::Image> image,
                               std::optional<ns::Error> error,
                               CacheType type,
                               std::string url) {
  if (!completion)
    return;
  dispatch::onMain([completion = std::move(completion), image = std::move(image),
                    error = std::move(error), type,
                    url = std::move(url)]() { completion(image, error, type, url); });
}

void ImageDownloader::loadImage(const std::string& url, Completion completion) {
  log_.record("loadImage", ns::Value::dict({{"url", url}}));
  {
    // Asked for by name: a refused picture is asked for again.
    std::lock_guard<std::mutex> l(mu_);
    refusals_.erase(url);
    std::erase(refusalOrder_, url);
  }
  load(url, std::move(completion));
}

void ImageDownloader::rememberRefusal(const std::string& url, const ns::Error& error) {
  if (refusals_.insert_or_assign(url, error).second)
    refusalOrder_.push_back(url);
  while (refusalOrder_.size() > kRememberedRefusals) {
    refusals_.erase(refusalOrder_.front());
    refusalOrder_.erase(refusalOrder_.begin());
  }
}

bool ImageDownloader::isRemembered(const std::string& url) const {
  std::lock_guard<std::mutex> l(mu_);
  return refusals_.count(url) > 0;
}

void ImageDownloader::load(const std::string& url, Completion completion) {
  if (!isWebURL(url)) {
    complete(std::move(completion), nullptr,
             downloaderError(kImageErrorBadURL, "Not an http or https URL"), CacheType::None, url);
    return;
  }
  std::optional<ns::Error> refused;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (auto it = refusals_.find(url); it != refusals_.end())
      refused = it->second;
  }
  if (refused) {
    // Shown again: the refusal stands, with no fetch and no decode.
    complete(std::move(completion), nullptr, std::move(refused), CacheType::None, url);
    return;
  }
  const std::string key = ImageCache::keyForURL(url);
  if (auto image = cache_.imageFromMemoryCacheForKey(key)) {
    complete(std::move(completion), std::move(image), std::nullopt, CacheType::Memory, url);
    return;
  }
  // The screen waits for its picture: the load is open work (what a command
  // that prints the screen waits for) until its completion has run on the
  // main queue, or was dropped.
  auto work = dispatch::PendingWork::beginShared();
  completion = [completion = std::move(completion), work](std::shared_ptr<ui::Image> image,
                                                          const std::optional<ns::Error>& error,
                                                          CacheType type, const std::string& url) {
    if (completion)
      completion(std::move(image), error, type, url);
  };
  // The lookup counts as active from now until it has answered or handed its
  // URL to a download (or was dropped unrun): whoever waits for the
  // downloader to be idle before removing its folder also waits for lookups
  // still queued, which make the cache's folder and may start a download.
  {
    std::lock_guard<std::mutex> l(mu_);
    ++lookups_;
  }
  std::shared_ptr<void> lookup(nullptr, [this](void*) {
    std::lock_guard<std::mutex> l(mu_);
    --lookups_;
  });
  // Disk reads and decoding stay off the main thread.
  io_->async(
      [this, url, key, lookup = std::move(lookup), completion = std::move(completion)]() mutable {
        if (auto image = cache_.imageFromDiskCacheForKey(key)) {
          complete(std::move(completion), std::move(image), std::nullopt, CacheType::Disk, url);
          return;
        }
        bool start;
        {
          std::lock_guard<std::mutex> l(mu_);
          auto& waiters = inflight_[url];
          start = waiters.empty();
          waiters.push_back(std::move(completion));
        }
        if (start)
          startDownload(url);
      });
}

void ImageDownloader::startDownload(const std::string& url) {
  log_.record("download", ns::Value::dict({{"url", url}}));
  session_->dataTask(
      ns::HttpRequest("GET", url),
      [this, url](const ns::HttpResponse& response) { finishDownload(url, response); }, *io_);
}

void ImageDownloader::finishDownload(const std::string& url, const ns::HttpResponse& response) {
  std::shared_ptr<ui::Image> image;
  std::optional<ns::Error> error;
  if (response.failed()) {
    error = response.error;
  } else if (response.statusCode < 200 || response.statusCode > 299) {
    ns::Error e =
        downloaderError(kImageErrorBadStatus, "HTTP status " + std::to_string(response.statusCode));
    e.userInfo.set("statusCode", static_cast<int64_t>(response.statusCode));
    error = std::move(e);
  } else {
    image = cache_.storeImageData(response.body, ImageCache::keyForURL(url));
    if (!image)
      error = downloaderError(kImageErrorNotAnImage, "The reply is not a picture");
  }
  std::vector<Completion> waiters;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (error && error->domain == kImageDownloaderErrorDomain &&
        error->code == kImageErrorNotAnImage)
      rememberRefusal(url, *error);
    auto it = inflight_.find(url);
    if (it != inflight_.end()) {
      waiters = std::move(it->second);
      inflight_.erase(it);
    }
  }
  for (auto& w : waiters)
    complete(std::move(w), image, error, CacheType::None, url);
}

void ImageDownloader::setImageWithURL(const std::shared_ptr<ui::ImageView>& view,
                                      const std::string& url,
                                      const std::shared_ptr<ui::Image>& placeholder,
                                      Completion completion) {
  log_.record(
      "setImageWithURL",
      ns::Value::dictUntilNil(
          {{"url", url}, {"placeholder", placeholder ? placeholder->describe() : ns::Value()}}));
  if (!view)
    return;
  uint64_t token;
  {
    std::lock_guard<std::mutex> l(mu_);
    token = nextToken_++;
    viewLoads_[view.get()] = ViewLoad{token, url};
  }
  std::shared_ptr<ui::Image> cached =
      isWebURL(url) ? cache_.imageFromMemoryCacheForKey(ImageCache::keyForURL(url)) : nullptr;
  view->setImage(cached && drawnAsItIs(*cached, *view) ? cached : placeholder);

  std::weak_ptr<ui::ImageView> weakView = view;
  const ui::ImageView* viewKey = view.get();
  load(url, [this, weakView, viewKey, token, completion = std::move(completion)](
                std::shared_ptr<ui::Image> image, const std::optional<ns::Error>& error,
                CacheType type, const std::string& loadedURL) mutable {
    auto v = weakView.lock();
    if (!isCurrent(viewKey, token, false)) {
      reportCancelled(completion, loadedURL);
      return;
    }
    if (!v || !image || drawnAsItIs(*image, *v)) {
      isCurrent(viewKey, token, true);
      if (v && image)
        v->setImage(image);
      if (completion)
        completion(image, error, type, loadedURL);
      return;
    }
    // A larger picture is decoded into the view's size at the screen's
    // scale on a global queue; the view keeps its placeholder meanwhile. The
    // answer may come after this downloader is gone: it then only reports
    // the load cancelled.
    image->decodeForDisplay(
        v->bounds().size, ui::Screen::main().scale(),
        [life = life_, weakView, viewKey, token, image, type, loadedURL,
         completion = std::move(completion)](std::shared_ptr<ui::Image> shown,
                                             const ns::Error& decodeError) {
          bool current;
          const bool tooLarge = !shown && ui::Image::isTooLargeToDecode(decodeError);
          ns::Error e =
              tooLarge
                  ? downloaderError(kImageErrorTooLarge, "The picture is too large to show")
                  : downloaderError(kImageErrorNotAnImage, "The picture does not decode");
          e.userInfo.set("reason", decodeError.localizedDescription());
          {
            std::lock_guard<std::mutex> l(life->mu);
            current = life->self && life->self->isCurrent(viewKey, token, true);
            if (life->self && !shown) {
              ImageDownloader& self = *life->self;
              // A sound picture too large to show is kept, and not decoded
              // again for a view. Bytes the decoders refuse are no picture:
              // they leave the cache. Fetched now, the refusal is
              // remembered; a copy an earlier session stored is fetched
              // again at the next load.
              if (!tooLarge)
                self.cache_.removeImageForKey(ImageCache::keyForURL(loadedURL));
              if (tooLarge || type == CacheType::None) {
                std::lock_guard<std::mutex> m(self.mu_);
                self.rememberRefusal(loadedURL, e);
              }
            }
          }
          if (!current) {
            reportCancelled(completion, loadedURL);
            return;
          }
          if (!shown) {
            if (completion)
              completion(nullptr, e, type, loadedURL);
            return;
          }
          // The view takes the picture's own size, drawn from these pixels.
          if (auto v = weakView.lock())
            v->setImage(ui::ImageView::shownAtPictureSize(shown, *image));
          if (completion)
            completion(image, std::nullopt, type, loadedURL);
        });
  });
}

bool ImageDownloader::isCurrent(const ui::ImageView* view, uint64_t token, bool end) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = viewLoads_.find(view);
  const bool current = it != viewLoads_.end() && it->second.token == token;
  if (current && end)
    viewLoads_.erase(it);
  return current;
}

bool ImageDownloader::drawnAsItIs(const ui::Image& image, const ui::ImageView& view) {
  const ui::Size box = view.bounds().size;
  return !image.isEncoded() || box.width <= 0 || box.height <= 0 ||
         static_cast<uint64_t>(image.pixelWidth()) * static_cast<uint64_t>(image.pixelHeight()) <=
             kDrawnInPlacePixels;
}

void ImageDownloader::cancelImageLoad(const ui::ImageView& view) {
  log_.record("cancelImageLoad");
  std::lock_guard<std::mutex> l(mu_);
  viewLoads_.erase(&view);
}

size_t ImageDownloader::activeDownloadCount() const {
  std::lock_guard<std::mutex> l(mu_);
  return inflight_.size() + lookups_;
}

}  // namespace svc
