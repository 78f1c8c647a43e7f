#pragma once
// The pictures the decoders refused, remembered by file identity so that a
// file known refused is neither decoded again nor given an image. Bounded:
// the oldest go first (forgetting one costs one more refused decode,
// nothing else). Any thread. Internal to platform/uikit.

#include <cstddef>
#include <list>
#include <mutex>
#include <set>

#include "platform/uikit/ImageFile.h"

namespace ui::detail {

class RefusedFiles {
 public:
  static constexpr size_t kMax = 4096;
  bool contains(const FileIdentity& id);
  void add(const FileIdentity& id);
  void clear();

 private:
  std::mutex mu_;
  std::set<FileIdentity> files_;
  std::list<FileIdentity> order_;
};

// The one memory of the process, never destroyed: decodes may end late.
RefusedFiles& refusedFiles();

}  // namespace ui::detail
