#pragma once
// Temporary folders for test fixtures: a fresh folder per test, removed
// afterwards without throwing.

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace ovtest {

// Makes a fresh folder "<parent>/<prefix>-XXXXXX" and returns its path; empty
// when it could not be made.
inline std::string makeTempDir(const std::string& prefix, const std::string& parent = "/tmp") {
  std::string name = parent + "/" + prefix + "-XXXXXX";
  return ::mkdtemp(name.data()) ? name : std::string();
}

// Removes `dir` and all it holds. Background transfers may still be removing
// their own temporary files in it, so a failure is ignored.
inline void removeTempDir(const std::filesystem::path& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace ovtest
