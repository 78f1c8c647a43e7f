#include "platform/uikit/Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <list>
#include <set>
#include <unordered_map>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/ImageCodecs.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

namespace detail {
// A file's identity: the same path, device, inode, size and modification
// time is the same picture (a picture file is written whole, then renamed
// into place).
struct FileIdentity {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  auto tied() const { return std::tie(path, device, inode, size, modifiedNs); }
  bool operator<(const FileIdentity& o) const { return tied() < o.tied(); }
  bool operator==(const FileIdentity& o) const { return tied() == o.tied(); }
  static FileIdentity of(const std::string& path, const struct stat& st) {
    return {path, st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
  }
  std::string key() const {
    return path + '\0' + std::to_string(device) + ':' + std::to_string(inode) + ':' +
           std::to_string(size) + ':' + std::to_string(modifiedNs);
  }
};

}  // namespace detail

namespace {
using detail::FileIdentity;
std::mutex gNamedMutex;
std::map<std::string, Size> gNamedSizes;
std::string gResourceDir;
std::atomic<uint64_t> gMaxDecodedPixels{Image::kDefaultMaxDecodedPixels};
constexpr const char* kImageErrorDomain = "UIImageErrorDomain";

// The whole pixels of an image (decoded now when it is held encoded), or a
// transparent bitmap of its size when it has none; `own` holds what it gives.
const uint8_t* bitmapOf(const Image& image, Image::Pixels& own) {
  const size_t n = static_cast<size_t>(image.bitmapWidth()) * image.bitmapHeight() * 4;
  own = image.wholePixels();
  if (own && own->size() == n)
    return own->data();
  own = std::make_shared<const std::vector<uint8_t>>(n, 0);
  return own->data();
}

ns::Error imageError(int64_t code, const std::string& why) {
  return ns::Error::withDescription(kImageErrorDomain, code, why);
}

ns::Error unreadableFile(const std::string& path, int err) {
  return imageError(Image::kErrorUnreadableFile,
                    "The file " + path + " cannot be read: " + std::strerror(err));
}

// A picture's file opened for reading: a regular file, with its status.
struct OpenFile {
  int fd = -1;
  struct stat st {};
  OpenFile() = default;
  OpenFile(OpenFile&& o) noexcept : fd(std::exchange(o.fd, -1)), st(o.st) {}
  OpenFile& operator=(OpenFile&&) = delete;
  ~OpenFile() {
    if (fd >= 0)
      ::close(fd);
  }
};

ns::Result<OpenFile> openPictureFile(const std::string& path) {
  OpenFile f;
  // Non-blocking, so a FIFO put in a picture's place cannot hang the open.
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (f.fd < 0)
    return unreadableFile(path, errno);
  if (::fstat(f.fd, &f.st) != 0)
    return unreadableFile(path, errno);
  if (!S_ISREG(f.st.st_mode))
    return unreadableFile(path, S_ISDIR(f.st.st_mode) ? EISDIR : EINVAL);
  return f;
}

// The whole of a file opened by openPictureFile (its first `limit` bytes),
// read through its descriptor: the bytes of the very file whose identity
// was checked, within the cap.
ns::Result<ns::Data> readOpenFile(const std::string& path,
                                  const OpenFile& opened,
                                  uint64_t limit = UINT64_MAX) {
  const int fd = opened.fd;
  const struct stat& st = opened.st;
  auto unreadable = [&path](int err) { return unreadableFile(path, err); };
  const uint64_t cap = Image::maxFileBytes();
  auto tooLarge = [&path, cap]() {
    return imageError(Image::kErrorFileTooLarge, "The file " + path + " is larger than the " +
                                                     std::to_string(cap) +
                                                     " bytes a picture may take");
  };
  if (static_cast<uint64_t>(st.st_size) > cap)
    return tooLarge();
  ns::Data out;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(st.st_size, limit)));
  char buf[65536];
  while (out.size() < limit) {
    const ssize_t n = ::read(fd, buf, std::min<uint64_t>(sizeof buf, limit - out.size()));
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return unreadable(errno);
    }
    if (n == 0)
      break;
    if (out.size() + static_cast<uint64_t>(n) > cap)
      return tooLarge();
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

ns::Error notAnImage() {
  return imageError(Image::kErrorNotAnImage, "The data is not an image");
}

// A header's size, refused when it is none or over the cap.
ns::Result<detail::PictureHeader> checkedHeader(const std::optional<detail::PictureHeader>& header) {
  if (!header)
    return notAnImage();
  const int w = header->width, h = header->height;
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (pixels > gMaxDecodedPixels)
    return imageError(Image::kErrorTooManyPixels,
                      "The image is " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels, more than the " + std::to_string(gMaxDecodedPixels.load()) +
                          " allowed");
  return *header;
}

ns::Result<Image::Info> infoOf(const std::optional<detail::PictureHeader>& header) {
  auto checked = checkedHeader(header);
  if (!checked.ok())
    return checked.error();
  return Image::Info{checked.value().width, checked.value().height};
}

// A file read for its header: through a small buffer, segments passed over
// by seeking.
class FileHeaderSource : public detail::HeaderSource {
 public:
  explicit FileHeaderSource(int fd) : fd_(fd) {}
  size_t read(uint8_t* to, size_t n) override {
    size_t done = 0;
    while (done < n) {
      if (pos_ == end_ && !refill())
        break;
      const size_t k = std::min(n - done, end_ - pos_);
      std::memcpy(to + done, buffer_ + pos_, k);
      pos_ += k;
      done += k;
    }
    return done;
  }
  bool skip(uint64_t n) override {
    if (n <= end_ - pos_) {
      pos_ += static_cast<size_t>(n);
      return true;
    }
    n -= end_ - pos_;
    pos_ = end_ = 0;
    if (n > static_cast<uint64_t>(INT64_MAX))
      return false;
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    struct stat st {};
    if (at < 0 || ::fstat(fd_, &st) != 0 || st.st_size < at ||
        static_cast<uint64_t>(st.st_size - at) < n)
      return false;
    return ::lseek(fd_, static_cast<off_t>(n), SEEK_CUR) >= 0;
  }

 private:
  bool refill() {
    while (true) {
      const ssize_t n = ::read(fd_, buffer_, sizeof buffer_);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      pos_ = 0;
      end_ = static_cast<size_t>(n);
      return true;
    }
  }
  int fd_;
  uint8_t buffer_[16384];
  size_t pos_ = 0, end_ = 0;
};

// A decode into a box, done where decodeFitting() runs it. It touches the
// bytes and what it makes, and the decoders' counters, nothing else; once
// `stop` is set it ends at its next row.
struct Fitted {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  ns::Error error;
  bool failed = false;
};

Fitted decodeIntoBox(const ns::Data& bytes,
                     int maxW,
                     int maxH,
                     const std::atomic<bool>* stop = nullptr) {
  Fitted f;
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  auto header = checkedHeader(detail::readPictureHeader(data, bytes.size()));
  if (!header.ok()) {
    f.failed = true;
    f.error = header.error();
    return f;
  }
  detail::DecodeUnderWay underWay;
  detail::DecodeRequest request;
  request.data = data;
  request.size = bytes.size();
  request.header = header.value();
  std::tie(request.outWidth, request.outHeight) =
      detail::fittedSize(request.header.width, request.header.height, maxW, maxH);
  request.stop = stop;
  detail::DecodedPicture decoded = detail::decodePicture(request);
  if (!decoded.failure.empty()) {
    f.failed = true;
    f.error = imageError(Image::kErrorNotAnImage, decoded.failure);
    return f;
  }
  f.width = request.outWidth;
  f.height = request.outHeight;
  f.rgba = std::move(decoded.rgba);
  return f;
}

// One decode a caller may walk away from at a time: a walked-away one keeps
// its memory until it ends, and the next waits for it rather than adding its
// own. Never destroyed: such a decode may end while the process does.
struct DecodeSlot {
  std::mutex mu;
  std::condition_variable cv;
  bool busy = false;
};
DecodeSlot& decodeSlot() {
  static auto* slot = new DecodeSlot;
  return *slot;
}

struct FitJob {
  ns::Data bytes;
  int maxW = 0;
  int maxH = 0;
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Fitted result;
};

constexpr std::chrono::milliseconds kAbandonPoll{5};

ns::Error abandonedError() {
  return imageError(Image::kErrorAbandoned, "The decoding was abandoned");
}

// Pictures the decoders refused, by file identity. Bounded: the oldest go
// first (forgetting one costs one more refused decode, nothing else).
struct RefusedFiles {
  std::mutex mu;
  std::set<FileIdentity> files;
  std::list<FileIdentity> order;
  static constexpr size_t kMax = 4096;
  bool contains(const FileIdentity& id) {
    std::lock_guard lk(mu);
    return files.count(id) != 0;
  }
  void add(const FileIdentity& id) {
    std::lock_guard lk(mu);
    if (!files.insert(id).second)
      return;
    order.push_back(id);
    if (order.size() > kMax) {
      files.erase(order.front());
      order.pop_front();
    }
  }
  void clear() {
    std::lock_guard lk(mu);
    files.clear();
    order.clear();
  }
};
RefusedFiles& refusedFiles() {
  static auto* r = new RefusedFiles;  // never destroyed: decodes may end late
  return *r;
}

std::atomic<uint64_t> gPictureDecodes{0};
std::atomic<uint64_t> gNextSourceId{1};

// The process-wide cache of fitted pixels: key to pixels, the least recently
// used first out once the bytes pass the limit. Pixels larger than the whole
// limit are handed out but not kept.
class PixelCache {
 public:
  std::optional<Image::Bitmap> find(const std::string& key) {
    std::lock_guard lk(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end())
      return std::nullopt;
    lru_.splice(lru_.begin(), lru_, it->second.place);
    return it->second.bitmap;
  }
  void put(const std::string& key, const Image::Bitmap& bitmap) {
    const uint64_t n = bitmap.rgba ? bitmap.rgba->size() : 0;
    std::lock_guard lk(mu_);
    if (n > limit_ || entries_.count(key))
      return;
    lru_.push_front(key);
    entries_.emplace(key, Entry{bitmap, lru_.begin(), n});
    bytes_ += n;
    trim();
  }
  void setLimit(uint64_t limit) {
    std::lock_guard lk(mu_);
    limit_ = limit;
    trim();
  }
  uint64_t limit() {
    std::lock_guard lk(mu_);
    return limit_;
  }
  uint64_t bytes() {
    std::lock_guard lk(mu_);
    return bytes_;
  }
  void clear() {
    std::lock_guard lk(mu_);
    entries_.clear();
    lru_.clear();
    bytes_ = 0;
  }

 private:
  struct Entry {
    Image::Bitmap bitmap;
    std::list<std::string>::iterator place;
    uint64_t bytes = 0;
  };
  void trim() {
    while (bytes_ > limit_ && !lru_.empty()) {
      auto it = entries_.find(lru_.back());
      bytes_ -= it->second.bytes;
      entries_.erase(it);
      lru_.pop_back();
    }
  }
  std::mutex mu_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> lru_;
  uint64_t bytes_ = 0;
  uint64_t limit_ = Image::kDefaultPixelCacheBytes;
};
PixelCache& pixelCache() {
  static auto* c = new PixelCache;  // never destroyed: decodes may end late
  return *c;
}

// Pixels at hand averaged down into a smaller box.
std::vector<uint8_t> averagedInto(const std::vector<uint8_t>& rgba,
                                  int w,
                                  int h,
                                  int outW,
                                  int outH) {
  std::vector<uint8_t> out(static_cast<size_t>(outW) * outH * 4);
  detail::BoxRows box(w, h, outW, outH, out.data());
  for (int y = 0; y < h; ++y)
    box.add(rgba.data() + static_cast<size_t>(y) * w * 4);
  return out;
}
}  // namespace

// An encoded picture: bytes, or a file named by its identity, with its header.
struct Image::Source {
  detail::PictureHeader header;
  ns::Data bytes;
  std::optional<FileIdentity> file;
  uint64_t id = 0;
  std::atomic<bool> refused{false};
  std::mutex mu;
  ns::Error refusal;

  std::string key() const { return file ? file->key() : "#" + std::to_string(id); }

  // The encoded bytes: the kept ones, or the file read again (it must still
  // be the file whose header was read).
  ns::Result<ns::Data> read() const {
    if (!file)
      return bytes;
    auto opened = openPictureFile(file->path);
    if (!opened.ok())
      return opened.error();
    if (!(FileIdentity::of(file->path, opened.value().st) == *file))
      return imageError(Image::kErrorUnreadableFile,
                        "The file " + file->path + " changed since it was opened");
    // A GIF's decode reads up to the end of its first frame: an animation's
    // later frames are not read.
    uint64_t limit = UINT64_MAX;
    if (header.format == detail::PictureFormat::Gif) {
      FileHeaderSource walk(opened.value().fd);
      limit = detail::decodedPrefix(walk).value_or(UINT64_MAX);
      if (::lseek(opened.value().fd, 0, SEEK_SET) != 0)
        return unreadableFile(file->path, errno);
    }
    return readOpenFile(file->path, opened.value(), limit);
  }

  // Decodes into the box; a refusal is remembered, so the picture is not
  // decoded again (a file's by its identity, process-wide).
  ns::Result<Image::Bitmap> decode(int boxW, int boxH) {
    if (refused.load()) {
      std::lock_guard lk(mu);
      return refusal;
    }
    auto encoded = read();
    if (!encoded.ok())
      return encoded.error();
    gPictureDecodes.fetch_add(1, std::memory_order_relaxed);
    Fitted f = decodeIntoBox(encoded.value(), boxW, boxH);
    if (f.failed) {
      if (f.error.code != Image::kErrorAbandoned) {
        {
          std::lock_guard lk(mu);
          refusal = f.error;
        }
        refused = true;
        if (file)
          refusedFiles().add(*file);
      }
      return f.error;
    }
    return Image::Bitmap{f.width, f.height,
                         std::make_shared<const std::vector<uint8_t>>(std::move(f.rgba))};
  }
};

void Image::registerNamed(const std::string& name, Size size) {
  std::lock_guard<std::mutex> l(gNamedMutex);
  gNamedSizes[name] = size;
}

int Image::loadManifest(const std::string& path) {
  std::ifstream in(path);
  if (!in)
    return -1;
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    std::istringstream ls(line);
    std::string name;
    double w = 0, h = 0;
    if (ls >> name >> w >> h) {
      registerNamed(name, {w, h});
      ++count;
    }
  }
  return count;
}

void Image::setResourceDirectory(const std::string& dir) {
  std::lock_guard<std::mutex> l(gNamedMutex);
  gResourceDir = dir;
}

void Image::resetNamed() {
  std::lock_guard<std::mutex> l(gNamedMutex);
  gNamedSizes.clear();
  gResourceDir.clear();
}

std::shared_ptr<Image> Image::named(const std::string& name) {
  if (name.empty())
    return nullptr;
  std::optional<Size> size;
  std::string dir;
  {
    std::lock_guard<std::mutex> l(gNamedMutex);
    auto it = gNamedSizes.find(name);
    if (it != gNamedSizes.end())
      size = it->second;
    dir = gResourceDir;
  }
  std::shared_ptr<Image> img;
  // Names are looked up inside the resource folder only.
  if (!size && !dir.empty() && name.find("..") == std::string::npos) {
    for (const std::string& candidate : {dir + "/" + name, dir + "/" + name + ".png"}) {
      if ((img = withContentsOfFile(candidate)))
        break;
    }
  }
  if (!img) {
    img = std::make_shared<Image>();
    img->size_ = size.value_or(Size{kDefaultNamedSide, kDefaultNamedSide});
    img->scale_ = 1;
  }
  img->name_ = name;
  return img;
}

std::shared_ptr<Image> Image::withContentsOfFile(const std::string& path) {
  auto opened = openPictureFile(path);
  if (!opened.ok())
    return nullptr;
  const struct stat& st = opened.value().st;
  if (static_cast<uint64_t>(st.st_size) > maxFileBytes())
    return nullptr;
  FileIdentity identity = FileIdentity::of(path, st);
  if (refusedFiles().contains(identity))
    return nullptr;
  FileHeaderSource headerSource(opened.value().fd);
  auto header = checkedHeader(detail::readPictureHeader(headerSource));
  if (!header.ok())
    return nullptr;
  auto source = std::make_shared<Source>();
  source->header = header.value();
  source->file = std::move(identity);
  source->id = gNextSourceId.fetch_add(1);
  return encoded(std::move(source), 1);
}

uint64_t Image::maxFileBytes() {
  constexpr uint64_t kBytesPerPixel = 9;
  constexpr uint64_t kAllowance = 16 << 20;
  const uint64_t pixels = gMaxDecodedPixels;
  if (pixels > (UINT64_MAX - kAllowance) / kBytesPerPixel)
    return UINT64_MAX;
  return pixels * kBytesPerPixel + kAllowance;
}

ns::Result<ns::Data> Image::readFile(const std::string& path) {
  auto opened = openPictureFile(path);
  if (!opened.ok())
    return opened.error();
  return readOpenFile(path, opened.value());
}

std::shared_ptr<Image> Image::withData(const std::vector<uint8_t>& bytes, double scale) {
  return withData(std::string(bytes.begin(), bytes.end()), scale);
}

void Image::setMaxDecodedPixels(uint64_t pixels) {
  gMaxDecodedPixels = pixels;
}

uint64_t Image::maxDecodedPixels() {
  return gMaxDecodedPixels;
}

uint64_t Image::decoderAllocatedBytes() {
  return detail::decoderBytes();
}

uint64_t Image::decoderRowsRead() {
  return detail::rowsRead();
}

int Image::decodesUnderWay() {
  return detail::decodesUnderWay();
}

void Image::holdDecodes(bool hold) {
  detail::holdDecodes(hold);
}

ns::Result<Image::Info> Image::info(const ns::Data& bytes) {
  return infoOf(detail::readPictureHeader(reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size()));
}

ns::Result<Image::Info> Image::infoOfFile(const std::string& path) {
  auto opened = openPictureFile(path);
  if (!opened.ok())
    return opened.error();
  FileHeaderSource source(opened.value().fd);
  return infoOf(detail::readPictureHeader(source));
}

ns::Result<std::shared_ptr<Image>> Image::decodeFitting(ns::Data bytes,
                                                        int maxWidth,
                                                        int maxHeight,
                                                        const std::function<bool()>& abandoned) {
  // The header first: a picture over the cap is refused undecoded.
  auto header = info(bytes);
  if (!header.ok())
    return header.error();
  maxWidth = std::max(1, maxWidth);
  maxHeight = std::max(1, maxHeight);
  auto picture = [](Fitted f) -> ns::Result<std::shared_ptr<Image>> {
    if (f.failed)
      return f.error;
    return withPixels(f.width, f.height, std::move(f.rgba));
  };
  if (!abandoned)
    return picture(decodeIntoBox(bytes, maxWidth, maxHeight));

  DecodeSlot& slot = decodeSlot();
  {
    std::unique_lock lk(slot.mu);
    while (slot.busy) {
      if (abandoned())
        return abandonedError();
      slot.cv.wait_for(lk, kAbandonPoll);
    }
    if (abandoned())
      return abandonedError();
    slot.busy = true;
  }
  auto job = std::make_shared<FitJob>();
  job->bytes = std::move(bytes);
  job->maxW = maxWidth;
  job->maxH = maxHeight;
  auto run = [job] {
    Fitted f = decodeIntoBox(job->bytes, job->maxW, job->maxH, &job->stop);
    job->bytes = ns::Data();
    {
      DecodeSlot& s = decodeSlot();
      std::lock_guard lk(s.mu);
      s.busy = false;
    }
    decodeSlot().cv.notify_all();
    std::lock_guard lk(job->mu);
    job->result = std::move(f);
    job->done = true;
    job->cv.notify_all();
  };
  try {
    std::thread(run).detach();
  } catch (const std::system_error&) {
    run();  // no thread to be had: decoded here, not abandonable
  }
  std::unique_lock lk(job->mu);
  while (!job->done) {
    if (abandoned()) {
      // The decode stops at its next row and drops what it made.
      job->stop = true;
      return abandonedError();
    }
    job->cv.wait_for(lk, kAbandonPoll);
  }
  return picture(std::move(job->result));
}

ns::Result<std::shared_ptr<Image>> Image::decode(const ns::Data& bytes, double scale) {
  // The header first: its size decides whether decoding may begin at all.
  auto header = info(bytes);
  if (!header.ok())
    return header.error();
  Fitted f = decodeIntoBox(bytes, header.value().width, header.value().height);
  if (f.failed)
    return f.error;
  return withPixels(f.width, f.height, std::move(f.rgba), scale);
}

std::shared_ptr<Image> Image::withData(const std::string& bytes, double scale) {
  auto header = checkedHeader(
      detail::readPictureHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (!header.ok())
    return nullptr;
  auto source = std::make_shared<Source>();
  source->header = header.value();
  source->bytes = bytes;
  source->id = gNextSourceId.fetch_add(1);
  return encoded(std::move(source), scale);
}

std::shared_ptr<Image> Image::encoded(std::shared_ptr<Source> source, double scale) {
  if (scale <= 0)
    scale = 1;
  auto img = std::make_shared<Image>();
  img->pixelWidth_ = source->header.width;
  img->pixelHeight_ = source->header.height;
  img->source_ = std::move(source);
  img->scale_ = scale;
  img->size_ = {img->pixelWidth_ / scale, img->pixelHeight_ / scale};
  return img;
}

Image::Pixels Image::wholePixels() const {
  return decodeWholePixels().valueOr(nullptr);
}

ns::Result<Image::Pixels> Image::decodeWholePixels() const {
  if (pixels_)
    return pixels_;
  if (!source_)
    return imageError(kErrorNotAnImage, "The image has no pixels");
  auto decoded = source_->decode(pixelWidth_, pixelHeight_);
  if (!decoded.ok())
    return decoded.error();
  return decoded.value().rgba;
}

ns::Result<Image::Bitmap> Image::pixelsFitting(int maxWidth, int maxHeight) const {
  maxWidth = std::max(1, maxWidth);
  maxHeight = std::max(1, maxHeight);
  const auto [w, h] = detail::fittedSize(pixelWidth_, pixelHeight_, maxWidth, maxHeight);
  if (pixels_) {
    if (w == pixelWidth_ && h == pixelHeight_)
      return Bitmap{w, h, pixels_};
    return Bitmap{w, h,
                  std::make_shared<const std::vector<uint8_t>>(
                      averagedInto(*pixels_, pixelWidth_, pixelHeight_, w, h))};
  }
  if (!source_)
    return imageError(kErrorNotAnImage, "The image has no pixels");
  const std::string key = source_->key() + '@' + std::to_string(w) + 'x' + std::to_string(h);
  if (auto hit = pixelCache().find(key))
    return *hit;
  auto decoded = source_->decode(w, h);
  if (!decoded.ok())
    return decoded.error();
  pixelCache().put(key, decoded.value());
  return decoded.value();
}

std::optional<ns::Error> Image::decodeRefusal() const {
  auto checked = pixelsFitting(kCheckSide, kCheckSide);
  if (checked.ok())
    return std::nullopt;
  return checked.error();
}

ns::Result<std::shared_ptr<Image>> Image::imageForDisplay(Size points, double screenScale) const {
  if (!(screenScale > 0))
    screenScale = 1;
  const int boxW = std::max(1, static_cast<int>(std::lround(points.width * screenScale)));
  const int boxH = std::max(1, static_cast<int>(std::lround(points.height * screenScale)));
  if (pixels_ && pixelWidth_ <= boxW && pixelHeight_ <= boxH)
    return std::make_shared<Image>(*this);
  auto fitted = pixelsFitting(boxW, boxH);
  if (!fitted.ok())
    return fitted.error();
  const Bitmap& b = fitted.value();
  auto img = std::make_shared<Image>(*this);
  img->source_ = nullptr;
  img->pixels_ = b.rgba;
  img->pixelWidth_ = b.width;
  img->pixelHeight_ = b.height;
  // At its own size the picture keeps its scale; a smaller copy takes the
  // screen's, so its size in points stays within `points`.
  if (b.width != pixelWidth_ || b.height != pixelHeight_)
    img->scale_ = screenScale;
  img->size_ = {b.width / img->scale_, b.height / img->scale_};
  return img;
}

void Image::decodeForDisplay(Size points, double screenScale, DisplayCompletion done) const {
  auto self = std::make_shared<Image>(*this);  // shares the encoded picture
  dispatch::Queue::global().async([self, points, screenScale, done = std::move(done)]() mutable {
    auto shown = self->imageForDisplay(points, screenScale);
    dispatch::onMain([shown = std::move(shown), done = std::move(done)] {
      if (shown.ok())
        done(shown.value(), ns::Error());
      else
        done(nullptr, shown.error());
    });
  });
}

void Image::setPixelCacheLimit(uint64_t bytes) {
  pixelCache().setLimit(bytes);
}

uint64_t Image::pixelCacheLimit() {
  return pixelCache().limit();
}

uint64_t Image::pixelCacheBytes() {
  return pixelCache().bytes();
}

void Image::purgeDecodedPixels() {
  pixelCache().clear();
}

void Image::forgetRefusedPictures() {
  refusedFiles().clear();
}

uint64_t Image::pictureDecodes() {
  return gPictureDecodes.load(std::memory_order_relaxed);
}

std::shared_ptr<Image> Image::withPixels(int width,
                                         int height,
                                         std::vector<uint8_t> rgba,
                                         double scale) {
  return withBitmap({width, height, std::make_shared<const std::vector<uint8_t>>(std::move(rgba))},
                    scale);
}

std::shared_ptr<Image> Image::withBitmap(const Bitmap& bitmap, double scale) {
  const int width = bitmap.width, height = bitmap.height;
  if (width <= 0 || height <= 0 || !bitmap.rgba ||
      bitmap.rgba->size() != static_cast<size_t>(width) * height * 4)
    return nullptr;
  if (scale <= 0)
    scale = 1;
  auto img = std::make_shared<Image>();
  img->pixelWidth_ = width;
  img->pixelHeight_ = height;
  img->pixels_ = bitmap.rgba;
  img->scale_ = scale;
  img->size_ = {width / scale, height / scale};
  return img;
}

std::shared_ptr<Image> Image::withColor(const Color& c, Size size) {
  int w = std::max(1, static_cast<int>(size.width)), h = std::max(1, static_cast<int>(size.height));
  auto clamp = [](double v) {
    return static_cast<uint8_t>(std::min(1.0, std::max(0.0, v)) * 255 + 0.5);
  };
  std::vector<uint8_t> px;
  px.reserve(static_cast<size_t>(w) * h * 4);
  for (int i = 0; i < w * h; ++i) {
    px.push_back(clamp(c.red()));
    px.push_back(clamp(c.green()));
    px.push_back(clamp(c.blue()));
    px.push_back(clamp(c.alpha()));
  }
  auto img = withPixels(w, h, std::move(px), 1);
  img->fill_ = c;
  return img;
}

std::shared_ptr<Image> Image::resizableImageWithCapInsets(const EdgeInsets& caps,
                                                          ResizingMode mode) const {
  auto img = std::make_shared<Image>(*this);
  img->capInsets_ = caps;
  img->resizingMode_ = mode;
  return img;
}

std::shared_ptr<Image> Image::stretchableImageWithLeftCapWidth(double left, double top) const {
  // The right/bottom caps are what is left after one stretchable point.
  EdgeInsets caps{top, left, top > 0 ? size_.height - top - 1 : 0,
                  left > 0 ? size_.width - left - 1 : 0};
  return resizableImageWithCapInsets(caps, ResizingMode::Stretch);
}

std::shared_ptr<Image> Image::imageWithRenderingMode(RenderingMode mode) const {
  auto img = std::make_shared<Image>(*this);
  img->renderingMode_ = mode;
  return img;
}

int Image::bitmapWidth() const {
  if (pixelWidth_ > 0)
    return pixelWidth_;
  return std::max(0, static_cast<int>(std::lround(size_.width * scale_)));
}

int Image::bitmapHeight() const {
  if (pixelHeight_ > 0)
    return pixelHeight_;
  return std::max(0, static_cast<int>(std::lround(size_.height * scale_)));
}

std::shared_ptr<Image> Image::imageAtPixelRect(const Rect& rect) const {
  const int bw = bitmapWidth(), bh = bitmapHeight();
  const int x0 = std::max(0, static_cast<int>(std::floor(rect.minX())));
  const int y0 = std::max(0, static_cast<int>(std::floor(rect.minY())));
  const int x1 = std::min(bw, static_cast<int>(std::ceil(rect.maxX())));
  const int y1 = std::min(bh, static_cast<int>(std::ceil(rect.maxY())));
  if (x1 <= x0 || y1 <= y0)
    return nullptr;
  Image::Pixels own;
  const uint8_t* src = bitmapOf(*this, own);
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(x1 - x0) * (y1 - y0) * 4);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = src + (static_cast<size_t>(y) * bw + x0) * 4;
    out.insert(out.end(), row, row + static_cast<size_t>(x1 - x0) * 4);
  }
  return withPixels(x1 - x0, y1 - y0, std::move(out), 1);
}

std::shared_ptr<Image> Image::scaledToPixelSize(int width, int height) const {
  return drawnInPixelCanvas(width, height, Rect(0, 0, width, height));
}

std::shared_ptr<Image> Image::drawnInPixelCanvas(int width, int height, const Rect& rect) const {
  if (width <= 0 || height <= 0)
    return std::make_shared<Image>();
  const Rect target = rect.integral();
  const int bw = bitmapWidth(), bh = bitmapHeight();
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
  // The part of the canvas the drawing covers.
  const double rx = target.x(), ry = target.y(), rw = target.width(), rh = target.height();
  const int x0 = static_cast<int>(std::clamp(rx, 0.0, double(width)));
  const int x1 = static_cast<int>(std::clamp(rx + rw, 0.0, double(width)));
  const int y0 = static_cast<int>(std::clamp(ry, 0.0, double(height)));
  const int y1 = static_cast<int>(std::clamp(ry + rh, 0.0, double(height)));
  if (bw > 0 && bh > 0 && x1 > x0 && y1 > y0) {
    Image::Pixels own;
    const uint8_t* src = bitmapOf(*this, own);
    // Source column of every covered destination column, worked out once.
    std::vector<int> columns(static_cast<size_t>(x1 - x0));
    for (int x = x0; x < x1; ++x)
      columns[x - x0] = std::clamp(static_cast<int>((x - rx + 0.5) * bw / rw), 0, bw - 1);
    for (int y = y0; y < y1; ++y) {
      const int sy = std::clamp(static_cast<int>((y - ry + 0.5) * bh / rh), 0, bh - 1);
      const uint8_t* row = src + static_cast<size_t>(sy) * bw * 4;
      uint8_t* dst = out.data() + (static_cast<size_t>(y) * width + x0) * 4;
      for (int x = x0; x < x1; ++x, dst += 4)
        std::memcpy(dst, row + static_cast<size_t>(columns[x - x0]) * 4, 4);
    }
  }
  return withPixels(width, height, std::move(out), 1);
}

std::shared_ptr<Image> Image::rotatedByRightAngle(int64_t degrees) const {
  const int64_t a = ((degrees % 360) + 360) % 360;
  if (a % 90 != 0)
    return std::make_shared<Image>();
  const int bw = bitmapWidth(), bh = bitmapHeight();
  if (bw <= 0 || bh <= 0)
    return std::make_shared<Image>();
  Image::Pixels own;
  const uint8_t* src = bitmapOf(*this, own);
  const bool swap = a == 90 || a == 270;
  const int w = swap ? bh : bw, h = swap ? bw : bh;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  for (int y = 0; y < bh; ++y) {
    for (int x = 0; x < bw; ++x) {
      int dx = x, dy = y;
      if (a == 90) {  // anticlockwise
        dx = y;
        dy = bw - 1 - x;
      } else if (a == 180) {
        dx = bw - 1 - x;
        dy = bh - 1 - y;
      } else if (a == 270) {  // clockwise
        dx = bh - 1 - y;
        dy = x;
      }
      std::memcpy(out.data() + (static_cast<size_t>(dy) * w + dx) * 4,
                  src + (static_cast<size_t>(y) * bw + x) * 4, 4);
    }
  }
  return withPixels(w, h, std::move(out), 1);
}

std::optional<ns::Data> Image::jpegData(double quality) const {
  const int w = bitmapWidth(), h = bitmapHeight();
  // libjpeg writes sides up to 65500 pixels (a frame header holds 16 bits).
  if (w <= 0 || h <= 0 || w > kMaxJpegSide || h > kMaxJpegSide)
    return std::nullopt;
  const double q = std::isnan(quality) ? 0 : std::clamp(quality, 0.0, 1.0);
  Image::Pixels own;
  return detail::encodeJpeg(bitmapOf(*this, own), w, h,
                            std::max(1, static_cast<int>(std::lround(q * 100))));
}

std::optional<ns::Data> Image::pngData() const {
  const int w = bitmapWidth(), h = bitmapHeight();
  if (w <= 0 || h <= 0)
    return std::nullopt;
  Image::Pixels own;
  return detail::encodePng(bitmapOf(*this, own), w, h);
}

std::string Image::describe() const {
  if (!name_.empty())
    return name_;
  if (fill_)
    return "color(" + fill_->describe() + ")";
  return TextMeasurer::formatNumber(size_.width) + "x" + TextMeasurer::formatNumber(size_.height);
}

}  // namespace ui
