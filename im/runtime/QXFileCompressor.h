#pragma once
// Writes one gzip file made of whole files, each behind a banner line.

#include <string>

namespace quillon {

class QXFileCompressor {
 public:
  QXFileCompressor();
  virtual ~QXFileCompressor();
  QXFileCompressor(const QXFileCompressor&) = delete;
  QXFileCompressor& operator=(const QXFileCompressor&) = delete;

  // Creates (or truncates) the gzip file, mode 0600.
  bool open(const std::string& path);
  // Appends the banner and the bytes of `path`; false when the file cannot
  // be read or the gzip stream does not take a whole chunk.
  bool addFile(const std::string& path);
  void close();

 private:
  void* gz_ = nullptr;  // gzFile
};

}  // namespace quillon
