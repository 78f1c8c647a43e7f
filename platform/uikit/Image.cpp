/*
 * Makes images from names, files, bytes, pixels or colours and produces bitmaps on demand. An
 * image holds RGBA pixels, or an encoded source of which just the header was read at creation, or
 * neither and merely a size. An encoded source is decoded through Source::decode(), whole or into
 * a box; cropping, drawing, rotating and encoding get their pixels from bitmapOf(). Variants are
 * copies of the Image that share its pixels and source. The name table, resource folder, pixel
 * cap, cache and refused files are shared by the whole process.
 */
#include "platform/uikit/Image.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/dispatch/Queue.h"
#include "platform/uikit/ImageCodecs.h"
#include "platform/uikit/ImageDecodeJob.h"
#include "platform/uikit/ImageFile.h"
#include "platform/uikit/ImagePixelCache.h"
#include "platform/uikit/ImageRefusals.h"
#include "platform/uikit/TextMeasurer.h"

namespace ui {

namespace {
using detail::checkedHeader;
using detail::decodeIntoBox;
using detail::FileHeaderSource;
using detail::FileIdentity;
using detail::Fitted;
using detail::imageError;
using detail::openPictureFile;
using detail::pixelCache;
using detail::readOpenFile;
using detail::refusedFiles;
// Guards both gNamedSizes and gResourceDir.
std::mutex gNamedMutex;
std::map<std::string, Size> gNamedSizes;
std::string gResourceDir;
std::atomic<uint64_t> gMaxDecodedPixels{Image::kDefaultMaxDecodedPixels};

// The whole pixels of an image (decoded now when it is held encoded), or a
// transparent bitmap of its size when it has none; `own` holds what it gives.
const uint8_t* bitmapOf(const Image& image, Image::Pixels& own) {
  const size_t n = static_cast<size_t>(image.bitmapWidth()) * image.bitmapHeight() * 4;
  own = image.wholePixels();
  // A failed decode gives null here. The length is checked as well, because callers index rows by
  // the image's width and height and would run past a shorter buffer.
  if (own && own->size() == n)
    return own->data();
  own = std::make_shared<const std::vector<uint8_t>>(n, 0);
  return own->data();
}

// A refusal by checkedHeader() is passed on, so callers get no sides for a picture that may not be
// decoded.
ns::Result<Image::Info> infoOf(const std::optional<detail::PictureHeader>& header) {
  auto checked = checkedHeader(header);
  if (!checked.ok())
    return checked.error();
  return Image::Info{checked.value().width, checked.value().height};
}

std::atomic<uint64_t> gPictureDecodes{0};
// Starts at 1, so the field's default of 0 is never handed out as an id.
std::atomic<uint64_t> gNextSourceId{1};

// Pixels at hand averaged down into a smaller box.
std::vector<uint8_t> averagedInto(const std::vector<uint8_t>& rgba,
                                  int w,
                                  int h,
                                  int outW,
                                  int outH) {
  std::vector<uint8_t> out(static_cast<size_t>(outW) * outH * 4);
  // The box is given the output buffer up front, so `out` must not be resized while rows are being
  // added.
  detail::BoxRows box(w, h, outW, outH, out.data());
  for (int y = 0; y < h; ++y)
    box.add(rgba.data() + static_cast<size_t>(y) * w * 4);
  return out;
}
}  // namespace

// An encoded picture: bytes, or a file named by its identity (held by a link
// of ours where one can be made), with its header.
struct Image::Source {
  detail::PictureHeader header;
  ns::Data bytes;
  // When set, `bytes` stays empty and read() goes to the file instead.
  std::optional<FileIdentity> file;
  std::shared_ptr<detail::HeldFile> held;
  uint64_t id = 0;
  // Tested without the lock, and set only after `refusal` is stored, so whoever sees true finds
  // the error in place.
  std::atomic<bool> refused{false};
  std::mutex mu;
  ns::Error refusal;

  // Names the picture in the pixel cache. Pictures from memory have no identity to compare, so
  // they use their number, such as "#7"; copies of an Image share the Source and with it the key.
  std::string key() const { return file ? file->key() : "#" + std::to_string(id); }

  // The encoded bytes: the kept ones, or the file read again through our
  // link to it (else its path). It must still be the file whose header was
  // read, from before the read to after it.
  ns::Result<ns::Data> read() const {
    if (!file)
      return bytes;
    auto opened = openPictureFile(held && held->exists() ? held->path() : file->path);
    if (!opened.ok())
      return opened.error();
    auto changed = [this] {
      return imageError(Image::kErrorUnreadableFile,
                        "The file " + file->path + " changed since it was opened");
    };
    if (!file->sameFileAs(opened.value().st))
      return changed();
    // A GIF's decode reads up to the end of its first frame: an animation's
    // later frames are not read.
    uint64_t limit = UINT64_MAX;
    if (header.format == detail::PictureFormat::Gif) {
      FileHeaderSource walk(opened.value().fd);
      limit = detail::decodedPrefix(walk).value_or(UINT64_MAX);
      // The walk reads through the same descriptor and may have moved its offset, so the read has
      // to be put back to the start.
      if (::lseek(opened.value().fd, 0, SEEK_SET) != 0)
        return imageError(Image::kErrorUnreadableFile,
                          "The file " + file->path + " cannot be read: " + std::strerror(errno));
    }
    auto read = readOpenFile(file->path, opened.value(), limit);
    struct stat after {};
    // If a GIF file of 5,000,000 bytes has a first frame ending at byte 200,000, exactly 200,000
    // bytes must arrive. Another count means that the file changed during the read, even if its
    // identity still matches.
    const uint64_t expected = std::min<uint64_t>(static_cast<uint64_t>(file->size), limit);
    if (read.ok() && (::fstat(opened.value().fd, &after) != 0 || !file->sameFileAs(after) ||
                      read.value().size() != expected))
      return changed();
    return read;
  }

  // Decodes into the box; a refusal of the bytes is remembered, so the
  // picture is not decoded again (a file's by its identity, process-wide).
  // One that depends on the box or the budget, or on the caller walking
  // away, is the call's alone.
  ns::Result<Image::Bitmap> decode(int boxW, int boxH) {
    // A picture refused before costs neither a file read nor another decode.
    if (refused.load()) {
      std::lock_guard lk(mu);
      return refusal;
    }
    auto encoded = read();
    if (!encoded.ok())
      return encoded.error();
    // Counted after the read succeeded, so a file that cannot be read does not count as a decode.
    gPictureDecodes.fetch_add(1, std::memory_order_relaxed);
    Fitted f = decodeIntoBox(encoded.value(), boxW, boxH);
    if (f.failed) {
      if (f.error.code != Image::kErrorAbandoned && f.error.code != Image::kErrorOverBudget) {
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

// A name registered again takes the new size.
void Image::registerNamed(const std::string& name, Size size) {
  std::lock_guard<std::mutex> l(gNamedMutex);
  gNamedSizes[name] = size;
}

// Each line is a name, a width and a height parted by blanks: "logo 32 24 extra" registers logo at
// 32x24 and ignores the rest. Lines without two numbers are skipped and not counted, while a
// repeated name counts each time. A file that cannot be opened gives -1, an empty one 0.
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

// A registered size wins over a file of the same name. Otherwise the resource folder is tried with
// the name as given, then with ".png" added. A name found in neither place still gives an image,
// without pixels and with the default side, so null comes back for an empty name alone.
std::shared_ptr<Image> Image::named(const std::string& name) {
  if (name.empty())
    return nullptr;
  std::optional<Size> size;
  std::string dir;
  {
    // Both values are copied out under the lock, so that the file work below runs without holding
    // it.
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
      if ((img = ofFile(candidate, false)))  // the app's own, never moved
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
  return ofFile(path, true);
}

// Opens the file and reads no more than its header; the pixels wait until they are asked for. The
// cheap refusals come first: a size over the limit, then an identity refused earlier, then the
// header. Each gives null without a reason.
std::shared_ptr<Image> Image::ofFile(const std::string& path, bool holdData) {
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
  // Without a link of our own, later reads go by the path, and a different file found there is
  // reported as changed.
  if (holdData)
    source->held = detail::HeldFile::link(opened.value());
  source->id = gNextSourceId.fetch_add(1);
  return encoded(std::move(source), 1);
}

// The limit follows the pixel cap: a cap of 1,000,000 pixels allows 9,000,000 + 16,777,216 =
// 25,777,216 bytes.
uint64_t Image::maxFileBytes() {
  constexpr uint64_t kBytesPerPixel = 9;
  constexpr uint64_t kAllowance = 16 << 20;
  const uint64_t pixels = gMaxDecodedPixels;
  // Tested by division because the product itself could wrap round to a small limit.
  if (pixels > (UINT64_MAX - kAllowance) / kBytesPerPixel)
    return UINT64_MAX;
  return pixels * kBytesPerPixel + kAllowance;
}

// Makes no identity check, unlike Source::read(), as there is no earlier header to compare the
// file with.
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
  return infoOf(
      detail::readPictureHeader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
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
  // A box side of zero or less becomes one pixel.
  maxWidth = std::max(1, maxWidth);
  maxHeight = std::max(1, maxHeight);
  auto picture = [](Fitted f) -> ns::Result<std::shared_ptr<Image>> {
    if (f.failed)
      return f.error;
    return withPixels(f.width, f.height, std::move(f.rgba));
  };
  if (!abandoned)
    return picture(decodeIntoBox(bytes, maxWidth, maxHeight));
  // The bytes are moved into the abandonable decode, so nothing may use them after this call.
  return picture(
      detail::decodeIntoBoxAbandonable(std::move(bytes), maxWidth, maxHeight, abandoned));
}

ns::Result<std::shared_ptr<Image>> Image::decode(const ns::Data& bytes, double scale) {
  // The header first: its size decides whether decoding may begin at all.
  auto header = info(bytes);
  if (!header.ok())
    return header.error();
  // The box is the picture's own size, so nothing is scaled down.
  Fitted f = decodeIntoBox(bytes, header.value().width, header.value().height);
  if (f.failed)
    return f.error;
  return withPixels(f.width, f.height, std::move(f.rgba), scale);
}

// Checks the header alone, so a picture with a damaged body still gives an image and fails when
// its pixels are wanted; decodeRefusal() finds that out early. The bytes are copied, so the
// caller's buffer may go.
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

// The size in points is the pixels divided by the scale: 300x200 pixels at scale 2 measure
// 150x100. A scale of zero or less counts as 1, which also keeps the division defined.
std::shared_ptr<Image> Image::encoded(std::shared_ptr<Source> source, double scale) {
  if (scale <= 0)
    scale = 1;
  auto img = std::make_shared<Image>();
  img->pixelWidth_ = source->header.width;
  img->pixelHeight_ = source->header.height;
  // Moved after both sides were read from the header, since `source` is null from here on.
  img->source_ = std::move(source);
  img->scale_ = scale;
  img->size_ = {img->pixelWidth_ / scale, img->pixelHeight_ / scale};
  return img;
}

// Drops the reason for a failure; decodeWholePixels() keeps it.
Image::Pixels Image::wholePixels() const {
  return decodeWholePixels().valueOr(nullptr);
}

// The result is not cached: an encoded image is decoded again on each call, unlike in
// pixelsFitting().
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

// Pixels at hand are shared or averaged down and never enter the cache. An encoded picture is
// looked up in the cache first and decoded on a miss; failures are not cached here.
ns::Result<Image::Bitmap> Image::pixelsFitting(int maxWidth, int maxHeight) const {
  maxWidth = std::max(1, maxWidth);
  maxHeight = std::max(1, maxHeight);
  const auto [w, h] = detail::fittedSize(pixelWidth_, pixelHeight_, maxWidth, maxHeight);
  if (pixels_) {
    // At full size the buffer is shared rather than copied, which works because it is const.
    if (w == pixelWidth_ && h == pixelHeight_)
      return Bitmap{w, h, pixels_};
    return Bitmap{w, h,
                  std::make_shared<const std::vector<uint8_t>>(
                      averagedInto(*pixels_, pixelWidth_, pixelHeight_, w, h))};
  }
  if (!source_)
    return imageError(kErrorNotAnImage, "The image has no pixels");
  // The key uses the fitted size, not the box, so different boxes that lead to the same size share
  // an entry. Source 7 at 100x75 is kept under "#7@100x75".
  const std::string key = source_->key() + '@' + std::to_string(w) + 'x' + std::to_string(h);
  // A hit needs neither the file nor the decoder, so it still works after the file has gone.
  if (auto hit = pixelCache().find(key))
    return *hit;
  // Fitted once: the box itself goes to the decoder (the fitted size fitted
  // again may lose a pixel on its long side).
  auto decoded = source_->decode(maxWidth, maxHeight);
  if (!decoded.ok())
    return decoded.error();
  pixelCache().put(key, decoded.value());
  return decoded.value();
}

// Really decodes into a box of kCheckSide, because a good header says nothing about the rest of
// the bytes. A successful result stays in the pixel cache. An image with neither pixels nor a
// source reports kErrorNotAnImage.
std::optional<ns::Error> Image::decodeRefusal() const {
  auto checked = pixelsFitting(kCheckSide, kCheckSide);
  if (checked.ok())
    return std::nullopt;
  return checked.error();
}

ns::Result<std::shared_ptr<Image>> Image::imageForDisplay(Size points, double screenScale) const {
  // Written as a negation so that NaN falls back to 1 as well.
  if (!(screenScale > 0))
    screenScale = 1;
  // Rounded to the nearest pixel and at least one: 20.4 points at scale 2 are 40.8, so 41 pixels.
  const int boxW = std::max(1, static_cast<int>(std::lround(points.width * screenScale)));
  const int boxH = std::max(1, static_cast<int>(std::lround(points.height * screenScale)));
  // Pixels that already fit are kept with their own scale; a small picture is not enlarged to fill
  // the box.
  if (pixels_ && pixelWidth_ <= boxW && pixelHeight_ <= boxH)
    return std::make_shared<Image>(*this);
  auto fitted = pixelsFitting(boxW, boxH);
  if (!fitted.ok())
    return fitted.error();
  const Bitmap& b = fitted.value();
  auto img = std::make_shared<Image>(*this);
  // The copy lets go of the encoded picture, so it does not keep those bytes alive; from here on
  // the fitted pixels are all it has.
  img->source_ = nullptr;
  img->pixels_ = b.rgba;
  img->pixelWidth_ = b.width;
  img->pixelHeight_ = b.height;
  // At its own size the picture keeps its scale; a smaller copy takes the
  // screen's, so its size in points stays within `points`.
  if (b.width != pixelWidth_ || b.height != pixelHeight_)
    img->scale_ = screenScale;
  // A 400x300 picture at scale 1, shown in 100x75 points on a screen of scale 2, is fitted to
  // 200x150 pixels, takes scale 2 and so measures 100x75 points.
  img->size_ = {b.width / img->scale_, b.height / img->scale_};
  return img;
}

// Decodes on a global queue and calls `done` on the main one, with either an image or an error.
// The block owns a copy of the Image, so this one may be destroyed before the decode ends.
void Image::decodeForDisplay(Size points, double screenScale, DisplayCompletion done) const {
  auto self = std::make_shared<Image>(*this);  // shares the encoded picture
  // The lambda is mutable so that `done` can be moved on into the inner block.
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

// Clears the process-wide list of files; a Source that has already stored a refusal keeps it.
void Image::forgetRefusedPictures() {
  refusedFiles().clear();
}

uint64_t Image::pictureDecodes() {
  // Relaxed order is enough for a plain tally that guards no other data.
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
  // Four bytes a pixel, exactly: a 10x5 bitmap must hold 200 bytes. Later row arithmetic relies on
  // this. The width is widened first so that the product is not formed in int.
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
    // Limited to 0..1 before the cast, which is undefined for values out of range; adding 0.5
    // rounds, so 0.5 gives 127.5 + 0.5 = 128.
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
  // Kept so that describe() can name the colour instead of the size.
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

// A 21x11 image with caps left 10 and top 5 gets right 21 - 10 - 1 = 10 and bottom 11 - 5 - 1 = 5.
// A left or top cap of 0 sets the opposite one to 0 too, so the whole of that axis stretches.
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

// Edges are rounded outwards and cut to the bitmap: in an image 100 pixels wide, x from -2.5 to
// 10.2 gives x0 = 0 and x1 = 11, thus columns 0 to 10.
std::shared_ptr<Image> Image::imageAtPixelRect(const Rect& rect) const {
  const int bw = bitmapWidth(), bh = bitmapHeight();
  const int x0 = std::max(0, static_cast<int>(std::floor(rect.minX())));
  const int y0 = std::max(0, static_cast<int>(std::floor(rect.minY())));
  const int x1 = std::min(bw, static_cast<int>(std::ceil(rect.maxX())));
  const int y1 = std::min(bh, static_cast<int>(std::ceil(rect.maxY())));
  // Checked before the pixels are fetched, so a rectangle outside the image costs no decode.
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

// Each axis is stretched on its own, so the proportions may change.
std::shared_ptr<Image> Image::scaledToPixelSize(int width, int height) const {
  return drawnInPixelCanvas(width, height, Rect(0, 0, width, height));
}

// Copies the nearest source pixel, without blending, into a canvas that stays transparent wherever
// `rect` does not reach. A canvas without area gives an empty Image, not null.
std::shared_ptr<Image> Image::drawnInPixelCanvas(int width, int height, const Rect& rect) const {
  if (width <= 0 || height <= 0)
    return std::make_shared<Image>();
  const Rect target = rect.integral();
  const int bw = bitmapWidth(), bh = bitmapHeight();
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4, 0);
  // The part of the canvas the drawing covers.
  const double rx = target.x(), ry = target.y(), rw = target.width(), rh = target.height();
  // Clamped while still a double, because the edges of a far-off rectangle might not fit an int.
  const int x0 = static_cast<int>(std::clamp(rx, 0.0, double(width)));
  const int x1 = static_cast<int>(std::clamp(rx + rw, 0.0, double(width)));
  const int y0 = static_cast<int>(std::clamp(ry, 0.0, double(height)));
  const int y1 = static_cast<int>(std::clamp(ry + rh, 0.0, double(height)));
  if (bw > 0 && bh > 0 && x1 > x0 && y1 > y0) {
    Image::Pixels own;
    const uint8_t* src = bitmapOf(*this, own);
    // Source column of every covered destination column, worked out once.
    std::vector<int> columns(static_cast<size_t>(x1 - x0));
    // The 0.5 samples at the centre of a destination pixel: 4 columns drawn 2 wide take 0.5 * 4 /
    // 2 = 1 and 1.5 * 4 / 2 = 3. Counting from rx rather than x0 keeps the picture in place when
    // its left edge lies outside the canvas.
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
  // Brings negative angles into 0..359: -90 becomes 270. An angle that is not a multiple of 90
  // gives an empty Image.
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
  // Walks the source and works out where each pixel lands. In a 3x2 image turned by 90, the top
  // right pixel (2,0) goes to dx = 0, dy = 3 - 1 - 2 = 0, the top left. Each destination pixel is
  // written once.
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
  // NaN would pass through std::clamp, so it is turned into 0 first. The encoder gets 1 to 100:
  // 0.85 becomes 85, and 0 becomes 1.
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
  // An image whose pixels cannot be decoded is written as a transparent picture of its size, since
  // bitmapOf() never gives null here.
  return detail::encodePng(bitmapOf(*this, own), w, h);
}

// The name wins over the fill colour, and the size is the last resort; it is given in points, so a
// 300x200 bitmap at scale 2 reads "150x100".
std::string Image::describe() const {
  if (!name_.empty())
    return name_;
  if (fill_)
    return "color(" + fill_->describe() + ")";
  return TextMeasurer::formatNumber(size_.width) + "x" + TextMeasurer::formatNumber(size_.height);
}

}  // namespace ui
