/*
 * Gives the runtime tests a scratch folder that lasts as long as its object, and helpers that read
 * and write whole files as raw bytes.
 */
#pragma once
// A fresh temporary folder per test, removed afterwards.

#include <fstream>
#include <string>

#include "im/runtime/QXUtils.h"
#include "tests/support/TempDir.h"

namespace quillon::testing {

class TempDir {
 public:
  TempDir() : path_(ovtest::makeTempDir("qxrt")) {}
  ~TempDir() { removePath(path_); }
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A file that cannot be opened reads as empty text.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The unnamed stream closes at the end of the statement, so the data can be read back at once.
inline void writeFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

}  // namespace quillon::testing
