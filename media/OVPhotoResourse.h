#pragma once
// An embedded back-button picture (a 22 x 30 JPEG in Base64). The browser
// loads its back image by name; this stays for screens that want it inline.

#include <string>

class OVPhotoResourse {
 public:
  static const std::string& backImg();
};
