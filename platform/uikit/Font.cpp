/*
 * Builds fonts by name and leaves line height and number formatting to TextMeasurer.
 */
#include "platform/uikit/Font.h"

#include "platform/uikit/TextMeasurer.h"

namespace ui {

Font Font::fontWithName(const std::string& name, double size) {
  // The search is case-sensitive: "Foo-Medium" counts as bold, "foo-medium" does not.
  bool bold = name.find("Bold") != std::string::npos || name.find("Medium") != std::string::npos;
  return Font(name, size, bold);
}

double Font::lineHeight() const {
  return TextMeasurer::lineHeight(*this);
}

std::string Font::describe() const {
  return name_ + " " + TextMeasurer::formatNumber(size_);
}

}  // namespace ui
