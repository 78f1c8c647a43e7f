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

struct PictureHeader {
  PictureFormat format = PictureFormat::Png;
  int width = 0;
  int height = 0;
  // Where the picture begins: a JPEG's start marker may follow fill bytes.
  size_t start = 0;
};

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
// over, not read). The size is not checked against the pixel cap here.
std::optional<PictureHeader> readPictureHeader(HeaderSource& source);
std::optional<PictureHeader> readPictureHeader(const uint8_t* data, size_t size);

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

// Source rows (w x h) averaged down into outW x outH RGBA pixels, no larger,
// as they come, top to bottom: each output pixel the mean of the source
// pixels whose places fall in it. Holds one output row of sums, so its
// memory follows the output. At the same size it copies.
class BoxRows {
 public:
  // `out` holds outW x outH x 4 bytes.
  BoxRows(int w, int h, int outW, int outH, uint8_t* out);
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
  int sourceRow_ = 0;
  int outRow_ = 0;
  std::vector<int> columnOf_;
  std::vector<uint32_t> columnCount_;
  std::vector<uint64_t> sums_;

  void endRow();
};

// Pixels that arrive out of order (an interlaced PNG's passes), averaged
// into outW x outH as BoxRows does; at the same size each lands in place.
// Holds a box of sums, so its memory follows the output, not the source.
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
  std::vector<uint32_t> columnCount_, rowCount_;
  std::vector<uint64_t> sums_;
};

// The size a w x h picture takes in a box: itself when it fits, else scaled
// down to touch the box on one side, aspect kept.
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
