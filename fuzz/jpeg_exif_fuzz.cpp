// fuzz-links: ov_uikit
// A JPEG's EXIF segment (the APP1 payload, "Exif\0\0" and a TIFF header with
// its first IFD) from arbitrary bytes: reading its orientation never reads
// outside the payload, whatever its offsets and counts say, and gives 1 to
// 8. The same payload in a JPEG's header gives the header that orientation,
// with the frame's sides swapped by orientations 5 to 8, read from memory
// and through a file alike.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/uikit/Image.h"
#include "platform/uikit/ImageCodecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input: a read past it is a read past the buffer.
  const std::vector<uint8_t> payload(data, data + size);
  const int orientation = ui::detail::exifOrientation(payload.data(), payload.size());
  if (orientation < 1 || orientation > 8)
    std::abort();
  if (size > 65533)
    return 0;  // no longer fits a segment
  // Start marker, the payload as APP1, a frame header for 300 x 200.
  std::string jpeg("\xff\xd8\xff\xe1", 4);
  jpeg += static_cast<char>((size + 2) >> 8);
  jpeg += static_cast<char>((size + 2) & 0xff);
  jpeg.append(reinterpret_cast<const char*>(data), size);
  jpeg += std::string(
      "\xff\xc0\x00\x11\x08\x00\xc8\x01\x2c\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 19);
  auto header =
      ui::detail::readPictureHeader(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size());
  if (!header)
    std::abort();
  const bool exif = size >= 6 && std::string(reinterpret_cast<const char*>(data), 6) ==
                                     std::string("Exif\0\0", 6);
  const int expected = exif ? orientation : 1;
  const bool swapped = expected >= 5;
  if (header->orientation != expected || header->width != (swapped ? 200 : 300) ||
      header->height != (swapped ? 300 : 200) || header->storedWidth() != 300 ||
      header->storedHeight() != 200)
    std::abort();
  // Through a file: the same size.
  const char* tmp = std::getenv("TMPDIR");
  std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/jpeg_exif_fuzz_XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0)
    return 0;
  const bool written = write(fd, jpeg.data(), jpeg.size()) == static_cast<ssize_t>(jpeg.size());
  close(fd);
  auto info = ui::Image::infoOfFile(path);
  unlink(path.c_str());
  if (written &&
      (!info.ok() || info.value().width != header->width || info.value().height != header->height))
    std::abort();
  return 0;
}
