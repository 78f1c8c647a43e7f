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
#include <utility>

// The decoder itself (stb_image) is built in ImageDecoder.cpp; this file
// sees its declarations.
#include <stb/stb_image.h>

// Static linkage keeps the writer private to this file, so other binaries may
// embed their own copy.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "platform/uikit/ImageDecoder.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

namespace {
std::mutex gNamedMutex;
std::map<std::string, Size> gNamedSizes;
std::string gResourceDir;
std::atomic<uint64_t> gMaxDecodedPixels{Image::kDefaultMaxDecodedPixels};
constexpr const char* kImageErrorDomain = "UIImageErrorDomain";

// The pixels of an image, or a transparent bitmap of its size when it has
// none; `own` holds that bitmap.
const uint8_t* bitmapOf(const Image& image, std::vector<uint8_t>& own) {
  const size_t n = static_cast<size_t>(image.bitmapWidth()) * image.bitmapHeight() * 4;
  if (image.pixels().size() == n)
    return image.pixels().data();
  own.assign(n, 0);
  return own.data();
}

void appendBytes(void* context, void* data, int size) {
  static_cast<ns::Data*>(context)->append(static_cast<const char*>(data),
                                          static_cast<size_t>(size));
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

ns::Error notAnImage() {
  return imageError(Image::kErrorNotAnImage, "The data is not an image");
}

// A header's size, refused when it is none or over the cap.
ns::Result<Image::Info> checkedInfo(bool read, int w, int h) {
  if (!read || w <= 0 || h <= 0)
    return notAnImage();
  const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (pixels > gMaxDecodedPixels)
    return imageError(Image::kErrorTooManyPixels,
                      "The image is " + std::to_string(w) + " x " + std::to_string(h) +
                          " pixels, more than the " + std::to_string(gMaxDecodedPixels.load()) +
                          " allowed");
  return Image::Info{w, h};
}

// The decoder's reads of a file through its callbacks, for a header read.
struct HeaderReader {
  int fd;
  bool atEnd = false;
  static int read(void* user, char* data, int size) {
    auto* r = static_cast<HeaderReader*>(user);
    while (true) {
      const ssize_t n = ::read(r->fd, data, static_cast<size_t>(size));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        r->atEnd = true;
        return 0;
      }
      return static_cast<int>(n);
    }
  }
  // Negative: the decoder gives back bytes it read.
  static void skip(void* user, int n) {
    auto* r = static_cast<HeaderReader*>(user);
    if (::lseek(r->fd, n, SEEK_CUR) < 0)
      r->atEnd = true;
  }
  static int eof(void* user) { return static_cast<HeaderReader*>(user)->atEnd ? 1 : 0; }
};

// The size a w x h picture takes in a box: itself when it fits, else scaled
// down to touch the box on one side, aspect kept.
std::pair<int, int> fittedSize(int w, int h, int maxW, int maxH) {
  if (w <= maxW && h <= maxH)
    return {w, h};
  const double s = std::min(static_cast<double>(maxW) / w, static_cast<double>(maxH) / h);
  return {std::clamp(static_cast<int>(std::lround(w * s)), 1, maxW),
          std::clamp(static_cast<int>(std::lround(h * s)), 1, maxH)};
}

// `src` (w x h, C samples a pixel: grey, grey and alpha, RGB or RGBA) into
// outW x outH RGBA pixels, no larger: each the mean of the source pixels
// whose places fall in it. At the same size it only widens the samples.
template <int C>
void averageInto(const uint8_t* src, int w, int h, int outW, int outH, uint8_t* out) {
  std::vector<int> columnOf(static_cast<size_t>(w));
  std::vector<uint64_t> columns(static_cast<size_t>(outW), 0);
  for (int x = 0; x < w; ++x) {
    columnOf[x] = static_cast<int>(static_cast<int64_t>(x) * outW / w);
    ++columns[columnOf[x]];
  }
  std::vector<uint64_t> sums(static_cast<size_t>(outW) * 4);
  int sy = 0;
  for (int y = 0; y < outH; ++y) {
    const int end = static_cast<int>(static_cast<int64_t>(y + 1) * h / outH);
    const uint64_t rows = static_cast<uint64_t>(end - sy);
    std::fill(sums.begin(), sums.end(), 0);
    for (; sy < end; ++sy) {
      const uint8_t* p = src + static_cast<size_t>(sy) * w * C;
      for (int x = 0; x < w; ++x, p += C) {
        uint64_t* sum = &sums[static_cast<size_t>(columnOf[x]) * 4];
        if constexpr (C <= 2) {
          sum[0] += p[0];
          sum[1] += p[0];
          sum[2] += p[0];
          sum[3] += C == 2 ? p[1] : 255;
        } else {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
          sum[3] += C == 4 ? p[3] : 255;
        }
      }
    }
    uint8_t* dst = out + static_cast<size_t>(y) * outW * 4;
    for (int x = 0; x < outW; ++x) {
      const uint64_t n = columns[x] * rows;
      for (int c = 0; c < 4; ++c)
        *dst++ = static_cast<uint8_t>((sums[static_cast<size_t>(x) * 4 + c] + n / 2) / n);
    }
  }
}

// A decode into a box, done where decodeFitting() runs it. It touches the
// bytes and what it makes, and the decoder's counter, nothing else.
struct Fitted {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  std::string failure;  // empty: decoded
};

Fitted decodeIntoBox(const ns::Data& bytes, int maxW, int maxH) {
  Fitted f;
  int w = 0, h = 0, comp = 0;
  // The picture's own samples: widening them to RGBA first would cost a pass
  // and a second copy of a picture that is mostly thrown away.
  unsigned char* data = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                              static_cast<int>(bytes.size()), &w, &h, &comp, 0);
  if (!data) {
    f.failure = std::string("The image cannot be decoded: ") + stbi_failure_reason();
    return f;
  }
  const auto [outW, outH] = fittedSize(w, h, maxW, maxH);
  f.rgba.resize(static_cast<size_t>(outW) * outH * 4);
  switch (comp) {
    case 1:
      averageInto<1>(data, w, h, outW, outH, f.rgba.data());
      break;
    case 2:
      averageInto<2>(data, w, h, outW, outH, f.rgba.data());
      break;
    case 3:
      averageInto<3>(data, w, h, outW, outH, f.rgba.data());
      break;
    default:
      averageInto<4>(data, w, h, outW, outH, f.rgba.data());
      break;
  }
  stbi_image_free(data);
  f.width = outW;
  f.height = outH;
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
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Fitted result;
};

constexpr std::chrono::milliseconds kAbandonPoll{5};

ns::Error abandonedError() {
  return imageError(Image::kErrorAbandoned, "The decoding was abandoned");
}
}  // namespace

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
  auto bytes = readFile(path);
  if (!bytes.ok())
    return nullptr;
  return withData(bytes.value());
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
  const int fd = opened.value().fd;
  const struct stat& st = opened.value().st;
  auto unreadable = [&path](int err) { return unreadableFile(path, err); };
  const uint64_t cap = maxFileBytes();
  auto tooLarge = [&path, cap]() {
    return imageError(kErrorFileTooLarge, "The file " + path + " is larger than the " +
                                              std::to_string(cap) + " bytes a picture may take");
  };
  if (static_cast<uint64_t>(st.st_size) > cap)
    return tooLarge();
  ns::Data out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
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
  return ui::detail::decoderBytes();
}

ns::Result<Image::Info> Image::info(const ns::Data& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<size_t>(INT32_MAX))
    return notAnImage();
  int w = 0, h = 0, comp = 0;
  // (stb's header readers also refuse sizes whose byte count overflows an int.)
  const bool read = stbi_info_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<int>(bytes.size()), &w, &h, &comp) != 0;
  return checkedInfo(read, w, h);
}

ns::Result<Image::Info> Image::infoOfFile(const std::string& path) {
  auto opened = openPictureFile(path);
  if (!opened.ok())
    return opened.error();
  HeaderReader reader{opened.value().fd};
  const stbi_io_callbacks callbacks{&HeaderReader::read, &HeaderReader::skip, &HeaderReader::eof};
  int w = 0, h = 0, comp = 0;
  const bool read = stbi_info_from_callbacks(&callbacks, &reader, &w, &h, &comp) != 0;
  return checkedInfo(read, w, h);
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
    if (!f.failure.empty())
      return imageError(kErrorNotAnImage, f.failure);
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
    Fitted f = decodeIntoBox(job->bytes, job->maxW, job->maxH);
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
    if (abandoned())
      return abandonedError();
    job->cv.wait_for(lk, kAbandonPoll);
  }
  return picture(std::move(job->result));
}

ns::Result<std::shared_ptr<Image>> Image::decode(const ns::Data& bytes, double scale) {
  // The header first: its size decides whether decoding may begin at all.
  auto header = info(bytes);
  if (!header.ok())
    return header.error();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0, comp = 0;
  unsigned char* data = stbi_load_from_memory(in, len, &w, &h, &comp, 4);
  if (!data)
    return imageError(kErrorNotAnImage,
                      std::string("The image cannot be decoded: ") + stbi_failure_reason());
  std::vector<uint8_t> px(data, data + static_cast<size_t>(w) * h * 4);
  stbi_image_free(data);
  return withPixels(w, h, std::move(px), scale);
}

std::shared_ptr<Image> Image::withData(const std::string& bytes, double scale) {
  return decode(bytes, scale).valueOr(nullptr);
}

std::shared_ptr<Image> Image::withPixels(int width,
                                         int height,
                                         std::vector<uint8_t> rgba,
                                         double scale) {
  if (width <= 0 || height <= 0 || rgba.size() != static_cast<size_t>(width) * height * 4)
    return nullptr;
  if (scale <= 0)
    scale = 1;
  auto img = std::make_shared<Image>();
  img->pixelWidth_ = width;
  img->pixelHeight_ = height;
  img->pixels_ = std::move(rgba);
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
  std::vector<uint8_t> own;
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
    std::vector<uint8_t> own;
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
  std::vector<uint8_t> own;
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
  // A JPEG frame header holds each side in 16 bits.
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535)
    return std::nullopt;
  const double q = std::isnan(quality) ? 0 : std::clamp(quality, 0.0, 1.0);
  std::vector<uint8_t> own;
  ns::Data out;
  if (!stbi_write_jpg_to_func(appendBytes, &out, w, h, 4, bitmapOf(*this, own),
                              std::max(1, static_cast<int>(std::lround(q * 100)))))
    return std::nullopt;
  return out;
}

std::optional<ns::Data> Image::pngData() const {
  const int w = bitmapWidth(), h = bitmapHeight();
  if (w <= 0 || h <= 0)
    return std::nullopt;
  std::vector<uint8_t> own;
  ns::Data out;
  if (!stbi_write_png_to_func(appendBytes, &out, w, h, 4, bitmapOf(*this, own), w * 4))
    return std::nullopt;
  return out;
}

std::string Image::describe() const {
  if (!name_.empty())
    return name_;
  if (fill_)
    return "color(" + fill_->describe() + ")";
  return TextMeasurer::formatNumber(size_.width) + "x" + TextMeasurer::formatNumber(size_.height);
}

}  // namespace ui
