#pragma once
// One picture of the photo browser: the picture itself or its address, and
// an optional caption (title and text).

#include <memory>
#include <optional>
#include <string>

namespace ui {
class Image;
}

class OVPhotoBrowserModel {
 public:
  // Shown when set; a completed download is stored here.
  std::shared_ptr<ui::Image> image;
  // Downloaded when `image` is empty.
  std::string imgUrlStr;
  // Caption text; none hides the caption panel.
  std::optional<std::string> imgInfo;
  // Caption title; none drops the title line.
  std::optional<std::string> title;
  // Never set; the browser offers no deletion.
  bool isCanDel = false;
};
