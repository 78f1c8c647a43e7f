#pragma once
// A label with a dashed (borderType 0) or solid rounded border, redrawn from
// scratch whenever the frame or a border property changes.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/uikit/Label.h"

namespace ui {
class ShapeLayer;
}

class DashPatternLabel : public ui::Label {
 public:
  DashPatternLabel();
  explicit DashPatternLabel(const ui::Rect& frame);

  int32_t borderType() const { return borderType_; }
  void setBorderType(int32_t t);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w);
  uint64_t dashPattern() const { return dashPattern_; }
  void setDashPattern(uint64_t points);
  uint64_t spacePattern() const { return spacePattern_; }
  void setSpacePattern(uint64_t points);
  const std::optional<ui::Color>& borderColor() const { return borderColor_; }
  void setBorderColor(const std::optional<ui::Color>& c);

  void setFrame(const ui::Rect& frame) override;
  void drawDashedBorder();
  // The border layer drawn last.
  std::shared_ptr<ui::ShapeLayer> borderLayer() const { return border_; }

  // Points of a quarter arc in the border path.
  static constexpr int kArcSegments = 8;

 private:
  void initialize();

  int32_t borderType_ = 0;
  double cornerRadius_ = 0;
  double borderWidth_ = 0;
  uint64_t dashPattern_ = 0;
  uint64_t spacePattern_ = 0;
  std::optional<ui::Color> borderColor_;
  std::shared_ptr<ui::ShapeLayer> border_;
};
