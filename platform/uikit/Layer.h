#pragma once
// A view's layer: rounding, border, shadow, sublayers and a record of the
// animations added to it (nothing is rendered).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/Color.h"
#include "platform/uikit/Geometry.h"

namespace ui {

// An animation as added to a layer: a basic (from/to), key-frame (values and
// key times) or transition (type/subtype) animation.
struct LayerAnimation {
  enum class Kind { Basic, Keyframe, Transition };
  Kind kind = Kind::Basic;
  std::string keyPath;  // "transform", "transform.rotation.z", "position"...
  std::optional<double> fromValue;
  std::optional<double> toValue;
  std::vector<double> values;
  std::vector<double> keyTimes;
  std::vector<std::string> timingFunctions;  // "easeInEaseOut", "linear"...
  std::string type;                          // transitions: "push", "reveal", "fade"
  std::string subtype;                       // "fromLeft", "fromRight"...
  double duration = 0.25;
  double repeatCount = 0;
  // Each repetition starts where the previous one ended.
  bool cumulative = false;
  bool removedOnCompletion = true;
};

class Layer {
 public:
  virtual ~Layer() = default;

  double cornerRadius = 0;
  bool masksToBounds = false;
  double borderWidth = 0;
  std::optional<Color> borderColor;
  std::optional<Color> backgroundColor;
  std::optional<Color> shadowColor;
  double shadowOpacity = 0;
  Size shadowOffset{0, -3};
  double shadowRadius = 3;
  Rect frame;
  double opacity = 1;
  std::string contentsImage;  // name of an image set as contents
  std::string name;

  void addSublayer(std::shared_ptr<Layer> l) { sublayers_.push_back(std::move(l)); }
  void removeSublayer(const Layer* l);
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }

  void addAnimation(const LayerAnimation& a, const std::string& key);
  void removeAnimationForKey(const std::string& key) { animations_.erase(key); }
  void removeAllAnimations() { animations_.clear(); }
  const LayerAnimation* animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  // Every animation ever added, in order (for tests).
  const std::vector<LayerAnimation>& addedAnimations() const { return history_; }

 private:
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::map<std::string, LayerAnimation> animations_;
  std::vector<LayerAnimation> history_;
};

// A layer that strokes a path: the path is kept as a list of points.
class ShapeLayer : public Layer {
 public:
  std::vector<Point> path;
  bool closedPath = false;
  std::optional<Color> strokeColor;
  std::optional<Color> fillColor;
  double lineWidth = 1;
  std::vector<double> lineDashPattern;
  std::string lineCap = "butt";
  double strokeStart = 0;
  double strokeEnd = 1;
};

}  // namespace ui
