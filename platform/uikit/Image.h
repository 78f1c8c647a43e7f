#pragma once
// Images. A named image keeps its name (tests assert on it) and takes its
// size from the named-image manifest, else from a decodable file in the
// resource folder, else a 24 x 24 default.
//
// A picture made from a file or from bytes is held as the phone holds it:
// its header is read (format and size) and nothing is decoded. One made from
// bytes keeps the encoded bytes; one made from a file keeps the file's path
// and identity (device, inode, size, modification time) and a hard link of
// its own to it, and reads the file again when its pixels are needed. Pixels are decoded when something needs
// them, into the size needed: pixelsFitting() a box (a view's size times the
// screen's scale, never larger than the picture), wholePixels() the whole
// picture for code that works on every pixel (cropping, re-encoding for an
// upload, a camera still). Fitted pixels live in one process-wide cache,
// bounded in bytes (kDefaultPixelCacheBytes, 24 MiB), least recently used
// first out; a memory warning empties it (purgeDecodedPixels()). A picture
// the decoders refused is remembered as refused (a file by its identity) and
// is not decoded again: later decodes fail at once, and a file known refused
// gives no image at all. A refusal for the memory a box needs
// (kErrorOverBudget) is not the picture's and is not remembered.
//
// Only the formats the app receives are decoded, each by the library made
// for it: PNG by libpng (every depth and colour type, interlaced too), JPEG by
// libjpeg-turbo and GIF by giflib (its first frame); the format is told by
// the bytes, never by a file's name, and every other format is refused like
// unreadable bytes. A header that announces more pixels than the decoding
// cap is refused before the decoder allocates anything, and a file larger
// than any picture within the cap is refused before it is read. The header
// bounds the work: a PNG with no image data, or with more than its size
// needs, is refused without inflating the excess; a JPEG with no scan, or cut
// before half of it, is refused (one cut later shows libjpeg's grey for what
// is missing); a PNG or GIF cut short is refused. No decoded pixel is ever
// left unset. Decodes run within the decoders' shared memory budget
// (ImageCodecs.h). Images encode to JPEG (libjpeg-turbo) and PNG (libpng):
// the same pixels always give the same bytes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Object.h"
#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"

namespace ui {

class Image : public ns::Object {
 public:
  enum class RenderingMode { Automatic, AlwaysOriginal, AlwaysTemplate };
  enum class ResizingMode { Tile, Stretch };

  // --- named images ---
  static std::shared_ptr<Image> named(const std::string& name);
  // Registers the point size of a named image.
  static void registerNamed(const std::string& name, Size size);
  // Reads "name width height" lines (blank lines and "#" comments ignored).
  // Returns the number of entries read, -1 when the file cannot be read.
  static int loadManifest(const std::string& path);
  // Folder searched for "<name>" (and "<name>.png") when a name has no entry.
  static void setResourceDirectory(const std::string& dir);
  static constexpr double kDefaultNamedSide = 24;
  // Forgets registered sizes and the resource folder.
  static void resetNamed();

  // --- decoded images (null when the bytes are not an image) ---
  // Error codes of decode() and readFile() (domain "UIImageErrorDomain").
  static constexpr int64_t kErrorNotAnImage = 1;      // not JPEG, PNG or GIF, or damaged
  static constexpr int64_t kErrorTooManyPixels = 2;   // the header is over the pixel cap
  static constexpr int64_t kErrorUnreadableFile = 3;  // missing, a folder, not a plain file
  static constexpr int64_t kErrorFileTooLarge = 4;    // more bytes than maxFileBytes()
  static constexpr int64_t kErrorAbandoned = 5;       // the caller walked away (decodeFitting)
  // The picture needs more memory to decode into the box asked for than the
  // decode budget allows: the box's or the budget's doing, not the bytes'.
  // Never remembered as the picture's: a smaller box may decode, the same
  // box later too. Callers keep such a picture (it is no failed download).
  static constexpr int64_t kErrorOverBudget = 6;
  // The decoding cap in pixels (width x height), process-wide.
  static constexpr uint64_t kDefaultMaxDecodedPixels = 50'000'000;
  static void setMaxDecodedPixels(uint64_t pixels);
  static uint64_t maxDecodedPixels();
  // The largest picture file read whole, from the pixel cap: 9 bytes a pixel
  // (a 16-bit RGBA PNG stored uncompressed, with a filter byte a row even for
  // one-pixel rows) plus 16 MiB for headers and metadata.
  static uint64_t maxFileBytes();
  // Reads a picture file whole, having checked its size first; the read
  // stops at the cap even if the file grows meanwhile.
  static ns::Result<ns::Data> readFile(const std::string& path);
  // Decodes the whole picture now (an image holding its pixels), or says why
  // not: the bytes are no image the decoder knows, or their header announces
  // more pixels than the cap.
  static ns::Result<std::shared_ptr<Image>> decode(const ns::Data& bytes, double scale = 1);
  // Bytes the decoders have asked for since the process started: libpng's
  // allocations and the decoders' own buffers (pixels, rows, sums). A
  // progress figure for tests, not a measure of memory: what decodes may
  // hold at once is the decode budget's (ImageCodecs.h), libjpeg's included.
  static uint64_t decoderAllocatedBytes();
  // Source rows the decoders have read since the process started (a decode's
  // progress), and the decodes under way now (walked-away ones included).
  static uint64_t decoderRowsRead();
  static int decodesUnderWay();
  // For tests: while held, every decode a caller may walk away from (on a
  // thread of its own, see decodeFitting) waits before its next row, having
  // counted it, so a test can catch one in the middle.
  static void holdDecodes(bool hold);
  // A picture's size as its header gives it.
  struct Info {
    int width = 0;
    int height = 0;
  };
  // The header alone, nothing decoded: kErrorNotAnImage for bytes that are no
  // picture the decoder knows, kErrorTooManyPixels for one over the cap.
  static ns::Result<Info> info(const ns::Data& bytes);
  // The same for a file, of which only the header is read (a JPEG's segments
  // before its frame header are skipped over, not read); kErrorUnreadableFile
  // as for readFile().
  static ns::Result<Info> infoOfFile(const std::string& path);
  // Decodes into at most maxWidth x maxHeight pixels: a larger picture is
  // scaled down to fit, aspect kept, each pixel the area average of those it
  // covers. Memory follows the box, not the picture: a JPEG is decoded at
  // the smallest DCT scale (1/8 to 1) that leaves 3 : 2 to average, then
  // averaged; a PNG row by row into one row of sums (an interlaced one's
  // passes into a box of sums, or gathered into rows, ImageCodecs.h); a
  // GIF's first frame line by line into the box. A JPEG's EXIF orientation
  // turns its size, boxes and pixels upright. A progressive JPEG must hold
  // all its coefficients: one whose coefficients pass the decode budget is
  // refused.
  // With `abandoned`, the decode runs on a thread of its own, one such
  // decode at a time in the process, and the caller waits, asking
  // `abandoned` every few milliseconds; once it answers true the call
  // returns kErrorAbandoned at once, and the decode stops at its next row by
  // itself, its pixels dropped. That thread touches only what it owns and
  // the decoders' counters, so it may still run while the process ends.
  static ns::Result<std::shared_ptr<Image>> decodeFitting(
      ns::Data bytes,
      int maxWidth,
      int maxHeight,
      const std::function<bool()>& abandoned = {});
  // A picture of a file, its header read and nothing decoded; null for a
  // file that cannot be read, is larger than maxFileBytes(), has no header
  // the decoders know, or was refused by them before (same identity). It
  // keeps showing that picture when the file is moved, replaced or removed:
  // it holds a hard link to the file in a folder of the process's own (see
  // ImageFile.h), which costs no memory, descriptor or mapping and goes with
  // the picture. A file on a filesystem where no such folder can be made is
  // read from its path, as is a file rewritten in place: a picture whose
  // file changed is refused as unreadable, never shown wrong or remembered
  // as refused.
  static std::shared_ptr<Image> withContentsOfFile(const std::string& path);
  // A picture of bytes, kept encoded, its header read; null when the header
  // is none the decoders know or is over the cap.
  static std::shared_ptr<Image> withData(const std::string& bytes, double scale = 1);
  static std::shared_ptr<Image> withData(const std::vector<uint8_t>& bytes, double scale = 1);
  // An image over RGBA pixels (4 bytes per pixel, rows top to bottom).
  static std::shared_ptr<Image> withPixels(int width,
                                           int height,
                                           std::vector<uint8_t> rgba,
                                           double scale = 1);
  // A 1 x 1 image filled with the colour.
  static std::shared_ptr<Image> withColor(const Color& c, Size size = {1, 1});

  const std::string& name() const { return name_; }
  // Size in points (pixels / scale for decoded images).
  Size size() const { return size_; }
  double scale() const { return scale_; }
  int pixelWidth() const { return pixelWidth_; }
  int pixelHeight() const { return pixelHeight_; }
  // --- pixels ---
  // RGBA pixels, 4 bytes a pixel, rows top to bottom.
  using Pixels = std::shared_ptr<const std::vector<uint8_t>>;
  // Decoded pixels fitted into a box.
  struct Bitmap {
    int width = 0;
    int height = 0;
    Pixels rgba;
  };
  // An image over a bitmap's pixels, shared, not copied (an image of the
  // same pixels at another scale); null when the pixels are not
  // width x height x 4 bytes.
  static std::shared_ptr<Image> withBitmap(const Bitmap& bitmap, double scale = 1);
  // Held encoded (made from a file or bytes): pixels come from a decode.
  bool isEncoded() const { return source_ != nullptr; }
  // Pixels are at hand without decoding (an image made from pixels or a colour).
  bool hasPixels() const { return pixels_ != nullptr; }
  // The whole picture's pixels (pixelWidth() x pixelHeight()), for code that
  // works on every pixel: an image of pixels hands out its own; an encoded
  // one is decoded whole now, through no cache (the caller holds the result
  // as long as it needs it). Null for an image without pixels (a named one
  // without a file) and for a picture the decoders refuse.
  Pixels wholePixels() const;
  ns::Result<Pixels> decodeWholePixels() const;
  // The pixels fitted into maxWidth x maxHeight (aspect kept, never larger
  // than the picture), through the process-wide cache: an encoded picture is
  // decoded once per box while its pixels stay cached; an image of pixels
  // larger than the box is averaged down. Any thread.
  ns::Result<Bitmap> pixelsFitting(int maxWidth, int maxHeight) const;
  // Why the picture's data does not decode, or nothing when it does: a
  // header alone can lie (an error page, a cut or damaged file may start like
  // a picture), so the picture is decoded into a kCheckSide square box, whose
  // memory follows the box, not the picture. Any thread.
  std::optional<ns::Error> decodeRefusal() const;
  static constexpr int kCheckSide = 32;
  // An image of pixels to show this picture in `points` at the screen's
  // scale: fitted into points x scale pixels, with that scale, so its size in
  // points fits `points`. An image of pixels that already fits is itself.
  ns::Result<std::shared_ptr<Image>> imageForDisplay(Size points, double screenScale) const;
  // imageForDisplay() on a global queue, the answer on the main queue. What
  // the main thread hands off this way counts as the user's work
  // (dispatch::PendingWork), so a print waits for it.
  using DisplayCompletion = std::function<void(std::shared_ptr<Image> shown, const ns::Error& error)>;
  void decodeForDisplay(Size points, double screenScale, DisplayCompletion done) const;

  // --- the decoded-pixel cache ---
  static constexpr uint64_t kDefaultPixelCacheBytes = 24ull << 20;
  static void setPixelCacheLimit(uint64_t bytes);
  static uint64_t pixelCacheLimit();
  static uint64_t pixelCacheBytes();
  // Empties the cache (a memory warning does; ui::Application calls it).
  static void purgeDecodedPixels();
  // Forgets the pictures remembered as refused (tests).
  static void forgetRefusedPictures();
  // Encoded pictures decoded since the process started (tests, benchmarks).
  static uint64_t pictureDecodes();
  // Fill colour of a colour image.
  const std::optional<Color>& fillColor() const { return fill_; }

  // --- pixel work (results have scale 1) ---
  // Width and height of the bitmap: the pixels, or the size x scale of an
  // image without pixels, whose bitmap counts as transparent.
  int bitmapWidth() const;
  int bitmapHeight() const;
  // The pixels inside `rect` (pixel units, clipped to the bitmap); null when
  // nothing of the bitmap lies inside.
  std::shared_ptr<Image> imageAtPixelRect(const Rect& rect) const;
  // The bitmap drawn into width x height pixels, nearest-pixel sampling; an
  // empty (0 x 0) image when either side is not positive.
  std::shared_ptr<Image> scaledToPixelSize(int width, int height) const;
  // A transparent canvas of width x height pixels with the bitmap drawn
  // scaled into `rect` (pixel units, made integral first; it may reach past
  // the canvas, which cuts it), nearest-pixel sampling. An empty (0 x 0)
  // image when either canvas side is not positive.
  std::shared_ptr<Image> drawnInPixelCanvas(int width, int height, const Rect& rect) const;
  // Turned anticlockwise by the angle (modulo 360); only right angles give a
  // picture, any other angle an empty (0 x 0) image.
  std::shared_ptr<Image> rotatedByRightAngle(int64_t degrees) const;

  // --- encoding (nullopt for an empty bitmap) ---
  // The longest side libjpeg writes.
  static constexpr int kMaxJpegSide = 65500;
  // Baseline JPEG at `quality` 0...1 (values outside are clamped); alpha is
  // dropped. Nullopt for a side over kMaxJpegSide pixels.
  std::optional<ns::Data> jpegData(double quality) const;
  std::optional<ns::Data> pngData() const;

  EdgeInsets capInsets() const { return capInsets_; }
  ResizingMode resizingMode() const { return resizingMode_; }
  RenderingMode renderingMode() const { return renderingMode_; }
  // Copies with caps / rendering mode.
  std::shared_ptr<Image> resizableImageWithCapInsets(const EdgeInsets& caps,
                                                     ResizingMode mode = ResizingMode::Tile) const;
  std::shared_ptr<Image> stretchableImageWithLeftCapWidth(double left, double top) const;
  std::shared_ptr<Image> imageWithRenderingMode(RenderingMode mode) const;

  // Short text for dumps: the name, "color(#rrggbb)" or "WxH".
  std::string describe() const;

  std::string className() const override { return "UIImage"; }
  std::string description() const override { return "<UIImage: " + describe() + ">"; }

 private:
  std::string name_;
  Size size_;
  double scale_ = 1;
  int pixelWidth_ = 0;
  int pixelHeight_ = 0;
  // Pixels at hand (made from pixels or a colour), or the encoded picture.
  Pixels pixels_;
  struct Source;
  std::shared_ptr<Source> source_;
  static std::shared_ptr<Image> encoded(std::shared_ptr<Source> source, double scale);
  // withContentsOfFile(), holding the file's data or not (the app's own
  // resources are never moved).
  static std::shared_ptr<Image> ofFile(const std::string& path, bool holdData);
  std::optional<Color> fill_;
  EdgeInsets capInsets_;
  ResizingMode resizingMode_ = ResizingMode::Tile;
  RenderingMode renderingMode_ = RenderingMode::Automatic;
};

}  // namespace ui
