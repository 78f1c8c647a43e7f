#pragma once
// Images of the registration module from the image set of the handle's
// style type: "OVRegisterModule.bundle/type1/" for 0, ".../type2/" for 1,
// the app's own images (no folder) for any other type.

#include <cstdint>
#include <memory>
#include <string>

namespace ui {
class Image;
}

class OVRegisterImage {
 public:
  // Stretchable from its centre (cap insets of half its height and width).
  static std::shared_ptr<ui::Image> imageNamed(const std::string& name);
  static std::shared_ptr<ui::Image> imageNamedNoStretching(const std::string& name);
  // The folder prefix of a style type.
  static std::string prefixForStyle(int32_t styleType);
};
