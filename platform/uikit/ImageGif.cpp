// GIF through giflib: the first frame, line by line, composed into the box
// as the logical screen shows it (outside the frame transparent). No screen
// is ever held: rows outside the frame are passed over at the box's cost and
// a frame row adds only its own pixels, so memory follows the box and time
// the box and the frame (a 1 x 1 frame on a 7000 x 7000 screen costs what a
// small picture does). An interlaced frame's rows come in four passes, out
// of order: a frame smaller than a box of sums is gathered as it comes (one
// byte a pixel), then composed in order; a larger one goes into a box of
// sums. A GIF whose data ends before its first
// frame's last line is refused, and so is one whose frame reaches past its
// screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
// giflib's own memory: the file's state with its LZW tables (about 25 KB),
// the colour maps and the frame's record.
constexpr uint64_t kGiflibBytes = 128 << 10;

struct GifInput {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

int gifRead(GifFileType* gif, GifByteType* to, int n) {
  auto* in = static_cast<GifInput*>(gif->UserData);
  const size_t count = std::min(static_cast<size_t>(std::max(n, 0)), in->size - in->pos);
  std::memcpy(to, in->data + in->pos, count);
  in->pos += count;
  return static_cast<int>(count);
}

std::string gifFailure(int error) {
  const char* why = GifErrorString(error);
  return std::string("The image cannot be decoded: ") + (why ? why : "giflib failed");
}

struct GifCloser {
  GifFileType* gif;
  ~GifCloser() {
    int ignored = 0;
    if (gif)
      DGifCloseFile(gif, &ignored);
  }
};

// The transparent colour of the graphics control extension, -1 for none.
int transparentIndexOf(int code, const GifByteType* block) {
  GraphicsControlBlock gcb{};
  if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 &&
      DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK)
    return gcb.TransparentColor;
  return -1;
}
}  // namespace

DecodedPicture decodeGif(const DecodeRequest& request) {
  DecodedPicture out;
  const int w = request.header.width, h = request.header.height;
  const int outW = request.outWidth, outH = request.outHeight;
  const uint64_t outBytes = static_cast<uint64_t>(outW) * outH * 4;
  GifInput input{request.data, request.size};
  int error = 0;
  GifCloser closer{DGifOpen(&input, gifRead, &error)};
  GifFileType* gif = closer.gif;
  if (!gif) {
    out.failure = gifFailure(error);
    return out;
  }
  if (gif->SWidth != w || gif->SHeight != h) {
    out.failure = "The image cannot be decoded: its size changed between reads";
    return out;
  }
  int transparent = -1;
  while (true) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      out.failure = gifFailure(gif->Error);
      return out;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      out.failure = "The image cannot be decoded: the GIF has no frame";
      return out;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        out.failure = gifFailure(gif->Error);
        return out;
      }
      const int index = transparentIndexOf(code, block);
      if (code == GRAPHICS_EXT_FUNC_CODE)
        transparent = index;
      while (block) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
          out.failure = gifFailure(gif->Error);
          return out;
        }
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE)
      break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) {
    out.failure = gifFailure(gif->Error);
    return out;
  }
  const GifImageDesc& frame = gif->Image;
  const ColorMapObject* colors = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
  if (!colors || frame.Width <= 0 || frame.Height <= 0) {
    out.failure = "The image cannot be decoded: the GIF's frame has no colours or no pixels";
    return out;
  }
  // A frame reaching past the screen would cost rows no one sees.
  if (frame.Left < 0 || frame.Top < 0 || frame.Left + frame.Width > w ||
      frame.Top + frame.Height > h) {
    out.failure = "The image cannot be decoded: the GIF's frame lies outside its screen";
    return out;
  }
  // The palette as RGBA; indices past it, and the transparent one, clear.
  uint8_t palette[256][4] = {};
  for (int i = 0; i < std::min(colors->ColorCount, 256); ++i) {
    palette[i][0] = colors->Colors[i].Red;
    palette[i][1] = colors->Colors[i].Green;
    palette[i][2] = colors->Colors[i].Blue;
    palette[i][3] = i == transparent ? 0 : 255;
  }
  if (transparent >= 0 && transparent < 256)
    std::memset(palette[transparent], 0, 4);

  // An interlaced frame is gathered whole when that takes less than a box
  // of sums (at the screen's own size the box places pixels, no sums).
  const uint64_t scatterBytes = BoxScatter::workingBytes(w, h, outW, outH);
  const uint64_t frameBytes = static_cast<uint64_t>(frame.Width) * frame.Height;
  const bool gathered = frame.Interlace && scatterBytes > 0 && frameBytes <= scatterBytes;
  // What the decode needs, taken before its first line: the output, a row
  // of sums (a box of them for an interlaced frame not gathered), the
  // gathered frame, a line of indices and one of RGBA, and giflib's own.
  const uint64_t working =
      (frame.Interlace && !gathered ? scatterBytes : BoxRows::workingBytes(w, h, outW, outH)) +
      (gathered ? frameBytes : 0) + static_cast<uint64_t>(frame.Width) * 5;
  if (!claimBudget(request, outBytes + working + kGiflibBytes, out))
    return out;
  // Zeroed: what no frame row reaches stays clear.
  out.rgba.resize(static_cast<size_t>(outBytes));
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  std::vector<uint8_t> rgba(static_cast<size_t>(frame.Width) * 4);
  countDecoderBytes(outBytes + working);
  std::vector<GifPixelType> indices;
  std::optional<BoxRows> rows;
  std::optional<BoxScatter> scatter;
  if (frame.Interlace && !gathered)
    scatter.emplace(w, h, outW, outH, out.rgba.data());
  else
    rows.emplace(w, h, outW, outH, out.rgba.data());
  if (gathered)
    indices.resize(static_cast<size_t>(frameBytes));
  auto composeLine = [&](const GifPixelType* from) {
    for (int x = 0; x < frame.Width; ++x)
      std::memcpy(&rgba[static_cast<size_t>(x) * 4], palette[from[x]], 4);
  };
  if (rows)
    rows->addClear(frame.Top);
  // Interlaced frames come in four passes of rows.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int first = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int row = first; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
        out.rgba = {};
        out.failure = gifFailure(gif->Error);
        return out;
      }
      if (!rowRead(request.stop)) {
        out.rgba = {};
        out.failure = "The decoding was stopped";
        return out;
      }
      if (gathered) {
        std::memcpy(&indices[static_cast<size_t>(row) * frame.Width], line.data(),
                    static_cast<size_t>(frame.Width));
        continue;
      }
      composeLine(line.data());
      if (rows)
        rows->addSpan(frame.Left, frame.Width, rgba.data());
      else
        scatter->add(frame.Top + row, frame.Left, 1, frame.Width, rgba.data());
    }
  }
  for (int row = 0; gathered && row < frame.Height; ++row) {
    composeLine(&indices[static_cast<size_t>(row) * frame.Width]);
    rows->addSpan(frame.Left, frame.Width, rgba.data());
  }
  if (rows)
    rows->addClear(h - frame.Top - frame.Height);
  else
    scatter->finish();
  return out;
}

}  // namespace ui::detail
