#pragma once
// A record of every HUD shown and hidden (status HUD and progress HUDs), so
// tests can assert which texts the user saw.

#include <string>
#include <vector>

namespace ui {

class View;

struct HudEvent {
  std::string hud;     // "status", "progress", or "overlay" (a screen's own progress overlay)
  std::string action;  // "show", "success", "error", "info", "progress", "dismiss", "hide"
  std::string text;
  std::string detail;
  std::string mode;            // progress HUDs: "indeterminate", "text", "customView"...
  const View* view = nullptr;  // progress HUDs: the view they sit on
  bool operator==(const HudEvent&) const = default;
};

class HudLog {
 public:
  static void record(HudEvent e);
  static std::vector<HudEvent> events();
  static void clear();
};

}  // namespace ui
