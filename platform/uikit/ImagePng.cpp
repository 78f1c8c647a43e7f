// PNG through libpng: its progressive reader, row by row into a box, and its
// writer.
//
// libpng reports errors by longjmp. Each function that calls setjmp is
// small and plain (no object with a destructor lives in it), and every
// function libpng may jump over (its callbacks here) holds none while it
// calls into libpng; the C++ objects a decode needs live in its caller.
//
// The progressive reader is used, not png_read_row: after the last row the
// sequential reader inflates whatever compressed data is left (a 1 x 1
// picture hiding 1 GiB costs that whole inflate), while the progressive
// one inflates at most one row more and reports the excess, which refuses
// the picture.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
constexpr size_t kPngChunkMallocMax = 1 << 20;
// libpng's memory besides its rows: its structures, the inflate state with
// its window, a chunk's data (PLTE, tRNS) and the progressive reader's buffer
// of input not yet whole.
constexpr uint64_t kLibpngBytes = kPngChunkMallocMax + (256 << 10);

// What libpng may allocate for a w pixels wide picture: its fixed share and
// two rows (the current and the previous, for the filters) at the widest a
// pixel gets, 16-bit RGBA, with its padding.
uint64_t libpngAllowance(int w) {
  return kLibpngBytes + 2 * (static_cast<uint64_t>(w) * 8 + 64);
}

// The bytes of filtered image data a PNG's header announces (a filter byte
// a row, per Adam7 pass when interlaced).
uint64_t pngImageDataBytes(uint32_t w, uint32_t h, int depth, int colorType, bool interlaced) {
  static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint64_t bitsPerPixel = static_cast<uint64_t>(kChannels[colorType]) * depth;
  auto rows = [bitsPerPixel](uint64_t width, uint64_t height) {
    return height * (1 + (width * bitsPerPixel + 7) / 8);
  };
  if (!interlaced)
    return rows(w, h);
  uint64_t total = 0;
  for (int pass = 0; pass < 7; ++pass) {
    const uint64_t cols = PNG_PASS_COLS(static_cast<uint64_t>(w), pass);
    const uint64_t passRows = PNG_PASS_ROWS(static_cast<uint64_t>(h), pass);
    if (cols > 0 && passRows > 0)
      total += rows(cols, passRows);
  }
  return total;
}

// A walk over the chunks (lengths only, nothing inflated): refuses a PNG
// with no image data, or with far more compressed data than its size could
// take. The bound is generous (an encoder may store each row in a block of
// its own, 5 bytes a block); libpng itself refuses a smaller excess.
const char* pngDataFailure(const uint8_t* data, size_t size) {
  const uint8_t* ihdr = data + 16;  // the header reader has checked it is there
  const uint64_t needed = pngImageDataBytes(bigEndian(ihdr, 4), bigEndian(ihdr + 4, 4), ihdr[8],
                                            ihdr[9], ihdr[12] != 0);
  uint64_t compressed = 0;
  for (size_t pos = 8; size - pos >= 8;) {
    const uint32_t length = bigEndian(data + pos, 4);
    if (std::memcmp(data + pos + 4, "IDAT", 4) == 0)
      compressed += length;
    if (std::memcmp(data + pos + 4, "IEND", 4) == 0 || length > size - pos - 8)
      break;
    pos += 12 + static_cast<size_t>(length);
    if (pos > size)
      break;
  }
  if (compressed == 0)
    return "The picture has no image data";
  if (compressed > 4 * needed + (64 << 10))
    return "The picture holds more image data than its size needs";
  return nullptr;
}

struct PngRead {
  const DecodeRequest* request = nullptr;
  uint64_t allowance = 0;  // what libpng may hold at once
  uint64_t held = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  BoxRows* rows = nullptr;        // not interlaced
  BoxScatter* scatter = nullptr;  // interlaced, into a box of sums
  // Interlaced, gathered: the source rows [bandFirst, bandEnd) deinterlaced
  // into `band` (w RGBA pixels a row). Past the last band the reader stops
  // (bandDone) once the band's rows are all in.
  uint8_t* band = nullptr;
  int bandFirst = 0;
  int bandEnd = 0;
  bool lastBand = true;
  uint64_t bandRowsExpected = 0;
  uint64_t bandRowsDone = 0;
  bool bandDone = false;
  uint64_t rowsExpected = 0;
  uint64_t rowsDone = 0;
  bool interlaced = false;
  bool stopped = false;
  bool excessData = false;
  char failure[256] = {};
};

// libpng's allocations, each behind a header with its size, so that what it
// holds is known and kept within its allowance: past that, an allocation
// fails, which libpng reports as an error.
constexpr size_t kBlockHeader = alignof(std::max_align_t);

png_voidp pngMalloc(png_structp png, png_alloc_size_t n) {
  auto* read = static_cast<PngRead*>(png_get_mem_ptr(png));
  if (n > read->allowance - std::min(read->held, read->allowance))
    return nullptr;
  auto* block = static_cast<uint8_t*>(std::malloc(n + kBlockHeader));
  if (!block)
    return nullptr;
  std::memcpy(block, &n, sizeof n);
  read->held += n;
  countDecoderBytes(n);
  return block + kBlockHeader;
}

void pngFree(png_structp png, png_voidp p) {
  if (!p)
    return;
  auto* read = static_cast<PngRead*>(png_get_mem_ptr(png));
  uint8_t* block = static_cast<uint8_t*>(p) - kBlockHeader;
  png_alloc_size_t n = 0;
  std::memcpy(&n, block, sizeof n);
  read->held -= n;
  std::free(block);
}

[[noreturn]] void pngFail(png_structp png, png_const_charp message) {
  auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
  std::snprintf(read->failure, sizeof read->failure, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are libpng's lenient answers; those about the image data (more
// of it than the rows took, data after its end, a damaged stream) refuse
// the picture. Others (a damaged ancillary chunk, skipped) do not.
void pngWarn(png_structp png, png_const_charp message) {
  if (std::strstr(message, "IDAT"))
    static_cast<PngRead*>(png_get_error_ptr(png))->excessData = true;
}

void pngInfo(png_structp png, png_infop info) {
  auto* read = static_cast<PngRead*>(png_get_progressive_ptr(png));
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  const PictureHeader& header = read->request->header;
  if (w != static_cast<png_uint_32>(header.width) || h != static_cast<png_uint_32>(header.height))
    png_error(png, "The picture's size changed between reads");
  // Every kind to 8-bit RGBA: palettes and low depths expanded, tRNS to
  // alpha, 16 bits to their high byte, grey to RGB, opaque alpha added.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // No interlace handling: each Adam7 pass's rows come as they are, placed
  // by the box, so no picture-sized buffer is needed.
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<size_t>(w) * 4)
    png_error(png, "The picture's rows do not widen to RGBA");
}

void pngRow(png_structp png, png_bytep row, png_uint_32 rowNumber, int pass) {
  auto* read = static_cast<PngRead*>(png_get_progressive_ptr(png));
  if (!row)
    return;
  if (!rowRead(read->request->stop)) {
    read->stopped = true;
    png_error(png, "The decoding was stopped");
  }
  if (read->interlaced) {
    const int w = read->request->header.width;
    const auto y = static_cast<int>(PNG_ROW_FROM_PASS_ROW(rowNumber, pass));
    const int x0 = static_cast<int>(PNG_PASS_START_COL(pass));
    const int dx = static_cast<int>(PNG_PASS_COL_OFFSET(pass));
    const int count = static_cast<int>(PNG_PASS_COLS(static_cast<uint32_t>(w), pass));
    if (read->scatter) {
      read->scatter->add(y, x0, dx, count, row);
    } else if (y >= read->bandFirst && y < read->bandEnd) {
      uint8_t* to = read->band + static_cast<size_t>(y - read->bandFirst) * w * 4;
      for (int i = 0, x = x0; i < count && x < w; ++i, x += dx)
        std::memcpy(to + static_cast<size_t>(x) * 4, row + static_cast<size_t>(i) * 4, 4);
      if (++read->bandRowsDone == read->bandRowsExpected && !read->lastBand) {
        read->bandDone = true;
        png_error(png, "The band is read");
      }
    }
  } else {
    if (rowNumber != read->rowsDone)
      png_error(png, "The picture's rows came out of order");
    read->rows->add(row);
  }
  ++read->rowsDone;
}

// The reader over the whole file, in one plain frame for setjmp.
bool runPngRead(PngRead* read) {
  if (setjmp(png_jmpbuf(read->png)))
    return false;
  const PictureHeader& header = read->request->header;
  png_set_user_limits(read->png, static_cast<png_uint_32>(header.width),
                      static_cast<png_uint_32>(header.height));
  png_set_chunk_malloc_max(read->png, kPngChunkMallocMax);
  png_set_chunk_cache_max(read->png, 256);
  // Only what makes the pixels is read: every ancillary chunk but tRNS is
  // passed over (no text or profile is inflated).
  png_set_keep_unknown_chunks(read->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte kTrns[] = "tRNS";
  png_set_keep_unknown_chunks(read->png, PNG_HANDLE_CHUNK_AS_DEFAULT, kTrns, 1);
  png_set_progressive_read_fn(read->png, read, pngInfo, pngRow, nullptr);
  png_process_data(read->png, read->info, const_cast<png_bytep>(read->request->data),
                   read->request->size);
  return true;
}

uint64_t pngRowsExpected(const PictureHeader& header, bool interlaced) {
  if (!interlaced)
    return static_cast<uint64_t>(header.height);
  uint64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass)
    if (PNG_PASS_COLS(static_cast<uint32_t>(header.width), pass) > 0)
      rows += PNG_PASS_ROWS(static_cast<uint32_t>(header.height), pass);
  return rows;
}

// The rows of the interlaced passes that fall in source rows [first, end).
uint64_t pngPassRowsIn(const PictureHeader& header, int first, int end) {
  uint64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(static_cast<uint32_t>(header.width), pass) == 0)
      continue;
    const int64_t start = PNG_PASS_START_ROW(pass), step = PNG_PASS_ROW_OFFSET(pass);
    const int64_t from = std::max<int64_t>(first, start);
    if (end <= from)
      continue;
    const int64_t k0 = (from - start + step - 1) / step, k1 = (end - 1 - start) / step;
    if (k1 >= k0)
      rows += static_cast<uint64_t>(k1 - k0 + 1);
  }
  return rows;
}

// How an interlaced picture goes into a box smaller than itself. Its passes
// come out of order, so either each pixel goes into a box of sums as it
// comes (32 bytes an output pixel: cheap for a small box), or the passes are
// gathered into whole source rows (4 bytes a source pixel) that are then
// averaged in order as a flat picture's are. Gathered, when all the rows
// would pass the budget beside what a flat decode needs, they are gathered
// a band at a time, the picture read once for each band (a band's read
// stops once its rows are in). Both give the flat picture's pixels.
struct InterlacedPlan {
  bool scatter = false;
  int bandRows = 0;      // gathered: the rows of a band
  uint64_t working = 0;  // the sums, or the band and a flat decode's row of sums
};

InterlacedPlan planInterlaced(const PictureHeader& header, int outW, int outH, uint64_t fixed) {
  const int w = header.width, h = header.height;
  const uint64_t scatter = BoxScatter::workingBytes(w, h, outW, outH);
  const uint64_t flat = BoxRows::workingBytes(w, h, outW, outH);
  const uint64_t rowBytes = static_cast<uint64_t>(w) * 4;
  const uint64_t gathered = flat + rowBytes * static_cast<uint64_t>(h);
  const uint64_t budget = decodeBudget();
  auto fits = [&](uint64_t working) { return fixed + working <= budget; };
  if (scatter <= gathered && fits(scatter))
    return {true, 0, scatter};
  if (fits(gathered))
    return {false, h, gathered};
  if (fits(scatter))
    return {true, 0, scatter};
  // Bands as large as the budget leaves room for, but no more than 32 of
  // them (each costs a read of the picture): fewer rows than that are
  // claimed and refused by the budget.
  const int fewest = std::max(8, (h + 31) / 32);
  const uint64_t room = budget > fixed + flat ? budget - fixed - flat : 0;
  const int rows = static_cast<int>(std::clamp<uint64_t>(room / rowBytes, fewest, h));
  return {false, rows, flat + rowBytes * static_cast<uint64_t>(rows)};
}

struct PngWrite {
  ns::Data* out = nullptr;
  bool outOfMemory = false;
  char failure[256] = {};
};

[[noreturn]] void pngWriteFail(png_structp png, png_const_charp message) {
  auto* write = static_cast<PngWrite*>(png_get_error_ptr(png));
  std::snprintf(write->failure, sizeof write->failure, "%s", message);
  png_longjmp(png, 1);
}

void pngWriteWarn(png_structp, png_const_charp) {}

void pngAppend(png_structp png, png_bytep data, size_t n) {
  auto* write = static_cast<PngWrite*>(png_get_io_ptr(png));
  try {
    write->out->append(reinterpret_cast<const char*>(data), n);
  } catch (const std::bad_alloc&) {
    write->outOfMemory = true;
  }
  if (write->outOfMemory)
    png_error(png, "Out of memory");
}

void pngFlush(png_structp) {}

bool runPngWrite(png_structp png,
                 png_infop info,
                 PngWrite* write,
                 const uint8_t* rgba,
                 int w,
                 int h) {
  if (setjmp(png_jmpbuf(png)))
    return false;
  png_set_write_fn(png, write, pngAppend, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
               PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < h; ++y)
    png_write_row(png, rgba + static_cast<size_t>(y) * w * 4);
  png_write_end(png, nullptr);
  return true;
}
}  // namespace

// One read of the whole picture (of a band's rows, when gathering bands),
// libpng made afresh for it. False with `read.failure` set on a failure.
bool readPngOnce(PngRead& read) {
  read.held = 0;
  read.rowsDone = 0;
  read.bandRowsDone = 0;
  read.bandDone = false;
  read.excessData = false;
  read.failure[0] = 0;
  read.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &read, pngFail, pngWarn, &read,
                                      pngMalloc, pngFree);
  if (read.png)
    read.info = png_create_info_struct(read.png);
  bool ok = read.png && read.info && runPngRead(&read);
  png_destroy_read_struct(&read.png, &read.info, nullptr);
  read.png = nullptr;
  read.info = nullptr;
  if (!ok && read.bandDone)
    return true;  // stopped once the band's rows were in
  if (ok && read.rowsDone < read.rowsExpected) {
    ok = false;
    std::snprintf(read.failure, sizeof read.failure, "The picture's data ends before its last row");
  }
  if (ok && read.excessData) {
    ok = false;
    std::snprintf(read.failure, sizeof read.failure,
                  "The picture's image data is damaged or more than its size needs");
  }
  if (!ok && !read.failure[0])
    std::snprintf(read.failure, sizeof read.failure, "libpng could not start");
  return ok;
}

DecodedPicture decodePng(const DecodeRequest& request) {
  DecodedPicture out;
  if (const char* failure = pngDataFailure(request.data, request.size)) {
    out.failure = std::string("The image cannot be decoded: ") + failure;
    return out;
  }
  const PictureHeader& header = request.header;
  const int w = header.width, h = header.height;
  const int outW = request.outWidth, outH = request.outHeight;
  const bool interlaced = request.data[8 + 8 + 12] != 0;
  const size_t bytes = static_cast<size_t>(outW) * outH * 4;
  const uint64_t allowance = libpngAllowance(w);
  const bool sameSize = w == outW && h == outH;
  InterlacedPlan plan;
  uint64_t working = BoxRows::workingBytes(w, h, outW, outH);
  if (interlaced && sameSize) {
    plan.scatter = true;  // each pixel lands in place
    working = 0;
  } else if (interlaced) {
    plan = planInterlaced(header, outW, outH, bytes + allowance);
    working = plan.working;
  }
  if (!claimBudget(request, bytes + working + allowance, out))
    return out;
  out.rgba.resize(bytes);
  countDecoderBytes(bytes);
  BoxRows rows(w, h, outW, outH, out.rgba.data());
  std::optional<BoxScatter> scatter;
  std::vector<uint8_t> band;
  if (interlaced && plan.scatter)
    scatter.emplace(w, h, outW, outH, out.rgba.data());
  else if (interlaced)
    band.resize(static_cast<size_t>(plan.bandRows) * w * 4);

  PngRead read;
  read.request = &request;
  read.allowance = allowance;
  read.rows = &rows;
  read.scatter = scatter ? &*scatter : nullptr;
  read.band = band.data();
  read.interlaced = interlaced;
  read.rowsExpected = pngRowsExpected(header, interlaced);
  bool ok = true;
  if (!interlaced || scatter) {
    ok = readPngOnce(read);
  } else {
    for (int first = 0; ok && first < h; first += plan.bandRows) {
      read.bandFirst = first;
      read.bandEnd = std::min(h, first + plan.bandRows);
      read.lastBand = read.bandEnd == h;
      read.bandRowsExpected = pngPassRowsIn(header, read.bandFirst, read.bandEnd);
      ok = readPngOnce(read);
      for (int y = read.bandFirst; ok && y < read.bandEnd; ++y)
        rows.add(band.data() + static_cast<size_t>(y - read.bandFirst) * w * 4);
    }
  }
  if (!ok) {
    out.rgba = {};
    out.failure = std::string("The image cannot be decoded: ") + read.failure;
    return out;
  }
  if (scatter)
    scatter->finish();
  return out;
}

std::optional<ns::Data> encodePng(const uint8_t* rgba, int width, int height) {
  ns::Data data;
  PngWrite write;
  write.out = &data;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &write, pngWriteFail, pngWriteWarn);
  if (!png)
    return std::nullopt;
  png_infop info = png_create_info_struct(png);
  bool ok = false;
  if (info)
    ok = runPngWrite(png, info, &write, rgba, width, height);
  png_destroy_write_struct(&png, &info);
  if (!ok)
    return std::nullopt;
  return data;
}

}  // namespace ui::detail
