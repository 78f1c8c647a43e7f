/*
 * Plain data for one tab, which the tab bar and its controller read directly; only the title
 * attributes sit behind accessors.
 */
#pragma once
// A tab: title, tag, images and per-state title attributes.

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/AttributedString.h"
#include "platform/uikit/Geometry.h"

namespace ui {

class Image;

class TabBarItem {
 public:
  TabBarItem() = default;
  TabBarItem(std::string title, std::shared_ptr<Image> image, std::shared_ptr<Image> selected)
      : title(std::move(title)), image(std::move(image)), selectedImage(std::move(selected)) {}

  std::string title;
  int64_t tag = 0;
  std::shared_ptr<Image> image;
  std::shared_ptr<Image> selectedImage;
  // Unset means no badge, which differs from a badge with empty text.
  std::optional<std::string> badgeValue;
  // When false, a tap on the tab is refused before the delegate is asked.
  bool enabled = true;
  EdgeInsets imageInsets;
  Point titlePositionAdjustment;

  // States as the control-state bits (0 normal, 4 selected).
  void setTitleTextAttributes(const TextAttributes& a, unsigned state) { attributes_[state] = a; }
  std::optional<TextAttributes> titleTextAttributes(unsigned state) const;

 private:
  // Keyed by the whole bit value, so 4 and 5 are separate entries.
  std::map<unsigned, TextAttributes> attributes_;
};

}  // namespace ui
