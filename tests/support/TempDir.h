#pragma once
// Temporary folders for test fixtures: a fresh folder per test, removed
// afterwards without throwing.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ovtest {

// The folder for temporary files, as the runner finds it: $TMPDIR when it
// names a folder, else /tmp.
inline std::string tempRoot() {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::temp_directory_path(ec);
  return ec || root.empty() ? std::string("/tmp") : root.string();
}

// Makes a fresh folder "<parent>/<prefix>-XXXXXX" (parent: tempRoot() when
// empty) and returns its path; empty when it could not be made.
inline std::string makeTempDir(const std::string& prefix, const std::string& parent = {}) {
  std::string name = (parent.empty() ? tempRoot() : parent) + "/" + prefix + "-XXXXXX";
  return ::mkdtemp(name.data()) ? name : std::string();
}

// Removes `dir` and all it holds. Background transfers may still be removing
// their own temporary files in it, so a failure is ignored.
inline void removeTempDir(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace ovtest
