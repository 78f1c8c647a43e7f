#pragma once
// Colours in an RGB, grey or pattern space, with components 0..1.

#include <optional>
#include <string>

namespace ui {

class Color {
 public:
  enum class Space { RGB, Grey, Pattern };

  Color() = default;
  static Color rgb(double r, double g, double b, double a = 1.0);
  // 0..255 channel values.
  static Color rgb255(int r, int g, int b, double a = 1.0);
  static Color grey(double white, double a = 1.0);
  static Color pattern(const std::string& imageName);
  // "RRGGBB" or "RRGGBBAA", optional leading "#"; nullopt for anything else.
  static std::optional<Color> fromHex(const std::string& hex);

  static Color blackColor() { return grey(0); }
  static Color whiteColor() { return grey(1); }
  static Color clearColor() { return grey(0, 0); }
  static Color darkGrayColor() { return grey(1.0 / 3); }
  static Color lightGrayColor() { return grey(2.0 / 3); }
  static Color grayColor() { return grey(0.5); }
  static Color redColor() { return rgb(1, 0, 0); }
  static Color greenColor() { return rgb(0, 1, 0); }
  static Color blueColor() { return rgb(0, 0, 1); }
  static Color orangeColor() { return rgb(1, 0.5, 0); }
  static Color yellowColor() { return rgb(1, 1, 0); }
  // The system tint blue (0, 122, 255): deliberately not the app's brand blue.
  static Color systemBlueColor() { return rgb255(0, 122, 255); }

  Space space() const { return space_; }
  // Components in this colour's own space: RGB gives 4, grey gives 2, pattern 0.
  int componentCount() const;
  double red() const { return r_; }
  double green() const { return g_; }
  double blue() const { return b_; }
  double white() const { return r_; }  // grey level for a grey colour
  double alpha() const { return a_; }
  const std::string& patternImage() const { return pattern_; }

  // Same colour with another alpha.
  Color withAlpha(double a) const;
  // "#rrggbb" (lower case) from the RGB (or grey) components, truncated; "#FFFFFF" for patterns.
  std::string hexString() const;
  // Short form for dumps: "#rrggbb" or "#rrggbbaa" when not opaque.
  std::string describe() const;

  bool operator==(const Color&) const = default;

 private:
  Space space_ = Space::Grey;
  double r_ = 0, g_ = 0, b_ = 0, a_ = 0;
  std::string pattern_;
};

}  // namespace ui
