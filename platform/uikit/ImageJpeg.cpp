// JPEG through libjpeg-turbo (the libjpeg API): a decode at the DCT scale
// that fits the box, averaged down the rest of the way and turned upright
// by the EXIF orientation as it is placed, and the writer (which writes no
// orientation: what it is given is upright).
//
// libjpeg reports errors through error_exit, which here longjmps. Each
// function that calls setjmp is small and plain (no object with a
// destructor lives in it), and the callbacks libjpeg may jump over hold
// none; the C++ objects a decode needs live in its caller.
//
// A picture whose data ends early is decoded as libjpeg decodes it, the
// missing blocks a flat grey (defined pixels), when at least half of it
// came: a sequential JPEG cut in its lower half is shown, one cut in its
// upper half (or before its scan, as a frame header alone) is refused, as
// is a progressive one cut within its first scan.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <jerror.h>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
// More scans than any encoder writes: each of a progressive picture's scans
// walks all its blocks, so a file of thousands of tiny scans would cost
// thousands of passes.
constexpr int kMaxJpegScans = 100;

// libjpeg's working memory besides a multi-scan picture's coefficients: its
// structures and tables, and rows of samples for each component (at most
// about 14 bytes a pixel of width and component, measured; twice that here,
// times the tallest sampling).
uint64_t libjpegWorkingBytes(const jpeg_decompress_struct& cinfo) {
  return (uint64_t{256} << 10) + uint64_t{32} * cinfo.image_width * cinfo.num_components *
                                     static_cast<uint64_t>(cinfo.max_v_samp_factor);
}

// The coefficients libjpeg keeps of a picture whose scans it must gather
// before any row comes out (progressive, or components in scans of their
// own): every block of every component, its rows and columns rounded up to
// the component's sampling, 64 coefficients of 2 bytes each.
uint64_t libjpegCoefficientBytes(const jpeg_decompress_struct& cinfo) {
  uint64_t bytes = 0;
  for (int c = 0; c < cinfo.num_components; ++c) {
    const jpeg_component_info& component = cinfo.comp_info[c];
    const uint64_t hs = static_cast<uint64_t>(component.h_samp_factor);
    const uint64_t vs = static_cast<uint64_t>(component.v_samp_factor);
    const uint64_t columns = (component.width_in_blocks + hs - 1) / hs * hs;
    const uint64_t rows = (component.height_in_blocks + vs - 1) / vs * vs;
    bytes += columns * rows * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

// The most libjpeg may use: its max_memory_to_use is a long.
long libjpegLimit(uint64_t bytes) {
  return static_cast<long>(std::min<uint64_t>(bytes, static_cast<uint64_t>(LONG_MAX)));
}

struct JpegRead {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  const DecodeRequest* request = nullptr;
  // The box as the pixels are stored: the request's, its sides swapped when
  // the orientation swaps them (the rows are turned as they are placed).
  int boxWidth = 0;
  int boxHeight = 0;
  bool cmyk = false;
  bool invertedCmyk = false;
  bool stopped = false;
  bool multiScan = false;
  bool cut = false;        // the data ended early
  bool overLimit = false;  // libjpeg wanted more than it may hold
  unsigned cutAtScanline = 0;
  int cutInScan = 0;
  uint64_t need = 0;          // the decode's need, once its scale is chosen
  uint64_t libraryBytes = 0;  // libjpeg's part of it
  char failure[JMSG_LENGTH_MAX] = {};
};

JpegRead* readOf(j_common_ptr cinfo) {
  return static_cast<JpegRead*>(cinfo->client_data);
}

[[noreturn]] void jpegFail(j_common_ptr cinfo) {
  JpegRead* read = readOf(cinfo);
  (*cinfo->err->format_message)(cinfo, read->failure);
  // With no backing store, a virtual array past max_memory_to_use is this.
  if (cinfo->err->msg_code == JERR_NO_BACKING_STORE) {
    read->overLimit = true;
    std::snprintf(read->failure, sizeof read->failure,
                  "The image needs more than the %.1f MiB its decoder may hold of the decode "
                  "budget",
                  static_cast<double>(cinfo->mem->max_memory_to_use) / (1 << 20));
  }
  std::longjmp(read->jump, 1);
}

// Warnings (damaged data, the data's end) are libjpeg's lenient answers;
// where the data ended decides whether the picture is kept.
void jpegMessage(j_common_ptr cinfo, int level) {
  if (level >= 0)
    return;  // trace messages
  ++cinfo->err->num_warnings;
  JpegRead* read = readOf(cinfo);
  if (cinfo->err->msg_code == JWRN_JPEG_EOF && !read->cut) {
    read->cut = true;
    read->cutAtScanline = read->cinfo.output_scanline;
    read->cutInScan = read->cinfo.input_scan_number;
  }
}

// Called as libjpeg reads a multi-scan picture: stops it past the scan limit
// or when its decode is stopped.
void jpegProgress(j_common_ptr cinfo) {
  JpegRead* read = readOf(cinfo);
  if (read->cinfo.input_scan_number > kMaxJpegScans) {
    std::snprintf(read->failure, sizeof read->failure, "The picture has more than %d scans",
                  kMaxJpegScans);
    std::longjmp(read->jump, 1);
  }
  const std::atomic<bool>* stop = read->request->stop;
  if (stop && stop->load(std::memory_order_relaxed)) {
    read->stopped = true;
    std::snprintf(read->failure, sizeof read->failure, "The decoding was stopped");
    std::longjmp(read->jump, 1);
  }
}

// The header, the colour conversion and the smallest DCT scale whose output
// still covers the box (1/8 to 1).
bool openJpeg(JpegRead* read) {
  if (setjmp(read->jump))
    return false;
  jpeg_decompress_struct& cinfo = read->cinfo;
  jpeg_create_decompress(&cinfo);
  cinfo.client_data = read;
  // Until the decode's need is known (and when it takes nothing from the
  // budget) libjpeg is held to the whole budget.
  cinfo.mem->max_memory_to_use = libjpegLimit(decodeBudget());
  cinfo.progress = &read->progress;
  const DecodeRequest& request = *read->request;
  jpeg_mem_src(&cinfo, request.data + request.header.start,
               static_cast<unsigned long>(request.size - request.header.start));
  jpeg_read_header(&cinfo, TRUE);
  if (static_cast<int>(cinfo.image_width) != request.header.storedWidth() ||
      static_cast<int>(cinfo.image_height) != request.header.storedHeight()) {
    std::snprintf(read->failure, sizeof read->failure, "The picture's size changed between reads");
    return false;
  }
  read->cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  read->invertedCmyk = read->cmyk && cinfo.saw_Adobe_marker;
  cinfo.out_color_space = read->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  cinfo.scale_denom = 8;
  // A picture wanted at its own size is decoded at full scale: for a small
  // one a reduced scale may still cover it, with coarser pixels. Into a box,
  // the smallest scale that leaves at least 3 : 2 to average: a reduced
  // scale's pixels are its 8 x 8 blocks' means, and averaging fewer of them
  // per output pixel would weight a block cut by a pixel's edge as if it
  // were even (a photo's boxes then stray from the area average of its
  // whole decode by several levels).
  const bool whole =
      request.outWidth == request.header.width && request.outHeight == request.header.height;
  for (unsigned num = whole ? 8 : 1; num <= 8; ++num) {
    cinfo.scale_num = num;
    jpeg_calc_output_dimensions(&cinfo);
    if (2 * static_cast<int64_t>(cinfo.output_width) >= 3 * static_cast<int64_t>(read->boxWidth) &&
        2 * static_cast<int64_t>(cinfo.output_height) >= 3 * static_cast<int64_t>(read->boxHeight))
      break;
  }
  if (cinfo.output_components != 4)
    return false;
  // The coefficients of a multi-scan picture are kept whole whatever the
  // scale; a single-scan one is read a row of blocks at a time.
  read->libraryBytes = libjpegWorkingBytes(cinfo);
  if (jpeg_has_multiple_scans(&cinfo))
    read->libraryBytes += libjpegCoefficientBytes(cinfo);
  const int scaledW = static_cast<int>(cinfo.output_width);
  const int scaledH = static_cast<int>(cinfo.output_height);
  read->need = static_cast<uint64_t>(request.outWidth) * request.outHeight * 4 +
               static_cast<uint64_t>(scaledW) * 4 +
               BoxRows::workingBytes(scaledW, scaledH, read->boxWidth, read->boxHeight) +
               read->libraryBytes;
  return true;
}

// CMYK (Adobe's inverted samples, or plain) to RGBA, in place.
void cmykToRgba(uint8_t* px, int n, bool inverted) {
  for (int i = 0; i < n; ++i, px += 4) {
    int c = px[0], m = px[1], y = px[2], k = px[3];
    if (!inverted) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    px[0] = static_cast<uint8_t>((c * k + 127) / 255);
    px[1] = static_cast<uint8_t>((m * k + 127) / 255);
    px[2] = static_cast<uint8_t>((y * k + 127) / 255);
    px[3] = 255;
  }
}

// Whether a cut picture keeps too little of itself to be shown.
bool cutTooShort(const JpegRead& read) {
  if (!read.cut)
    return false;
  if (read.multiScan)
    return read.cutInScan <= 1;
  return read.cutAtScanline < read.cinfo.output_height / 2;
}

bool readJpegRows(JpegRead* read, uint8_t* row, BoxRows* rows) {
  if (setjmp(read->jump))
    return false;
  jpeg_decompress_struct& cinfo = read->cinfo;
  read->progress.progress_monitor = jpegProgress;
  jpeg_start_decompress(&cinfo);
  read->multiScan = jpeg_has_multiple_scans(&cinfo);
  JSAMPROW rowPointer = row;
  while (cinfo.output_scanline < cinfo.output_height) {
    // A picture that will be refused as cut is not decoded further.
    if (cutTooShort(*read))
      return true;
    if (jpeg_read_scanlines(&cinfo, &rowPointer, 1) != 1)
      return false;
    if (read->cmyk)
      cmykToRgba(row, static_cast<int>(cinfo.output_width), read->invertedCmyk);
    if (!rowRead(read->request->stop)) {
      read->stopped = true;
      std::snprintf(read->failure, sizeof read->failure, "The decoding was stopped");
      return false;
    }
    rows->add(row);
  }
  return true;
}

struct JpegWrite {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  std::jmp_buf jump;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

[[noreturn]] void jpegWriteFail(j_common_ptr cinfo) {
  std::longjmp(static_cast<JpegWrite*>(cinfo->client_data)->jump, 1);
}

bool runJpegWrite(JpegWrite* write, const uint8_t* rgba, int w, int h, int quality) {
  if (setjmp(write->jump))
    return false;
  jpeg_compress_struct& cinfo = write->cinfo;
  jpeg_create_compress(&cinfo);
  cinfo.client_data = write;
  jpeg_mem_dest(&cinfo, &write->buffer, &write->size);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(rgba + static_cast<size_t>(cinfo.next_scanline) * w * 4);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  return true;
}
}  // namespace

DecodedPicture decodeJpeg(const DecodeRequest& request) {
  DecodedPicture out;
  JpegRead read;
  std::memset(&read.cinfo, 0, sizeof read.cinfo);
  std::memset(&read.progress, 0, sizeof read.progress);
  read.request = &request;
  const bool swapped = swapsSides(request.header.orientation);
  read.boxWidth = swapped ? request.outHeight : request.outWidth;
  read.boxHeight = swapped ? request.outWidth : request.outHeight;
  read.cinfo.err = jpeg_std_error(&read.err);
  read.err.error_exit = jpegFail;
  read.err.emit_message = jpegMessage;
  read.progress.progress_monitor = jpegProgress;
  bool ok = openJpeg(&read);
  std::vector<uint8_t> row;
  bool claimed = false;
  if (ok) {
    claimed = claimBudget(request, read.need, out);
    ok = claimed;
  }
  if (ok) {
    if (request.claim)
      read.cinfo.mem->max_memory_to_use = libjpegLimit(read.libraryBytes);
    const size_t bytes = static_cast<size_t>(request.outWidth) * request.outHeight * 4;
    const size_t rowBytes = static_cast<size_t>(read.cinfo.output_width) * 4;
    out.rgba.resize(bytes);
    row.resize(rowBytes);
    countDecoderBytes(bytes + rowBytes);
    BoxRows rows(static_cast<int>(read.cinfo.output_width),
                 static_cast<int>(read.cinfo.output_height), read.boxWidth, read.boxHeight,
                 out.rgba.data(), request.header.orientation);
    ok = readJpegRows(&read, row.data(), &rows);
    if (ok && cutTooShort(read)) {
      ok = false;
      std::snprintf(read.failure, sizeof read.failure, "The picture's data ends before half of it");
    }
    ok = ok && rows.complete();
  }
  jpeg_destroy_decompress(&read.cinfo);
  if (!ok && !claimed && !out.failure.empty())
    return out;  // refused by the budget
  if (!ok && read.overLimit) {
    out.rgba = {};
    out.overBudget = true;
    out.failure = read.failure;
  } else if (!ok) {
    out.rgba = {};
    out.failure = std::string("The image cannot be decoded: ") +
                  (read.failure[0] ? read.failure : "not a JPEG libjpeg reads");
  }
  return out;
}

std::optional<ns::Data> encodeJpeg(const uint8_t* rgba, int width, int height, int quality) {
  JpegWrite write;
  std::memset(&write.cinfo, 0, sizeof write.cinfo);
  write.cinfo.err = jpeg_std_error(&write.err);
  write.err.error_exit = jpegWriteFail;
  const bool ok = runJpegWrite(&write, rgba, width, height, quality);
  jpeg_destroy_compress(&write.cinfo);
  std::optional<ns::Data> out;
  if (ok)
    out.emplace(reinterpret_cast<const char*>(write.buffer), write.size);
  std::free(write.buffer);
  return out;
}

}  // namespace ui::detail
