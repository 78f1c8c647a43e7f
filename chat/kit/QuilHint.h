#pragma once
// The chat kit's short hints: a text-only HUD on the app window that lets
// touches through and hides itself after 2 s.

#include <string>

class QuilHint {
 public:
  static constexpr double kHintSeconds = 2.0;

  static void showHint(const std::string& text);
};
