// GIF through giflib: the first frame, drawn on the logical screen (outside
// the frame transparent), then averaged into the box. GIFs are small, so the
// screen is decoded whole; the header's cap bounds it. A GIF whose data ends
// before its first frame's last line is refused, and so is one whose frame
// reaches past its screen.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/uikit/ImageCodecs.h"

namespace ui::detail {

namespace {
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
  GifInput input{request.data, request.size};
  int error = 0;
  GifCloser closer{DGifOpen(&input, gifRead, &error)};
  GifFileType* gif = closer.gif;
  if (!gif) {
    out.failure = gifFailure(error);
    return out;
  }
  const int w = request.header.width, h = request.header.height;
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
  if (frame.Left + frame.Width > w || frame.Top + frame.Height > h) {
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

  const bool same = request.outWidth == w && request.outHeight == h;
  const size_t screenBytes = static_cast<size_t>(w) * h * 4;
  std::vector<uint8_t> screen(screenBytes);
  std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
  countDecoderBytes(screenBytes + line.size());
  // Interlaced frames come in four passes of rows.
  static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
  const int passes = frame.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int first = frame.Interlace ? kStart[pass] : 0, step = frame.Interlace ? kStep[pass] : 1;
    for (int row = first; row < frame.Height; row += step) {
      if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
        out.failure = gifFailure(gif->Error);
        return out;
      }
      if (!rowRead(request.stop)) {
        out.failure = "The decoding was stopped";
        return out;
      }
      uint8_t* dst = screen.data() + static_cast<size_t>(frame.Top + row) * w * 4;
      for (int x = 0; x < frame.Width; ++x)
        std::memcpy(dst + static_cast<size_t>(frame.Left + x) * 4, palette[line[x]], 4);
    }
  }
  if (same) {
    out.rgba = std::move(screen);
    return out;
  }
  const size_t bytes = static_cast<size_t>(request.outWidth) * request.outHeight * 4;
  out.rgba.resize(bytes);
  countDecoderBytes(bytes);
  BoxRows rows(w, h, request.outWidth, request.outHeight, out.rgba.data());
  for (int y = 0; y < h; ++y)
    rows.add(screen.data() + static_cast<size_t>(y) * w * 4);
  return out;
}

}  // namespace ui::detail
