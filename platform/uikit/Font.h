#pragma once
// A font is a name and a point size; sizes may be fractional (90/7 pt).

#include <string>

namespace ui {

class Font {
 public:
  Font() = default;
  Font(std::string name, double pointSize, bool bold = false)
      : name_(std::move(name)), size_(pointSize), bold_(bold) {}

  static Font systemFontOfSize(double size) { return Font("System", size, false); }
  static Font boldSystemFontOfSize(double size) { return Font("System-Bold", size, true); }
  // A named font; it counts as bold when the name contains "Bold" or "Medium".
  static Font fontWithName(const std::string& name, double size);

  const std::string& fontName() const { return name_; }
  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  Font withSize(double size) const { return Font(name_, size, bold_); }
  // Line height of the deterministic text metrics (see TextMeasurer).
  double lineHeight() const;
  // "System 17" / "System-Bold 12.857".
  std::string describe() const;

  bool operator==(const Font&) const = default;

 private:
  std::string name_ = "System";
  double size_ = 17;
  bool bold_ = false;
};

}  // namespace ui
