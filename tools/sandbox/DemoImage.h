#pragma once

#include <cstdint>
#include <string>

namespace sandbox {

// Small PNG pictures made at run time (avatars, banners, splash adverts).
class DemoImage {
 public:
  // A solid-colour RGB PNG; the colour is chosen from the name (stable per name).
  static std::string png(const std::string& name, int width = 64, int height = 64);
  static std::string solidPng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
};

}  // namespace sandbox
