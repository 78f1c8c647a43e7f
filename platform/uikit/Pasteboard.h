/*
 * Holds one optional string and one shared image, set independently of each other, for the whole
 * process.
 */
#pragma once
// The general pasteboard.

#include <memory>
#include <optional>
#include <string>

namespace ui {

class Image;

class Pasteboard {
 public:
  static Pasteboard& general();
  std::optional<std::string> string;
  std::shared_ptr<Image> image;
  void clear() {
    string.reset();
    image.reset();
  }
};

}  // namespace ui
