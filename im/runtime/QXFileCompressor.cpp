/*
 * Streams files one after another into a single gzip file, whose zlib handle is kept between
 * calls. open() must come first, since addFile() fails without a stream, and close() or the
 * destructor writes out what zlib still buffers.
 */
#include "im/runtime/QXFileCompressor.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

namespace quillon {

namespace {
constexpr size_t kChunk = 10240;
}

QXFileCompressor::QXFileCompressor() = default;

QXFileCompressor::~QXFileCompressor() { close(); }

bool QXFileCompressor::open(const std::string& path) {
  // Finishes the file of an earlier open(), whose handle would otherwise be lost.
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  gzFile gz = gzdopen(fd, "w");
  // gzdopen() owns the descriptor only on success.
  if (!gz) {
    ::close(fd);
    return false;
  }
  gz_ = gz;
  return true;
}

bool QXFileCompressor::addFile(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (!in) return false;
  if (!gz_) {
    std::fclose(in);
    return false;
  }
  gzFile gz = static_cast<gzFile>(gz_);
  const std::string banner = "\n\n<<<<<<<<<<File: " + path + " >>>>>>>>>>\n\n";
  // From here on, a false result can leave the banner and part of the file in the stream.
  bool ok = gzwrite(gz, banner.data(), static_cast<unsigned>(banner.size())) ==
            static_cast<int>(banner.size());
  std::vector<char> buf(kChunk);
  while (ok) {
    size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n == 0) break;
    ok = gzwrite(gz, buf.data(), static_cast<unsigned>(n)) == static_cast<int>(n);
  }
  // fread() gives 0 at the end and on an error alike.
  if (std::ferror(in)) ok = false;
  std::fclose(in);
  return ok;
}

void QXFileCompressor::close() {
  if (gz_) {
    gzclose(static_cast<gzFile>(gz_));
    gz_ = nullptr;
  }
}

}  // namespace quillon
