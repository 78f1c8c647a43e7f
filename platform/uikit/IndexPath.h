#pragma once
// A (section, row) position in a table; collections call the row "item".

#include <compare>
#include <cstdint>
#include <string>

namespace ui {

struct IndexPath {
  int64_t section = 0;
  int64_t row = 0;

  static IndexPath forRow(int64_t row, int64_t section) { return {section, row}; }
  static IndexPath forItem(int64_t item, int64_t section) { return {section, item}; }
  int64_t item() const { return row; }
  std::string describe() const {
    return "[" + std::to_string(section) + "," + std::to_string(row) + "]";
  }
  auto operator<=>(const IndexPath&) const = default;
};

}  // namespace ui
