#pragma once
// Whether a path is a real folder (not a link to one), and its device: for
// code that places files it must rename or link within one filesystem.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace ns {

inline bool isRealFolder(const std::string& path, dev_t* device = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  if (device)
    *device = st.st_dev;
  return true;
}

}  // namespace ns
