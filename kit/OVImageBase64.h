#pragma once
// The completion check mark of the kit's HUD: a 74 x 74 RGBA PNG of a white
// check mark on a transparent background, as Base64 text.

#include <string>

class OVImageBase64 {
 public:
  static const std::string& completeImgBase64();
};
