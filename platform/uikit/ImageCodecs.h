#pragma once
// The picture codecs behind ui::Image: a header reader of our own for the
// three formats, decoders on libpng, libjpeg-turbo and giflib that decode
// straight into a box of pixels, and the JPEG and PNG writers. Internal to
// platform/uikit: Image.h is the interface.
//
// A decode runs on whatever thread calls it (decodeFitting's own included)
// and touches only its arguments, what it makes, the counters below and the
// decode budget.
//
// The decode budget every decode takes its memory from is
// ImageDecodeBudget.h's.
//
// An interlaced PNG into a box smaller than itself needs what a flat one
// needs and, beside it, the smaller of a box of sums (32 bytes an output
// pixel) and its passes gathered into whole rows (4 bytes a source pixel):
// a 1440 x 2560 screenshot into 1242 x 2208 takes 10.5 MiB of output, 14.1
// MiB of rows and libpng's 1.3 MiB. When neither fits the budget beside the
// output, the rows are gathered a band at a time, as many as the budget
// leaves room for (at most 32 bands, each a read of the picture), so it
// decodes into every box a flat one does but those the flat decode alone
// all but fills.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Data.h"
#include "platform/uikit/ImageDecodeBudget.h"

namespace ui::detail {

// The n-byte big-endian number at p (n at most 4), as PNG and JPEG store
// their sizes and lengths.
inline uint32_t bigEndian(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i)
    v = v << 8 | p[i];
  return v;
}

enum class PictureFormat { Png, Jpeg, Gif };

// Whether an EXIF orientation swaps a picture's sides (5 to 8).
inline bool swapsSides(int orientation) {
  return orientation >= 5 && orientation <= 8;
}

struct PictureHeader {
  PictureFormat format = PictureFormat::Png;
  // The size as the picture shows: upright, after its orientation.
  int width = 0;
  int height = 0;
  // Where the picture begins: a JPEG's start marker may follow fill bytes.
  size_t start = 0;
  // How the stored pixels are turned to show upright: a JPEG's EXIF
  // orientation (1 to 8, 1 as stored), 1 for every other picture.
  int orientation = 1;
  // The size as stored (its sides swapped by orientations 5 to 8).
  int storedWidth() const { return swapsSides(orientation) ? height : width; }
  int storedHeight() const { return swapsSides(orientation) ? width : height; }
};

// The orientation an APP1 segment's payload gives ("Exif\0\0", then a TIFF
// header in either byte order and IFD0's tag 0x0112): 1 to 8, or 1 when the
// payload is no EXIF, has no such tag, or its value or offsets lie. Reads
// only within the payload, IFD0 alone (no chained IFD is followed).
int exifOrientation(const uint8_t* payload, size_t size);

// Reads bytes for the header reader: of memory, or of a file.
class HeaderSource {
 public:
  virtual ~HeaderSource() = default;
  // Up to n bytes into `to`; fewer only at the end (or on an error).
  virtual size_t read(uint8_t* to, size_t n) = 0;
  // Passes over n bytes unread; false past the end.
  virtual bool skip(uint64_t n) = 0;
};

// The format and size a picture's header gives, nullopt for bytes that are
// no PNG, JPEG or GIF header. Reads the header alone: a PNG's first chunk, a
// GIF's screen descriptor, a JPEG's segments up to its frame header (passed
// over, not read, but for the first EXIF segment: at most 64 KiB, for its
// orientation). The size is not checked against the pixel cap here.
std::optional<PictureHeader> readPictureHeader(HeaderSource& source);
std::optional<PictureHeader> readPictureHeader(const uint8_t* data, size_t size);

// The bytes from a picture's start that its decode reads, for a source at
// the start: a GIF's up to the end of its first frame's data (its later
// frames are never decoded), found by walking its blocks by their lengths
// (nothing is decompressed, and no more than the walk's buffer is held);
// nullopt for the whole picture (a PNG, a JPEG, or a GIF whose blocks end
// before its first frame does, which its decode then refuses).
std::optional<uint64_t> decodedPrefix(HeaderSource& source);
std::optional<uint64_t> decodedPrefix(const uint8_t* data, size_t size);

// A picture decoded into outW x outH RGBA pixels (its own size, or a box it
// was fitted into), or why not.
struct DecodedPicture {
  std::vector<uint8_t> rgba;
  std::string failure;      // empty: decoded
  bool overBudget = false;  // refused for needing more than the decode budget
};

// What a decode needs besides the bytes: the size wanted (never larger than
// the header's), a flag that, once set, stops it at its next row, and the
// claim it takes its need from. decodePicture() gives every decode a claim;
// a decoder called bare (a test) takes nothing from the budget, and libjpeg
// is then held to the whole budget.
struct DecodeRequest {
  const uint8_t* data = nullptr;
  size_t size = 0;
  PictureHeader header;
  int outWidth = 0;
  int outHeight = 0;
  const std::atomic<bool>* stop = nullptr;
  BudgetClaim* claim = nullptr;
};

DecodedPicture decodePng(const DecodeRequest& request);
DecodedPicture decodeJpeg(const DecodeRequest& request);
DecodedPicture decodeGif(const DecodeRequest& request);
// The decoder of the header's format, its need taken from the budget: the
// one entry every decode goes through.
DecodedPicture decodePicture(const DecodeRequest& request);

// Writers over width x height RGBA pixels; nullopt when the library refuses.
std::optional<ns::Data> encodePng(const uint8_t* rgba, int width, int height);
std::optional<ns::Data> encodeJpeg(const uint8_t* rgba, int width, int height, int quality);

// Where a decoded box's pixels land in the output: pixel (x, y) of a w x h
// box goes to pixel base + x * dx + y * dy. Orientation 1 keeps the box as it
// is; the others (a JPEG's EXIF orientation, 1 to 8) turn or mirror it
// upright, 5 to 8 with its sides swapped (the output is then h x w).
struct Placement {
  int64_t base = 0;
  int64_t dx = 1;
  int64_t dy = 0;
  static Placement of(int orientation, int w, int h);
  int64_t at(int x, int y) const { return base + x * dx + y * dy; }
};

// Source rows (w x h) averaged down into outW x outH RGBA pixels (no larger
// on either side), as they come, top to bottom: each output pixel the mean
// of the source pixels it covers, each weighted by the part of it that lies
// in the output pixel, so the result is the area average whatever the
// ratio. Holds three rows of sums, so its memory follows the output width. At
// the same size it copies. The output is placed by `orientation` (Placement).
class BoxRows {
 public:
  // `out` holds outW x outH x 4 bytes.
  BoxRows(int w, int h, int outW, int outH, uint8_t* out, int orientation = 1);
  // The next source row, `w` RGBA pixels.
  void add(const uint8_t* rgba);
  // The next source row, clear (all zero) but for `count` RGBA pixels from
  // column x0: its cost follows the pixels given and the box, not `w`.
  void addSpan(int x0, int count, const uint8_t* rgba);
  // The next `count` source rows, all clear, at the box's cost.
  void addClear(int count);
  // Every source row has been added.
  bool complete() const { return sourceRow_ == h_; }
  // The working memory of one over w x h into outW x outH, the output aside.
  static uint64_t workingBytes(int w, int h, int outW, int outH);

 private:
  int w_, h_, outW_, outH_;
  uint8_t* out_;
  Placement place_;
  int sourceRow_ = 0;
  int outRow_ = 0;
  // Source column x adds weight columnWeight_[x] of itself to output column
  // columnOf_[x] and the rest (of outW) to the next one.
  std::vector<int> columnOf_;
  std::vector<uint32_t> columnWeight_;
  std::vector<uint64_t> rowSums_;   // the source row's, by output column
  std::vector<uint64_t> edgeSums_;  // its pixels across a column's edge
  std::vector<uint64_t> sums_;     // the output row's
  uint64_t divisor_ = 1;

  void sumRow(int x0, int count, const uint8_t* rgba);
  void endRow(bool clear);
  void emitRow();
};

// Pixels that arrive out of order (an interlaced picture's passes),
// averaged into outW x outH as BoxRows averages them (the same pixels); at
// the same size each lands in place. Holds a box of sums, so its memory
// follows the output, not the source.
class BoxScatter {
 public:
  BoxScatter(int w, int h, int outW, int outH, uint8_t* out);
  // `count` RGBA pixels of source row y, at x0, x0 + dx, ...
  void add(int y, int x0, int dx, int count, const uint8_t* rgba);
  // Writes the means; every source pixel must have been added once (pixels
  // never added count as clear).
  void finish();
  // The working memory of one over w x h into outW x outH, the output aside.
  static uint64_t workingBytes(int w, int h, int outW, int outH);

 private:
  int w_, h_, outW_, outH_;
  uint8_t* out_;
  std::vector<int> columnOf_, rowOf_;
  std::vector<uint32_t> columnWeight_, rowWeight_;
  std::vector<uint64_t> sums_;
};

// The size a w x h picture takes in a box: itself when it fits, else scaled
// down to touch the box on one side, aspect kept. A box that already is such
// a fit is its own fit, so fitting twice gives what fitting once does.
std::pair<int, int> fittedSize(int w, int h, int maxW, int maxH);

// The counters of Image.h, and the hold tests put decodes in.
void countDecoderBytes(uint64_t n);
uint64_t decoderBytes();
// Called by a decode for each source row it has read; a decode with a stop
// flag waits there while decodes are held. False once the flag is set.
bool rowRead(const std::atomic<bool>* stop);
uint64_t rowsRead();
void holdDecodes(bool hold);
// Decodes under way, counted by a guard over a decode's run.
struct DecodeUnderWay {
  DecodeUnderWay();
  ~DecodeUnderWay();
  DecodeUnderWay(const DecodeUnderWay&) = delete;
  DecodeUnderWay& operator=(const DecodeUnderWay&) = delete;
};
int decodesUnderWay();

}  // namespace ui::detail
